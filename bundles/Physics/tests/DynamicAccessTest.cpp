// Writing members by name, as the evaluator does: conversions, objects of
// another class stored empty, values of the wrong kind refused with the
// member left as it was, and arrays emptied before they are refilled.
#include <functional>

#include <gmock/gmock.h>

#include "PhysicsTestSupport.h"

namespace tavrin::Physics::test {
namespace {

class DynamicAccessTest : public PhysicsTest {};

using Make = std::function<Any(DynamicAccessTest&)>;

Make literal(Any value) {
  return [value](DynamicAccessTest&) { return value; };
}
Make madeBy(std::string key) {
  return [key](DynamicAccessTest& t) { return Any(t.registry.factories.at(key)()); };
}

enum class Outcome { Kept, Empty, Refused, Converted };

struct WriteCase {
  std::string key;
  std::string member;
  Make value;
  Outcome outcome;
  Any converted = {};     // what a Converted write reads back
  std::string error = {};  // what a Refused write throws
  Make before = {};        // written first
};

const std::string kDissipation = "Physics::Interactions::Dissipation::";
const std::string kFlexibility = "Physics::Interactions::Flexibility::";
const std::string kContact = "Physics::Interactions::SurfaceContact::";
const std::string kSignals = "Physics::Signals::";

std::vector<WriteCase> writeCases() {
  const auto kept = Outcome::Kept, empty = Outcome::Empty, refused = Outcome::Refused, converted = Outcome::Converted;
  const std::string oneDof = "Physics::Interactions::Interaction1DOF";
  const std::string cone = kDissipation + "DryConeFriction";
  const std::string model = kContact + "Model";
  return {
      // Scalars: Int to Real, and a wrong kind keeps the old value.
      {oneDof, "max_effort", literal(Any(5L)), converted, Any(5.0)},
      {oneDof, "enabled", literal(Any(1L)), refused, {}, "Any does not represent a Bool", literal(Any(true))},
      {cone, "coefficient", literal(Any(3L)), converted, Any(3.0)},
      {cone, "coefficient", literal(Any(true)), refused, {}, "Any does not represent a Real", literal(Any(3.0))},
      {"Physics::Charges::Material", "unique_name", literal(Any(1.0)), refused, {},
       "Any does not represent a String", literal(Any("steel"))},
      {kSignals + "InputOutputType", "Composite", literal(Any(20L)), kept},
      {kSignals + "InputOutputType", "Composite", literal(Any(2.0)), refused, {}, "Any does not represent an Int"},
      {kSignals + "RealInputSignal", "value", literal(Any(3L)), converted, Any(3.0)},
      {kSignals + "IntInputSignal", "value", literal(Any(2.5)), refused, {}, "Any does not represent an Int"},
      {kSignals + "BoolValue", "value", literal(Any(2.0)), refused, {}, "Any does not represent a Bool"},
      // Objects: a subclass of the declared class is kept, another class is
      // stored empty, and a value that is no object keeps the old one.
      {"Physics::Charges::ContactGeometry", "material", madeBy("Physics::Charges::LinearElasticMaterial"), kept},
      {"Physics::Charges::ContactGeometry", "material", madeBy("Physics::Bodies::Body"), empty, {}, {},
       madeBy("Physics::Charges::Material")},
      {"Physics::Charges::ContactGeometry", "material", literal(Any(1.0)), refused, {},
       "Any does not represent an Object", madeBy("Physics::Charges::Material")},
      {model, "normal_flexibility", madeBy(kFlexibility + "Rigid"), kept},
      {model, "normal_flexibility", madeBy(kContact + "PatchElasticity"), kept},
      {model, "normal_flexibility", madeBy(kContact + "PointwiseElasticity"), kept},
      {model, "normal_flexibility", madeBy("Physics::Interactions::Adhesion::ConstantForceAdhesion"), empty},
      {model, "friction", madeBy(cone), kept},
      {model, "friction", madeBy(kDissipation + "MechanicalDamping"), empty},
      {model, "dissipation", madeBy(cone), kept},
      {"Physics::Charges::LinearElasticMaterial", "flexibility", madeBy(kFlexibility + "Rigid"), empty},
      {"Physics::Charges::LinearElasticMaterial", "flexibility", madeBy(kContact + "PatchElasticity"), kept},
      // Sources: only a carrier of the port's trait.
      {kSignals + "EngageInput", "source", madeBy("Physics::Interactions::Interaction1DOF"), kept},
      {kSignals + "ActivatedOutput", "source", madeBy("Physics::Interactions::Interaction"), kept},
      {kSignals + "InteractionEnabledOutput", "source", madeBy(model), empty},
      {kSignals + "AngleInput", "source", madeBy("Physics::Bodies::Body"), empty},
      {kSignals + "AngleOutput", "source", literal(Any()), refused, {}, "Any does not represent an Object"},
      {kSignals + "BoolInputSignal", "target", madeBy(kSignals + "AngleOutput"), empty},
      {kSignals + "ValueOutputSignal", "value", madeBy(kSignals + "AngleOutput"), empty},
      {kSignals + "ValueOutputSignal", "source", madeBy(kSignals + "IntOutput"), kept},
      {kSignals + "Position3DValue", "value", madeBy("Math::Vec3"), kept},
      {kSignals + "Position3DValue", "value", madeBy("Math::Quat"), empty},
      // Names no class declares are dynamic fields; a bare output has no source.
      {kDissipation + "DefaultDryFriction", "secondary_coefficient", literal(Any(0.3)), kept},
      {kSignals + "Output", "source", madeBy("Physics::Interactions::Interaction"), kept},
  };
}

TEST_F(DynamicAccessTest, WritesByName) {
  for (const auto& c : writeCases()) {
    SCOPED_TRACE(c.key + " " + c.member);
    auto made = make(c.key);
    if (c.before) made->setDynamic(c.member, c.before(*this));
    Any before = made->getDynamic(c.member);
    Any value = c.value(*this);
    EXPECT_EQ(failure([&] { made->setDynamic(c.member, Any(value)); }), c.error);
    switch (c.outcome) {
      case Outcome::Kept: EXPECT_EQ(made->getDynamic(c.member), value); break;
      case Outcome::Empty: EXPECT_TRUE(made->getDynamic(c.member).isUndefined()); break;
      case Outcome::Refused: EXPECT_EQ(made->getDynamic(c.member), before); break;
      case Outcome::Converted: EXPECT_EQ(made->getDynamic(c.member), c.converted); break;
    }
  }
}

TEST_F(DynamicAccessTest, FrictionExtrasAreUndefinedUnlessAModelAddsThem) {
  for (const char* extra : {"secondary_coefficient", "reference_body", "primary_direction", "reference_geometry"}) {
    EXPECT_TRUE(make(kDissipation + "DefaultDryFriction")->getDynamic(extra).isUndefined()) << extra;
  }
}

// An array member is emptied first, then refilled element by element: a
// value that is no array leaves it empty, an element that is no object
// leaves what was read before it, an object of another class an empty entry.
TEST_F(DynamicAccessTest, ArraysAreReplacedWhole) {
  struct ArrayCase {
    std::string key, member;
    std::vector<std::string> elements;  // factory keys; "" stands for the Real 1.0
    std::vector<bool> stored;           // which entries read back as objects
    std::string error = {};
  };
  const std::string lock = "Physics::KinematicLock", interaction = "Physics::Interactions::Interaction";
  const std::string body = "Physics::Bodies::Body", charge = "Physics::Charges::Charge";
  const std::vector<ArrayCase> cases = {
      {lock, "bodies", {body, charge, body}, {true, false, true}},
      {interaction, "charges", {charge, body}, {true, false}},
      {interaction, "charges", {charge, "", charge}, {true}, "Any does not represent an Object"},
      {interaction, "charges", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " " + c.member + " of " + std::to_string(c.elements.size()));
    auto made = make(c.key);
    made->setDynamic(c.member, Any(Any::Array{Any(make(c.elements.empty() ? charge : c.elements[0]))}));
    Any::Array elements;
    for (const auto& key : c.elements) {
      if (key.empty()) {
        elements.emplace_back(1.0);
      } else {
        elements.emplace_back(make(key));
      }
    }
    EXPECT_EQ(failure([&] { made->setDynamic(c.member, Any(Any::Array(elements))); }), c.error);
    Any::Array expected;
    for (std::size_t i = 0; i < c.stored.size(); ++i) expected.push_back(c.stored[i] ? elements[i] : Any());
    EXPECT_EQ(made->getDynamic(c.member), Any(expected));
  }
  auto held = make(lock);
  held->setDynamic("bodies", Any(Any::Array{Any(make(body)), Any(make(body))}));
  EXPECT_EQ(failure([&] { held->setDynamic("bodies", Any(3.0)); }), "Any does not represent an Array");
  EXPECT_EQ(held->getDynamic("bodies"), Any(Any::Array{}));
  EXPECT_TRUE(std::dynamic_pointer_cast<KinematicLock>(held)->bodies().empty());
}

TEST_F(DynamicAccessTest, InteractionsDieThroughEitherTrait) {
  std::weak_ptr<Object> gone;
  {
    auto interaction = make("Physics::Interactions::Interaction1DOF");
    gone = interaction;
    std::shared_ptr<Signals::BoolOutputTrait> trait = std::dynamic_pointer_cast<Signals::BoolOutputTrait>(interaction);
    interaction.reset();
    ASSERT_TRUE(trait);
    EXPECT_EQ(std::dynamic_pointer_cast<Object>(trait), gone.lock()) << "the trait view casts back";
  }
  EXPECT_TRUE(gone.expired());
  std::unique_ptr<Signals::BoolInputTrait> owned(new Interactions::Interaction());
  owned.reset();  // the sanitizer build sees any part left behind
}

}  // namespace
}  // namespace tavrin::Physics::test
