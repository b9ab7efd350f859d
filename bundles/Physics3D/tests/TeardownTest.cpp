// Teardown of the generated classes: what dropping the last reference to an
// object releases, in which order, through whichever base or trait pointer
// it is deleted. Every member is given an object owned through a pointer
// whose deleter writes the member's name before it lets the object go, so
// the record is the order in which the members were released.
#include <functional>

#include <gmock/gmock.h>

#include <tavrin/Physics/Signals/AngularVelocity1DOutputTrait.h>
#include <tavrin/Physics/Signals/BoolOutputTrait.h>
#include <tavrin/Physics/Signals/Torque1DOutputTrait.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Charges/World.h>
#include <tavrin/Physics3D/Interactions/Hinge.h>
#include <tavrin/Physics3D/Interactions/RotationalVelocityMotor.h>
#include <tavrin/Physics3D/Interactions/TorqueMotor.h>
#include <tavrin/Physics3D/Signals/MateConnector/MCAngularVelocity3DOutputTrait.h>
#include <tavrin/Physics3D/Signals/RPYOutputTrait.h>

#include "Physics3DTestSupport.h"

namespace tavrin::Physics3D::test {
namespace {

using bundletest::objectOf;
using Names = std::vector<std::string>;

// The members of Physics::Interactions::Interaction, filled on every
// interaction below, and what their teardown releases last.
const Names kInteractionMembers = {"charges[]", "enable_interaction_input", "interaction_enabled_output"};
const Names kInteractionReleases = {"interaction_enabled_output", "enable_interaction_input", "charges[0]",
                                    "charges[1]", "charges[2]"};

Names joined(Names first, const Names& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

class TeardownTest : public Physics3DTest {
 public:
  // An object owned through a pointer whose deleter records `name` before
  // it drops the object itself.
  std::shared_ptr<Object> logged(std::shared_ptr<Object> object, const std::string& name) {
    Object* raw = object.get();
    return std::shared_ptr<Object>(raw, [keep = std::move(object), name, this](Object*) mutable {
      record.push_back(name);
      keep.reset();
    });
  }

  // The factory whose objects the member keeps: the first among the
  // registered classes. For a list member ("name[]"), one element is tried.
  std::function<std::shared_ptr<Object>()> kept(Object& holder, const std::string& member, bool list) {
    for (const auto& [key, factory] : registry.factories) {
      auto candidate = factory();
      if (list) {
        holder.setDynamic(member, Any(Any::Array{Any(candidate)}));
        auto held = holder.getDynamic(member);
        if (held.isArray() && !held.asArray().empty() && objectOf(held.asArray()[0])) return factory;
      } else {
        holder.setDynamic(member, Any(candidate));
        if (objectOf(holder.getDynamic(member))) return factory;
      }
    }
    ADD_FAILURE() << member << " keeps no registered class";
    return [] { return std::shared_ptr<Object>(); };
  }

  // Gives every member a logged object: a list member ("name[]") three
  // elements named "name[0]" to "name[2]", a dotted member ("a.b") is set
  // on the object already in member a.
  void fill(Object& holder, const Names& members) {
    for (const auto& member : members) {
      auto dot = member.find('.');
      if (dot != std::string::npos) {
        auto inner = objectOf(holder.getDynamic(member.substr(0, dot)));
        ASSERT_TRUE(inner) << member;
        auto rest = member.substr(dot + 1);
        inner->setDynamic(rest, Any(logged(kept(*inner, rest, false)(), member)));
        continue;
      }
      bool list = member.size() > 2 && member.ends_with("[]");
      auto name = list ? member.substr(0, member.size() - 2) : member;
      auto factory = kept(holder, name, list);
      if (!list) {
        holder.setDynamic(name, Any(logged(factory(), name)));
        continue;
      }
      Any::Array elements;
      for (int i = 0; i < 3; ++i) elements.emplace_back(logged(factory(), name + "[" + std::to_string(i) + "]"));
      holder.setDynamic(name, Any(std::move(elements)));
    }
  }

  Names record;
};

struct Row {
  const char* key;
  Names members;
  Names releases;
};

Names mateReleases() {
  return joined({"clearance", "toughness", "flexibility", "dissipation"}, kInteractionReleases);
}
Names mateMembers() { return joined(kInteractionMembers, {"dissipation", "flexibility", "toughness", "clearance"}); }

TEST_F(TeardownTest, MembersGoInReverseDeclarationOrderThenTheBases) {
  const Names rangeMembers = joined(kInteractionMembers, {"flexibility", "dissipation"});
  const Names rangeReleases = joined({"dissipation", "flexibility"}, kInteractionReleases);
  const Names lockAxes = {"along_main", "along_normal", "along_cross", "around_main", "around_normal",
                          "around_cross"};
  const Names lockReleases(lockAxes.rbegin(), lockAxes.rend());
  const Row rows[] = {
      // A member object that loses its last owner goes at once, with what it
      // holds, before the next member.
      {"Physics3D::Bodies::RigidBody",
       {"inertia", "kinematics", "kinematics.local_transform", "linear_velocity_world_output",
        "angular_velocity_world_output", "linear_velocity_world_input", "angular_velocity_world_input",
        "position_output", "rpy_output"},
       {"rpy_output", "position_output", "angular_velocity_world_input", "linear_velocity_world_input",
        "angular_velocity_world_output", "linear_velocity_world_output", "kinematics", "kinematics.local_transform",
        "inertia"}},
      {"Physics3D::Interactions::Hinge",
       joined(mateMembers(), {"friction", "angle_output", "angular_velocity_output"}),
       joined({"angular_velocity_output", "angle_output", "friction"}, mateReleases())},
      {"Physics3D::Interactions::Mate", mateMembers(), mateReleases()},
      {"Physics3D::Interactions::Ball", mateMembers(), mateReleases()},
      {"Physics3D::Interactions::Lock", mateMembers(), mateReleases()},
      {"Physics3D::System",
       {"local_transform", "kinematically_controlled[]", "reference_body"},
       {"reference_body", "kinematically_controlled[0]", "kinematically_controlled[1]", "kinematically_controlled[2]",
        "local_transform"}},
      {"Physics3D::Charges::TriMesh",
       {"material", "local_transform", "vertices[]"},
       {"vertices[0]", "vertices[1]", "vertices[2]", "local_transform", "material"}},
      {"Physics3D::Charges::ExternalTriMeshGeometry",
       {"material", "local_transform", "scale"},
       {"scale", "local_transform", "material"}},
      {"Physics3D::Charges::StructuralPlanarConnector",
       {"position", "main_axis", "normal", "redirected_parent"},
       {"redirected_parent", "normal", "main_axis", "position"}},
      // The narrowed source is stored once, in the base, and goes last.
      {"Physics3D::Signals::MateConnector::AngularVelocity3DOutput", {"source", "relative_to"}, {"relative_to", "source"}},
      {"Physics3D::Interactions::LinearSpring",
       joined(kInteractionMembers,
              {"flexibility", "dissipation", "force_output", "target_position_output", "target_position_input"}),
       joined({"target_position_input", "target_position_output", "force_output", "dissipation", "flexibility"},
              kInteractionReleases)},
      // The torque motor declares its output first, the force motor its input.
      {"Physics3D::Interactions::TorqueMotor", joined(kInteractionMembers, {"torque_output", "torque_input"}),
       joined({"torque_input", "torque_output"}, kInteractionReleases)},
      {"Physics3D::Interactions::ForceMotor", joined(kInteractionMembers, {"force_input", "force_output"}),
       joined({"force_output", "force_input"}, kInteractionReleases)},
      {"Physics3D::Interactions::VelocityMotor",
       joined(kInteractionMembers, {"zero_speed_spring_flexibility", "zero_speed_spring_dissipation"}),
       joined({"zero_speed_spring_dissipation", "zero_speed_spring_flexibility"}, kInteractionReleases)},
      {"Physics3D::Interactions::RangeInteraction1DOF", rangeMembers, rangeReleases},
      {"Physics3D::Interactions::RotationalRange", rangeMembers, rangeReleases},
      {"Physics3D::Interactions::Dissipation::DefaultLockDissipation", lockAxes, lockReleases},
      {"Physics3D::Interactions::Dissipation::LockMechanicalDamping", lockAxes, lockReleases},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    record.clear();
    auto holder = make(row.key);
    fill(*holder, row.members);
    ASSERT_TRUE(record.empty()) << "filling released " << ::testing::PrintToString(record);
    holder.reset();
    EXPECT_EQ(record, row.releases);
  }
}

TEST_F(TeardownTest, AMemberHeldElsewhereSurvivesWithOneReferenceFewer) {
  auto hinge = make("Physics3D::Interactions::Hinge");
  fill(*hinge, {"friction", "angle_output"});
  auto friction = objectOf(hinge->getDynamic("friction"));
  ASSERT_EQ(friction.use_count(), 2);
  hinge.reset();
  EXPECT_EQ(record, Names{"angle_output"});
  EXPECT_EQ(friction.use_count(), 1);
  friction.reset();
  EXPECT_EQ(record, (Names{"angle_output", "friction"}));
}

// Deleting through a trait interface tears the whole object down and frees
// the whole allocation; the sanitizer build checks the freeing.
template <typename Class, typename Trait>
Names deleteThrough(TeardownTest& test, const Names& members) {
  auto* object = new Class();
  test.fill(*object, members);
  Trait* trait = object;
  delete trait;
  return test.record;
}

TEST_F(TeardownTest, DeletingThroughATraitTearsDownTheWholeObject) {
  const Names hingeMembers = joined(mateMembers(), {"friction", "angle_output", "angular_velocity_output"});
  struct TraitRow {
    const char* what;
    std::function<Names()> run;
    Names releases;
  };
  const TraitRow rows[] = {
      {"a rigid body through its RPY output trait",
       [&] {
         return deleteThrough<Bodies::RigidBody, Signals::RPYOutputTrait>(*this, {"inertia", "kinematics", "rpy_output"});
       },
       {"rpy_output", "kinematics", "inertia"}},
      {"a hinge through its angular velocity output trait",
       [&] {
         return deleteThrough<Interactions::Hinge, Physics::Signals::AngularVelocity1DOutputTrait>(*this, hingeMembers);
       },
       joined({"angular_velocity_output", "angle_output", "friction"}, mateReleases())},
      {"a world connector through its angular velocity output trait",
       [&] {
         return deleteThrough<Charges::World, Signals::MateConnector::MCAngularVelocity3DOutputTrait>(
             *this, {"position", "main_axis", "normal"});
       },
       {"normal", "main_axis", "position"}},
      {"a rotational velocity motor through its torque output trait",
       [&] {
         return deleteThrough<Interactions::RotationalVelocityMotor, Physics::Signals::Torque1DOutputTrait>(
             *this, joined(kInteractionMembers, {"zero_speed_spring_flexibility", "zero_speed_spring_dissipation",
                                                 "target_angular_velocity_input", "target_angular_velocity_output",
                                                 "torque_output"}));
       },
       joined({"torque_output", "target_angular_velocity_output", "target_angular_velocity_input",
               "zero_speed_spring_dissipation", "zero_speed_spring_flexibility"},
              kInteractionReleases)},
      {"a torque motor through its Boolean output trait",
       [&] {
         return deleteThrough<Interactions::TorqueMotor, Physics::Signals::BoolOutputTrait>(
             *this, joined(kInteractionMembers, {"torque_output", "torque_input"}));
       },
       joined({"torque_input", "torque_output"}, kInteractionReleases)},
  };
  for (const auto& row : rows) {
    record.clear();
    EXPECT_EQ(row.run(), row.releases) << row.what;
  }
}

}  // namespace
}  // namespace tavrin::Physics3D::test
