// Drive trains through the language context: a whole drive train evaluates
// into native objects whose charges are the connectors of its shafts, the
// sources' defaults are those a real drive train could have, values of the
// wrong kind are diagnostics at the assignment, and an evaluated tree is
// freed with its context.
#include "DriveTrainTestSupport.h"
#include "LoadSupport.h"

namespace tavrin::DriveTrain::test {
namespace {

// An engine through a torque converter, an automatic clutch and a gear box
// to a differential with two axle shafts.
const char* kCar = R"(Car is Physics3D.System:
    engine_shaft is DriveTrain.Shaft:
        inertia.inertia: 0.4
    converter_shaft is DriveTrain.Shaft
    gear_shaft is DriveTrain.Shaft
    drive is DriveTrain.Shaft
    left_axle is DriveTrain.Shaft
    right_axle is DriveTrain.Shaft
    engine is DriveTrain.CombustionEngine:
        charges: [engine_shaft.input]
    converter is DriveTrain.EmpiricalTorqueConverter:
        charges: [engine_shaft.output, converter_shaft.input]
    clutch is DriveTrain.AutomaticClutch:
        charges: [converter_shaft.output, gear_shaft.input]
        initially_engaged: false
    gear_box is DriveTrain.GearBox:
        charges: [gear_shaft.output, drive.input]
        reverse_gears: [3.0]
        forward_gears: [4, 2.5, 1.5, 1.0]
        initial_gear: 1
    differential is DriveTrain.Differential:
        drive_shaft: drive
        left_axle_shaft: left_axle
        right_axle_shaft: right_axle
        gear_ratio: 3.7
    pump_torque is DriveTrain.Signals.TorqueConverterPumpTorqueOutput:
        torque_converter: converter
)";

// One of every other class, with its defaults.
const char* kParts = R"(Parts is Physics3D.System:
    a is DriveTrain.Shaft
    b is DriveTrain.Shaft
    gear is DriveTrain.Gear:
        charges: [a.output, b.input]
    flexible is DriveTrain.FlexibleGear:
        charges: [a.output, b.input]
    viscous is DriveTrain.ViscousGear:
        charges: [a.output, b.input]
    box is DriveTrain.GearBox:
        charges: [a.output, b.input]
    manual is DriveTrain.ManualClutch:
        charges: [a.output, b.input]
    automatic is DriveTrain.AutomaticClutch
    limited is DriveTrain.TorqueLimitedSlipDifferential
    engine is DriveTrain.CombustionEngine
    motor is DriveTrain.TorqueMotor:
        charges: [a.input]
    converter is DriveTrain.EmpiricalTorqueConverter
    body is Physics3D.Bodies.RigidBody:
        c is Physics3D.Charges.MateConnector
    ground is Physics3D.Bodies.RigidBody:
        d is Physics3D.Charges.MateConnector
    hinge is Physics3D.Interactions.Hinge:
        charges: [ground.d, body.c]
    slider is Physics3D.Interactions.Prismatic:
        charges: [ground.d, body.c]
        enable_snap: false
    turn is DriveTrain.HingeActuator:
        connector_1d: a.output
        mate_3d: hinge
    push is DriveTrain.PrismaticActuator:
        connector_1d: b.input
        mate_3d: slider
)";

// The last name in the type list is the object's own class, as the expectations below rely on. It
// is spelled as in C++, with the leading tavrin, unlike the keys used by the factories. The list
// must not be empty.
std::string last(const Object& object) { return object.getTypeList().back(); }

// Checks one connected model from three sides: the exact class behind each path, the connectors
// that ended up in the charges, and the values given in the text. The Load keeps the context and
// the tree for the whole test.
TEST(DriveTrainEndToEndTest, DriveTrainEvaluatesIntoNativeObjects) {
  Load car;
  ASSERT_TRUE(car.load(kCar));
  // Checked apart from the result of load, with the text compared so that a failure prints the
  // messages themselves.
  ASSERT_EQ(car.diagnostics(), "");
  EXPECT_FALSE(car.root->getUuid().empty()) << "the load initialised the tree";
  // Dotted paths reach into members the model never mentions, such as converter.mult_pair7, which
  // shows that an object's defaults are built as native classes too.
  const std::pair<const char*, const char*> classes[] = {
      {"engine_shaft", "tavrin::DriveTrain::Shaft"},
      {"engine", "tavrin::DriveTrain::CombustionEngine"},
      {"converter", "tavrin::DriveTrain::EmpiricalTorqueConverter"},
      {"converter.factor_pair1", "tavrin::DriveTrain::VelocityRatioGeometryFactorPair"},
      {"converter.mult_pair7", "tavrin::DriveTrain::VelocityRatioTorqueMultiplicationPair"},
      {"converter.lock_up_input", "tavrin::DriveTrain::Signals::TorqueConverterLockUpInput"},
      {"converter.locked_up_output", "tavrin::DriveTrain::Signals::TorqueConverterLockedUpOutput"},
      {"clutch", "tavrin::DriveTrain::AutomaticClutch"},
      {"gear_box", "tavrin::DriveTrain::GearBox"},
      {"differential", "tavrin::DriveTrain::Differential"},
      {"pump_torque", "tavrin::DriveTrain::Signals::TorqueConverterPumpTorqueOutput"},
  };
  for (const auto& [path, type] : classes) {
    auto object = car.root->getObject(path);
    ASSERT_TRUE(object) << path;
    // Compares the exact class. A typed lookup would not do, as it would also accept a derived
    // one: an AutomaticClutch is a ManualClutch as well.
    EXPECT_EQ(last(*object), type) << path;
  }
  // Every connector named in charges belongs to its shaft, on the side named.
  const std::pair<const char*, std::vector<std::pair<const char*, const char*>>> mates[] = {
      {"converter", {{"engine_shaft", "output"}, {"converter_shaft", "input"}}},
      {"clutch", {{"converter_shaft", "output"}, {"gear_shaft", "input"}}},
      {"gear_box", {{"gear_shaft", "output"}, {"drive", "input"}}},
      {"differential", {{"drive", "output"}, {"left_axle", "input"}, {"right_axle", "input"}}},
  };
  // The differential gives no charges in the model, only three shafts. Its charges must follow
  // from them: the output of the drive shaft first, then the inputs of the left and right axles.
  for (const auto& [path, ends] : mates) {
    auto charges = car.at<Physics1D::Interactions::Mate>(path)->charges();
    // Fatal, because the loop below indexes charges by the length of ends.
    ASSERT_EQ(charges.size(), ends.size()) << path;
    for (std::size_t i = 0; i < ends.size(); ++i) {
      auto shaft = car.at<Shaft>(ends[i].first);
      EXPECT_EQ(charges[i]->getOwner(), shaft) << path << " charge " << i;
      // Compares pointers, so an equal but separate connector would fail. The side is wrapped in a
      // std::string because comparing two character pointers would compare addresses, not text.
      EXPECT_EQ(charges[i], std::string(ends[i].second) == "input" ? shaft->input() : shaft->output())
          << path << " charge " << i;
    }
  }
  auto engine = car.at<CombustionEngine>("engine");
  auto engineCharges = engine->charges();
  ASSERT_EQ(engineCharges.size(), 1u);
  EXPECT_EQ(engineCharges[0], car.at<Shaft>("engine_shaft")->input());
  // Set through the dotted name inertia.inertia, so the assignment must reach the shaft's default
  // inertia object.
  EXPECT_EQ(car.at<Shaft>("engine_shaft")->inertia()->inertia(), 0.4);
  // The values the model gives.
  auto box = car.at<GearBox>("gear_box");
  EXPECT_EQ(box->reverse_gears(), std::vector<double>{3.0});
  // The model writes the first gear as 4, without a decimal point; an integer is accepted in a
  // list of reals, whereas a real for the integer initial_gear is refused in a later test.
  EXPECT_EQ(box->forward_gears(), (std::vector<double>{4.0, 2.5, 1.5, 1.0}));
  EXPECT_EQ(box->initial_gear(), 1);
  // The default is true, so false can only come from the model.
  EXPECT_FALSE(car.at<AutomaticClutch>("clutch")->initially_engaged());
  auto differential = car.at<Differential>("differential");
  EXPECT_EQ(differential->gear_ratio(), 3.7);
  EXPECT_EQ(differential->left_axle_shaft(), car.at<Shaft>("left_axle"));
  EXPECT_EQ(car.at<Signals::TorqueConverterPumpTorqueOutput>("pump_torque")->torque_converter(),
            car.at<EmpiricalTorqueConverter>("converter"));
  // The converter's tables are its own pairs, shared with its members.
  auto converter = car.at<EmpiricalTorqueConverter>("converter");
  auto factors = converter->velocity_ratio_geometry_factor_list();
  auto multipliers = converter->velocity_ratio_torque_multiplier_list();
  // These sizes are fatal checks since the fixed indices below go up to 4 and 6.
  ASSERT_EQ(factors.size(), 5u);
  ASSERT_EQ(multipliers.size(), 7u);
  // Identity, not equal values: a change made through factor_pair1 is then seen through the list
  // as well.
  EXPECT_EQ(factors[0], converter->factor_pair1());
  EXPECT_EQ(factors[4], converter->factor_pair5());
  EXPECT_EQ(multipliers[6], converter->mult_pair7());
  // Starts at 1 to compare each pair with the one before it, four comparisons for five pairs. The
  // velocity ratio must rise strictly, so no two points share one, while the factor may stay level
  // but not rise.
  for (std::size_t i = 1; i < factors.size(); ++i) {
    EXPECT_LT(factors[i - 1]->velocity_ratio(), factors[i]->velocity_ratio());
    EXPECT_GE(factors[i - 1]->geometry_factor(), factors[i]->geometry_factor());
  }
  for (std::size_t i = 1; i < multipliers.size(); ++i) {
    EXPECT_LT(multipliers[i - 1]->velocity_ratio(), multipliers[i]->velocity_ratio());
    EXPECT_GE(multipliers[i - 1]->multiplier(), multipliers[i]->multiplier());
  }
  // Together with the falling order checked above, this makes 1.0 the smallest multiplier in the
  // table.
  EXPECT_EQ(multipliers.back()->multiplier(), 1.0) << "no multiplication once pump and turbine turn together";
}

// Fixes exact numbers only where a default has one natural value, such as a 1:1 ratio or zero
// speed. Elsewhere it checks signs and orderings, so the defaults can be tuned without touching
// the test.
TEST(DriveTrainEndToEndTest, DefaultsOfTheSources) {
  Load parts;
  ASSERT_TRUE(parts.load(kParts));
  ASSERT_EQ(parts.diagnostics(), "");
  // A shaft owns its connectors and has a positive inertia, at rest.
  auto a = parts.at<Shaft>("a");
  // Fatal, because the lines below dereference these pointers.
  ASSERT_TRUE(a->input() && a->output() && a->inertia() && a->kinematics());
  EXPECT_EQ(a->input()->getOwner(), a);
  EXPECT_EQ(a->output()->getOwner(), a);
  // Two distinct connectors; with a single shared one, the two ends of the shaft could not be told
  // apart in charges.
  EXPECT_NE(a->input(), a->output());
  EXPECT_GT(a->inertia()->inertia(), 0);
  EXPECT_EQ(a->kinematics()->angle(), 0.0);
  EXPECT_EQ(a->kinematics()->velocity(), 0.0);
  // Gears turn at 1:1; a gear box starts in neutral with no gears.
  EXPECT_EQ(parts.at<Gear>("gear")->ratio(), 1.0);
  // The value alone would not show this: a ratio assigned as 1.0 would look the same, but would
  // not count as a default.
  EXPECT_TRUE(parts.at<Gear>("gear")->isDefault("ratio"));
  auto box = parts.at<GearBox>("box");
  EXPECT_EQ(box->initial_gear(), 0);
  EXPECT_TRUE(box->forward_gears().empty());
  EXPECT_TRUE(box->reverse_gears().empty());
  // Compares the class at the end of the type list, so a more specific flexibility derived from
  // the default one would fail here.
  EXPECT_EQ(last(*box->flexibility()), "tavrin::Physics::Interactions::Flexibility::DefaultFlexibility");
  EXPECT_EQ(last(*box->dissipation()), "tavrin::Physics::Interactions::Dissipation::DefaultDissipation");
  auto flexible = parts.at<FlexibleGear>("flexible");
  EXPECT_EQ(last(*flexible->flexibility()), "tavrin::Physics::Interactions::Flexibility::DefaultFlexibility");
  EXPECT_EQ(last(*flexible->dissipation()), "tavrin::Physics::Interactions::Dissipation::DefaultDissipation");
  // The mapping reads a viscous gear's viscosity without a check.
  auto viscous = parts.at<ViscousGear>("viscous");
  // Fatal, since the next line reads through the pointer; zero viscosity is allowed, a negative
  // one is not.
  ASSERT_TRUE(viscous->dissipation());
  EXPECT_GE(viscous->dissipation()->viscosity(), 0.0);
  EXPECT_EQ(parts.at<TorqueLimitedSlipDifferential>("limited")->gear_ratio(), 1.0);
  EXPECT_GT(parts.at<TorqueLimitedSlipDifferential>("limited")->breakaway_torque(), 0.0);
  // Clutches start closed and hold more than the default engine gives.
  auto engine = parts.at<CombustionEngine>("engine");
  // Both are fetched as ManualClutch, which works for the automatic one because AutomaticClutch
  // derives from it.
  for (const char* path : {"manual", "automatic"}) {
    auto clutch = parts.at<ManualClutch>(path);
    EXPECT_EQ(clutch->initial_engagement_fraction(), 1.0) << path;
    // Compared with the engine's own default instead of a number, so raising the engine's torque
    // past the clutch capacity shows up here.
    EXPECT_GT(clutch->torque_capacity(), engine->max_torque()) << path;
    EXPECT_GT(clutch->min_relative_slip_ratio(), 0.0) << path;
  }
  auto automatic = parts.at<AutomaticClutch>("automatic");
  EXPECT_TRUE(automatic->initially_engaged());
  EXPECT_GT(automatic->engagement_time(), 0.0);
  // An engine a car could have, idling with the throttle closed.
  EXPECT_GT(engine->idle_RPM(), 0.0);
  // With the next line this orders the speeds: idle, then greatest torque, then greatest power,
  // each strictly above the one before.
  EXPECT_LT(engine->idle_RPM(), engine->max_torque_RPM());
  EXPECT_LT(engine->max_torque_RPM(), engine->max_power_RPM());
  EXPECT_GT(engine->max_torque(), 0.0);
  EXPECT_GT(engine->displacement_volume(), 0.0);
  EXPECT_GT(engine->crank_shaft_inertia(), 0.0);
  EXPECT_EQ(engine->initial_throttle(), 0.0);
  auto motor = parts.at<TorqueMotor>("motor");
  // Strict, so that the range is neither reversed nor a single point.
  EXPECT_LT(motor->min_effort(), motor->max_effort());
  auto converter = parts.at<EmpiricalTorqueConverter>("converter");
  EXPECT_GT(converter->oil_density(), 0.0);
  EXPECT_GT(converter->diameter(), 0.0);
  EXPECT_GE(converter->lock_up_time(), 0.0);
  // Actuators hold the joints the model names.
  EXPECT_EQ(parts.at<HingeActuator>("turn")->mate_3d(), parts.at<Physics3D::Interactions::Hinge>("hinge"));
  EXPECT_EQ(parts.at<HingeActuator>("turn")->connector_1d(), a->output());
  EXPECT_EQ(parts.at<PrismaticActuator>("push")->mate_3d(),
            parts.at<Physics3D::Interactions::Prismatic>("slider"));
}

// Each carrier is the source and the owner of its own signals, with the
// signal kind of its trait.
TEST(DriveTrainEndToEndTest, CarriersAreTheSourcesOfTheirOwnSignals) {
  Load parts;
  ASSERT_TRUE(parts.load(kParts));
  ASSERT_EQ(parts.diagnostics(), "");
  // A selection of signals per carrier, not the full lists. Some are declared by a base class,
  // such as enable_interaction_input on the gear, so inherited signals must point at the derived
  // object too.
  const std::pair<const char*, std::vector<const char*>> carriers[] = {
      {"a", {"angle_output", "angular_velocity_output"}},
      {"gear", {"torque_output", "ratio_input", "ratio_output", "enable_interaction_input"}},
      {"flexible", {"torque_output", "ratio_input", "ratio_output"}},
      {"box", {"torque_output", "gear_selection_input", "gear_selection_output", "interaction_enabled_output"}},
      {"manual", {"slip_velocity_output", "torque_output", "engagement_fraction_input", "engagement_fraction_output"}},
      {"automatic", {"engage_input", "engaged_output", "torque_output"}},
      {"limited", {"enable_interaction_input", "interaction_enabled_output"}},
      {"engine", {"torque_output", "throttle_input"}},
      {"motor", {"torque_input", "torque_output"}},
      {"converter", {"lock_up_input", "locked_up_output", "slip_velocity_output"}},
  };
  for (const auto& [carrier, signals] : carriers) {
    auto object = parts.root->getObject(carrier);
    ASSERT_TRUE(object) << carrier;
    for (const char* signal : signals) {
      auto found = parts.root->getObject(std::string(carrier) + "." + signal);
      ASSERT_TRUE(found) << carrier << "." << signal;
      // Source is read by name because the signals have different classes. It is compared with the
      // carrier as an object pointer, and the owner is checked separately, as the two are separate
      // links.
      EXPECT_EQ(found->getDynamic("source").asObject(), object) << carrier << "." << signal;
      EXPECT_EQ(found->getOwner(), object) << carrier << "." << signal;
    }
  }
  auto box = parts.at<GearBox>("box");
  // The kinds are compared as bare numbers, so a change in their numbering fails here even if
  // every name stays the same.
  EXPECT_EQ(box->gear_selection_input()->type(), 18);
  // Cast before comparing, because source() is not declared as returning a GearBox; a source of
  // another class would give null and fail.
  EXPECT_EQ(std::dynamic_pointer_cast<GearBox>(box->gear_selection_output()->source()), box);
  EXPECT_EQ(parts.at<Gear>("gear")->ratio_input()->type(), 16);
  EXPECT_EQ(parts.at<CombustionEngine>("engine")->torque_output()->type(), 9);
  EXPECT_EQ(parts.at<EmpiricalTorqueConverter>("converter")->lock_up_input()->type(), 15);
}

// A value of the wrong kind is a diagnostic at the assignment, never a crash
// or an exception out of the load.
TEST(DriveTrainEndToEndTest, WrongKindsAreDiagnosticsAtTheAssignment) {
  // One load carries seven mistakes, so each must be reported without stopping the ones after it:
  // a real for an integer, a number for a list, for a signal and for a flag, a slider for a hinge,
  // a multiplier pair among geometry factors, and a 3D connector in a 1D mate.
  Load bad;
  EXPECT_NO_THROW(bad.load(R"(Bad is Physics3D.System:
    a is DriveTrain.Shaft
    c is Physics3D.Charges.MateConnector
    box is DriveTrain.GearBox:
        initial_gear: 2.0
        forward_gears: 3.0
    gear is DriveTrain.Gear:
        ratio_input: 4.0
    clutch is DriveTrain.AutomaticClutch:
        initially_engaged: 1.0
    slider is Physics3D.Interactions.Prismatic
    turn is DriveTrain.HingeActuator:
        mate_3d: slider
    converter is DriveTrain.EmpiricalTorqueConverter:
        velocity_ratio_geometry_factor_list: [converter.mult_pair1]
    mate is Physics1D.Interactions.Mate:
        charges: [a.input, c, a.output]
)"));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> positions;
  // Kept in the order the context reports them, which the comparison below also checks.
  for (const auto& error : bad.context.getErrors()) positions.emplace_back(error->getLine(), error->getColumn());
  EXPECT_THAT(positions, ::testing::ElementsAre(std::pair<std::uint64_t, std::uint64_t>{5, 23},
                                                std::pair<std::uint64_t, std::uint64_t>{6, 24},
                                                std::pair<std::uint64_t, std::uint64_t>{8, 22},
                                                std::pair<std::uint64_t, std::uint64_t>{10, 28},
                                                std::pair<std::uint64_t, std::uint64_t>{13, 18},
                                                std::pair<std::uint64_t, std::uint64_t>{15, 46},
                                                std::pair<std::uint64_t, std::uint64_t>{17, 18}))
      << bad.diagnostics();
}

// Every object of an evaluated drive train is freed with its context: the
// carriers' own signals point back at them without keeping them alive.
TEST(DriveTrainEndToEndTest, LoadsLeaveNothingBehind) {
  // Both models are used because between them they create each kind of carrier, alone and
  // connected.
  for (const char* text : {kCar, kParts}) {
    // Repeated so that anything one load leaves behind to disturb the next has a chance to show.
    for (int i = 0; i < 20; ++i) {
      // Declared outside the inner block so that it outlives the Load, and weak so that the test
      // itself keeps nothing alive.
      std::vector<std::weak_ptr<Object>> objects;
      {
        // Destroyed with its context at the end of the block; the check on the weak pointers has
        // to come after that.
        Load load;
        ASSERT_TRUE(load.load(text));
        ASSERT_EQ(load.diagnostics(), "");
        for (const auto& object : load.context.getRegisteredObjects()) objects.push_back(object);
        // Keeps the final loop from passing on an empty or nearly empty list, in which nothing
        // would be tested.
        ASSERT_GT(objects.size(), 40u);
      }
      // An object still alive here is held by something other than the context, for instance by a
      // cycle in which a signal owned by a gear held the gear in turn.
      for (const auto& object : objects) ASSERT_TRUE(object.expired()) << "load " << i << " kept an object";
    }
  }
}

}  // namespace
}  // namespace tavrin::DriveTrain::test
