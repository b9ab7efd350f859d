// Text the exporter writes evaluates against the standard bundles: bodies
// with their geometries (render data left out), collision groups
// that hold the exported geometries and the disabled pairs between them.
#include <gtest/gtest.h>

#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Quat.h>

#include <StandardBundles.h>
#include <tavrin/Api.h>
#include <tavrin/Error.h>
#include <tavrin/ErrorFormatter.h>
#include <tavrin/Physics3D/Bundle.h>
#include <tavrin/Simulation/Bundle.h>
#include <tavrin/TavrinContext.h>
#include <tavrin/TavrinContextInternal.h>
#include <tavrin/Physics3D/Charges/Box.h>
#include <tavrin/Visuals/Bundle.h>
#include <zelkCollide/Geometry.h>
#include <zelkSDK/Assembly.h>
#include <zelkSDK/Simulation.h>
#include <zelktavrin/ZelkToTavrinMapper.h>

namespace zelktavrin {
namespace {

using tavrin::Core::Object;

// A yard with a cart: a box and two wheels on the cart, a body-less ground
// plate; the box and the ground carry render data; groups by number and by
// name, and pairs of them kept from colliding.
struct Yard {
  zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
  zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly("yard");
  zelk::RigidBodyRef cart = new zelk::RigidBody("cart");

  Yard() {
    simulation->add(assembly);
    auto* ground = new zelkCollide::Geometry("ground");
    ground->add(new zelkCollide::Box(5, 5, 0.5));
    ground->getShape()->setRenderData(new zelkCollide::RenderData());
    ground->addGroup("ground");
    assembly->add(ground);
    auto* box = new zelkCollide::Geometry("box");
    box->add(new zelkCollide::Box(1, 0.5, 0.25));
    box->getShape()->setRenderData(new zelkCollide::RenderData());
    box->addGroup(3);
    cart->add(box);
    for (const char* name : {"front", "rear"}) {
      auto* wheel = new zelkCollide::Geometry(name);
      wheel->add(new zelkCollide::Cylinder(0.3, 0.2));
      wheel->addGroup(4);
      wheel->addGroup("wheels");
      cart->add(wheel);
    }
    assembly->add(cart);
    simulation->getSpace()->setEnablePair(3, 4, false);
    simulation->getSpace()->setEnablePair("ground", "wheels", false);
  }
};

class ExportEvaluateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    text = ZelkToTavrinMapper(yard.simulation.get(), ZelkToTavrinTrimeshMode::INLINE, 6)
               .assemblyToTavrin(yard.assembly);
    registerStandardBundles(*context.internal->evaluatorContext());
    root = tavrin::Core::Api::loadModelFromString(text, std::nullopt, context);
    tavrin::ErrorFormatter formatter;
    std::string diagnostics;
    for (const auto& error : context.getErrors()) diagnostics += formatter.format(*error) + "\n";
    ASSERT_EQ(diagnostics, "") << text;
    ASSERT_TRUE(root);
  }
  template <typename T>
  std::shared_ptr<T> at(const std::string& path) {
    auto object = std::dynamic_pointer_cast<T>(root->getObject(path));
    if (!object) ADD_FAILURE() << path << " is not of the expected class in\n" << text;
    return object;
  }

  Yard yard;
  std::string text;
  tavrin::Core::Api::TavrinContext context{std::vector<std::string>{TAVRIN_BUNDLES_DIR}};
  std::shared_ptr<Object> root;
};

TEST_F(ExportEvaluateTest, GroupsHoldTheExportedGeometries) {
  const std::pair<const char*, std::vector<std::string>> groups[] = {
      {"collision_group_id_3", {"cart.cart_box_0"}},
      {"collision_group_id_4", {"cart.cart_front_1", "cart.cart_rear_2"}},
      {"collision_group_name_ground", {"yard_ground_0"}},
      {"collision_group_name_wheels", {"cart.cart_front_1", "cart.cart_rear_2"}},
  };
  for (const auto& [name, members] : groups) {
    auto group = at<tavrin::Simulation::CollisionGroup>(name);
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->systems().empty() && group->bodies().empty()) << name;
    const auto geometries = group->geometries();
    ASSERT_EQ(geometries.size(), members.size()) << name;
    for (std::size_t i = 0; i < members.size(); ++i) {
      auto geometry = at<tavrin::Physics3D::Charges::ContactGeometry>(members[i]);
      EXPECT_TRUE(geometry) << members[i];
      EXPECT_EQ(geometries[i], geometry) << name << " entry " << i;
    }
  }
  const std::pair<const char*, std::pair<const char*, const char*>> pairs[] = {
      {"disable_collisions_id_pair_3_4", {"collision_group_id_3", "collision_group_id_4"}},
      {"disable_collisions_name_pair_ground_wheels", {"collision_group_name_ground", "collision_group_name_wheels"}},
  };
  for (const auto& [name, groupNames] : pairs) {
    auto pair = at<tavrin::Simulation::DisableCollisionPair>(name);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->group1(), at<tavrin::Simulation::CollisionGroup>(groupNames.first)) << name;
    EXPECT_EQ(pair->group2(), at<tavrin::Simulation::CollisionGroup>(groupNames.second)) << name;
  }
}

// Render data has no model form outside an engine file's shape cache: the
// shapes that carry it are written as their contact geometries, and no
// visual that would show nothing (and keep a viewer from showing them).
TEST_F(ExportEvaluateTest, RenderDataWritesNoVisualGeometry) {
  EXPECT_EQ(text.find("Visuals."), std::string::npos) << text;
  for (const char* path : {"cart.cart_box_0", "yard_ground_0"})
    EXPECT_TRUE(at<tavrin::Physics3D::Charges::Box>(path)) << path;
}

}  // namespace
}  // namespace zelktavrin
