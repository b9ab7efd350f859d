#pragma once

// Model texts of the loops that snapping closes by turning and sliding, for
// the snapping tests and benchmarks. Paths in charges are read from the root.

#include <string>
#include <vector>

namespace tavrin::Physics3D::loops {

// The blocks of a four-bar linkage: fixed ground with pivots (0, 0, z) and
// (4, -2, z), a crank of length 1 driven to a quarter turn, and a coupler and
// a rocker of length `link`, free, closed by the last hinge. Every name ends
// in `suffix`; each block is one declaration, so they go in any order.
inline std::vector<std::string> fourBarBlocks(const std::string& link, const std::string& suffix = "",
                                              const std::string& z = "0") {
  auto body = [&](const std::string& name, const std::string& far) {
    return "    " + name + suffix + " is Physics3D.Bodies.RigidBody:\n        p is Physics3D.Charges.MateConnector\n"
           "        e is Physics3D.Charges.MateConnector:\n            position: Math.Vec3.from_xyz(" + far + ", 0, 0)\n";
  };
  auto hinge = [&](const std::string& name, const std::string& first, const std::string& second) {
    return "    " + name + suffix + " is Physics3D.Interactions.Hinge:\n        charges: [" + first + ", " + second +
           "]\n";
  };
  const std::string ground = "ground" + suffix, crank = "crank" + suffix, coupler = "coupler" + suffix,
                    rocker = "rocker" + suffix;
  return {
      "    " + ground + " is Physics3D.Bodies.RigidBody:\n        is_dynamic: false\n"
          "        a is Physics3D.Charges.MateConnector:\n            position: Math.Vec3.from_xyz(0, 0, " + z + ")\n"
          "        b is Physics3D.Charges.MateConnector:\n            position: Math.Vec3.from_xyz(4, -2, " + z + ")\n",
      body("crank", "1"),
      body("coupler", link),
      body("rocker", "-" + link),
      hinge("drive", ground + ".a", crank + ".p") + "        initial_angle: 1.5707963267948966\n",
      hinge("joint", crank + ".e", coupler + ".p"),
      hinge("pin", ground + ".b", rocker + ".p"),
      hinge("closing", coupler + ".e", rocker + ".e"),
  };
}

// A slider-crank: a sub-system hinged to fixed ground at the origin carries
// a block sliding along its x axis, whose connector at (0, 0.5, 0) is
// ball-jointed to the ground at (1, 0, 0) by the charges `ball`.
inline std::string sliderCrank(const std::string& ball = "[arm.block.x, ground.y]") {
  return R"(SliderCrank is Physics3D.System:
    ground is Physics3D.Bodies.RigidBody:
        is_dynamic: false
        o is Physics3D.Charges.MateConnector
        y is Physics3D.Charges.MateConnector:
            position: Math.Vec3.from_xyz(1, 0, 0)
    arm is Physics3D.System:
        h is Physics3D.Charges.MateConnector
        rail is Physics3D.Charges.MateConnector:
            main_axis: Math.Vec3.from_xyz(1, 0, 0)
            normal: Math.Vec3.from_xyz(0, 1, 0)
        block is Physics3D.Bodies.RigidBody:
            s is Physics3D.Charges.MateConnector:
                main_axis: Math.Vec3.from_xyz(1, 0, 0)
                normal: Math.Vec3.from_xyz(0, 1, 0)
            x is Physics3D.Charges.MateConnector:
                position: Math.Vec3.from_xyz(0, 0.5, 0)
        slide is Physics3D.Interactions.Prismatic:
            charges: [arm.rail, arm.block.s]
    hinge is Physics3D.Interactions.Hinge:
        charges: [ground.o, arm.h]
    ball is Physics3D.Interactions.Ball:
        charges: )" + ball + "\n";
}

}  // namespace tavrin::Physics3D::loops
