// The bundle's natives, their registration and their dispatch by name.
#include <cmath>

#include <gmock/gmock.h>

#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Matrix3x3.h>
#include <tavrin/Math/Quat.h>
#include <tavrin/Math/Vec3.h>

#include "Physics3DTestSupport.h"
#include "Physics3D_internal.h"

namespace tavrin::Physics3D::test {
namespace {

using ::testing::HasSubstr;
using Math::AffineTransform;
using Math::Quat;
using Math::Vec3;

// Builds small trees of systems and rigid bodies by hand and checks the Physics3D natives against
// transforms composed in the test. The trees are linked through owner alone, and the reductions
// climb that link, so each case is shaped by who owns whom. Results are compared in two ways: by
// their effect on a probe through samePose, or by pointer where the very same transform object
// must come back. Natives are reached as C++ methods, through the registry's static functions, and
// by name through callDynamic, and the last test pins what registration puts into those tables.
std::shared_ptr<AffineTransform> pose(double x, double y, double z, std::shared_ptr<Quat> rotation) {
  return AffineTransform::from(Vec3::from_xyz(x, y, z), std::move(rotation));
}
// A quarter turn about Z, and one about X: they do not commute.
std::shared_ptr<Quat> aboutZ() { return Quat::from_xyzw(0, 0, std::sqrt(0.5), std::sqrt(0.5)); }
std::shared_ptr<Quat> aboutX() { return Quat::from_xyzw(std::sqrt(0.5), 0, 0, std::sqrt(0.5)); }

::testing::AssertionResult samePose(const std::shared_ptr<AffineTransform>& a,
                                    const std::shared_ptr<AffineTransform>& b) {
  // The three components differ and none is zero, so a quarter turn about an axis shows up. About
  // Z, for example, (0.3, -1.2, 2.5) goes to (1.2, 0.3, 2.5).
  auto probe = Vec3::from_xyz(0.3, -1.2, 2.5);
  auto pa = a->transform_vec3_point(probe);
  auto pb = b->transform_vec3_point(probe);
  // Directions are compared as well as points, so a wrong rotation cannot be hidden by a
  // translation that happens to make up for it at the probe.
  auto da = a->transform_vec3_vector(probe);
  auto db = b->transform_vec3_vector(probe);
  const double d = std::abs(pa->x() - pb->x()) + std::abs(pa->y() - pb->y()) + std::abs(pa->z() - pb->z()) +
                   std::abs(da->x() - db->x()) + std::abs(da->y() - db->y()) + std::abs(da->z() - db->z());
  // Written as a less-than test so that a NaN in either pose makes the comparison false and ends
  // in failure.
  if (d < 1e-12) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "poses differ by " << d;
}

// Helpers that give an object just what the reductions read: a local_transform, placed directly on
// a system but on the kinematics of a body, and an owner.
class NativesTest : public Physics3DTest {
 protected:
  // The key picks the class made, which may derive from System. A null owner makes the system the
  // outermost one.
  std::shared_ptr<System> system(const std::string& key, std::shared_ptr<AffineTransform> transform,
                                 const std::shared_ptr<Object>& owner = nullptr) {
    auto made = make<System>(key);
    made->setDynamic("local_transform", Any(std::shared_ptr<Object>(std::move(transform))));
    made->owner = owner;
    return made;
  }
  // The name "body" is fixed here because the refusal tests look for it in the error text.
  std::shared_ptr<Bodies::RigidBody> body(std::shared_ptr<AffineTransform> transform,
                                          const std::shared_ptr<Object>& owner) {
    auto made = make<Bodies::RigidBody>("Physics3D::Bodies::RigidBody");
    auto kinematics = make("Physics3D::Bodies::RigidBodyKinematics");
    kinematics->setDynamic("local_transform", Any(std::shared_ptr<Object>(std::move(transform))));
    made->setDynamic("kinematics", Any(kinematics));
    made->setName("body");
    made->owner = owner;
    return made;
  }
  // Goes through the lookup by name, so tests using it cover the method tables and the argument
  // checks as well as the native itself.
  Any call(const std::shared_ptr<Object>& receiver, const std::string& name, std::vector<Any> args = {}) {
    return receiver->callDynamic(name, args);
  }
};

TEST_F(NativesTest, SymmetricTensorMirrorsTheProducts) {
  auto tensor = registry.staticMethods.at("Physics3D::Bodies::Inertia::symmetric_tensor");
  // Reals and integers must both be taken as products and give the same matrix.
  for (const auto& products : {std::vector<Any>{Any(4.0), Any(5.0), Any(6.0)}, {Any(4L), Any(5L), Any(6L)}}) {
    std::vector<Any> args{Any(std::shared_ptr<Object>(Vec3::from_xyz(1, 2, 3)))};
    // The Vec3 diagonal comes first, then the products for elements 01, 02 and 12, in that order.
    args.insert(args.end(), products.begin(), products.end());
    auto m = std::dynamic_pointer_cast<Math::Matrix3x3>(tensor(args).asObject());
    ASSERT_TRUE(m);
    // Row by row: 1, 2, 3 fill the diagonal, 4 sits at 01 and 10, 5 at 02 and 20, 6 at 12 and 21.
    const double expected[9] = {1, 4, 5, 4, 2, 6, 5, 6, 3};
    const double got[9] = {m->e00(), m->e01(), m->e02(), m->e10(), m->e11(), m->e12(), m->e20(), m->e21(), m->e22()};
    // Exact equality holds because the values are small whole numbers that are placed, not
    // computed.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(got[i], expected[i]) << "element " << i;
  }
}

TEST_F(NativesTest, SymmetricTensorArgumentsAreReadLastToFirst) {
  auto tensor = registry.staticMethods.at("Physics3D::Bodies::Inertia::symmetric_tensor");
  // The fourth is read first: its error comes before that of the empty first.
  try {
    // Both the first and the fourth argument are bad, so the message alone tells which one was
    // read first.
    tensor({Any(), Any(4.0), Any(5.0), Any("six")});
    FAIL() << "a String product was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Any does not represent a Real");
  }
  // An object argument of another class, or none, is refused by name.
  auto refusal = [&](std::vector<Any> args) {
    try {
      tensor(std::move(args));
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    // A call that was accepted leaves no message, so the substring matchers below fail on it.
    return std::string();
  };
  // The products are valid here, so reading gets as far as the first argument and its class is
  // what is refused.
  EXPECT_THAT(refusal({Any(make("Math::Vec2")), Any(4.0), Any(5.0), Any(6.0)}),
              HasSubstr("Physics3D::Bodies::Inertia::symmetric_tensor"));
  EXPECT_THAT(refusal({Any(), Any(4.0), Any(5.0), Any(6.0)}), HasSubstr("Any does not represent an Object"));
  // Two arguments instead of four: the count is refused with the function's name in the message.
  EXPECT_THAT(refusal({Any(std::shared_ptr<Object>(Vec3::from_xyz(1, 2, 3))), Any(4.0)}),
              HasSubstr("Physics3D::Bodies::Inertia::symmetric_tensor"));
}

TEST_F(NativesTest, ReductionsComposeOuterSystemsOnTheLeft) {
  // The chain runs rod, inner, middle, root. The middle system is of a derived class and must
  // count as a system like the others.
  auto root = system("Physics3D::System", pose(1, 0, 0, aboutZ()));
  auto middle = system("Physics3D::StructuralComponent", pose(0, 2, 0, aboutX()), root);
  auto inner = system("Physics3D::System", pose(0, 0, 3, aboutZ()), middle);
  auto rod = body(pose(0.5, 0, 0, aboutX()), inner);
  // The innermost transform stands on the right and so acts on a point first, and the root's acts
  // last.
  const auto expected = root->local_transform() * (middle->local_transform() * inner->local_transform());
  EXPECT_TRUE(samePose(inner->reduce_to_world_system_transform(), expected));
  // Turns about Z and X do not commute, so the reversed product is a different pose. Without this
  // check, poses that happened to commute would let a wrong order pass.
  EXPECT_FALSE(samePose(inner->reduce_to_world_system_transform(),
                        inner->local_transform() * (middle->local_transform() * root->local_transform())))
      << "the order matters";
  // The body's own pose goes on the right of the chain that starts at its owner, inner, although
  // the call is made on root.
  EXPECT_TRUE(samePose(root->reduce_body_to_world_system_transform(rod), expected * rod->kinematics()->local_transform()));
  // The receiver takes no part.
  auto unrelated = system("Physics3D::System", pose(9, 9, 9, aboutX()));
  EXPECT_TRUE(samePose(unrelated->reduce_body_to_world_system_transform(rod),
                       root->reduce_body_to_world_system_transform(rod)));
  // Without an owning system the result is the model's own transform object.
  EXPECT_EQ(root->reduce_to_world_system_transform(), root->local_transform());
  auto loose = body(pose(1, 1, 1, aboutZ()), nullptr);
  EXPECT_EQ(root->reduce_body_to_world_system_transform(loose), loose->kinematics()->local_transform());
}

TEST_F(NativesTest, ReductionStopsAtAnOwnerThatIsNoSystem) {
  // The outer pose is far from identity, so a climb that went past the plain owner would give
  // another result.
  auto outer = system("Physics3D::System", pose(5, 0, 0, aboutZ()));
  auto plain = make("Physics::System");
  plain->owner = outer;
  auto inner = system("Physics3D::System", pose(0, 1, 0, aboutX()), plain);
  // Pointer equality: with no system found as owner, nothing is composed and no new transform is
  // made.
  EXPECT_EQ(inner->reduce_to_world_system_transform(), inner->local_transform());
}

TEST_F(NativesTest, ReductionsRefuseMissingTransformsByName) {
  auto root = system("Physics3D::System", pose(0, 0, 0, aboutZ()));
  root->setName("Scene");
  auto rod = body(pose(0, 0, 0, aboutZ()), root);
  // Replaces the kinematics that body() set with an object of another class, which was given no
  // local_transform.
  rod->setDynamic("kinematics", Any(make("Physics3D::Bodies::Kinematics")));
  // The inner handler checks the text and throws again, so EXPECT_THROW still sees the exception
  // and also fails if none came.
  EXPECT_THROW(
      {
        try {
          root->reduce_body_to_world_system_transform(rod);
        } catch (const std::runtime_error& e) {
          EXPECT_THAT(e.what(), HasSubstr("body"));
          throw;
        }
      },
      std::runtime_error);
  // Made directly, because system() would set the transform that has to be absent here.
  auto bare = make<System>("Physics3D::System");
  bare->setName("Bare");
  auto child = system("Physics3D::System", pose(0, 0, 0, aboutX()), bare);
  try {
    child->reduce_to_world_system_transform();
    FAIL() << "an owner without local_transform was composed";
  } catch (const std::runtime_error& e) {
    // The error must name the owner that lacks the transform, not the child the call was made on.
    EXPECT_THAT(e.what(), HasSubstr("Bare"));
  }
  EXPECT_THROW(root->reduce_body_to_world_system_transform(nullptr), std::runtime_error);
}

TEST_F(NativesTest, ReductionsRefuseOwnersInARing) {
  auto first = system("Physics3D::System", pose(1, 0, 0, aboutZ()));
  auto second = system("Physics3D::System", pose(0, 1, 0, aboutX()), first);
  first->owner = second;
  // This system hangs off the ring without being part of it. The climb goes inside, first, second,
  // first, so comparing only with the starting object would not end it.
  auto inside = system("Physics3D::System", pose(0, 0, 1, aboutX()), first);
  auto selfHeld = system("Physics3D::System", pose(0, 0, 1, aboutZ()));
  // The shortest ring, an object that owns itself.
  selfHeld->owner = selfHeld;
  auto rod = body(pose(0.5, 0, 0, aboutX()), inside);
  const auto refusal = [](auto&& reduce) -> std::string {
    try {
      reduce();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "no error";
  };
  EXPECT_THAT(refusal([&] { first->reduce_to_world_system_transform(); }), HasSubstr("owners form a cycle"));
  EXPECT_THAT(refusal([&] { inside->reduce_to_world_system_transform(); }), HasSubstr("owners form a cycle"));
  EXPECT_THAT(refusal([&] { selfHeld->reduce_to_world_system_transform(); }), HasSubstr("owners form a cycle"));
  // The cycle lies among the body's owners, so the message starts with the body's name and not
  // with that of the receiver, first.
  EXPECT_THAT(refusal([&] { first->reduce_body_to_world_system_transform(rod); }), HasSubstr("body: its owners form a cycle"));
}

TEST_F(NativesTest, ReductionsAreFoundFromDerivedSystems) {
  auto root = system("Physics3D::System", pose(1, 2, 3, aboutZ()));
  auto component = system("Physics3D::StructuralComponent", pose(0, 0, 1, aboutX()), root);
  auto plane = system("Physics3D::StructuralPlane", pose(0, 1, 0, aboutX()), component);
  auto rod = body(pose(0, 0, 0, aboutZ()), component);
  // The method is registered in System's table, so the lookup on a plane has to reach the table of
  // a base class.
  auto viaPlane = call(plane, "reduce_to_world_system_transform").asObject();
  EXPECT_TRUE(samePose(std::dynamic_pointer_cast<AffineTransform>(viaPlane), plane->reduce_to_world_system_transform()));
  auto viaComponent = call(component, "reduce_body_to_world_system_transform", {Any(std::shared_ptr<Object>(rod))});
  EXPECT_TRUE(samePose(std::dynamic_pointer_cast<AffineTransform>(viaComponent.asObject()),
                       root->reduce_body_to_world_system_transform(rod)));
  // The argument must be a rigid body.
  EXPECT_THROW(call(component, "reduce_body_to_world_system_transform", {Any(make("Physics3D::Bodies::Body"))}),
               std::runtime_error);
  EXPECT_THROW(call(component, "reduce_body_to_world_system_transform", {}), std::runtime_error);
  // A name no table holds gives Undefined.
  EXPECT_TRUE(call(plane, "reduce_to_nowhere").isUndefined());
  // A Hinge is no System, so a name that exists only for systems must not be found on it.
  EXPECT_TRUE(call(make("Physics3D::Interactions::Hinge"), "reduce_to_world_system_transform").isUndefined());
}

TEST_F(NativesTest, RegistrationIsComplete) {
  EXPECT_EQ(Physics3D__System__methodMap.size(), 2u);
  EXPECT_TRUE(Physics3D__System__methodMap.contains("reduce_body_to_world_system_transform"));
  EXPECT_TRUE(Physics3D__System__methodMap.contains("reduce_to_world_system_transform"));
  EXPECT_TRUE(Physics3D__StructuralComponent__methodMap.empty());
  EXPECT_TRUE(Bodies::Physics3D__Bodies__Inertia__methodMap.empty());
  // The registry holds other bundles' entries too, so only keys with this bundle's prefix are
  // counted. Each comparison adds 1 or 0.
  std::size_t factories = 0, statics = 0;
  for (const auto& [key, factory] : registry.factories) factories += key.starts_with("Physics3D::");
  for (const auto& [key, function] : registry.staticMethods) statics += key.starts_with("Physics3D::");
  EXPECT_EQ(factories, 95u);
  EXPECT_EQ(statics, 1u);
  EXPECT_EQ(registry.staticMethods.at("Physics3D::Bodies::Inertia::symmetric_tensor"),
            &Physics3D__Bodies_Inertia_wrapper_symmetric_tensor);
  // Traits are no classes one can make.
  EXPECT_FALSE(registry.factories.contains("Physics3D::Signals::RPYOutputTrait"));
  EXPECT_FALSE(registry.factories.contains("Physics3D::Signals::MateConnector::MateConnectorOutputTrait"));
  // A second run, on this or another registry, changes nothing.
  const auto before = registry.factories.size();
  tavrin::Core::EvaluatorContext other;
  Physics3D_register_factories(&registry);
  Physics3D_register_factories(&other);
  EXPECT_EQ(registry.factories.size(), before);
  EXPECT_EQ(Physics3D__System__methodMap.size(), 2u);
  // This registry started empty, so its totals are what this one registration adds by itself: 95
  // factories and one static function.
  EXPECT_EQ(other.factories.size(), 95u);
  EXPECT_EQ(other.staticMethods.size(), 1u);
}

}  // namespace
}  // namespace tavrin::Physics3D::test
