/*
 * Reads one step's controls out of the protobuf message, copying lists into standard vectors. The
 * list readers share one robot lookup that throws for an unknown name, while the two presence
 * checks answer false instead.
 */
#include <ruvo/ControlMessage.h>

#include <ruvo/WireLookup.h>

namespace ruvo {

const protobuf::ControlMessage::Object& ControlMessage::object(const std::string& robot) const {
  return detail::findRobot(message_->objects(), robot);
}

bool ControlMessage::has_object(const std::string& robot) const {
  return message_->objects().contains(robot);
}

std::size_t ControlMessage::robotCount() const {
  return static_cast<std::size_t>(message_->objects().size());
}

// Protobuf maps have no dependable iteration order, so the keys are sorted to give a stable
// result.
std::vector<std::string> ControlMessage::robots() const { return detail::sortedKeys(message_->objects()); }

std::vector<double> ControlMessage::angles(const std::string& robot) const {
  return detail::toVector(object(robot).angles());
}

std::vector<double> ControlMessage::angularVelocities(const std::string& robot) const {
  return detail::toVector(object(robot).angularvelocities());
}

std::vector<double> ControlMessage::torques(const std::string& robot) const {
  return detail::toVector(object(robot).torques());
}

std::vector<double> ControlMessage::values(const std::string& robot) const {
  return detail::toVector(object(robot).values());
}

bool ControlMessage::hasControlEvent(const std::string& robot, const std::string& event) const {
  // Searches the map directly rather than through object(), which would throw for an absent robot.
  auto it = message_->objects().find(robot);
  return it != message_->objects().end() && it->second.controlevents().contains(event);
}

bool ControlMessage::controlEvent(const std::string& robot, const std::string& event) const {
  // A missing robot or event throws, so false means the event is present and carries false.
  return detail::findOfRobot(object(robot).controlevents(), event, "Control event", robot);
}

} // namespace ruvo
