/*
 * Builds the expected reflection data of the classes as plain lists of names, so that a test can
 * compare it with what the real classes report. Names shared along an inheritance line are written
 * once as local lists, and classRows() extends them from base to derived before laying out the
 * rows. Member lists are kept sorted while type lists run from base to derived, so the two are
 * extended by different helpers. Nothing is stored between calls: classRows() makes the whole
 * table afresh and returns it by value.
 */
#pragma once

// The Robotics class table: for each of the 35 classes its factory key, the
// end of its type list, its entries and its object fields, in the order the
// listings give them. Shared by the table test and the end-to-end test.

#include <algorithm>
#include <string>
#include <vector>

namespace tavrin::Robotics::test {

using Names = std::vector<std::string>;

// In every row typeTail ends with the row's own key, and each name in objects also appears in
// entries. Lists of objects, such as links or joint_sources, count as entries but not as object
// fields. An empty list means that the class adds nothing to Object's own.
struct ClassRow {
  std::string key;    // below tavrin, with "::"
  Names typeTail;     // the end of the type list, below tavrin, after Object's
  Names entries;      // extractEntriesTo, before Object's own
  Names objects;      // the members extractObjectFieldsTo lists, before Object's own
};

// Takes the base list by value, so the shared list it extends stays as it was. The sort puts
// inherited and new names into one order: the system list plus links and mate gives
// kinematically_controlled, links, local_transform, mate, reference_body. Duplicates are not
// removed, so adding a name the base already has lists it twice. Sorting is by character code,
// where an underscore comes before small letters, hence enable_snap before enabled.
inline Names plus(Names names, const Names& more) {
  names.insert(names.end(), more.begin(), more.end());
  std::sort(names.begin(), names.end());
  return names;
}

// Works on a copy and keeps the order of what remains, so a sorted list stays sorted. A name in
// gone that is not in the list is ignored silently: a misspelt one leaves the member in place
// instead of failing here.
inline Names without(Names names, const Names& gone) {
  std::erase_if(names, [&](const std::string& n) { return std::find(gone.begin(), gone.end(), n) != gone.end(); });
  return names;
}

// A change to one of the local lists reaches every row derived from it: a name added to system
// appears in the joints, cups, drive trains, robots and manipulator alike. Lists written out
// literally are not sorted by anything, so their names must be typed in sorted order.
inline std::vector<ClassRow> classRows() {
  const Names system{"kinematically_controlled", "local_transform", "reference_body"};
  // Written out separately from system, so an object member added there must be added here too.
  // The one name left out is kinematically_controlled, which is no object field.
  const Names systemObjects{"local_transform", "reference_body"};
  const Names systemChain{"Physics::System", "Physics3D::System"};
  const Names rigidBody{"angular_velocity_world_input", "angular_velocity_world_output", "inertia", "is_dynamic",
                        "kinematics", "linear_velocity_world_input", "linear_velocity_world_output",
                        "position_output", "rpy_output"};
  // Nine names from the rigid body and three of the link make twelve. The link rows derive their
  // object fields from this list by taking out is_dynamic, which leaves eleven.
  const Names link = plus(rigidBody, {"contact_geometry", "end", "start"});
  // Links descend from a body, not from a system, so their rows carry none of the system names.
  const Names linkChain{"Physics::Bodies::Body", "Physics3D::Bodies::Body", "Physics3D::Bodies::RigidBody",
                        "Robotics::Links::RigidLink"};
  const Names hingeData{"damping_along_cross", "damping_along_main", "damping_along_normal", "damping_around_cross",
                        "damping_around_normal", "stiffness_along_cross", "stiffness_along_main",
                        "stiffness_along_normal", "stiffness_around_cross", "stiffness_around_normal"};
  const Names joint = plus(system, {"links", "mate"});
  // Only mate joins the object fields, because links holds an array.
  const Names jointObjects = plus(systemObjects, {"mate"});
  // Appends without sorting, since a type list must keep its order from base to derived; plus()
  // would reorder it alphabetically. The base is a copy, so jointChain and the others can be
  // extended many times.
  auto chain = [](Names base, const std::string& last) {
    base.push_back(last);
    return base;
  };
  const Names jointChain = chain(systemChain, "Robotics::Joints::Joint");
  // Spelled out in full and not built from jointChain, so a change in the joint's ancestry has to
  // be made in both places.
  const Names hingeChain{"Physics::System", "Physics3D::System", "Robotics::Joints::Joint",
                         "Robotics::Joints::ActuatedJoint", "Robotics::Joints::HingeJoint"};
  // PrismaticJoint uses these two lists as well, although its type chain passes through
  // ActuatedJoint and not HingeJoint: it has the same members without being a hinge.
  const Names hinge = plus(joint, {"actuator", "range"});
  const Names hingeObjects = plus(jointObjects, {"actuator", "range"});
  const Names cup = plus(system, {"body", "collapsed_height", "collapsed_mounting_connector", "gripper_connector",
                                  "lip_normal", "lip_radius", "mounting_radius", "object_connector", "resting_height",
                                  "resting_mounting_connector"});
  // Derived by subtraction, so a new cup member counts as an object field unless it is named here.
  // Thirteen entries less these five leave eight; lip_normal stays while lip_radius goes.
  const Names cupObjects = without(cup, {"kinematically_controlled", "collapsed_height", "lip_radius",
                                         "mounting_radius", "resting_height"});
  const Names cupChain{"Physics::System", "Physics3D::System", "Physics3D::StructuralComponent",
                       "Robotics::EndEffectors::SuctionCup"};
  // All seven are object fields, so the same list extends both columns of the SixDofSuctionCup
  // row: 13 + 7 = 20 entries and 8 + 7 = 15 object fields.
  const Names sixDofMore{"collapsed_elasto_dynamics", "collapsed_joint", "geometry", "holder_relative_position",
                         "local_geometry_axis", "resting_elasto_dynamics", "resting_joint"};
  const Names elasto{"around_lip_normal_dissipation", "around_lip_normal_flexibility", "around_radial_axis_dissipation",
                     "around_radial_axis_flexibility", "lip_normal_dissipation", "lip_normal_flexibility",
                     "radial_axis_dissipation", "radial_axis_flexibility"};
  // The cup joint's members all come from this list, as its row adds nothing of its own. Taking
  // out charges and the two switches leaves six object fields.
  const Names mate{"charges", "clearance", "dissipation", "enable_interaction_input", "enable_snap", "enabled",
                   "flexibility", "interaction_enabled_output", "toughness"};
  const Names mateObjects = without(mate, {"charges", "enable_snap", "enabled"});
  // Three system names and thirteen more make sixteen entries. The joints and links are separate
  // members here and not an array, so all of them are object fields, and only
  // kinematically_controlled is taken out for that column.
  const Names manipulator = plus(system, {"data", "joint1", "joint2", "joint3", "joint4", "joint5", "joint6", "link1",
                                          "link2", "link3", "link4", "link5", "link6"});

  // Rows are sorted by key, and a new class belongs at its sorted place. Bases such as Joint and
  // JointData have rows of their own beside the classes derived from them, so a member added to a
  // base must show up in its own row and in each derived one.
  return {
      {"Robotics::EndEffectors::ConstantVacuumSystem",
       {"Robotics::EndEffectors::VacuumSystem", "Robotics::EndEffectors::ConstantVacuumSystem"},
       {"vacuum_level"},
       {}},
      {"Robotics::EndEffectors::SixDofSuctionCup", chain(cupChain, "Robotics::EndEffectors::SixDofSuctionCup"),
       plus(cup, sixDofMore), plus(cupObjects, sixDofMore)},
      {"Robotics::EndEffectors::SixDofSuctionCupJoint",
       {"Physics::Interactions::Interaction", "Physics3D::Interactions::Mate", "Physics3D::Interactions::Lock",
        "Robotics::EndEffectors::SixDofSuctionCupJoint"},
       mate, mateObjects},
      {"Robotics::EndEffectors::SuctionCup", cupChain, cup, cupObjects},
      {"Robotics::EndEffectors::SuctionCupElastoDynamics", {"Robotics::EndEffectors::SuctionCupElastoDynamics"},
       elasto, elasto},
      {"Robotics::EndEffectors::VacuumGripper", {"Robotics::EndEffectors::VacuumGripper"},
       {"activate_input", "activated", "activated_output", "suction_cups", "vacuum_system"},
       {"activate_input", "activated_output", "vacuum_system"}},
      {"Robotics::EndEffectors::VacuumSystem", {"Robotics::EndEffectors::VacuumSystem"}, {}, {}},
      {"Robotics::Joints::ActuatedJoint", chain(jointChain, "Robotics::Joints::ActuatedJoint"),
       plus(joint, {"actuator"}), plus(jointObjects, {"actuator"})},
      {"Robotics::Joints::CoupledJointDriveTrain", chain(systemChain, "Robotics::Joints::CoupledJointDriveTrain"),
       plus(system, {"mimic_actuator", "primary_actuator", "sensor", "shaft"}),
       plus(systemObjects, {"mimic_actuator", "primary_actuator", "sensor", "shaft"})},
      {"Robotics::Joints::FixedJoint", chain(jointChain, "Robotics::Joints::FixedJoint"), joint, jointObjects},
      {"Robotics::Joints::FlexibleAngularVelocityJoint", chain(hingeChain, "Robotics::Joints::FlexibleAngularVelocityJoint"),
       plus(hinge, {"drive_train"}), plus(hingeObjects, {"drive_train"})},
      {"Robotics::Joints::FlexibleJointData",
       {"Robotics::Joints::JointData", "Robotics::Joints::HingeJointData", "Robotics::Joints::FlexibleJointData"},
       plus(hingeData, {"gear_inertia", "gear_ratio", "max_motor_torque", "motor_damping", "motor_inertia",
                        "motor_stiffness"}),
       {}},
      {"Robotics::Joints::FlexibleJointDriveTrain", chain(systemChain, "Robotics::Joints::FlexibleJointDriveTrain"),
       plus(system, {"gear", "gear_shaft", "hinge_actuator", "motor_shaft", "sensor"}),
       plus(systemObjects, {"gear", "gear_shaft", "hinge_actuator", "motor_shaft", "sensor"})},
      {"Robotics::Joints::FlexibleTorqueJoint", chain(hingeChain, "Robotics::Joints::FlexibleTorqueJoint"),
       plus(hinge, {"drive_train"}), plus(hingeObjects, {"drive_train"})},
      {"Robotics::Joints::HingeJoint", hingeChain, hinge, hingeObjects},
      {"Robotics::Joints::HingeJointData", {"Robotics::Joints::JointData", "Robotics::Joints::HingeJointData"},
       hingeData, {}},
      {"Robotics::Joints::Joint", jointChain, joint, jointObjects},
      {"Robotics::Joints::JointData", {"Robotics::Joints::JointData"}, {}, {}},
      {"Robotics::Joints::PositionHingeJoint", chain(hingeChain, "Robotics::Joints::PositionHingeJoint"), hinge,
       hingeObjects},
      {"Robotics::Joints::PrismaticJoint",
       chain(chain(jointChain, "Robotics::Joints::ActuatedJoint"), "Robotics::Joints::PrismaticJoint"), hinge,
       hingeObjects},
      {"Robotics::Joints::TorqueHingeJoint", chain(hingeChain, "Robotics::Joints::TorqueHingeJoint"), hinge,
       hingeObjects},
      {"Robotics::Joints::VelocityHingeJoint", chain(hingeChain, "Robotics::Joints::VelocityHingeJoint"), hinge,
       hingeObjects},
      {"Robotics::Links::LinkData", {"Robotics::Links::LinkData"},
       {"end_main_axis", "end_normal", "end_position", "inertia", "start_main_axis", "start_normal", "start_position"},
       {"end_main_axis", "end_normal", "end_position", "inertia", "start_main_axis", "start_normal", "start_position"}},
      {"Robotics::Links::RigidBoxLink", chain(linkChain, "Robotics::Links::RigidBoxLink"),
       plus(link, {"arrow", "geometry"}), without(plus(link, {"arrow", "geometry"}), {"is_dynamic"})},
      {"Robotics::Links::RigidLink", linkChain, link, without(link, {"is_dynamic"})},
      {"Robotics::Links::RigidTriMeshLink", chain(linkChain, "Robotics::Links::RigidTriMeshLink"), link,
       without(link, {"is_dynamic"})},
      {"Robotics::Robots::Robot", chain(systemChain, "Robotics::Robots::Robot"), system, systemObjects},
      {"Robotics::Robots::SerialManipulatorData", {"Robotics::Robots::SerialManipulatorData"},
       {"hinge_data", "link_data"}, {}},
      {"Robotics::Robots::SixAxisSerialManipulator",
       {"Physics::System", "Physics3D::System", "Robotics::Robots::Robot", "Robotics::Robots::SixAxisSerialManipulator"},
       manipulator, without(manipulator, {"kinematically_controlled"})},
      {"Robotics::Signals::RobotInput", {"Physics::Signals::Input", "Robotics::Signals::RobotInput"},
       {"reference_id", "targets", "type"}, {}},
      {"Robotics::Signals::RobotInputSignal", {"Physics::Signals::InputSignal", "Robotics::Signals::RobotInputSignal"},
       {"control_events", "target", "values"}, {"target"}},
      {"Robotics::Signals::RobotOutput", {"Physics::Signals::Output", "Robotics::Signals::RobotOutput"},
       {"enabled", "joint_sources", "object_sources", "sensors", "type"}, {}},
      {"Robotics::Signals::RobotOutputSignal",
       {"Physics::Signals::OutputSignal", "Robotics::Signals::RobotOutputSignal"},
       {"angles", "angular_velocities", "object_values", "sensor_values", "source", "torques"}, {"source"}},
      {"Robotics::Signals::Sensor", {"Robotics::Signals::Sensor"}, {"outputs", "reference_id"}, {}},
      {"Robotics::Signals::SensorValues", {"Robotics::Signals::SensorValues"}, {"name", "values"}, {}},
  };
}

}  // namespace tavrin::Robotics::test
