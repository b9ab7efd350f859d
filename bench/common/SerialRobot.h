#pragma once

// A serial robot in the modelling language, as the load benchmarks use it.

#include <string>

namespace bench {

/// A robot of `links` rigid links with cylinder contact geometry, the first
/// fixed, joined in series by hinge joints ranged to [-1, 1].
inline std::string serialRobot(int links) {
  if (links == 0) return "Serial is Robotics.Robots.Robot\n";
  std::string text = "Serial is Robotics.Robots.Robot:\n";
  for (int i = 0; i < links; ++i) {
    const std::string n = std::to_string(i);
    text += "    l" + n + " is Robotics.Links.RigidLink:\n";
    if (i == 0) text += "        is_dynamic: false\n";
    text += "        inertia.mass: " + std::to_string(1 + i % 5) + "\n";
    text += "        end.position.z: 0.5\n";
    text += "        contact_geometry becomes Physics3D.Charges.Cylinder\n";
    if (i > 0) {
      text += "    j" + n + " is Robotics.Joints.HingeJoint:\n        links: [l" + std::to_string(i - 1) + ", l" + n +
              "]\n        range.start: -1\n        range.end: 1\n";
    }
  }
  return text;
}

}  // namespace bench
