// Tracked vehicles: a track system becomes one engine track, a closed belt of
// a fixed number of links around its road wheels. Box links get a box and
// the mass properties of the link description each, their height and width
// varied along the belt; the track's engine settings come from annotations
// of the track system.
#include <zelktavrin/TavrinToZelkMapper.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>

#include <spdlog/spdlog.h>

#include <tavrin/Annotation.h>
#include <tavrin/Any.h>
#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Object.h>
#include <tavrin/Physics/Charges/Material.h>
#include <tavrin/Physics3D/Bodies/Body.h>
#include <tavrin/Physics3D/Bodies/Inertia.h>
#include <tavrin/Physics3D/Charges/Box.h>
#include <tavrin/Vehicles/Tracks/BoxLinkDescription.h>
#include <tavrin/Vehicles/Tracks/BoxLinkVariation.h>
#include <tavrin/Vehicles/Tracks/CylindricalIdler.h>
#include <tavrin/Vehicles/Tracks/CylindricalRoadWheel.h>
#include <tavrin/Vehicles/Tracks/CylindricalRoller.h>
#include <tavrin/Vehicles/Tracks/CylindricalSprocket.h>
#include <tavrin/Vehicles/Tracks/DiscretePulseVariation.h>
#include <tavrin/Vehicles/Tracks/FixedLinkCountBelt.h>
#include <tavrin/Vehicles/Tracks/RoadWheel.h>
#include <tavrin/Vehicles/Tracks/SinusoidalVariation.h>
#include <tavrin/Vehicles/Tracks/System.h>

namespace zelktavrin {

namespace {

namespace VT = tavrin::Vehicles::Tracks;

/// Width and height (m) of links that are no boxes.
constexpr double kDefaultLinkSize = 0.1;
/// The engine properties every wheel gets: move nodes to the wheel and to
/// its rotation plane.
constexpr int kWheelProperties[] = {zelkVehicle::TrackWheel::MOVE_NODES_TO_WHEEL,
                                    zelkVehicle::TrackWheel::MOVE_NODES_TO_ROTATION_PLANE};

/// A sinusoidal change of a link size, or none.
struct Sine {
  // The period is a divisor in varied, so its default is 1 rather than 0 and sineOf lets no zero
  // through.
  double amplitude = 0, period = 1;
};
/// A change of every `period`-th link, or none.
struct Pulse {
  double amplitude = 0;
  // Used as the right side of a modulo in varied, so it must stay above zero; pulseOf rejects
  // other values before it converts to unsigned.
  std::uint64_t period = 1;
};

// Returns nothing when the variation is of another kind or one of its numbers is unusable. The
// caller passes the same variation to pulseOf too, and the parser that does not match simply
// contributes nothing.
std::optional<Sine> sineOf(const std::shared_ptr<VT::CyclicVariation>& variation, const char* member,
                           const tavrin::Core::Object& description) {
  auto* sine = tavrin::Core::as<VT::SinusoidalVariation>(variation.get());
  if (!sine) return std::nullopt;
  auto amplitude = engineReal(sine->additional_amplitude(), *sine, "additional_amplitude");
  auto period = engineReal(sine->period(), *sine, "period");
  if (!amplitude || !period) return std::nullopt;
  // varied divides the position along the belt by this period, and a zero there would put infinity
  // or NaN into the link size.
  if (*period == 0) {
    SPDLOG_WARN("The {} of {} has a period of 0; the links do not vary with it", member, description.getName());
    return std::nullopt;
  }
  return Sine{*amplitude, *period};
}

std::optional<Pulse> pulseOf(const std::shared_ptr<VT::CyclicVariation>& variation, const char* member,
                             const tavrin::Core::Object& description) {
  auto* pulse = tavrin::Core::as<VT::DiscretePulseVariation>(variation.get());
  if (!pulse) return std::nullopt;
  auto amplitude = engineReal(pulse->additional_amplitude(), *pulse, "additional_amplitude");
  if (!amplitude) return std::nullopt;
  // Zero would make the modulo in varied undefined, and a negative value would become a huge
  // unsigned period in the cast below.
  if (pulse->discrete_period() <= 0) {
    SPDLOG_WARN("The {} of {} has a discrete_period of {}; the links do not vary with it", member,
                description.getName(), pulse->discrete_period());
    return std::nullopt;
  }
  return Pulse{*amplitude, static_cast<std::uint64_t>(pulse->discrete_period())};
}

// Gives the size of one link from the base size plus whichever changes are present. The pulse
// depends on the link's index, the sine on its distance along the belt.
double varied(double base, std::uint64_t index, double along, const std::optional<Pulse>& pulse,
              const std::optional<Sine>& sine) {
  double size = base;
  // Link 0 gets the pulse too. With a base of 0.1, an amplitude of 0.02 and a period of 3, links
  // 0, 3 and 6 measure 0.12 and the others 0.1.
  if (pulse && index % pulse->period == 0) size += pulse->amplitude;
  // The angle is pi times along / period, so a full wave spans two periods: at half a period the
  // whole amplitude is added, at one period nothing, and at one and a half it is subtracted.
  if (sine) size += std::sin(along / sine->period * std::numbers::pi) * sine->amplitude;
  return size;
}

// Returns the base object type, so that the result can be wrapped in an Any for setDynamic.
std::shared_ptr<tavrin::Core::Object> vec3(double x, double y, double z) { return tavrin::Math::Vec3::from_xyz(x, y, z); }

// --- Annotation selection -------------------------------------------------------------

using Annotations = std::vector<std::shared_ptr<tavrin::Annotation>>;

/// The first annotation, when its value is a number.
std::optional<double> firstIfNumber(const Annotations& annotations) {
  // Only the front entry counts: a text followed by the number 5 gives nothing here, whereas
  // firstNumber would give 5. The two are not interchangeable for the annotations below.
  if (annotations.empty() || !annotations.front() || !annotations.front()->isNumber()) return std::nullopt;
  return annotations.front()->asReal();
}

/// The first annotation whose value is a number.
std::optional<double> firstNumber(const Annotations& annotations) {
  for (const auto& annotation : annotations)
    if (annotation && annotation->isNumber()) return annotation->asReal();
  return std::nullopt;
}

/// The first annotation whose value is true or false.
std::optional<bool> firstTrueOrFalse(const Annotations& annotations) {
  // Entries that are neither true nor false are passed over, so an earlier text or number does not
  // hide a later flag.
  for (const auto& annotation : annotations)
    if (annotation && (annotation->isTrue() || annotation->isFalse())) return annotation->isTrue();
  return std::nullopt;
}

/// A count from a number: none for NaN, a negative value or one of `limit`
/// or more, after a log line naming the annotation.
std::optional<std::uint64_t> countOf(std::optional<double> value, double limit, const char* identifier,
                                     const std::string& system) {
  if (!value) return std::nullopt;
  // Truncation comes before the range check, so 3.7 counts as 3 and -0.5 as 0.
  const double truncated = std::trunc(*value);
  // Written as a negated condition so that NaN, which fails both comparisons, is rejected too. The
  // limit is exclusive and keeps the cast below within the range of its target.
  if (!(truncated >= 0 && truncated < limit)) {
    SPDLOG_WARN("{} of {} is {}, which is no count; the engine keeps its own", identifier, system, *value);
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(truncated);
}

}  // namespace

// Builds the track in stages: belt and link size, then wheels, then the shape and mass of each
// link, then annotations. The wheel bodies must already be in rigidBodyMap. Null means that no
// track was made, and the caller then neither adds nor records one.
zelk::ref_ptr<zelkVehicle::Track> TavrinToZelkMapper::mapTrackSystem(
    const std::shared_ptr<tavrin::Vehicles::Tracks::System>& system) {
  auto belt = tavrin::Core::as<VT::FixedLinkCountBelt>(system->belt());
  // Other kinds of belt yield no track, without a log line, since only this one carries a link
  // count.
  if (!belt) return nullptr;
  const std::int64_t linkCount = belt->link_count();
  // Also guards the conversion to std::size_t further down, where -1 would turn into an enormous
  // number of links.
  if (linkCount < 1) {
    SPDLOG_ERROR("The belt of {} has {} links; a track needs at least one and is not mapped", system->getName(),
                 linkCount);
    return nullptr;
  }
  const auto wheels = system->road_wheels();
  auto box = tavrin::Core::as<VT::BoxLinkDescription>(belt->link_description());
  double width = kDefaultLinkSize, height = kDefaultLinkSize;
  if (box) {
    // Width and height are replaced separately: a description with an unusable width still keeps
    // its own height.
    width = engineReal(box->width(), *box, "width").value_or(kDefaultLinkSize);
    height = engineReal(box->height(), *box, "height").value_or(kDefaultLinkSize);
  }
  const double tension = engineReal(system->initial_distance_tension(), *system, "initial_distance_tension").value_or(0);
  zelk::ref_ptr<zelkVehicle::Track> track =
      new zelkVehicle::Track(static_cast<std::size_t>(linkCount), width, height, tension);
  track->setName(zelk::Name(system->getName() + "_track"));
  if (auto transform = system->local_transform()) mapLocalTransform(*track->getFrame(), *transform);

  for (const auto& wheel : wheels) {
    // A wheel that cannot be mapped is skipped on its own; the remaining wheels and the track
    // itself are still built.
    if (!wheel) continue;
    auto* cylindrical = tavrin::Core::as<VT::CylindricalRoadWheel>(wheel.get());
    if (!cylindrical) {
      SPDLOG_ERROR("Road wheel {} not inheriting from CylindricalRoadWheel, not supported.", wheel->getName());
      continue;
    }
    int model;
    const char* kind;
    // The kind decides the engine's wheel model, while the text serves just the error message
    // below. A cylindrical road wheel that is none of the three kinds adds no engine wheel.
    if (tavrin::Core::as<VT::CylindricalSprocket>(cylindrical)) {
      model = zelkVehicle::TrackWheel::SPROCKET;
      kind = "Cylindrical Sprocket";
    } else if (tavrin::Core::as<VT::CylindricalIdler>(cylindrical)) {
      model = zelkVehicle::TrackWheel::IDLER;
      kind = "Cylindrical Idler";
    } else if (tavrin::Core::as<VT::CylindricalRoller>(cylindrical)) {
      model = zelkVehicle::TrackWheel::ROLLER;
      kind = "Cylindrical Roller";
    } else {
      continue;
    }
    auto body = cylindrical->body();
    // The map is keyed by the model body. A wheel without a body takes the end iterator, so it
    // falls into the same error path as a body that was not mapped.
    auto found = body ? rigidBodyMap.find(ObjectPtr(body)) : rigidBodyMap.end();
    zelk::RigidBody* engineBody = found == rigidBodyMap.end() ? nullptr : found->second.get();
    if (!engineBody) {
      SPDLOG_ERROR("Could not find mapped body of {}: {}", kind, body ? body->getName() : std::string());
      continue;
    }
    // The wheel's axis is its frame's Y axis.
    bool ok = false;
    zelk::Quat axisRotation;
    // Turns the Y axis onto the model's centre axis: for a local_center_axis of (0, 0, 1) the
    // wheel's frame is rotated so that its Y points along the body's Z. No translation is set on
    // the relative matrix.
    axisRotation.setRotate(zelk::Vec3(0, 1, 0), vec3Member(cylindrical->local_center_axis(), *cylindrical,
                                                           "local_center_axis", ok));
    zelk::Matrix4x4 relative;
    relative.setRotate(axisRotation);
    // The wheel's body stands where its model places it already: it lies in
    // the wheel system's assembly, whose frame carries the wheel's
    // local_transform, so the track leaves the body where it is.
    const double radius = engineReal(cylindrical->radius(), *cylindrical, "radius").value_or(0);
    zelk::ref_ptr<zelkVehicle::TrackWheel> engineWheel = new zelkVehicle::TrackWheel(model, radius, engineBody, relative);
    for (int property : kWheelProperties) engineWheel->setEnableProperty(property, true);
    track->add(engineWheel.get());
  }

  // A geometry exists only when there is a box description, so the block below may use box without
  // testing it again.
  auto geometry = box ? box->contact_geometry() : nullptr;
  if (box && !geometry)
    SPDLOG_WARN("{} has no box contact_geometry; the links of {} keep the engine's geometry", box->getName(),
                system->getName());
  if (geometry) {
    auto variation = box->variation();
    auto heightVariation = variation ? variation->height_variation() : nullptr;
    auto widthVariation = variation ? variation->width_variation() : nullptr;
    // All four changes are read once, before the links are visited, so a bad period or amplitude
    // is reported once per size and not once per link.
    const auto heightSine = sineOf(heightVariation, "height_variation", *box);
    const auto widthSine = sineOf(widthVariation, "width_variation", *box);
    const auto heightPulse = pulseOf(heightVariation, "height_variation", *box);
    const auto widthPulse = pulseOf(widthVariation, "width_variation", *box);

    if (auto material = geometry->material()) {
      // Reuses the engine material when this model material has been mapped before and records it
      // otherwise, so that other users of the map share the same one.
      auto found = materialMap.find(material);
      if (found == materialMap.end()) found = materialMap.emplace(material, mapMaterial(material)).first;
      track->setMaterial(found->second.get());
    }

    // Each link writes its size and position into the model box, which the
    // box mapping then reads; the model box keeps the last link's values.
    auto boxTransform = geometry->local_transform();
    if (!boxTransform)
      SPDLOG_WARN("local_transform of {} is not set; the link boxes sit at their link frames", geometry->getName());
    const auto inertia = box->inertia();
    const auto cmTransform = box->local_cm_transform();
    // Counts the calls of the callback below, so the first node visited is link 0. It has to
    // advance once per call, as both the pulse and the sine depend on it.
    std::uint64_t index = 0;
    track->initialize([&](const zelkVehicle::TrackNode& node) {
      const double length = node.getLength();
      // The middle of the link, measured from the start of the belt: with a length of 0.2, link 0
      // lies at 0.1 and link 3 at 0.7. This takes the links to be equally long.
      const double along = (static_cast<double>(index) + 0.5) * length;
      const double h = varied(height, index, along, heightPulse, heightSine);
      const double w = varied(width, index, along, widthPulse, widthSine);
      // The order is height, width, length, matching the link frame's X, Y and Z. It must be
      // written before mapBox reads the box.
      geometry->setDynamic("size", tavrin::Core::Any(vec3(h, w, length)));
      // Moves the box so that its face on the +X side stays put and extra height grows towards -X.
      // With height 0.10 and h 0.12 the centre lies at -0.01, so the box reaches from -0.07 to
      // 0.05, and 0.05 is half the base height. Any position the model gave is overwritten.
      if (boxTransform)
        boxTransform->setDynamic("position",
                                 tavrin::Core::Any(vec3(-0.5 * (h - height), 0, node.getHalfExtents().z())));
      zelk::ref_ptr<zelk::RigidBody> link = node.getRigidBody();
      link->add(mapBox(*geometry).get(), false);
      // Every link is given the same inertia and centre of mass objects from the description,
      // however its own height and width were varied.
      mapMassProperties(link, *box, inertia.get(), cmTransform.get());
      ++index;
    });
  }

  // Runs whether or not the links have a box geometry, so the annotations also reach tracks with
  // default-sized links.
  mapTrackAnnotations(system, track.get());
  return track;
}

// Copies each recognised annotation into the track's properties and its merge properties. One that
// is missing or of the wrong type leaves the engine's setting alone. The track is dereferenced at
// once and must not be null.
void TavrinToZelkMapper::mapTrackAnnotations(const std::shared_ptr<tavrin::Vehicles::Tracks::System>& system,
                                             zelkVehicle::Track* track) {
  const tavrin::Core::Object& model = *system;
  auto find = [&](const char* identifier) { return model.findAnnotations(identifier); };
  zelkVehicle::TrackProperties& properties = *track->getProperties();

  if (auto value = firstIfNumber(find("zelk_track_node_wheel_overlap")))
    properties.setTransformNodesToWheelsOverlap(*value);
  if (auto value = firstTrueOrFalse(find("zelk_track_on_initialize_merge_nodes_to_wheels")))
    properties.setEnableOnInitializeMergeNodesToWheels(*value);
  if (auto value = firstTrueOrFalse(find("zelk_track_on_initialize_transform_nodes_to_wheels")))
    properties.setEnableOnInitializeTransformNodesToWheels(*value);
  const auto lower = find("zelk_track_hinge_range_lower");
  const auto upper = find("zelk_track_hinge_range_upper");
  // Either annotation is enough to switch the range on, and the missing side becomes unbounded: a
  // lower value of -0.5 alone gives -0.5 to infinity. An annotation that is present but no number
  // also enables the range, with its side unbounded.
  if (!lower.empty() || !upper.empty()) {
    properties.setEnableHingeRange(true);
    properties.setHingeRangeRange(firstIfNumber(lower).value_or(-std::numeric_limits<double>::infinity()),
                                  firstIfNumber(upper).value_or(std::numeric_limits<double>::infinity()));
  }
  if (auto value = firstIfNumber(find("zelk_track_hinge_compliance"))) properties.setHingeCompliance(*value);
  // The engine takes the relaxation time as its damping value, as it does for the joint rows.
  if (auto value = firstIfNumber(find("zelk_track_hinge_relaxation_time"))) properties.setHingeDamping(*value);
  if (auto value = firstIfNumber(find("zelk_track_stabilizing_friction_parameter")))
    properties.setStabilizingHingeFrictionParameter(*value);
  if (auto value = firstIfNumber(find("zelk_track_min_stabilizing_normal_force")))
    properties.setMinStabilizingHingeNormalForce(*value);
  if (auto value = firstIfNumber(find("zelk_track_node_wheel_merge_threshold")))
    properties.setNodesToWheelsMergeThreshold(*value);
  if (auto value = firstIfNumber(find("zelk_track_node_wheel_split_threshold")))
    properties.setNodesToWheelsSplitThreshold(*value);
  // A count of at most the largest 32-bit signed integer.
  if (auto value = countOf(firstIfNumber(find("zelk_track_num_nodes_in_average_direction")),
                           static_cast<double>(std::numeric_limits<std::int32_t>::max()) + 1.0,
                           "zelk_track_num_nodes_in_average_direction", model.getName()))
    properties.setNumNodesIncludedInAverageDirection(*value);

  zelkVehicle::TrackInternalMergeProperties& merge = *track->getInternalMergeProperties();
  if (auto value = firstTrueOrFalse(find("zelk_set_enable_merge"))) merge.setEnableMerge(*value);
  // The position in this table is the level handed to the engine, so the order matters: "MODERATE"
  // is passed as 2.
  static constexpr const char* kReductions[] = {"NONE", "MINIMAL", "MODERATE", "AGGRESSIVE"};
  bool reduced = false;
  // The first annotation with a known word decides. Unknown words are passed over, so "LOW"
  // followed by "MINIMAL" sets level 1, and without a match the engine's level stays.
  for (const auto& annotation : find("zelk_set_contact_reduction")) {
    for (int level = 0; level < 4 && annotation && !reduced; ++level)
      if (annotation->isString(kReductions[level])) {
        merge.setContactReduction(level);
        reduced = true;
      }
    if (reduced) break;
  }
  if (auto value = firstTrueOrFalse(find("zelk_set_enable_lock_to_reach_merge_condition")))
    merge.setEnableLockToReachMergeCondition(*value);
  // The numbers of this group use firstNumber, so a leading entry that is no number is skipped
  // here, unlike in the hinge settings above.
  if (auto value = firstNumber(find("zelk_set_lock_to_reach_merge_condition_compliance")))
    merge.setLockToReachMergeConditionCompliance(*value);
  if (auto value = firstNumber(find("zelk_set_lock_to_reach_merge_condition_relaxation_time")))
    merge.setLockToReachMergeConditionDamping(*value);
  // 2^64: the first value an unsigned 64-bit count cannot hold.
  if (auto value = countOf(firstNumber(find("zelk_set_num_nodes_per_merge_segment")), 18446744073709551616.0,
                           "zelk_set_num_nodes_per_merge_segment", model.getName()))
    merge.setNumNodesPerMergeSegment(*value);
}

// Looks the system up by identity of the model object, not by name. The pointer returned does not
// own the track; tracksMap holds it. Null means that the system has no track yet.
zelkVehicle::Track* TavrinToZelkMapper::findTrack(
    const std::shared_ptr<tavrin::Vehicles::Tracks::System>& system) const {
  auto found = std::ranges::find_if(tracksMap, [&](const auto& entry) { return entry.first == system; });
  return found != tracksMap.end() ? found->second.get() : nullptr;
}

// --- The walk's step ------------------------------------------------------------------

void TavrinToZelkMapper::mapTrackSystemsPass3(const tavrin::Physics3D::System& system,
                                              const zelk::ref_ptr<zelkSDK::Assembly>& assembly) {
  for (const auto& trackSystem : members.values<tavrin::Vehicles::Tracks::System>(system)) {
    // A track system listed more than once is mapped only the first time, which keeps a second
    // belt from being built around the same wheels.
    if (findTrack(trackSystem)) continue;
    if (auto track = mapTrackSystem(trackSystem)) {
      assembly->add(track.get());
      // Recorded only after success, so a system without a track stays unknown to findTrack and is
      // tried again if it is met again.
      tracksMap.emplace_back(trackSystem, track);
    }
  }
}

}  // namespace zelktavrin
