// The one-dimensional drive train on the engine's power line: rotational
// bodies and shafts become units (pass 2); gears, gear boxes, differentials,
// clutches and torque converters become connectors joined between the units
// of their shafts, and a combustion engine an engine unit geared to its
// output shaft (pass 4). Also the rule that turns a signed gear into an
// index of an engine gear box, which the signal exchange applies while the
// simulation runs.
#include <zelktavrin/Regularization.h>
#include <zelktavrin/TavrinToZelkMapper.h>
#include <zelktavrin/ZelkTavrinErrorFormatter.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include <spdlog/spdlog.h>

#include <tavrin/DriveTrain/AutomaticClutch.h>
#include <tavrin/DriveTrain/CombustionEngine.h>
#include <tavrin/DriveTrain/Differential.h>
#include <tavrin/DriveTrain/EmpiricalTorqueConverter.h>
#include <tavrin/DriveTrain/FlexibleGear.h>
#include <tavrin/DriveTrain/Gear.h>
#include <tavrin/DriveTrain/GearBox.h>
#include <tavrin/DriveTrain/ManualClutch.h>
#include <tavrin/DriveTrain/Shaft.h>
#include <tavrin/DriveTrain/TorqueLimitedSlipDifferential.h>
#include <tavrin/DriveTrain/VelocityRatioGeometryFactorPair.h>
#include <tavrin/DriveTrain/VelocityRatioTorqueMultiplicationPair.h>
#include <tavrin/DriveTrain/ViscousGear.h>
#include <tavrin/Object.h>
#include <tavrin/Physics/Charges/Charge.h>
#include <tavrin/Physics/Interactions/Dissipation/ConstantViscousSurfaceFriction.h>
#include <tavrin/Physics/Interactions/Dissipation/DefaultDissipation.h>
#include <tavrin/Physics/Interactions/Flexibility/DefaultFlexibility.h>
#include <tavrin/Physics1D/Bodies/Inertia.h>
#include <tavrin/Physics1D/Bodies/RotationalBody.h>
#include <tavrin/Physics1D/Bodies/RotationalKinematics.h>
#include <tavrin/Physics1D/Charges/MateConnector.h>
#include <tavrin/Physics1D/Interactions/Mate.h>
#include <tavrin/Physics3D/System.h>

namespace zelktavrin {

namespace {

namespace DT = tavrin::DriveTrain;
using ConnectorPtr = std::shared_ptr<tavrin::Physics1D::Charges::MateConnector>;

// Ratio of the gear that joins a combustion engine to its output shaft in mapCombustionEngine; at
// 1 the two turn at the same speed.
constexpr double kEngineGearRatio = 1.0;

/// The side of its shaft that a connector stands for: the input side for
/// the shaft's `input` connector, the output side for any other.
int shaftSide(const ConnectorPtr& connector) {
  // Dereferences the connector, so it must not be null. Callers look the connector up with
  // shaftUnitOf first, and a unit found there proves both that the connector exists and that a
  // shaft owns it.
  auto shaft = tavrin::Core::as<DT::Shaft>(connector->getOwner());
  return shaft && shaft->input() == connector ? zelkPowerLine::INPUT : zelkPowerLine::OUTPUT;
}

/// A 64-bit model integer as a 32-bit one, saturated at the ends.
int saturateToInt(std::int64_t value) {
  // The clamp runs in 64 bits, before the cast. Narrowing 4294967297 directly would give 1, a
  // plausible but wrong gear; clamped first, it gives 2147483647, which mapGearBoxGear then limits
  // to the highest forward gear.
  return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

}  // namespace

// Goes from a connector to the shaft that owns it, then to the unit that mapRotationalBodiesPass2
// stored in unitMap, so pass 2 must have run for that shaft. Null comes back for a null connector,
// for an owner that is not a shaft and for a shaft without a unit; callers report all three as a
// missing body. The pointer is not owning: the map keeps the unit alive.
zelkPowerLine::Unit* TavrinToZelkMapper::shaftUnitOf(const tavrin::Core::Object* connector) const {
  if (!connector) return nullptr;
  auto shaft = tavrin::Core::as<DT::Shaft>(connector->getOwner());
  if (!shaft) return nullptr;
  auto found = unitMap.find(shaft);
  return found == unitMap.end() ? nullptr : found->second.get();
}

// Builds and fills in the unit but does not register it; mapRotationalBodiesPass2 enters it in
// unitMap and adds it to the power line.
zelk::ref_ptr<zelkPowerLine::Unit> TavrinToZelkMapper::mapRotationalBody(
    const std::shared_ptr<tavrin::Physics1D::Bodies::RotationalBody>& body) {
  const bool isShaft = tavrin::Core::as<DT::Shaft>(body.get()) != nullptr;
  zelk::ref_ptr<zelkPowerLine::RotationalUnit> unit;
  if (isShaft) unit = new zelkDriveTrain::Shaft();
  else unit = new zelkPowerLine::RotationalUnit();
  unit->setName(mapName(body->getName()));
  if (auto inertia = body->inertia()) {
    // engineReal gives no value for a NaN and logs it, so the unit then keeps the inertia it was
    // built with.
    if (auto value = engineReal(inertia->inertia(), *body, "inertia")) unit->setInertia(*value);
  } else if (isShaft) {
    // Only a shaft is warned about; a plain rotational body without inertia keeps the engine's
    // default silently.
    SPDLOG_WARN("Shaft {} has no inertia; the engine's default inertia {} is kept", body->getName(),
                unit->getInertia());
  }
  // The engine's units take no start angle or speed: a unit starts at rest
  // at angle 0, whatever the model's kinematics say.
  if (auto kinematics = body->kinematics()) {
    const double angle = kinematics->angle(), velocity = kinematics->velocity();
    // A NaN compares unequal to 0, so it is logged here as well.
    if (angle != 0 || velocity != 0)
      SPDLOG_WARN("The start angle {} and angular velocity {} of {} (kinematics.angle, kinematics.velocity) are not "
                  "taken: its power-line unit starts at rest at angle 0",
                  angle, velocity, body->getName());
  }
  return unit;
}

// Joins a two-sided connector to the units of the mate's two shafts: the first charge on the
// connector's input side, the second on its output side. Both units are looked up before anything
// is joined, so a missing one leaves the connector with no join at all and gives one error at the
// member `key`. The connector must already have its name, which the warnings print.
void TavrinToZelkMapper::connectBetweenShafts(const std::shared_ptr<tavrin::Physics1D::Interactions::Mate>& mate,
                                              zelkPowerLine::Connector* connector, const std::string& key,
                                              const tavrin::Physics3D::System& system) {
  const auto charges = mate->charges();
  // A mate with fewer than two charges gets a null connector here and ends in the same error as a
  // connector that no shaft owns.
  const ConnectorPtr first = charges.size() > 0 ? charges[0] : nullptr;
  const ConnectorPtr second = charges.size() > 1 ? charges[1] : nullptr;
  zelkPowerLine::Unit* firstUnit = shaftUnitOf(first.get());
  zelkPowerLine::Unit* secondUnit = shaftUnitOf(second.get());
  if (!firstUnit || !secondUnit) {
    reportErrorFromKey(key, tavrin::zelkerror::MissingBodyMateConnector, system);
    return;
  }
  // The first argument is the side of the connector, the second the side of the shaft. For a gear
  // from the `output` of shaft A to the `input` of shaft B, the calls are (INPUT, OUTPUT, A) and
  // then (OUTPUT, INPUT, B).
  if (!connector->connect(zelkPowerLine::INPUT, shaftSide(first), firstUnit))
    SPDLOG_WARN("Could not connect {} to {}", connector->getName().str(), firstUnit->getName().str());
  if (!connector->connect(zelkPowerLine::OUTPUT, shaftSide(second), secondUnit))
    SPDLOG_WARN("Could not connect {} to {}", connector->getName().str(), secondUnit->getName().str());
}

// The model's type picks the engine's gear: a viscous gear becomes a SlipGear, any other a
// HolonomicGear, to which a flexible gear adds its damping and compliance. Ratio, name and joins
// are common to both and are set through the base type at the end.
zelk::ref_ptr<zelkDriveTrain::Gear> TavrinToZelkMapper::mapGear(const std::shared_ptr<tavrin::DriveTrain::Gear>& gear,
                                                                const std::string& key,
                                                                const tavrin::Physics3D::System& system) {
  zelk::ref_ptr<zelkDriveTrain::Gear> engine;
  if (auto* viscous = tavrin::Core::as<DT::ViscousGear>(gear.get())) {
    zelk::ref_ptr<zelkDriveTrain::SlipGear> slip = new zelkDriveTrain::SlipGear();
    if (auto dissipation = viscous->dissipation()) {
      // NotNaN lets an infinite viscosity through, because the conversion below has a meaning for
      // it.
      if (auto viscosity = engineReal(dissipation->viscosity(), *dissipation, "viscosity", RealUse::NotNaN)) {
        const double v = *viscosity;
        // Compliance is the reciprocal of viscosity, with both ends handled apart: 50 gives 0.02,
        // infinity gives 0, and 0 gives DBL_MAX in place of a division by zero.
        slip->setViscousCompliance(v > DBL_MAX ? 0.0 : v == 0.0 ? DBL_MAX : 1.0 / v);
      }
    } else {
      SPDLOG_WARN("Viscous gear {} has no dissipation; the engine's default compliance {} is kept", gear->getName(),
                  slip->getViscousCompliance());
    }
    engine = slip;
  } else {
    zelk::ref_ptr<zelkDriveTrain::HolonomicGear> holonomic = new zelkDriveTrain::HolonomicGear();
    if (auto* flexible = tavrin::Core::as<DT::FlexibleGear>(gear.get())) {
      // The relaxation time needs both dissipation and flexibility, the compliance flexibility
      // alone. Each is set only when a value is found; otherwise the gear keeps what it was built
      // with, as a plain gear does for both.
      if (auto time = regularization::findRelaxationTime(flexible->dissipation(), flexible->flexibility()))
        holonomic->setViscousDamping(*time);
      if (auto compliance = regularization::findCompliance(flexible->flexibility()))
        holonomic->setViscousCompliance(*compliance);
    }
    engine = holonomic;
  }
  if (auto ratio = engineReal(gear->ratio(), *gear, "ratio")) engine->setGearRatio(*ratio);
  engine->setName(mapName(gear->getName()));
  connectBetweenShafts(gear, engine.get(), key, system);
  return engine;
}

// The order of steps matters: the ratios go in before the gear is chosen, since mapGearBoxGear
// checks its index against the number of gears the engine box holds.
zelk::ref_ptr<zelkDriveTrain::GearBox> TavrinToZelkMapper::mapGearBox(
    const std::shared_ptr<tavrin::DriveTrain::GearBox>& gearBox, const std::string& key,
    const tavrin::Physics3D::System& system) {
  zelk::ref_ptr<zelkDriveTrain::GearBox> engine = new zelkDriveTrain::GearBox();
  // Reverse ratios last to first and negative, neutral, forward ratios
  // positive; a ratio that is not a number becomes neutral, so that every
  // gear keeps its index.
  const auto reverse = gearBox->reverse_gears();
  const auto forward = gearBox->forward_gears();
  auto ratioOf = [&](double value, const char* list) {
    // Handled before the sign is dropped. Leaving the entry out instead would shift the index of
    // the gears after it, and mapGearBoxGear counts on one entry per model gear.
    if (std::isnan(value)) {
      SPDLOG_WARN("{} of {} holds a ratio that is not a number; that gear is neutral", list, gearBox->getName());
      return 0.0;
    }
    // The sign in the model does not count; the list a ratio stands in decides its direction, so a
    // reverse gear may be written as 3 or as -3.
    return std::abs(value);
  };
  std::vector<double> ratios;
  ratios.reserve(reverse.size() + forward.size() + 1);
  // With reverse gears {3, 4} and forward gears {3.5, 2, 1} the table becomes {-4, -3, 0, 3.5, 2,
  // 1}. Neutral lies at index 2, the number of reverse gears, which is the offset mapGearBoxGear
  // adds.
  for (auto it = reverse.rbegin(); it != reverse.rend(); ++it) ratios.push_back(-ratioOf(*it, "reverse_gears"));
  ratios.push_back(0.0);
  for (double ratio : forward) ratios.push_back(ratioOf(ratio, "forward_gears"));
  engine->setGearRatios(ratios);
  if (auto time = regularization::findRelaxationTime(gearBox->dissipation(), gearBox->flexibility()))
    engine->setDamping(*time);
  engine->setName(mapName(gearBox->getName()));
  connectBetweenShafts(gearBox, engine.get(), key, system);
  // The model's initial gear is signed, so it takes the same conversion as a gear from a signal:
  // with two reverse gears, -1 becomes index 1.
  engine->setGear(mapGearBoxGear(gearBox, engine, saturateToInt(gearBox->initial_gear())));
  return engine;
}

// Turns a signed gear (negative reverse, 0 neutral, positive forward) into an index of the table
// that mapGearBox builds, by adding the number of reverse gears. With two reverse and three
// forward gears, -2 gives 0, 0 gives 2 and 3 gives 5. A gear beyond either end is first brought
// back to the highest one on its side, so -7 gives 0 and 9 gives 5. Without a model both counts
// are 0 and every gear gives 0.
int TavrinToZelkMapper::mapGearBoxGear(const std::shared_ptr<tavrin::DriveTrain::GearBox>& model,
                                       const zelk::ref_ptr<zelkDriveTrain::GearBox>& engine, int gear) {
  // Counted in 64 bits: the negation of the lowest int and the sum of the
  // counts stay exact.
  const std::int64_t reverseCount = model ? static_cast<std::int64_t>(model->reverse_gears().size()) : 0;
  const std::int64_t forwardCount = model ? static_cast<std::int64_t>(model->forward_gears().size()) : 0;
  std::int64_t g = gear;
  // Without reverse gears any negative gear ends as 0, which is neutral.
  if (g < 0 && reverseCount < -g) {
    SPDLOG_WARN("Signal had gear with reverse gear number {} out of {} reverse gears. Using the highest reverse gear "
                "instead",
                -g, reverseCount);
    g = -reverseCount;
  }
  if (g > 0 && forwardCount < g) {
    SPDLOG_WARN("Signal had forward gear number {} out of {} forward gears. Using the highest forward gear instead", g,
                forwardCount);
    g = forwardCount;
  }
  const std::int64_t index = reverseCount + g;
  const std::int64_t count = engine ? static_cast<std::int64_t>(engine->getNumGears()) : 0;
  // The limits above keep the index between 0 and the sum of both counts, so this is reached only
  // when there is no engine box or it holds fewer gears than the model's lists plus neutral.
  if (index >= count || index < 0)
    SPDLOG_ERROR("Signal had gear {} which is out of range {} - {} for zelkDriveTrain::GearBox", index, 0, count);
  return saturateToInt(index);
}

// Has its own joining code because connectBetweenShafts handles two shafts and a differential has
// three: charge 0 is the input, charges 1 and 2 are the outputs.
zelk::ref_ptr<zelkDriveTrain::Differential> TavrinToZelkMapper::mapDifferential(
    const std::shared_ptr<tavrin::DriveTrain::Differential>& differential, const std::string& key,
    const tavrin::Physics3D::System& system) {
  zelk::ref_ptr<zelkDriveTrain::Differential> engine = new zelkDriveTrain::Differential();
  if (auto* limited = tavrin::Core::as<DT::TorqueLimitedSlipDifferential>(differential.get())) {
    // Only the torque-limited kind turns the lock on and sets a slip torque. An infinite breakaway
    // torque is passed on; a NaN leaves the engine's own limit.
    engine->setLock(true);
    if (auto torque = engineReal(limited->breakaway_torque(), *limited, "breakaway_torque", RealUse::NotNaN))
      engine->setLimitedSlipTorque(*torque);
  }
  if (auto ratio = engineReal(differential->gear_ratio(), *differential, "gear_ratio")) engine->setGearRatio(*ratio);

  const auto charges = differential->charges();
  ConnectorPtr connectors[3];
  zelkPowerLine::Unit* units[3] = {};
  bool complete = true;
  // All three units are collected before any join, so one missing shaft leaves the differential
  // wholly unjoined and gives a single error, not one per shaft.
  for (std::size_t i = 0; i < 3; ++i) {
    connectors[i] = i < charges.size() ? charges[i] : nullptr;
    units[i] = shaftUnitOf(connectors[i].get());
    complete = complete && units[i];
  }
  if (!complete) {
    reportErrorFromKey(key, tavrin::zelkerror::MissingBodyMateConnector, system);
  } else {
    engine->connect(zelkPowerLine::INPUT, shaftSide(connectors[0]), units[0]);
    // Both output shafts join the same OUTPUT side of the differential; shaftSide settles which
    // end of each shaft is used.
    engine->connect(zelkPowerLine::OUTPUT, shaftSide(connectors[1]), units[1]);
    engine->connect(zelkPowerLine::OUTPUT, shaftSide(connectors[2]), units[2]);
  }
  engine->setName(mapName(differential->getName()));
  return engine;
}

// An automatic clutch arrives here as a ManualClutch and is told apart by a cast. It adds its
// engagement state and time, while torque capacity, fraction and slip ratio are read alike for
// both kinds.
zelk::ref_ptr<zelkDriveTrain::DryClutch> TavrinToZelkMapper::mapClutch(
    const std::shared_ptr<tavrin::DriveTrain::ManualClutch>& clutch, const std::string& key,
    const tavrin::Physics3D::System& system) {
  zelk::ref_ptr<zelkDriveTrain::DryClutch> engine = new zelkDriveTrain::DryClutch();
  engine->setName(mapName(clutch->getName()));
  if (auto* automatic = tavrin::Core::as<DT::AutomaticClutch>(clutch.get())) {
    engine->setManualMode(false);
    engine->setEngage(automatic->initially_engaged());
    if (auto time = engineReal(automatic->engagement_time(), *automatic, "engagement_time"))
      engine->setEngageTimeConstant(*time);
  } else {
    engine->setManualMode(true);
  }
  connectBetweenShafts(clutch, engine.get(), key, system);
  // Capacity may be infinite, hence NotNaN; only a NaN leaves the engine's own capacity in place.
  if (auto capacity = engineReal(clutch->torque_capacity(), *clutch, "torque_capacity", RealUse::NotNaN))
    engine->setTorqueCapacity(*capacity);
  if (auto fraction = engineReal(clutch->initial_engagement_fraction(), *clutch, "initial_engagement_fraction"))
    engine->setFraction(*fraction);
  if (auto slip = engineReal(clutch->min_relative_slip_ratio(), *clutch, "min_relative_slip_ratio"))
    engine->setMinRelativeSlip(*slip);
  return engine;
}

zelk::ref_ptr<zelkDriveTrain::TorqueConverter> TavrinToZelkMapper::mapTorqueConverter(
    const std::shared_ptr<tavrin::DriveTrain::EmpiricalTorqueConverter>& converter, const std::string& key,
    const tavrin::Physics3D::System& system) {
  zelk::ref_ptr<zelkDriveTrain::TorqueConverter> engine = new zelkDriveTrain::TorqueConverter();
  engine->setName(mapName(converter->getName()));
  // Both tables are emptied first, so that they hold the model's pairs and no entries the engine
  // came with. An empty list in the model therefore leaves its table empty.
  engine->clearEfficiencyTable();
  engine->clearGeometryFactorTable();
  for (const auto& pair : converter->velocity_ratio_geometry_factor_list())
    if (pair) engine->insertGeometryFactorLookupValue(pair->velocity_ratio(), pair->geometry_factor());
  // The torque multiplier fills the engine's efficiency table.
  for (const auto& pair : converter->velocity_ratio_torque_multiplier_list())
    if (pair) engine->insertEfficiencyLookupValue(pair->velocity_ratio(), pair->multiplier());
  connectBetweenShafts(converter, engine.get(), key, system);
  return engine;
}

// The parameters are gathered before the engine unit is built, since its constructor takes them.
// The unit is then joined to the shaft through a gear made here, as the model has no gear of its
// own for this.
zelk::ref_ptr<zelkDriveTrain::CombustionEngine> TavrinToZelkMapper::mapCombustionEngine(
    const std::shared_ptr<tavrin::DriveTrain::CombustionEngine>& model, const std::string& key,
    const tavrin::Physics3D::System& system) {
  zelkDriveTrain::CombustionEngineParameters parameters;
  auto take = [&](double value, const char* member, double& into) {
    // Writes into the parameter only when the value passes the check, so a rejected one leaves the
    // default that the parameter structure started with.
    if (auto checked = engineReal(value, *model, member)) into = *checked;
  };
  take(model->displacement_volume(), "displacement_volume", parameters.displacementVolume);
  take(model->max_torque(), "max_torque", parameters.maxTorque);
  take(model->max_torque_RPM(), "max_torque_RPM", parameters.maxTorqueRPM);
  take(model->max_power_RPM(), "max_power_RPM", parameters.maxPowerRPM);
  take(model->idle_RPM(), "idle_RPM", parameters.idleRPM);
  take(model->crank_shaft_inertia(), "crank_shaft_inertia", parameters.crankShaftInertia);

  zelk::ref_ptr<zelkDriveTrain::CombustionEngine> engine = new zelkDriveTrain::CombustionEngine(parameters);
  engine->setEnable(true);
  if (auto throttle = engineReal(model->initial_throttle(), *model, "initial_throttle")) engine->setThrottle(*throttle);
  engine->setName(mapName(model->getName()));

  // The gear is held by its joins only.
  zelk::ref_ptr<zelkDriveTrain::Gear> gear = new zelkDriveTrain::Gear(kEngineGearRatio);
  // Power runs from the engine's output side into the gear and out to the shaft's input side.
  // Unlike in connectBetweenShafts, the sides are fixed: the shaft is joined at its input
  // whichever of its connectors the model names.
  gear->connect(zelkPowerLine::INPUT, zelkPowerLine::OUTPUT, engine.get());
  const auto charges = model->charges();
  // An empty list and a charge that is not a one-dimensional mate connector both give null, which
  // shaftUnitOf passes on as null, so they are reported like a connector without a shaft.
  auto* connector = charges.empty() ? nullptr : tavrin::Core::as<tavrin::Physics1D::Charges::MateConnector>(charges[0].get());
  if (zelkPowerLine::Unit* shaft = shaftUnitOf(connector))
    gear->connect(zelkPowerLine::OUTPUT, zelkPowerLine::INPUT, shaft);
  else
    reportErrorFromKey(key, tavrin::zelkerror::MissingBodyMateConnector, system);
  return engine;
}

// --- The walk's steps ---------------------------------------------------------------

void TavrinToZelkMapper::mapRotationalBodiesPass2(const tavrin::Physics3D::System& system) {
  // Must come before pass 4 for the same shafts: the connectors made there find their units
  // through the unitMap entries written here.
  for (const auto& body : members.values<tavrin::Physics1D::Bodies::RotationalBody>(system)) {
    // A body that a parent also lists is one unit.
    if (unitMap.contains(body)) continue;
    auto unit = mapRotationalBody(body);
    unitMap.emplace(body, unit);
    powerLine->add(unit.get());
  }
}

void TavrinToZelkMapper::mapDriveTrainPass4(const tavrin::Physics3D::System& system) {
  // Each part once, at its first entry, however often the tree lists it.
  auto each = [&](auto kind, auto map) {
    using Model = typename decltype(kind)::type;
    // The part is marked as mapped before its mapper runs, so one with a missing shaft is reported
    // once, under the key of its first entry, and still joins the power line. The set is a member
    // of the mapper, so the mark also holds for later systems that list the same part. The
    // returned ref_ptr lives until the end of the statement, which keeps the raw pointer valid
    // during the add.
    for (const auto& [key, part] : members.entries<Model>(system))
      if (part && mappedControllerInteractions.insert(part.get()).second) powerLine->add((this->*map)(part, key, system).get());
  };
  // The kinds named here are base types. Viscous and flexible gears, limited-slip differentials
  // and automatic clutches have no line of their own, because the mapper of their base tells them
  // apart.
  each(std::type_identity<DT::Gear>{}, &TavrinToZelkMapper::mapGear);
  each(std::type_identity<DT::GearBox>{}, &TavrinToZelkMapper::mapGearBox);
  each(std::type_identity<DT::Differential>{}, &TavrinToZelkMapper::mapDifferential);
  each(std::type_identity<DT::EmpiricalTorqueConverter>{}, &TavrinToZelkMapper::mapTorqueConverter);
  each(std::type_identity<DT::ManualClutch>{}, &TavrinToZelkMapper::mapClutch);
  each(std::type_identity<DT::CombustionEngine>{}, &TavrinToZelkMapper::mapCombustionEngine);
}

}  // namespace zelktavrin
