// Models that use Physics, loaded over the standard bundles as the load tool
// loads them: native objects with the bundle's defaults, signals made and
// read by the model, reader errors as diagnostics, and trees that are freed.
#include <cmath>

#include <gmock/gmock.h>

#include "EndToEndSupport.h"
#include "LogCapture.h"

namespace tavrin::Physics::test {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The typed ports and the quantity each carries by default.
const std::vector<std::pair<std::string, long>> kPortTypes = {
    {"AngleInput", 4}, {"AngularVelocity1DInput", 7}, {"BoolInput", 15}, {"ActivateInput", 15},
    {"EnableInteractionInput", 15}, {"EngageInput", 15}, {"Force1DInput", 11}, {"FractionInput", 16},
    {"IntInput", 18}, {"LinearVelocity1DInput", 5}, {"Position1DInput", 1}, {"Torque1DInput", 9},
    {"Input", 0}, {"AngleOutput", 4}, {"AngularVelocity1DOutput", 7}, {"BoolOutput", 15},
    {"ActivatedOutput", 15}, {"EngagedOutput", 15}, {"InteractionEnabledOutput", 15}, {"Force1DOutput", 11},
    {"FractionOutput", 16}, {"IntOutput", 18}, {"LinearVelocity1DOutput", 5}, {"Position1DOutput", 1},
    {"RelativeVelocity1DOutput", 7}, {"Torque1DOutput", 9}, {"Output", 0}};

// One model declares a member for each port type, named "p" plus the type, so AngleInput becomes
// "pAngleInput is Physics.Signals.AngleInput". The numbers are then checked twice: in the table
// that InputOutputType holds, and in the type field each port has when its model sets nothing.
TEST(PhysicsEndToEndTest, PortsCarryTheirQuantityNumbers) {
  auto context = standardContext();
  std::string text = "Ports:\n    types is Physics.Signals.InputOutputType\n";
  for (const auto& [port, type] : kPortTypes) text += "    p" + port + " is Physics.Signals." + port + "\n";
  auto root = load(*context, text);
  ASSERT_TRUE(root);
  Object::EntryList entries;
  root->getDynamic("types").asObject()->extractEntriesTo(entries);
  // The order of this list carries the expected numbers, so a name put in the middle shifts all
  // those after it.
  const std::vector<std::string> declared = {
      "Position1D", "Position3D", "RPY", "Angle", "Velocity1D", "Velocity3D", "AngularVelocity1D",
      "AngularVelocity3D", "Torque1D", "Torque3D", "Force1D", "Force3D", "Acceleration3D", "AngularAcceleration3D",
      "Boolean", "Percentage", "Composite", "Integer"};
  std::vector<std::pair<std::string, Any>> expected;
  // Numbers start at 1: Angle at index 3 expects 4, the number AngleInput and AngleOutput carry
  // above, and Integer at index 17 expects 18. The cast matters because the entries hold integers
  // as long.
  for (std::size_t i = 0; i < declared.size(); ++i) expected.emplace_back(declared[i], Any(static_cast<long>(i + 1)));
  // ElementsAreArray compares position by position and the entries are expected in name order, so
  // the list has to leave its numeric order first.
  std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  EXPECT_THAT(entries, ElementsAreArray(expected));
  // Native code builds the same table without a model.
  EXPECT_EQ(Signals::InputOutputType().Boolean(), 15);
  EXPECT_EQ(Signals::InputOutputType().Integer(), 18);

  for (const auto& [port, type] : kPortTypes) {
    auto object = root->getDynamic("p" + port).asObject();
    // The type list runs from the base to the most derived class, so its last element shows that
    // the native class of the port was made and not just a base.
    EXPECT_EQ(object->getTypeList().back(), "tavrin::Physics::Signals::" + port);
    EXPECT_EQ(object->getDynamic("type"), Any(type)) << port;
    // The cast sorts the ports into two groups: inputs start with an empty reference_id, and
    // whatever is not an Input is read as an Output, which starts enabled.
    if (auto input = std::dynamic_pointer_cast<Signals::Input>(object)) {
      EXPECT_EQ(input->reference_id(), "");
    } else {
      EXPECT_TRUE(std::dynamic_pointer_cast<Signals::Output>(object)->enabled()) << port;
    }
  }
}

// No member here sets a field, so each value read below comes from loading alone.
TEST(PhysicsEndToEndTest, DefaultsOfTheSources) {
  auto context = standardContext();
  auto root = load(*context, R"(Defaults:
    joint is Physics.Interactions.Interaction1DOF
    lock is Physics.KinematicLock
    geometry is Physics.Charges.ContactGeometry
    contact is Physics.Interactions.SurfaceContact.Model
    friction is Physics.Interactions.Dissipation.DefaultDryFriction
)");
  ASSERT_TRUE(root);
  auto joint = member<Interactions::Interaction1DOF>(root, "joint");
  ASSERT_TRUE(joint);
  EXPECT_TRUE(joint->enabled());
  EXPECT_TRUE(joint->charges().empty());
  // The limits must be real numbers on both sides of zero. An infinite limit would pass the two
  // sign checks that follow, so it is ruled out here.
  EXPECT_TRUE(std::isfinite(joint->min_effort()) && std::isfinite(joint->max_effort()));
  EXPECT_LT(joint->min_effort(), 0);
  EXPECT_GT(joint->max_effort(), 0);
  // The interaction's own ports name it as their source.
  auto input = joint->enable_interaction_input();
  auto output = joint->interaction_enabled_output();
  ASSERT_TRUE(input && output);
  // Both sides are brought to Object first, so the comparison is about the identity of the object
  // and not about the static type of either pointer.
  EXPECT_EQ(std::dynamic_pointer_cast<Object>(input->source()), std::static_pointer_cast<Object>(joint));
  EXPECT_EQ(output->getDynamic("source"), Any(joint));
  // The name is the path from the root, although the model text never mentions this port.
  EXPECT_EQ(input->getName(), "Defaults.joint.enable_interaction_input");

  EXPECT_TRUE(member<KinematicLock>(root, "lock")->bodies().empty());
  // The model gives the geometry no material, yet one is present after loading, and its
  // unique_name is the name of its model type.
  auto material = member<Charges::ContactGeometry>(root, "geometry")->material();
  ASSERT_TRUE(material);
  EXPECT_EQ(material->unique_name(), "Physics.Charges.Material");
  EXPECT_TRUE(material->is_default_material()) << "the mapping leaves this material to the engine";
  auto contact = member<Interactions::SurfaceContact::Model>(root, "contact");
  EXPECT_TRUE(contact->enabled());
  EXPECT_TRUE(contact->material_1() && contact->friction());
  // A field without a default reads as undefined, not as zero.
  EXPECT_TRUE(root->getDynamic("friction").asObject()->getDynamic("secondary_coefficient").isUndefined());
}

// The model itself makes the signals and calls the readers, so each result below has passed
// through a static wrapper and a method wrapper. For example, 0.5 goes into angle by from_angle
// and comes back through both as_real and as_angle.
TEST(PhysicsEndToEndTest, SignalsMadeAndReadByTheModel) {
  auto context = standardContext();
  auto root = load(*context, R"(Signals:
    out is Physics.Signals.AngleOutput
    angle is Physics.Signals.ValueOutputSignal: Physics.Signals.ValueOutputSignal.from_angle(0.5, out)
    as_real is Real: angle.as_real()
    as_angle is Real: angle.as_angle()
    count is Physics.Signals.ValueOutputSignal: Physics.Signals.ValueOutputSignal.from_int(3, out)
    as_int is Int: count.as_int()
    real is Bool: count.is_real()
    input is Physics.Signals.AngleInput
    command is Physics.Signals.RealInputSignal: Physics.Signals.RealInputSignal.create(2, input)
    stiff is Physics.Charges.LinearElasticMaterial
    plain is Physics.Charges.Material
    stiff_is_default is Bool: stiff.is_default_material()
    plain_is_default is Bool: plain.is_default_material()
)");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->getDynamic("as_real"), Any(0.5));
  EXPECT_EQ(root->getDynamic("as_angle"), Any(0.5));
  EXPECT_EQ(root->getDynamic("as_int"), Any(3L));
  // The signal count holds an IntValue, which is not a kind of RealValue, so is_real answers false
  // instead of failing.
  EXPECT_EQ(root->getDynamic("real"), Any(false));
  auto angle = member<Signals::ValueOutputSignal>(root, "angle");
  EXPECT_EQ(angle->getDynamic("source"), root->getDynamic("out"));
  auto command = member<Signals::RealInputSignal>(root, "command");
  // The model passes the integer 2; the wrapper converts it to the Real that this signal holds.
  EXPECT_EQ(command->value(), 2.0);
  EXPECT_EQ(command->getDynamic("target"), root->getDynamic("input"));
  // Material's native, found through the base for a linear elastic material.
  EXPECT_EQ(root->getDynamic("stiff_is_default"), Any(false));
  EXPECT_EQ(root->getDynamic("plain_is_default"), Any(true));
}

// The model text reads an integer signal as an angle. It is loaded directly and not through
// load(), which would turn the expected diagnostic into a test failure.
TEST(PhysicsEndToEndTest, AReaderErrorIsADiagnosticAtTheCall) {
  auto context = standardContext();
  // The capture has to exist before the load, because the reader's message is written to the log
  // while the model is evaluated.
  testing::LogCapture log;
  auto root = tavrin::Core::Api::loadModelFromString(R"(Wrong:
    out is Physics.Signals.IntOutput
    count is Physics.Signals.ValueOutputSignal: Physics.Signals.ValueOutputSignal.from_int(3, out)
    angle is Real: count.as_angle()
)",
                                                     std::nullopt, *context);
  auto errors = context->getErrors();
  // This stops the test on any other count, since the next lines index the first error.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->getErrorCode(), 30006u);
  EXPECT_EQ(errors[0]->getLine(), 4u);
  EXPECT_THAT(log.lines(), ::testing::Contains(HasSubstr("Value is not a Physics::Signals::AngleValue!")));
}

// An interaction and its own ports point at each other; the tree still goes
// with the context and the root.
TEST(PhysicsEndToEndTest, TreesWithInteractionsAreFreed) {
  // The joint names geometry before it is declared, and the reading names the joint as its source,
  // so the tree holds references across siblings besides those between the joint and its ports.
  const std::string text = R"(Machine:
    body is Physics.Bodies.Body
    joint is Physics.Interactions.Interaction1DOF:
        charges: [geometry]
    geometry is Physics.Charges.ContactGeometry
    lock is Physics.KinematicLock:
        bodies: [body]
    reading is Physics.Signals.BoolOutput:
        source: joint
    signal is Physics.Signals.ValueOutputSignal: Physics.Signals.ValueOutputSignal.from_bool(true, reading)
)";
  for (int round = 0; round < 100; ++round) {
    // Weak pointers are declared outside the inner block so that they can outlive the tree without
    // keeping it alive.
    std::weak_ptr<Object> root, joint, input;
    {
      // Every strong reference of the test lives in this block. One kept outside it would hold the
      // tree and make the check after the block fail.
      auto context = standardContext();
      auto machine = load(*context, text);
      ASSERT_TRUE(machine);
      auto held = member<Interactions::Interaction1DOF>(machine, "joint");
      ASSERT_TRUE(held);
      // This confirms that the cycle really exists: the joint holds its input and the input names
      // the joint as its source. Without it the expiry check would prove little.
      EXPECT_EQ(held->enable_interaction_input()->getDynamic("source"), Any(held));
      EXPECT_EQ(machine->getDynamic("reading").asObject()->getDynamic("source"), Any(held));
      root = machine;
      joint = held;
      input = held->enable_interaction_input();
    }
    // Both ends of the cycle are checked as well as the root, because a root can go while a joint
    // and its port keep each other alive. The assertion ends the test at the first round that
    // fails.
    ASSERT_TRUE(root.expired() && joint.expired() && input.expired()) << "load " << round;
  }
}

}  // namespace
}  // namespace tavrin::Physics::test
