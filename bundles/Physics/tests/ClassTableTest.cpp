// Every Physics class, made by its registered factory, against a table of its
// bases, traits and members (name, kind and declared class, in entry order):
// its type list, both listings, and a write and read-back of every member.
#include <set>

#include <gmock/gmock.h>

#include "PhysicsTestSupport.h"

namespace tavrin::Physics::test {
namespace {

// Selects the branch of checkClass, and with it the value expected before a write, the value
// written and the one read back. Only Object and Array look at Member::cls.
enum class Kind { Real, Int, Bool, String, Object, Array };

// One expected member. The name is both what the entry listing must show and the name used for the
// write and the read-back.
struct Member {
  std::string name;
  Kind kind;
  std::string cls = {};  // the declared class of an object or of array elements
};

// What one class must look like. The lists are compared as sequences, so a right name in the wrong
// place fails just as a missing one does.
struct ClassRow {
  // The factory key, without the leading tavrin:: that the type list carries:
  // Physics::Bodies::Body is expected there as tavrin::Physics::Bodies::Body.
  std::string key;
  // Root first, nearest base last, because checkClass appends them in this order between Object
  // and the class itself.
  std::vector<std::string> bases;  // between tavrin::Core::Object and the class
  std::vector<Member> members;     // own and inherited, in byte order of the names
  // In the order of the table in traitsOf, inputs before outputs. A row that leaves this out
  // states that the class carries none of those traits.
  std::vector<std::string> traits = {};
};

// The scalar makers leave cls empty; object and array also take the declared class, written as a
// factory key or as the name of a trait, which instanceOf tells apart.
Member real(std::string name) { return {std::move(name), Kind::Real}; }
Member integer(std::string name) { return {std::move(name), Kind::Int}; }
Member boolean(std::string name) { return {std::move(name), Kind::Bool}; }
Member text(std::string name) { return {std::move(name), Kind::String}; }
Member object(std::string name, std::string cls) { return {std::move(name), Kind::Object, std::move(cls)}; }
Member array(std::string name, std::string cls) { return {std::move(name), Kind::Array, std::move(cls)}; }

// Each prefix ends in :: so that a bare class name can be appended. The unnamed namespace keeps
// these constants apart from those of the same names in other test sources.
const std::string kSignals = "Physics::Signals::";
const std::string kAdhesion = "Physics::Interactions::Adhesion::";
const std::string kClearance = "Physics::Interactions::Clearance::";
const std::string kDissipation = "Physics::Interactions::Dissipation::";
const std::string kFlexibility = "Physics::Interactions::Flexibility::";
const std::string kToughness = "Physics::Interactions::Toughness::";

// Inherited members are written out again in the row of a derived class: LinearElasticMaterial
// repeats density and unique_name from Material among its own three, sorted together. A row with
// two empty lists still checks the type list and that both listings are empty.
std::vector<ClassRow> bodiesAndCharges() {
  return {
      {"Physics::Bodies::Body",
       {},
       {object("inertia", "Physics::Bodies::Inertia"), object("kinematics", "Physics::Bodies::Kinematics")}},
      {"Physics::Bodies::Inertia", {}, {}},
      {"Physics::Bodies::Kinematics", {}, {}},
      {"Physics::Charges::Charge", {}, {}},
      {"Physics::Charges::ContactGeometry",
       {"Physics::Charges::Charge"},
       {object("material", "Physics::Charges::Material")}},
      {"Physics::Charges::Material", {}, {real("density"), text("unique_name")}},
      {"Physics::Charges::LinearElasticMaterial",
       {"Physics::Charges::Material"},
       {real("density"), object("dissipation", kDissipation + "DefaultDissipation"),
        object("flexibility", kFlexibility + "LinearElastic"), text("unique_name"), real("youngs_modulus")}},
      {"Physics::System", {}, {}},
      {"Physics::KinematicLock", {}, {array("bodies", "Physics::Bodies::Body")}},
  };
}

std::vector<ClassRow> interactionsAndContact() {
  // Shared by the two interaction rows, so a member added to Interaction needs to be entered only
  // here, at its sorted place.
  const std::vector<Member> interaction = {array("charges", "Physics::Charges::Charge"),
                                           object("enable_interaction_input", kSignals + "EnableInteractionInput"),
                                           boolean("enabled"),
                                           object("interaction_enabled_output", kSignals + "InteractionEnabledOutput")};
  // A copy, so the base row keeps its four members. Appending keeps the byte order, since
  // max_effort and min_effort sort after interaction_enabled_output and "ma" comes before "mi".
  auto oneDof = interaction;
  oneDof.push_back(real("max_effort"));
  oneDof.push_back(real("min_effort"));
  const std::vector<std::string> traits = {"BoolInputTrait", "BoolOutputTrait"};
  // The bases of both contact elasticities, which derive from the Flexibility classes although
  // their own keys lie under SurfaceContact.
  const std::vector<std::string> linearElastic = {kFlexibility + "DefaultFlexibility", kFlexibility + "LinearElastic"};
  return {
      {"Physics::Interactions::Interaction", {}, interaction, traits},
      {"Physics::Interactions::Interaction1DOF", {"Physics::Interactions::Interaction"}, oneDof, traits},
      {"Physics::Interactions::SurfaceContact::Model",
       {},
       {object("adhesion", kAdhesion + "DefaultAdhesion"), object("clearance", kClearance + "DefaultClearance"),
        object("dissipation", kDissipation + "DefaultDissipation"), boolean("enabled"),
        object("friction", kDissipation + "DefaultFriction"), object("material_1", "Physics::Charges::Material"),
        object("material_2", "Physics::Charges::Material"),
        object("normal_flexibility", kFlexibility + "DefaultFlexibility"), real("normal_restitution"),
        real("tangential_restitution")}},
      {"Physics::Interactions::SurfaceContact::PatchElasticity", linearElastic, {real("stiffness")}},
      {"Physics::Interactions::SurfaceContact::PointwiseElasticity", linearElastic, {real("stiffness")}},
      {kAdhesion + "DefaultAdhesion", {}, {}},
      {kAdhesion + "ConstantForceAdhesion", {kAdhesion + "DefaultAdhesion"}, {real("force")}},
      {kClearance + "DefaultClearance", {}, {}},
      {kClearance + "ConstantAngleClearance", {kClearance + "DefaultClearance"}, {real("angle")}},
      {kClearance + "ConstantDistanceClearance", {kClearance + "DefaultClearance"}, {real("distance")}},
      {kFlexibility + "DefaultFlexibility", {}, {}},
      {kFlexibility + "LinearElastic", {kFlexibility + "DefaultFlexibility"}, {real("stiffness")}},
      {kFlexibility + "Rigid", {kFlexibility + "DefaultFlexibility"}, {}},
  };
}

// The locals name classes that serve both as a row's key and as a base of later rows. The longest
// chain is DryDepthScaledConstantNormalForceFriction: four bases, so with Object in front and the
// class at the end its type list has six entries.
std::vector<ClassRow> dissipationAndToughness() {
  const std::string dissipation = kDissipation + "DefaultDissipation";
  const std::string friction = kDissipation + "DefaultFriction";
  const std::string dry = kDissipation + "DefaultDryFriction";
  const std::string normalForce = kDissipation + "DryConstantNormalForceFriction";
  const std::string toughness = kToughness + "DefaultToughness";
  return {
      {dissipation, {}, {}},
      {friction, {dissipation}, {}},
      {kDissipation + "ConstraintRelaxationTimeDamping", {dissipation}, {real("relaxation_time")}},
      {kDissipation + "MechanicalDamping", {dissipation}, {real("damping_constant")}},
      {kDissipation + "AsymmetricLimitFriction", {dissipation, friction},
       {real("negative_limit"), real("positive_limit")}},
      {kDissipation + "ConstantLimitFriction", {dissipation, friction}, {real("limit")}},
      {kDissipation + "ConstantViscousSurfaceFriction", {dissipation, friction}, {real("viscosity")}},
      {dry, {dissipation, friction}, {real("coefficient")}},
      {kDissipation + "DryBoxFriction", {dissipation, friction, dry}, {real("coefficient")}},
      {kDissipation + "DryConeFriction", {dissipation, friction, dry}, {real("coefficient")}},
      {kDissipation + "DryScaleBoxFriction", {dissipation, friction, dry}, {real("coefficient")}},
      {normalForce, {dissipation, friction, dry}, {real("coefficient"), real("normal_force")}},
      {kDissipation + "DryDepthScaledConstantNormalForceFriction", {dissipation, friction, dry, normalForce},
       {real("coefficient"), real("depth_factor"), real("normal_force")}},
      {toughness, {}, {}},
      {kToughness + "ThresholdFracture", {toughness}, {real("fracture_point")}},
      {kToughness + "ThresholdPlastic", {toughness}, {real("yield_point")}},
      {kToughness + "ThresholdPlasticFracture", {toughness}, {real("fracture_point"), real("yield_point")}},
      {kToughness + "Unbreakable", {toughness}, {}},
  };
}

// The port and signal classes follow a few patterns, so their rows are built in loops rather than
// written out; they make 55 of the rows.
std::vector<ClassRow> portsAndSignals() {
  std::vector<ClassRow> out;
  // Takes names without the Physics::Signals:: prefix and puts it before the class and each base.
  // The bases come by value because they are changed in place. The traits stay empty.
  auto add = [&](const std::string& name, std::vector<std::string> bases, std::vector<Member> members) {
    for (auto& base : bases) base = kSignals + base;
    out.push_back({kSignals + name, std::move(bases), std::move(members)});
  };
  std::vector<Member> types;
  // Already in byte order, which the loop carries over to the member list: Angle comes before
  // AngularAcceleration3D because l sorts before u.
  for (const char* name : {"Acceleration3D", "Angle", "AngularAcceleration3D", "AngularVelocity1D", "AngularVelocity3D",
                           "Boolean", "Composite", "Force1D", "Force3D", "Integer", "Percentage", "Position1D",
                           "Position3D", "RPY", "Torque1D", "Torque3D", "Velocity1D", "Velocity3D"}) {
    types.push_back(integer(name));
  }
  add("InputOutputType", {}, types);

  // A typed port's source is declared as the trait of its stem.
  auto input = [](const std::string& trait) {
    // Sorted as reference_id, source, type. For the stem Angle the source is declared as
    // AngleInputTrait, so the read-back needs an object that carries that trait.
    return std::vector<Member>{text("reference_id"), object("source", kSignals + trait), integer("type")};
  };
  // The bare Input declares no source; each typed port adds its own, with its own trait.
  add("Input", {}, {text("reference_id"), integer("type")});
  for (const char* stem : {"Angle", "AngularVelocity1D", "Bool", "Force1D", "Fraction", "Int", "LinearVelocity1D",
                           "Position1D", "Torque1D"}) {
    add(std::string(stem) + "Input", {"Input"}, input(std::string(stem) + "InputTrait"));
  }
  // These derive from BoolInput and so share its source trait rather than having one named after
  // themselves. EngageInput is expected as Object, Input, BoolInput, EngageInput.
  for (const char* name : {"ActivateInput", "EnableInteractionInput", "EngageInput"}) {
    add(name, {"Input", "BoolInput"}, input("BoolInputTrait"));
  }
  auto output = [](const std::string& trait) {
    // An output has enabled where an input has reference_id, and it also sorts before source.
    return std::vector<Member>{boolean("enabled"), object("source", kSignals + trait), integer("type")};
  };
  add("Output", {}, {boolean("enabled"), integer("type")});
  // One stem more than the inputs: RelativeVelocity1D exists as an output only.
  for (const char* stem : {"Angle", "AngularVelocity1D", "Bool", "Force1D", "Fraction", "Int", "LinearVelocity1D",
                           "Position1D", "RelativeVelocity1D", "Torque1D"}) {
    add(std::string(stem) + "Output", {"Output"}, output(std::string(stem) + "OutputTrait"));
  }
  for (const char* name : {"ActivatedOutput", "EngagedOutput", "InteractionEnabledOutput"}) {
    add(name, {"Output", "BoolOutput"}, output("BoolOutputTrait"));
  }

  // Declared as the base Input in every input signal, whatever the type of its value, so a plain
  // Input is enough for the read-back.
  const Member target = object("target", kSignals + "Input");
  add("InputSignal", {}, {target});
  add("BoolInputSignal", {"InputSignal"}, {target, boolean("value")});
  add("IntInputSignal", {"InputSignal"}, {target, integer("value")});
  add("RealInputSignal", {"InputSignal"}, {target, real("value")});
  // The vector class lies outside Physics, so its key is written in full and no row here describes
  // it.
  add("Vec3InputSignal", {"InputSignal"}, {target, object("value", "Math::Vec3")});
  const Member source = object("source", kSignals + "Output");
  add("OutputSignal", {}, {source});
  add("ValueOutputSignal", {"OutputSignal"}, {source, object("value", kSignals + "Value")});

  add("Value", {}, {});
  add("RealValue", {"Value"}, {real("value")});
  // These add no member of their own: the one value comes from RealValue, and the rows differ in
  // the key and the type list alone.
  for (const char* kind : {"AngleValue", "AngularVelocity1DValue", "DistanceValue", "Force1DValue", "FractionValue",
                           "Torque1DValue", "Velocity1DValue"}) {
    add(kind, {"Value", "RealValue"}, {real("value")});
  }
  add("Vec3Value", {"Value"}, {object("value", "Math::Vec3")});
  // The spelling must be that of the registered key, including the lower-case v of RPYvalue.
  for (const char* kind : {"Acceleration3DValue", "AngularAcceleration3DValue", "AngularVelocity3DValue",
                           "Force3DValue", "Position3DValue", "RPYvalue", "Torque3DValue", "Velocity3DValue"}) {
    add(kind, {"Value", "Vec3Value"}, {object("value", "Math::Vec3")});
  }
  add("BoolValue", {"Value"}, {boolean("value")});
  add("IntValue", {"Value"}, {integer("value")});
  return out;
}

std::vector<ClassRow> allClasses() {
  std::vector<ClassRow> out;
  // The elements of a braced list are const, so each family is taken by value; through a reference
  // the move below would quietly copy every row.
  for (auto family : {bodiesAndCharges(), interactionsAndContact(), dissipationAndToughness(), portsAndSignals()}) {
    for (auto& row : family) out.push_back(std::move(row));
  }
  return out;
}

// A cast across the hierarchy: the trait need not be related to Object, only to the actual class
// of the object. The pointer form gives null for a missing trait where the reference form would
// throw.
template <typename Trait>
bool carries(const Object& object) {
  return dynamic_cast<const Trait*>(&object) != nullptr;
}

// The Physics signal traits an object carries, by name.
std::vector<std::string> traitsOf(const Object& object) {
  using namespace Signals;
  // The order here is the order of the result, so Interaction yields BoolInputTrait and then
  // BoolOutputTrait, as its row says. A trait missing from this table would go unnoticed on any
  // class.
  static const std::pair<const char*, bool (*)(const Object&)> kTraits[] = {
      {"AngleInputTrait", carries<AngleInputTrait>},
      {"AngularVelocity1DInputTrait", carries<AngularVelocity1DInputTrait>},
      {"BoolInputTrait", carries<BoolInputTrait>},
      {"Force1DInputTrait", carries<Force1DInputTrait>},
      {"FractionInputTrait", carries<FractionInputTrait>},
      {"IntInputTrait", carries<IntInputTrait>},
      {"LinearVelocity1DInputTrait", carries<LinearVelocity1DInputTrait>},
      {"Position1DInputTrait", carries<Position1DInputTrait>},
      {"Torque1DInputTrait", carries<Torque1DInputTrait>},
      {"AngleOutputTrait", carries<AngleOutputTrait>},
      {"AngularVelocity1DOutputTrait", carries<AngularVelocity1DOutputTrait>},
      {"BoolOutputTrait", carries<BoolOutputTrait>},
      {"Force1DOutputTrait", carries<Force1DOutputTrait>},
      {"FractionOutputTrait", carries<FractionOutputTrait>},
      {"IntOutputTrait", carries<IntOutputTrait>},
      {"LinearVelocity1DOutputTrait", carries<LinearVelocity1DOutputTrait>},
      {"Position1DOutputTrait", carries<Position1DOutputTrait>},
      {"RelativeVelocity1DOutputTrait", carries<RelativeVelocity1DOutputTrait>},
      {"Torque1DOutputTrait", carries<Torque1DOutputTrait>},
  };
  std::vector<std::string> out;
  for (const auto& [name, test] : kTraits) {
    if (test(object)) out.push_back(name);
  }
  return out;
}

// Holds the check of a single row; the test at the end runs it over the whole table and compares
// the table with the registry.
class ClassTableTest : public PhysicsTest {
 protected:
  // A fresh object of the declared class; a trait's carrier for a trait.
  std::shared_ptr<Object> instanceOf(const std::string& cls) {
    // Traits have no factory, so a name not found here is taken for a trait and answered with a
    // carrier. A misspelt class name would take the same path.
    if (registry.factories.contains(cls)) return make(cls);
    return std::make_shared<Carrier>();
  }
  // Of no declared class of any Physics member.
  std::shared_ptr<Object> foreign() { return make("Physics::System"); }

  // Looks at the fresh object first (type list, traits, entry names), then writes the members one
  // by one, and last lists the objects those writes left behind.
  void checkClass(const ClassRow& row) {
    SCOPED_TRACE(row.key);
    // A missing factory ends this row only; the assertion returns from this function and the
    // caller goes on with the next row.
    ASSERT_TRUE(registry.factories.contains(row.key));
    auto made = make(row.key);
    std::vector<std::string> types = {"tavrin::Core::Object"};
    for (const auto& base : row.bases) types.push_back("tavrin::" + base);
    types.push_back("tavrin::" + row.key);
    EXPECT_EQ(made->getTypeList(), types);
    EXPECT_EQ(traitsOf(*made), row.traits);

    std::vector<std::string> expected;
    for (const auto& m : row.members) expected.push_back(m.name);
    Object::EntryList entries;
    made->extractEntriesTo(entries);
    // Only the names and their order are compared here; the values are checked member by member
    // below.
    EXPECT_EQ(names(entries), expected);

    // The objects stored in object members, in row order. Array elements are not added, so for an
    // Interaction the charges are not expected among the object fields.
    Object::ObjectList written;
    for (const auto& m : row.members) {
      SCOPED_TRACE(m.name);
      // Read before any write. A declared member answers with a value of its kind, while an
      // undeclared scalar name would read as undefined, so this also shows that the member is
      // declared.
      Any fresh = made->getDynamic(m.name);
      switch (m.kind) {
        case Kind::Real:
          EXPECT_TRUE(fresh.isReal());
          // The fraction matters: 2.5 would not survive in a member that holds whole numbers.
          made->setDynamic(m.name, Any(2.5));
          EXPECT_EQ(made->getDynamic(m.name), Any(2.5));
          break;
        case Kind::Int:
          EXPECT_TRUE(fresh.isInt());
          made->setDynamic(m.name, Any(7L));
          EXPECT_EQ(made->getDynamic(m.name), Any(7L));
          break;
        case Kind::Bool:
          EXPECT_EQ(fresh, Any(false));
          // The opposite of the initial false, so a write that did nothing cannot pass.
          made->setDynamic(m.name, Any(true));
          EXPECT_EQ(made->getDynamic(m.name), Any(true));
          break;
        case Kind::String:
          EXPECT_EQ(fresh, Any(""));
          made->setDynamic(m.name, Any("x"));
          EXPECT_EQ(made->getDynamic(m.name), Any("x"));
          break;
        case Kind::Object: {
          EXPECT_TRUE(fresh.isUndefined());
          // The object of another class goes first and the right one second, so the member ends up
          // filled for the listing of object fields below.
          made->setDynamic(m.name, Any(foreign()));
          EXPECT_TRUE(made->getDynamic(m.name).isUndefined()) << "an object of another class is stored empty";
          auto value = instanceOf(m.cls);
          made->setDynamic(m.name, Any(value));
          EXPECT_EQ(made->getDynamic(m.name), Any(value));
          written.push_back(value);
          break;
        }
        case Kind::Array: {
          EXPECT_EQ(fresh, Any(Any::Array{}));
          auto first = instanceOf(m.cls), last = instanceOf(m.cls);
          // The foreign object stands in the middle to show that its slot is kept: three elements
          // go in and three come back, the second undefined, rather than the list closing up to
          // two.
          made->setDynamic(m.name, Any(Any::Array{Any(first), Any(foreign()), Any(last)}));
          EXPECT_EQ(made->getDynamic(m.name), Any(Any::Array{Any(first), Any(), Any(last)}));
          break;
        }
      }
    }
    // Every object member has been filled by now, so the listing must give exactly those objects
    // in that order, and nothing for a class without object members.
    Object::ObjectList fields;
    made->extractObjectFieldsTo(fields);
    EXPECT_EQ(fields, written) << "the object members in byte order of their names";
  }
};

TEST_F(ClassTableTest, EveryClassHasItsBasesTraitsMembersAndListings) {
  auto rows = allClasses();
  // The four families give 9, 13, 18 and 55 rows. The count catches a row entered twice, which the
  // set of keys below would swallow.
  EXPECT_EQ(rows.size(), 95u);
  std::set<std::string> physicsKeys;
  for (const auto& [key, factory] : registry.factories) {
    // The registry holds classes of other bundles too, such as Math::Vec3, which this table does
    // not cover.
    if (key.starts_with("Physics::")) physicsKeys.insert(key);
  }
  std::set<std::string> rowKeys;
  for (const auto& row : rows) rowKeys.insert(row.key);
  // Works both ways: a class registered without a row fails, and so does a row whose class is not
  // registered. The rows are still checked after a mismatch.
  EXPECT_EQ(rowKeys, physicsKeys);
  for (const auto& row : rows) checkClass(row);
}

}  // namespace
}  // namespace tavrin::Physics::test
