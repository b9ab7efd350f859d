// What the generator reads from bundle sources: classes, member kinds,
// narrowing, traits, operators in registration order, and refusals.
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BundleModel.h"

namespace tavrin::codegen {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Searches the bundle's own classes only, not dependencyClasses, and throws on a missing key so
// that the test fails with its name. The reference stays valid as long as the bundle lives, since
// each ClassDesc is owned through a unique_ptr.
const ClassDesc& find(const BundleDesc& bundle, const std::string& key) {
  for (const auto& c : bundle.classes) {
    if (c->key() == key) return *c;
  }
  throw std::runtime_error("no class " + key);
}

// Holds own and narrowed members in declaration order; a member that is merely inherited does not
// appear.
std::vector<std::string> memberNames(const ClassDesc& c) {
  std::vector<std::string> out;
  for (const auto& m : c.members) out.push_back(m.name);
  return out;
}

TEST(BundleModelTest, ReadsTheTestBundle) {
  // The last argument fills NativeHooks in field order: onInit, construct, foreignAsEmpty. The
  // final list mixes a single native with a whole namespace prefix, and the foreignAsEmpty checks
  // below rely on both forms.
  auto bundle = readBundle({fs::path(TAVRIN_TEST_BUNDLES_DIR) / "GenTest"},
                           {{fs::path(TAVRIN_BUNDLES_DIR) / "Math"}},
                           {{"GenTest::Sensor"}, {"GenTest::Probe"}, {"GenTest::Port::of", "GenTest::Sub"}});
  EXPECT_EQ(bundle.name, "GenTest");
  std::vector<std::string> keys;
  for (const auto& c : bundle.classes) keys.push_back(c->key());
  // Classes come sorted by key, traits among them, so a class added to the test bundle has to be
  // entered here at its sorted place: Sub::Gauge stands between Spare and Tagged.
  EXPECT_THAT(keys, ElementsAre("GenTest::Electric", "GenTest::ElectricPort", "GenTest::GenTest", "GenTest::Holder",
                                "GenTest::Part", "GenTest::Pedal", "GenTest::Port", "GenTest::Powered", "GenTest::Probe",
                                "GenTest::Record",
                                "GenTest::Sensor", "GenTest::Spare", "GenTest::Sub::Gauge", "GenTest::Tagged",
                                "GenTest::Wheel", "GenTest::WheelHolder"));
  const auto& holder = find(bundle, "GenTest::WheelHolder");
  // The three members cover two forms: tag has its own field and is declared by the trait Tagged,
  // while main is narrowed and keeps its value in the field of Holder. The checks below use these
  // positions as indices.
  EXPECT_THAT(memberNames(holder), ElementsAre("tag", "main", "spares"));
  EXPECT_FALSE(holder.members[0].narrowed());
  EXPECT_EQ(holder.members[0].trait, &find(bundle, "GenTest::Tagged"));
  EXPECT_FALSE(holder.members[1].trait);
  // Comparing addresses shows that base, trait and cls links lead to the very descriptions the
  // bundle owns, not to equal copies.
  EXPECT_EQ(find(bundle, "GenTest::Spare").base, &find(bundle, "GenTest::Wheel"));
  EXPECT_EQ(find(bundle, "GenTest::ElectricPort").members[0].type.cls, &find(bundle, "GenTest::Electric"));
  EXPECT_EQ(holder.members[1].storedIn, &find(bundle, "GenTest::Holder"));
  EXPECT_TRUE(holder.members[2].type.array);
  EXPECT_EQ(holder.members[2].type.cls, &find(bundle, "GenTest::Wheel"));
  EXPECT_THAT(memberNames(find(bundle, "GenTest::Tagged")), ElementsAre("tag"));
  EXPECT_TRUE(find(bundle, "GenTest::Tagged").isTrait);
  EXPECT_EQ(find(bundle, "GenTest::Electric").base, &find(bundle, "GenTest::Powered"));
  EXPECT_TRUE(find(bundle, "GenTest::Sensor").nativeOnInit);
  EXPECT_FALSE(find(bundle, "GenTest::Probe").nativeOnInit);
  EXPECT_TRUE(find(bundle, "GenTest::Probe").nativeConstruct);
  const auto& gauge = find(bundle, "GenTest::Sub::Gauge");
  // The two names join their parts differently: the prefix puts two underscores before the level
  // Sub but one before the class, while the map name has two at each step.
  EXPECT_EQ(gauge.wrapperPrefix(), "GenTest__Sub_Gauge");
  EXPECT_EQ(gauge.mapName(), "GenTest__Sub__Gauge__methodMap");
  EXPECT_EQ(gauge.base->cppName(), "tavrin::GenTest::Sensor");
  // A member of a trait's type, and which natives pass foreign objects on.
  const auto& port = find(bundle, "GenTest::Port");
  EXPECT_EQ(port.members.at(0).type.cls, &find(bundle, "GenTest::Powered"));
  // Asserted rather than expected, because the next two lines index the list without a bounds
  // check.
  ASSERT_EQ(port.methods.size(), 2u);
  EXPECT_TRUE(port.methods[0].foreignAsEmpty) << "named by its key";
  EXPECT_FALSE(port.methods[1].foreignAsEmpty) << "GenTest::Port::of covers no sibling";
  EXPECT_TRUE(gauge.methods.at(0).foreignAsEmpty) << "GenTest::Sub covers the classes below it";
  const auto& part = find(bundle, "GenTest::Part");
  EXPECT_FALSE(part.methods.at(1).foreignAsEmpty);
  // Vec3 belongs to the dependency Math, where find does not look, so the test reaches it through
  // the member's type.
  EXPECT_EQ(part.members[5].type.cls->cppName(), "tavrin::Math::Vec3");
  ASSERT_EQ(part.methods.size(), 2u);
  EXPECT_TRUE(part.methods[1].isStatic);
  std::vector<std::string> operators;
  for (const auto& op : bundle.operators) operators.push_back(op.key + " " + op.wrapperName());
  // Pairs each key with its wrapper name, in registration order. The symbol becomes a word (+
  // gives Plus) and dots become underscores. A Real operand carries no bundle name, and the unary
  // minus is told from a binary one by its single operand.
  EXPECT_THAT(operators, ElementsAre("GenTest::operator_+::GenTest.Part::GenTest.Part "
                                     "operator_Plus_GenTest_Part_GenTest_Part",
                                     "GenTest::operator_*::Real::GenTest.Part operator_Star_Real_GenTest_Part",
                                     "GenTest::operator_-::GenTest.Part operator_Minus_GenTest_Part"));
}

// The Math sources declare exactly the members, kinds and arities of the
// bundle's classes.
TEST(BundleModelTest, MathSourcesDeclareTheBundle) {
  auto bundle = readBundle({fs::path(TAVRIN_BUNDLES_DIR) / "Math"}, {});
  std::vector<std::string> keys;
  for (const auto& c : bundle.classes) keys.push_back(c->key());
  EXPECT_THAT(keys, ElementsAre("Math::AffineTransform", "Math::Functions", "Math::Line", "Math::Matrix3x3",
                                "Math::Matrix4x4", "Math::Quat", "Math::Vec2", "Math::Vec3"));
  EXPECT_THAT(memberNames(find(bundle, "Math::Quat")), ElementsAre("x", "y", "z", "w"));
  EXPECT_THAT(memberNames(find(bundle, "Math::Line")), ElementsAre("start", "end"));
  EXPECT_THAT(memberNames(find(bundle, "Math::AffineTransform")), ElementsAre("position", "rotation"));
  EXPECT_THAT(memberNames(find(bundle, "Math::Matrix3x3")),
              ElementsAre("e00", "e01", "e02", "e10", "e11", "e12", "e20", "e21", "e22"));
  EXPECT_EQ(find(bundle, "Math::Matrix4x4").members.size(), 16u);
  // Members are declared row by row, four to a row, so e10 sits at 4 * 1 + 0 = 4.
  EXPECT_EQ(find(bundle, "Math::Matrix4x4").members[4].name, "e10");
  EXPECT_TRUE(memberNames(find(bundle, "Math::Functions")).empty());
  for (const auto& c : bundle.classes) {
    EXPECT_FALSE(c->base) << c->key();
    EXPECT_TRUE(c->traits.empty()) << c->key();
    for (const auto& m : c->members) {
      EXPECT_FALSE(m.type.array);
      if (m.type.kind == Kind::Object) {
        // Object members may have two classes here: Quat for one called rotation, Vec3 for the
        // others. Whatever is not an object must be Real, so an Int or Bool member would fail the
        // other branch.
        EXPECT_EQ(m.type.cls->key(), m.name == "rotation" ? "Math::Quat" : "Math::Vec3") << m.name;
      } else {
        EXPECT_EQ(m.type.kind, Kind::Real) << c->key() << "." << m.name;
      }
    }
  }
  // Name, static or not, and arity of every native, in declaration order.
  auto signatures = [&](const std::string& key) {
    std::vector<std::string> out;
    for (const auto& m : find(bundle, key).methods) {
      // Parameters are counted without the receiver: a static from_xyz with three gives "static
      // from_xyz/3", and dot, called on one vector with another, gives "dot/1".
      out.push_back((m.isStatic ? "static " : "") + m.name + "/" + std::to_string(m.params.size()));
    }
    return out;
  };
  EXPECT_THAT(signatures("Math::Vec3"), ElementsAre("static X_AXIS/0", "static Y_AXIS/0", "static Z_AXIS/0",
                                                    "static from_xyz/3", "length/0", "normal/0", "dot/1", "cross/1",
                                                    "get_orthogonal_unit_vector/0",
                                                    "static angle_between_vectors/3"));
  EXPECT_THAT(signatures("Math::Matrix3x3"), ElementsAre("static from_row_major/9", "static from_rows/3",
                                                         "static from_columns/3", "static diag/3"));
  EXPECT_THAT(signatures("Math::Matrix4x4"),
              ElementsAre("static from_row_major/16", "static from_rows/4", "static from_columns/4",
                          "static from_vec3_quat/2", "transpose/0", "copy/0", "get_affine_translation/0",
                          "get_affine_rotation/0"));
  EXPECT_THAT(signatures("Math::AffineTransform"),
              ElementsAre("static create/0", "static from/2", "static from_axes/3", "static inverse_of/2",
                          "inverse/0", "transform_vec3_point/1", "transform_vec3_vector/1"));
  // These two classes are held to a count alone, 32 for Quat and 18 for Functions, so adding or
  // removing a native in the sources means changing the number here.
  EXPECT_EQ(signatures("Math::Quat").size(), 3u + 29u);
  EXPECT_EQ(signatures("Math::Functions").size(), 18u);
  // Must stop the test on a mismatch, as the lines below index up to 29, the last of 30 entries.
  ASSERT_EQ(bundle.operators.size(), 30u);
  EXPECT_EQ(bundle.operators[0].key, "Math::operator_*::Math.AffineTransform::Math.AffineTransform");
  EXPECT_EQ(bundle.operators[14].key, "Math::operator_-::Math.Quat::Math.Quat");
  // The unary minus directly follows the binary one of the same class, and its key differs only in
  // lacking the second operand.
  EXPECT_EQ(bundle.operators[15].key, "Math::operator_-::Math.Quat");
  EXPECT_EQ(bundle.operators[15].wrapperName(), "operator_Minus_Math_Quat");
  EXPECT_EQ(bundle.operators[29].key, "Math::operator_-::Math.Vec3");
}

// A bundle written into a temporary directory.
class BrokenBundleTest : public ::testing::Test {
 protected:
  // Runs before each test, so each starts with a bundle that has nothing but its config. The
  // process id in the path keeps test processes running at the same time out of each other's
  // files.
  void SetUp() override {
    root = fs::temp_directory_path() / ("tavrin-bundlegen-" + std::to_string(::getpid()));
    fs::create_directories(root);
    // The name given here returns in the diagnostics: the trait cases below expect classes such as
    // Broken.Twice.
    write("config.tavrin", "config is BundleConfig:\n    name: \"Broken\"\n");
  }
  void TearDown() override { fs::remove_all(root); }
  // Replaces a file of the same name. The temporary stream closes at the end of the statement, so
  // the text is on disk before readBundle opens it.
  void write(const std::string& name, const std::string& text) { std::ofstream(root / name) << text; }
  // Returns the message of the refusal, or an empty string when the sources are accepted, which
  // then fails the caller's HasSubstr. An exception that is no std::runtime_error passes through
  // and fails the test by itself.
  std::string failure(const std::vector<BundleInput>& dependencies = {}) {
    try {
      readBundle({root}, dependencies, {});
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }
  fs::path root;
};

TEST_F(BrokenBundleTest, DiagnosticsOfTheSourcesAreReported) {
  write("A.tavrin", "A:\n    x is Nowhere\n");
  // The unknown type stands on the second line of the source, hence the 2; the column is left
  // open.
  EXPECT_THAT(failure(), HasSubstr("A.tavrin:2:"));
}

TEST_F(BrokenBundleTest, NamesThatCannotBeMembersAreRefused) {
  // The member would become a C++ field and getter, so a name that C++ reserves has to be refused
  // before any code is written.
  write("A.tavrin", "A:\n    new is Real: 1\n");
  EXPECT_THAT(failure(), HasSubstr("member new is a C++ keyword"));
}

TEST_F(BrokenBundleTest, OperatorsNeedAClassOfTheBundle) {
  // Class A exists, but both operands are Real, so no operand could supply the owner of the
  // operator.
  write("A.tavrin", "A:\n    x is Real: 1\noperator +(a: Real, b: Real) -> Real\n");
  EXPECT_THAT(failure(), HasSubstr("an operator needs an operand of a class of its bundle"));
}

// Trait shapes the analysis lets through but whose C++ would not compile or
// would fail its casts at run time.
TEST_F(BrokenBundleTest, TraitShapesWithoutASoundClassAreRefused) {
  // GenTest.Part has a member of class Math.Vec3, so Math is passed along with GenTest.
  const std::vector<BundleInput> onTestBundle{{fs::path(TAVRIN_BUNDLES_DIR) / "Math"},
                                              {fs::path(TAVRIN_TEST_BUNDLES_DIR) / "GenTest"}};
  // The first two cases reach Powered through the base and again directly. The third narrows a
  // member that a trait declares, and the fourth takes a trait whose member a base already has.
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
      // A wheel takes Electric, which extends Powered: Powered twice.
      {"Twice is GenTest.Wheel:\n    with GenTest.Powered\n",
       "A.tavrin:1:1: class Broken.Twice reaches trait GenTest.Powered twice"},
      {"Twice is GenTest.Pedal:\n    with GenTest.Powered\n", "reaches trait GenTest.Powered twice"},
      {"trait Marked:\n    mark is GenTest.Part\nCarrier:\n    with Broken.Marked\n"
       "Narrow is Broken.Carrier:\n    mark becomes GenTest.Wheel\n",
       "member mark of trait Broken.Marked cannot be narrowed"},
      {"trait Marked:\n    mark is GenTest.Part\nBase:\n    mark is GenTest.Part\n"
       "Carrier is Broken.Base:\n    with Broken.Marked\n",
       "member mark of trait Broken.Marked is already declared by a base"},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same A.tavrin, so the sources are read one at a time and cannot
    // affect each other.
    write("A.tavrin", c.source);
    EXPECT_THAT(failure(onTestBundle), HasSubstr(c.message)) << c.source;
  }
}

}  // namespace
}  // namespace tavrin::codegen
