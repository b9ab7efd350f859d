// Members by name: narrowed and declared classes keep only their objects,
// arrays keep every place, and each member reads its kind, keeping what it
// held when the value is of another kind.
#include "DriveTrainTestSupport.h"

namespace tavrin::DriveTrain::test {
namespace {

// Assigns values to members by name with setDynamic and checks what can be read back through the
// typed getters, getDynamic, extractEntriesTo and the list of object fields. Class rules are
// tested first, one table row per assignment, then the single storage of a narrowed mate, then
// arrays that keep an empty place for an element of the wrong class. The last test turns from
// class to kind: its rows pair a held value with a new one and go to expectKindRow together with
// the fixture's registry.
struct MemberRow {
  const char* holder;
  const char* member;
  const char* value;  // the class of the object assigned
  // False means the member must read empty after the assignment. It does not stand for an
  // exception: setDynamic is expected to return normally in both cases, and a throw would fail the
  // test.
  bool kept;
  // The getter must suit the row's holder: it is built for the holder's class or for a base of it,
  // as when the Differential getter reads a TorqueLimitedSlipDifferential.
  Getter getter;  // the holder's own typed getter
};

TEST_F(DriveTrainTest, ObjectMembersKeepOnlyTheirClass) {
  // mate_3d is read through three classes because the narrowed classes declare getters of their
  // own. The Actuator getter alone would not pass through the narrowing of HingeActuator or
  // PrismaticActuator.
  const auto hingeMate = read<HingeActuator>([](const auto& a) { return a.mate_3d(); });
  const auto prismaticMate = read<PrismaticActuator>([](const auto& a) { return a.mate_3d(); });
  const auto anyMate = read<Actuator>([](const auto& a) { return a.mate_3d(); });
  const auto viscous = read<ViscousGear>([](const auto& g) { return g.dissipation(); });
  const auto flexible = read<FlexibleGear>([](const auto& g) { return g.dissipation(); });
  const auto boxDissipation = read<GearBox>([](const auto& g) { return g.dissipation(); });
  const auto shaftKinematics = read<Shaft>([](const auto& s) { return s.kinematics(); });
  const auto shaftInput = read<Shaft>([](const auto& s) { return s.input(); });
  const auto driveShaft = read<Differential>([](const auto& d) { return d.drive_shaft(); });
  const auto pumpConverter =
      read<Signals::TorqueConverterPumpTorqueOutput>([](const auto& o) { return o.torque_converter(); });
  const auto connector = read<Actuator>([](const auto& a) { return a.connector_1d(); });
  const char* hinge = "Physics3D::Interactions::Hinge";
  const char* prismatic = "Physics3D::Interactions::Prismatic";
  const char* viscousFriction = "Physics::Interactions::Dissipation::ConstantViscousSurfaceFriction";
  // The same object is often tried on several holders, so that a refusal is shown to come from the
  // member's class and not from the object. A Hinge is kept by HingeActuator and Actuator but
  // refused by PrismaticActuator, and DefaultDissipation is kept by FlexibleGear but refused by
  // ViscousGear. The Physics1D and Physics3D connectors are also told apart, although both have
  // close names.
  const MemberRow rows[] = {
      {"DriveTrain::HingeActuator", "mate_3d", hinge, true, hingeMate},
      {"DriveTrain::HingeActuator", "mate_3d", prismatic, false, hingeMate},
      {"DriveTrain::HingeActuator", "mate_3d", "Physics3D::Interactions::Lock", false, hingeMate},
      {"DriveTrain::PrismaticActuator", "mate_3d", prismatic, true, prismaticMate},
      {"DriveTrain::PrismaticActuator", "mate_3d", hinge, false, prismaticMate},
      {"DriveTrain::Actuator", "mate_3d", hinge, true, anyMate},
      {"DriveTrain::Actuator", "mate_3d", prismatic, true, anyMate},
      {"DriveTrain::Actuator", "mate_3d", "Physics3D::Interactions::Ball", true, anyMate},
      {"DriveTrain::Actuator", "mate_3d", "Physics1D::Interactions::Mate", false, anyMate},
      {"DriveTrain::Actuator", "connector_1d", "Physics1D::Charges::RotationalConnector", true, connector},
      {"DriveTrain::Actuator", "connector_1d", "Physics3D::Charges::MateConnector", false, connector},
      {"DriveTrain::ViscousGear", "dissipation", viscousFriction, true, viscous},
      {"DriveTrain::ViscousGear", "dissipation", "Physics::Interactions::Dissipation::DefaultDissipation", false,
       viscous},
      {"DriveTrain::ViscousGear", "dissipation", "Physics::Interactions::Dissipation::MechanicalDamping", false,
       viscous},
      {"DriveTrain::FlexibleGear", "dissipation", "Physics::Interactions::Dissipation::DefaultDissipation", true,
       flexible},
      {"DriveTrain::FlexibleGear", "dissipation", viscousFriction, true, flexible},
      {"DriveTrain::GearBox", "dissipation", viscousFriction, true, boxDissipation},
      {"DriveTrain::GearBox", "dissipation", "Physics::Interactions::Flexibility::LinearElastic", false,
       boxDissipation},
      {"DriveTrain::Shaft", "kinematics", "Physics1D::Bodies::RotationalKinematics", true, shaftKinematics},
      {"DriveTrain::Shaft", "kinematics", "Physics1D::Bodies::LinearKinematics", false, shaftKinematics},
      {"DriveTrain::Shaft", "input", "Physics1D::Charges::RotationalConnector", true, shaftInput},
      {"DriveTrain::Shaft", "input", "Physics3D::Charges::MateConnector", false, shaftInput},
      {"DriveTrain::TorqueLimitedSlipDifferential", "drive_shaft", "DriveTrain::Shaft", true, driveShaft},
      {"DriveTrain::Differential", "drive_shaft", "Physics1D::Bodies::RotationalBody", false, driveShaft},
      {"DriveTrain::Signals::TorqueConverterPumpTorqueOutput", "torque_converter",
       "DriveTrain::EmpiricalTorqueConverter", true, pumpConverter},
      {"DriveTrain::Signals::TorqueConverterPumpTorqueOutput", "torque_converter", "DriveTrain::Gear", false,
       pumpConverter},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.holder) + "." + row.member + " given a " + row.value);
    // Holder and value are made anew for each row, so nothing assigned by an earlier row can be
    // read back here.
    auto holder = make(row.holder);
    auto value = make(row.value);
    holder->setDynamic(row.member, Any(value));
    // Shared pointers compare by address, so a kept row passes only when the very object assigned
    // comes back; an equal copy would fail.
    const auto expected = row.kept ? value : nullptr;
    EXPECT_EQ(row.getter(*holder), expected);
    EXPECT_EQ(objectOf(holder->getDynamic(row.member)), expected);
    Object::EntryList entries;
    holder->extractEntriesTo(entries);
    // The entry is looked up by name and must be there for refused rows too: a member that reads
    // empty is still listed, with an empty value.
    auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == row.member; });
    // The assertion has to come before the entry is used, since the end iterator must not be
    // dereferenced. When it fails it leaves the whole test, so the rows after it do not run.
    ASSERT_NE(entry, entries.end());
    EXPECT_EQ(objectOf(entry->second), expected);
    auto fields = objectFields(*holder);
    // Exactly one occurrence is asked for, not at least one. A HingeActuator that listed mate_3d
    // once for itself and once for Actuator would give 2 and fail.
    EXPECT_EQ(std::count(fields.begin(), fields.end(), value), row.kept ? 1 : 0);
  }
}

// A hinge actuator stores its hinge once, in the actuator's field: the
// actuator's getter answers it as a mate. Filled directly with another
// joint, the narrowing getter answers empty.
TEST_F(DriveTrainTest, NarrowedMateIsStoredOnceInTheActuator) {
  auto actuator = make<HingeActuator>("DriveTrain::HingeActuator");
  auto hinge = make<Physics3D::Interactions::Hinge>("Physics3D::Interactions::Hinge");
  // This unqualified call goes through HingeActuator, whose narrowed member accepts the Hinge.
  actuator->setDynamic("mate_3d", Any(std::shared_ptr<Object>(hinge)));
  EXPECT_EQ(actuator->mate_3d(), hinge);
  // The qualified name picks the base getter, which must see the same object, because there is one
  // field and not a second one in the derived class.
  EXPECT_EQ(actuator->Actuator::mate_3d(), hinge);
  auto prismatic = make("Physics3D::Interactions::Prismatic");
  // Naming Actuator explicitly bypasses the narrowing of HingeActuator. The base member takes
  // other 3D joints as well, so the Prismatic really lands in the shared field.
  actuator->Actuator::setDynamic("mate_3d", Any(prismatic));
  EXPECT_EQ(actuator->Actuator::mate_3d(), prismatic);
  // The field is filled at this point, as the line above shows. The narrowing getter checks the
  // class when it reads, so it answers empty, and the dynamic read follows it with an undefined
  // value.
  EXPECT_FALSE(actuator->mate_3d());
  EXPECT_TRUE(actuator->getDynamic("mate_3d").isUndefined());
  auto fields = objectFields(*actuator);
  // The size is asserted first because the next line indexes the list.
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_FALSE(fields[1]) << "mate_3d is listed second, empty";
}

// charges of every drive-train mate, and the converter's tables, keep one
// place per element of the model's array, empty where the element is of
// another class: the mapping reads the shafts by position.
TEST_F(DriveTrainTest, ArraysKeepEveryPlace) {
  // All five classes derive from Physics1D's Mate, so one loop can make each by its key and use it
  // through that base.
  for (const char* key : {"DriveTrain::Gear", "DriveTrain::GearBox", "DriveTrain::AutomaticClutch",
                          "DriveTrain::TorqueLimitedSlipDifferential", "DriveTrain::EmpiricalTorqueConverter"}) {
    SCOPED_TRACE(key);
    auto mate = make<Physics1D::Interactions::Mate>(key);
    auto first = make("Physics1D::Charges::MateConnector");
    auto last = make("Physics1D::Charges::RotationalConnector");
    // The middle connector is the Physics3D class, which shares only its short name with the
    // Physics1D one and so is refused. The RotationalConnector at the end derives from the
    // Physics1D MateConnector and stays.
    mate->setDynamic("charges", Any(Any::Array{Any(first), Any(make("Physics3D::Charges::MateConnector")), Any(last)}));
    auto charges = mate->charges();
    ASSERT_EQ(charges.size(), 3u);
    EXPECT_EQ(charges[0], first);
    EXPECT_FALSE(charges[1]);
    EXPECT_EQ(charges[2], last);
    // Read back dynamically, the refused place holds an undefined Any. Dropping it would move the
    // last connector from position 2 to position 1.
    EXPECT_EQ(mate->getDynamic("charges"), Any(Any::Array{Any(first), Any(), Any(last)}));
  }
  auto converter = make<EmpiricalTorqueConverter>("DriveTrain::EmpiricalTorqueConverter");
  auto factor = make("DriveTrain::VelocityRatioGeometryFactorPair");
  auto multiplier = make("DriveTrain::VelocityRatioTorqueMultiplicationPair");
  // The same factor stands at both ends, so the list must also keep duplicates. The multiplier
  // pair between them is of the other pair class and leaves an empty place.
  converter->setDynamic("velocity_ratio_geometry_factor_list",
                        Any(Any::Array{Any(factor), Any(multiplier), Any(factor)}));
  auto factors = converter->velocity_ratio_geometry_factor_list();
  ASSERT_EQ(factors.size(), 3u);
  EXPECT_FALSE(factors[1]);
  EXPECT_EQ(converter->getDynamic("velocity_ratio_geometry_factor_list"),
            Any(Any::Array{Any(factor), Any(), Any(factor)}));
  converter->setDynamic("velocity_ratio_torque_multiplier_list", Any(Any::Array{Any(multiplier)}));
  // An empty array is a real assignment: it must clear the one element set just before, not be
  // passed over as nothing to store.
  converter->setDynamic("velocity_ratio_torque_multiplier_list", Any(Any::Array{}));
  EXPECT_TRUE(converter->velocity_ratio_torque_multiplier_list().empty()) << "a second array replaces the first";
  // The lists are arrays: no element is an object field.
  auto fields = objectFields(*converter);
  EXPECT_EQ(fields.size(), 17u);
  // The factor is in the geometry list twice at this point, so a walk that counted list elements
  // as object fields would find 2 here instead of 0.
  EXPECT_EQ(std::count(fields.begin(), fields.end(), factor), 0);
}

// Judges values by kind, where the tests above judged objects by class. The difference matters in
// arrays: an object of the wrong class leaves an empty place and the filling goes on, but an
// element that is no object at all ends the filling there.
TEST_F(DriveTrainTest, MembersReadTheirKind) {
  auto connector = make("Physics1D::Charges::MateConnector");
  auto pair = make("DriveTrain::VelocityRatioTorqueMultiplicationPair");
  // Each text names the kind the member wanted, not the one it was given: a 2.0 put into
  // initial_gear is paired with notInt. For lists it also tells the two failures apart, notArray
  // for a value that is no array and the element's own kind for a bad element.
  const char* notReal = "Any does not represent a Real";
  const char* notInt = "Any does not represent an Int";
  const char* notBool = "Any does not represent a Bool";
  const char* notObject = "Any does not represent an Object";
  const char* notArray = "Any does not represent an Array";
  // Serves both as the expected result for reverse_gears, where the Int 1 must come back as 1.0,
  // and as the starting content of forward_gears.
  const Any ratios{Any::Array{Any(1.0), Any(2.5)}};
  // A row gives the holder, the member, the value held first, the value assigned next, the error
  // text or null, and the value read at the end. With ratio holding 2.0, the string "high" gives
  // notReal and 2.0 is still read. A list behaves otherwise: 1.0, "x", 3.0 given to forward_gears
  // leaves just 1.0, because the third element is not reached.
  const KindRow rows[] = {
      // An Int is taken as the equal Real, in a member and in a ratio list.
      {"DriveTrain::Gear", "ratio", Any(1.0), Any(3L), nullptr, Any(3.0)},
      {"DriveTrain::TorqueLimitedSlipDifferential", "gear_ratio", Any(1.0), Any(4L), nullptr, Any(4.0)},
      {"DriveTrain::TorqueLimitedSlipDifferential", "breakaway_torque", Any(0.0), Any(50L), nullptr, Any(50.0)},
      {"DriveTrain::AutomaticClutch", "torque_capacity", Any(0.0), Any(300L), nullptr, Any(300.0)},
      {"DriveTrain::CombustionEngine", "max_torque_RPM", Any(0.0), Any(4500L), nullptr, Any(4500.0)},
      {"DriveTrain::VelocityRatioGeometryFactorPair", "velocity_ratio", Any(0.0), Any(1L), nullptr, Any(1.0)},
      {"DriveTrain::GearBox", "reverse_gears", Any(Any::Array{}), Any(Any::Array{Any(1L), Any(2.5)}), nullptr,
       ratios},
      {"DriveTrain::GearBox", "initial_gear", Any(0L), Any(-1L), nullptr, Any(-1L)},
      // A gear number is an Int only; a flag a Bool only.
      {"DriveTrain::GearBox", "initial_gear", Any(2L), Any(2.0), notInt, Any(2L)},
      {"DriveTrain::AutomaticClutch", "initially_engaged", Any(true), Any(1.0), notBool, Any(true)},
      {"DriveTrain::Gear", "ratio", Any(2.0), Any(std::string("high")), notReal, Any(2.0)},
      // An object member keeps its object.
      {"DriveTrain::Shaft", "input", Any(connector), Any(2.0), notObject, Any(connector)},
      {"DriveTrain::EmpiricalTorqueConverter", "mult_pair1", Any(pair), Any(1L), notObject, Any(pair)},
      // A list is emptied first: another kind leaves it empty, an element of
      // another kind leaves those before it.
      {"DriveTrain::GearBox", "forward_gears", ratios, Any(3.0), notArray, Any(Any::Array{})},
      {"DriveTrain::GearBox", "forward_gears", Any(Any::Array{}),
       Any(Any::Array{Any(1.0), Any(std::string("x")), Any(3.0)}), notReal, Any(Any::Array{Any(1.0)})},
      {"DriveTrain::EmpiricalTorqueConverter", "velocity_ratio_torque_multiplier_list", Any(Any::Array{Any(pair)}),
       Any(pair), notArray, Any(Any::Array{})},
      {"DriveTrain::EmpiricalTorqueConverter", "velocity_ratio_torque_multiplier_list", Any(Any::Array{}),
       Any(Any::Array{Any(pair), Any(0.5), Any(pair)}), notObject, Any(Any::Array{Any(pair)})},
      {"DriveTrain::Differential", "charges", Any(Any::Array{Any(connector)}), Any(connector), notArray,
       Any(Any::Array{})},
  };
  for (const auto& row : rows) expectKindRow(registry, row);
}

}  // namespace
}  // namespace tavrin::DriveTrain::test
