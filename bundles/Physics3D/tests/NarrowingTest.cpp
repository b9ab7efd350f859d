// Narrowed members: stored once in the class that declares them, read back
// through the narrowing class only when the object is of the narrowed class.
#include <functional>

#include <gmock/gmock.h>

#include "Physics3DTestSupport.h"

namespace tavrin::Physics3D::test {
namespace {

using Interactions::Hinge;
using Interactions::Mate;

// One case of the table below: a new holder gets a new value through setDynamic and is then read
// back three ways. The rows fill the fields by position, so a change in their order must be made
// in each row too.
struct NarrowingRow {
  const char* holder;  // the class given the value
  const char* member;
  const char* value;   // the class of the value
  // False stands for a quiet refusal: the three reads give null and setDynamic does not throw.
  bool kept;           // whether the narrowing class keeps it
  // What the class's own getter, the getter of the class that declares the
  // member, and getDynamic return; all three agree.
  std::function<std::shared_ptr<Object>(const Object&)> narrowed;
  std::function<std::shared_ptr<Object>(const Object&)> declared;
};

// Wraps a typed getter so that getters of unrelated classes fit one table column. T is named by
// the caller and decides which class the getter is looked up on, so one holder can be read through
// the narrowing class and again through its base; Get is deduced from the lambda.
template <typename T, typename Get>
std::function<std::shared_ptr<Object>(const Object&)> read(Get get) {
  // The cast is to a reference, so a holder that is not a T throws std::bad_cast instead of
  // passing for an empty member.
  return [get](const Object& object) -> std::shared_ptr<Object> {
    // A null from the getter stays null through this cast, which is how a refused value reaches
    // the comparison.
    return std::dynamic_pointer_cast<Object>(get(dynamic_cast<const T&>(object)));
  };
}

// Each row is checked by object identity: a kept value must come back as the very object that was
// set, and a refused one as null from both getters and from getDynamic.
TEST_F(Physics3DTest, NarrowedMembersKeepOnlyTheirClass) {
  using namespace Interactions;
  // The readers come in pairs, the narrowing class first and then the class whose getter serves as
  // the declared side of the row.
  const auto bodyInertia = read<Bodies::RigidBody>([](const auto& b) { return b.inertia(); });
  const auto baseInertia = read<Physics::Bodies::Body>([](const auto& b) { return b.inertia(); });
  const auto bodyKinematics = read<Bodies::RigidBody>([](const auto& b) { return b.kinematics(); });
  const auto baseKinematics = read<Physics::Bodies::Body>([](const auto& b) { return b.kinematics(); });
  const auto hingeDissipation = read<Hinge>([](const auto& h) { return h.dissipation(); });
  const auto mateDissipation = read<Mate>([](const auto& m) { return m.dissipation(); });
  // The narrowing here is one level down: the linear elastic class is compared with the default
  // hinge flexibility, not with a class from the Physics namespace.
  const auto elasticAlongMain =
      read<Flexibility::LinearElasticHingeFlexibility>([](const auto& f) { return f.along_main(); });
  const auto hingeFlexAlongMain =
      read<Flexibility::DefaultHingeFlexibility>([](const auto& f) { return f.along_main(); });
  const auto fractureAroundMain =
      read<Toughness::PrismaticThresholdFracture>([](const auto& t) { return t.around_main(); });
  const auto prismaticToughAroundMain =
      read<Toughness::DefaultPrismaticToughness>([](const auto& t) { return t.around_main(); });
  using PatchModel = SurfaceContact::PatchElasticityDryFrictionModel;
  using PointwiseModel = SurfaceContact::PointwiseElasticityDryFrictionModel;
  using Model = Physics::Interactions::SurfaceContact::Model;
  const auto patchElasticity = read<PatchModel>([](const auto& m) { return m.normal_flexibility(); });
  const auto pointwiseElasticity = read<PointwiseModel>([](const auto& m) { return m.normal_flexibility(); });
  // Serves as the declared side for both the patch and the pointwise model, which take different
  // classes for the same member.
  const auto modelElasticity = read<Model>([](const auto& m) { return m.normal_flexibility(); });
  const auto patchFriction = read<PatchModel>([](const auto& m) { return m.friction(); });
  const auto modelFriction = read<Model>([](const auto& m) { return m.friction(); });
  // The spring and range readers fill both columns of their rows, since there is no second getter
  // to compare with.
  const auto springFlexibility = read<SpringInteraction1DOF>([](const auto& s) { return s.flexibility(); });
  const auto rangeFlexibility = read<RangeInteraction1DOF>([](const auto& r) { return r.flexibility(); });

  // Refused values are mostly near relatives of the kept ones, so that a check against too wide a
  // class would show. For example, around_main of the prismatic fracture refuses ThresholdPlastic
  // and ThresholdPlasticFracture and keeps ThresholdFracture, while Rigid is refused by the spring
  // and kept by the range.
  const NarrowingRow rows[] = {
      {"Physics3D::Bodies::RigidBody", "inertia", "Physics3D::Bodies::Inertia", true, bodyInertia, baseInertia},
      {"Physics3D::Bodies::RigidBody", "inertia", "Physics::Bodies::Inertia", false, bodyInertia, baseInertia},
      {"Physics3D::Bodies::RigidBody", "kinematics", "Physics3D::Bodies::RigidBodyKinematics", true, bodyKinematics,
       baseKinematics},
      {"Physics3D::Bodies::RigidBody", "kinematics", "Physics3D::Bodies::Kinematics", false, bodyKinematics,
       baseKinematics},
      {"Physics3D::Interactions::Hinge", "dissipation", "Physics3D::Interactions::Dissipation::HingeMechanicalDamping",
       true, hingeDissipation, mateDissipation},
      {"Physics3D::Interactions::Hinge", "dissipation", "Physics3D::Interactions::Dissipation::DefaultBallDissipation",
       false, hingeDissipation, mateDissipation},
      {"Physics3D::Interactions::Flexibility::LinearElasticHingeFlexibility", "along_main",
       "Physics::Interactions::Flexibility::Rigid", false, elasticAlongMain, hingeFlexAlongMain},
      {"Physics3D::Interactions::Flexibility::LinearElasticHingeFlexibility", "along_main",
       "Physics::Interactions::Flexibility::LinearElastic", true, elasticAlongMain, hingeFlexAlongMain},
      {"Physics3D::Interactions::Toughness::PrismaticThresholdFracture", "around_main",
       "Physics::Interactions::Toughness::ThresholdPlastic", false, fractureAroundMain, prismaticToughAroundMain},
      {"Physics3D::Interactions::Toughness::PrismaticThresholdFracture", "around_main",
       "Physics::Interactions::Toughness::ThresholdPlasticFracture", false, fractureAroundMain,
       prismaticToughAroundMain},
      {"Physics3D::Interactions::Toughness::PrismaticThresholdFracture", "around_main",
       "Physics::Interactions::Toughness::ThresholdFracture", true, fractureAroundMain, prismaticToughAroundMain},
      {"Physics3D::Interactions::SurfaceContact::PatchElasticityDryFrictionModel", "normal_flexibility",
       "Physics::Interactions::SurfaceContact::PointwiseElasticity", false, patchElasticity, modelElasticity},
      {"Physics3D::Interactions::SurfaceContact::PointwiseElasticityDryFrictionModel", "normal_flexibility",
       "Physics::Interactions::Flexibility::LinearElastic", false, pointwiseElasticity, modelElasticity},
      {"Physics3D::Interactions::SurfaceContact::PointwiseElasticityDryFrictionModel", "normal_flexibility",
       "Physics::Interactions::SurfaceContact::PointwiseElasticity", true, pointwiseElasticity, modelElasticity},
      {"Physics3D::Interactions::SurfaceContact::PatchElasticityDryFrictionModel", "friction",
       "Physics::Interactions::Dissipation::ConstantLimitFriction", false, patchFriction, modelFriction},
      {"Physics3D::Interactions::SurfaceContact::PatchElasticityDryFrictionModel", "friction",
       "Physics::Interactions::Dissipation::DryConeFriction", true, patchFriction, modelFriction},
      // Not narrowings, but declared more narrowly than the range's.
      {"Physics3D::Interactions::LinearSpring", "flexibility", "Physics::Interactions::Flexibility::Rigid", false,
       springFlexibility, springFlexibility},
      {"Physics3D::Interactions::LinearRange", "flexibility", "Physics::Interactions::Flexibility::Rigid", true,
       rangeFlexibility, rangeFlexibility},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.holder) + "." + row.member + " given a " + row.value);
    // Holder and value are made anew for each row, so nothing stored by an earlier row can be read
    // back here.
    auto holder = make(row.holder);
    auto value = make(row.value);
    holder->setDynamic(row.member, Any(value));
    const auto expected = row.kept ? value : nullptr;
    EXPECT_EQ(row.narrowed(*holder), expected);
    EXPECT_EQ(row.declared(*holder), expected) << "a refused value is not kept for the base either";
    // An empty object member reads as undefined, so it is turned into null first and asObject is
    // called only on a defined value.
    const Any dynamic = holder->getDynamic(row.member);
    EXPECT_EQ(dynamic.isUndefined() ? nullptr : dynamic.asObject(), expected);
  }
}

// The base's getter returns what the class that declares a member stores;
// a narrowing class sees only its own class there.
TEST_F(Physics3DTest, BaseGetterSeesWhatAPlainBodyStores) {
  // The holder is the plain body, not the RigidBody of the table, so the Physics inertia that is
  // refused there is kept here.
  auto body = make<Bodies::Body>("Physics3D::Bodies::Body");
  auto inertia = make("Physics::Bodies::Inertia");
  body->setDynamic("inertia", Any(inertia));
  // The qualified call picks the getter of the base class even where a derived class has one of
  // the same name.
  EXPECT_EQ(body->Physics::Bodies::Body::inertia(), inertia) << "a plain body keeps any inertia";
  auto kinematics = make("Physics3D::Bodies::RigidBodyKinematics");
  body->setDynamic("kinematics", Any(kinematics));
  EXPECT_EQ(body->kinematics(), kinematics);
}

// Charges are checked element by element, and a position carries meaning: a refused object leaves
// a null in its slot so that those after it do not move up.
TEST_F(Physics3DTest, MateChargesAreConnectorsInPlace) {
  auto mate = make<Mate>("Physics3D::Interactions::Hinge");
  EXPECT_TRUE(mate->charges().empty());
  // Without charges the dynamic value is an empty array, not undefined as for an empty object
  // member.
  EXPECT_EQ(mate->getDynamic("charges"), Any(Any::Array{}));
  auto first = make("Physics3D::Charges::MateConnector");
  auto second = make("Physics3D::Charges::AdaptiveMateConnector");
  // The middle charge is an object of a wider class, so it is refused without a throw and the
  // array becomes first, null, second.
  mate->setDynamic("charges", Any(Any::Array{Any(first), Any(make("Physics::Charges::Charge")), Any(second)}));
  auto charges = mate->charges();
  ASSERT_EQ(charges.size(), 3u) << "a charge that is no connector keeps its place";
  EXPECT_EQ(charges[0], first);
  EXPECT_FALSE(charges[1]);
  EXPECT_EQ(charges[2], second);
  // The null slot reads back as an undefined element, so the array returned differs from the one
  // that was set.
  EXPECT_EQ(mate->getDynamic("charges"), Any(Any::Array{Any(first), Any(), Any(second)}));
  // Each call builds a vector of its own.
  auto again = mate->charges();
  // Changing the returned vector must touch neither the copy taken before nor the stored member,
  // which still has three entries.
  charges[0] = nullptr;
  charges.pop_back();
  EXPECT_EQ(again.size(), 3u);
  EXPECT_EQ(again[0], first);
  EXPECT_EQ(mate->charges().size(), 3u);
  // A failing element leaves those before it; a non-array leaves none.
  EXPECT_THROW(mate->setDynamic("charges", Any(Any::Array{Any(first), Any(1.0), Any(second)})), std::runtime_error);
  // Elements are taken in order and the old three are already gone: first is stored, 1.0 throws,
  // and second is never reached, which leaves one.
  EXPECT_EQ(mate->charges().size(), 1u);
  EXPECT_THROW(mate->setDynamic("charges", Any(1.0)), std::runtime_error);
  // The entry left by the failed array is dropped as well, although this call throws too.
  EXPECT_TRUE(mate->charges().empty());
}

// A value of the wrong kind throws and leaves a scalar or object member as
// it was; the evaluator turns the throw into a diagnostic.
TEST_F(Physics3DTest, WrongKindsThrowAndKeepTheMember) {
  auto hinge = make<Hinge>("Physics3D::Interactions::Hinge");
  // An integer is accepted for a floating-point member and reads back as 3.0.
  hinge->setDynamic("initial_angle", Any(3L));
  EXPECT_EQ(hinge->initial_angle(), 3.0);
  // A bool is not taken as a number, though C++ itself would convert true to 1.0; the reverse, an
  // integer for a bool, throws below.
  EXPECT_THROW(hinge->setDynamic("initial_angle", Any(true)), std::runtime_error);
  EXPECT_EQ(hinge->initial_angle(), 3.0);
  EXPECT_THROW(hinge->setDynamic("enable_snap", Any(1L)), std::runtime_error);
  auto damping = make("Physics3D::Interactions::Dissipation::HingeMechanicalDamping");
  hinge->setDynamic("dissipation", Any(damping));
  // An undefined value throws and does not clear the member, unlike an object of the wrong class,
  // which the table above shows being refused without a throw.
  EXPECT_THROW(hinge->setDynamic("dissipation", Any()), std::runtime_error);
  EXPECT_EQ(hinge->dissipation(), damping);
  auto mesh = make<Charges::TriMesh>("Physics3D::Charges::TriMesh");
  EXPECT_THROW(mesh->setDynamic("indices", Any(Any::Array{Any(0L), Any(1.5)})), std::runtime_error);
  // An array member does not keep its old content on a throw: 0 is stored before 1.5 is rejected
  // as an index, so one element remains, as with the charges above.
  EXPECT_EQ(mesh->indices(), (std::vector<std::int64_t>{0}));
}

}  // namespace
}  // namespace tavrin::Physics3D::test
