#pragma once

// What the model tests share: loading a model through the language context
// (which initialises its systems, and so snaps it), reading poses in world
// coordinates, and the signed angle of a hinge.

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <StandardBundles.h>
#include <tavrin/Api.h>
#include <tavrin/ErrorFormatter.h>
#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Quat.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics3D/Bundle.h>
#include <tavrin/Physics3D/Charges/MateConnector.h>
#include <tavrin/Physics3D/Interactions/Mate.h>
#include <tavrin/TavrinContextInternal.h>

#include "LoadTesting.h"
#include "LogCapture.h"
#include "Snap/Snap.h"

namespace tavrin::Physics3D::test {

using tavrin::Core::Object;
using tavrin::Core::Api::TavrinContext;
using Vec = std::shared_ptr<Math::Vec3>;

// One load in a context of its own, as the load path makes it, with the
// poses of what it loaded.
struct SnapLoad : bundletest::Load {
  // The pose of a body or system in the coordinates of the root system.
  std::shared_ptr<Math::AffineTransform> world(const std::string& path) const {
    auto object = root->getObject(path);
    if (auto body = std::dynamic_pointer_cast<Bodies::RigidBody>(object)) {
      return std::dynamic_pointer_cast<System>(root)->reduce_body_to_world_system_transform(body);
    }
    if (auto system = std::dynamic_pointer_cast<System>(object)) return system->reduce_to_world_system_transform();
    ADD_FAILURE() << path << " is neither a rigid body nor a system";
    return Math::AffineTransform::create();
  }
  // The transform from the coordinates of the connector's owner to world.
  std::shared_ptr<Math::AffineTransform> ownerWorld(const std::string& connector) const {
    auto owner = at<Object>(connector)->getOwner();
    if (owner == root) return std::dynamic_pointer_cast<System>(root)->local_transform();
    std::string ownerPath = connector.substr(0, connector.rfind('.'));
    return world(ownerPath);
  }
  Vec origin(const std::string& connector) const {
    return ownerWorld(connector)->transform_vec3_point(at<Charges::MateConnector>(connector)->position());
  }
  Vec axis(const std::string& connector) const {
    return ownerWorld(connector)->transform_vec3_vector(at<Charges::MateConnector>(connector)->main_axis());
  }
  Vec normal(const std::string& connector) const {
    return ownerWorld(connector)->transform_vec3_vector(at<Charges::MateConnector>(connector)->normal());
  }
  // The signed angle from the first connector's normal to the second's about
  // the first's main axis.
  double angle(const std::string& first, const std::string& second) const {
    return Math::Vec3::angle_between_vectors(normal(first), normal(second), axis(first));
  }
};

inline double distance(const Vec& a, const Vec& b) { return (a - b)->length(); }

// A vector as model source, to the last digit.
inline std::string xyz(const Vec& p) {
  std::ostringstream out;
  out.precision(17);
  out << "Math.Vec3.from_xyz(" << p->x() << ", " << p->y() << ", " << p->z() << ")";
  return out.str();
}

// Seeded random numbers, points, directions and turns for the sweeps.
class Sweep {
 public:
  explicit Sweep(unsigned seed) : random_(seed) {}
  double real(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
  bool chance(double p) { return real(0, 1) < p; }
  Vec point(double size = 3) {
    return Math::Vec3::from_xyz(real(-size, size), real(-size, size), real(-size, size));
  }
  Vec unit() {
    while (true) {
      auto p = point(1);
      if (p->length() > 0.1 && p->length() <= 1) return p->normal();
    }
  }
  // A unit vector normal to the unit axis.
  Vec across(const Vec& axis) {
    auto p = unit();
    return (p - axis * (p * axis))->normal();
  }
  std::shared_ptr<Math::Quat> rotation() { return Math::Quat::angle_axis(real(-kPi, kPi), unit()); }

  static constexpr double kPi = 3.141592653589793;

 private:
  std::mt19937 random_;
};

// The signed turn about z of a body or system in world, in (-π, π].
inline double turnAboutZ(const SnapLoad& model, const std::string& path) {
  auto r = model.world(path)->rotation();
  return std::remainder(2 * std::atan2(r->z(), r->w()), 2 * 3.141592653589793);
}

// The seven numbers of a pose, for exact comparisons.
inline std::vector<double> numbers(const Math::AffineTransform& t) {
  const auto& p = *t.position();
  const auto& r = *t.rotation();
  return {p.x(), p.y(), p.z(), r.x(), r.y(), r.z(), r.w()};
}

inline void expectNear(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance,
                       const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
}

// A model loaded, and a fresh solver set up over it (collection, linking,
// common ancestors, held frames) without running a sweep.
struct Prepared {
  explicit Prepared(const std::string& text) {
    model.load(text);
    EXPECT_EQ(model.diagnostics(), "");
    solver.prepare(std::dynamic_pointer_cast<System>(model.root).get());
  }
  std::shared_ptr<Snap::SnapFrame> frame(const std::string& path) {
    return path.empty() ? solver.frameOf(model.root.get()) : solver.frameOf(model.at<Object>(path).get());
  }
  std::shared_ptr<Snap::SnapMate> mate(const std::string& path) {
    const auto* found = solver.mates().find(model.at<Interactions::Mate>(path).get());
    return found ? *found : nullptr;
  }
  std::shared_ptr<Charges::MateConnector> connector(const std::string& path) {
    return model.at<Charges::MateConnector>(path);
  }
  SnapLoad model;
  Snap::Snap solver;
};

using tavrin::testing::LogCapture;

// Keeps the lines the solver writes, each as "<function> <level> <message>":
// those whose source file lies in the solver's folder.
class SnapLogCapture {
 public:
  SnapLogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096)), previous_(spdlog::default_logger()) {
    sink_->set_pattern("%g|%! %l %v");
    auto logger = std::make_shared<spdlog::logger>("snap capture", sink_);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
  }
  ~SnapLogCapture() { spdlog::set_default_logger(previous_); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (auto line : sink_->last_formatted()) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      auto bar = line.find('|');
      if (bar == std::string::npos || line.substr(0, bar).find("Physics3D/src/Snap/") == std::string::npos) continue;
      out.push_back(line.substr(bar + 1));
    }
    return out;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  std::shared_ptr<spdlog::logger> previous_;
};

// The captured lines that start with the text.
inline std::vector<std::string> linesStarting(const LogCapture& log, const std::string& start) {
  std::vector<std::string> out;
  for (const auto& line : log.lines()) {
    if (line.rfind(start, 0) == 0) out.push_back(line);
  }
  return out;
}

}  // namespace tavrin::Physics3D::test
