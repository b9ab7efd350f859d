// An unbounded range written by the exporter loads back to the same
// infinite bounds.
#include <limits>

#include <gmock/gmock.h>

#include <tavrin/Physics3D/Interactions/RangeInteraction1DOF.h>
#include <zelktavrin/ZelkToTavrinMapper.h>

#include "MappingTestSupport.h"

namespace zelktavrin::test {
namespace {

// Goes from engine objects to model text and back, then reads the bounds from the loaded model
// rather than from the remapped assembly.
TEST(InfinityRoundTripTest, ExportedUnboundedRangeLoadsBack) {
  zelk::AutoInit engine;
  zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
  zelk::ref_ptr<zelkSDK::Assembly> assembly = new zelkSDK::Assembly(zelk::Name("scene"));
  zelk::ref_ptr<zelk::RigidBody> body = new zelk::RigidBody(zelk::Name("slider"));
  body->add(new zelkCollide::Geometry(new zelkCollide::Box(zelk::Vec3(1, 1, 1))));
  assembly->add(body.get());
  zelk::ref_ptr<zelk::Frame> frame = new zelk::Frame();
  zelk::ref_ptr<zelk::Prismatic> rail = new zelk::Prismatic(body.get(), frame.get());
  rail->setName(zelk::Name("rail"));
  // The range is enabled but given no bounds, so it is unbounded on both sides.
  rail->getRange1D()->setEnable(true);
  assembly->add(rail.get());
  simulation->add(assembly.get());

  ZelkToTavrinMapper exporter(simulation.get(), ZelkToTavrinTrimeshMode::INLINE);
  const std::string text = exporter.assemblyToTavrin(assembly);
  // Makes sure the infinite bound is really written out. Without this, a range dropped from the
  // text could go unnoticed until the later checks.
  ASSERT_THAT(text, ::testing::HasSubstr("Math.NEG_INF"));

  MappedLoad load;
  load.map(text);
  ASSERT_TRUE(load.root) << text;
  // Runs after the root check and reports each diagnostic as its own failure, together with the
  // exported text that caused it.
  for (const auto& line : load.diagnostics()) ADD_FAILURE() << line << "\n" << text;
  auto ranges = load.root->getValues<tavrin::Physics3D::Interactions::RangeInteraction1DOF>();
  ASSERT_EQ(ranges.size(), 1u) << text;
  EXPECT_EQ(ranges[0]->start(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(ranges[0]->end(), std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace zelktavrin::test
