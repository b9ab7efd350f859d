#pragma once

#include <ruvo/Message.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ruvo {

/// The client's controls for one step, per robot. The readers copy out of the
/// wire message and never change it. A robot or event the message does not
/// hold makes the reading accessors throw `std::runtime_error`.
class ControlMessage final : public WireMessage<protobuf::ControlMessage> {
public:
  using WireMessage::WireMessage;

  bool has_object(const std::string& robot) const;
  /// How many robots the message holds controls for.
  std::size_t robotCount() const;
  /// The names of those robots, in byte order.
  std::vector<std::string> robots() const;
  std::vector<double> angles(const std::string& robot) const;
  std::vector<double> angularVelocities(const std::string& robot) const;
  std::vector<double> torques(const std::string& robot) const;
  std::vector<double> values(const std::string& robot) const;
  /// False when the robot is absent, for any event name.
  bool hasControlEvent(const std::string& robot, const std::string& event) const;
  bool controlEvent(const std::string& robot, const std::string& event) const;

private:
  const protobuf::ControlMessage::Object& object(const std::string& robot) const;
};

} // namespace ruvo
