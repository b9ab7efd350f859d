// The output signal listener's readers of positions, orientations, velocities
// and accelerations: of rigid bodies, found by name in the assembly, and of
// mate connectors, read through the observer frame of the connector's name,
// absolute or relative to another connector's frame.
#include <zelktavrin/OutputSignalListener.h>

#include <memory>
#include <string>
#include <typeinfo>

#include <spdlog/spdlog.h>

#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics/Signals/Acceleration3DValue.h>
#include <tavrin/Physics/Signals/AngularAcceleration3DValue.h>
#include <tavrin/Physics/Signals/AngularVelocity3DValue.h>
#include <tavrin/Physics/Signals/Position3DValue.h>
#include <tavrin/Physics/Signals/RPYvalue.h>
#include <tavrin/Physics/Signals/ValueOutputSignal.h>
#include <tavrin/Physics/Signals/Velocity3DValue.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Charges/MateConnector.h>
#include <tavrin/Physics3D/Signals/AngularVelocity3DOutput.h>
#include <tavrin/Physics3D/Signals/LinearVelocity3DOutput.h>
#include <tavrin/Physics3D/Signals/MateConnector/Acceleration3DOutput.h>
#include <tavrin/Physics3D/Signals/MateConnector/AngularAcceleration3DOutput.h>
#include <tavrin/Physics3D/Signals/MateConnector/AngularVelocity3DOutput.h>
#include <tavrin/Physics3D/Signals/MateConnector/LinearVelocity3DOutput.h>
#include <tavrin/Physics3D/Signals/MateConnector/Output.h>
#include <tavrin/Physics3D/Signals/MateConnector/PositionOutput.h>
#include <tavrin/Physics3D/Signals/MateConnector/RPYOutput.h>
#include <tavrin/Physics3D/Signals/Position3DOutput.h>
#include <tavrin/Physics3D/Signals/RPYOutput.h>
#include <zelk/EulerAngles.h>
#include <zelk/ObserverFrame.h>
#include <zelk/RigidBody.h>

#include "OutputReading.h"

namespace zelktavrin {

namespace {

namespace PS = tavrin::Physics::Signals;
namespace S3 = tavrin::Physics3D::Signals;
namespace MC = tavrin::Physics3D::Signals::MateConnector;
using VOS = PS::ValueOutputSignal;
using tavrin::Physics3D::Bodies::RigidBody;
using tavrin::Physics3D::Charges::MateConnector;
using detail::FirstClass;

/// Roll, pitch and yaw, in the engine's stored order.
constexpr int kEulerConvention = 20;

// Converts through zelk::EulerAngles with the one convention constant, so the body and connector
// readers give angles that can be compared with each other. Changing the convention in one reader
// alone would break that.
zelk::Vec3 rpy(const zelk::Quat& q) {
  const zelk::EulerAngles angles(q, kEulerConvention);
  return zelk::Vec3(angles.x(), angles.y(), angles.z());
}


/// The world connector, which outputs are measured against by default.
bool isWorld(const std::shared_ptr<MateConnector>& connector) {
  // A null connector counts as the world, so an output with no reference reads absolute. The name
  // alone isn't enough: a connector with the world's name that has an owner is treated as an
  // ordinary reference and gets its frame looked up.
  return !connector || (connector->getName() == "Physics3D.Charges.World" && !connector->getOwner());
}

}  // namespace

/// A connector's frame and the reference frame it is read against: null for
/// the world (or a reference frame that is missing, after its message).
struct OutputSignalListener::Frames {
  zelk::ObserverFrame* frame = nullptr;
  zelk::ObserverFrame* reference = nullptr;
  // Kept apart from `reference` because a null reference has two meanings: the world, or a named
  // connector whose frame wasn't found. Callers choose the absolute or the relative getter by this
  // flag, never by testing the pointer.
  bool world = true;
};

// Resolves both connectors to observer frames by name. A null `frame` in the result is the failure
// that callers must test first; the other two fields mean something only once it is set.
OutputSignalListener::Frames OutputSignalListener::framesOf(const std::shared_ptr<MateConnector>& source,
                                                            const std::shared_ptr<MateConnector>& relativeTo) {
  Frames found;
  // With no source connector the defaults go back, so the caller sees a null `frame`, just as when
  // the lookup by name fails.
  if (!source) return found;
  found.frame = frameOf(source->getName());
  if (!found.frame) return found;
  found.world = isWorld(relativeTo);
  // The reference is looked up only when it isn't the world. For a reference connector without a
  // frame the result is world = false and reference = null, and the relative getter is then called
  // with that null.
  if (!found.world) found.reference = frameOf(relativeTo->getName());
  return found;
}

// Finds the engine body by the model body's name and sends its position as it stands, with no
// reference frame involved.
void OutputSignalListener::readBodyPosition(Slot& slot) {
  const auto* model = FirstClass<RigidBody>(outputAs<S3::Position3DOutput>(slot).source()).ptr<0>();
  // A source that isn't a rigid body leaves `model` null and so `body` null too; the single test
  // below covers both that and a name the engine doesn't have.
  zelk::RigidBody* body = model ? engine.body(slot.name.of(*model)) : nullptr;
  if (!body) return corrupt(slot);
  sendVec3<PS::Position3DValue>(body->getPosition(), slot);
}

void OutputSignalListener::readBodyRPY(Slot& slot) {
  const auto* model = FirstClass<RigidBody>(outputAs<S3::RPYOutput>(slot).source()).ptr<0>();
  zelk::RigidBody* body = model ? engine.body(slot.name.of(*model)) : nullptr;
  if (!body) return corrupt(slot);
  // Only the rotation part of the body's transform is used, turned from a quaternion into three
  // angles before it is sent.
  sendVec3<PS::RPYvalue>(rpy(body->getTransform().getRotate()), slot);
}

// Serves two kinds of source, tried in order: a rigid body, read directly from the engine, then a
// mate connector, read through its observer frame. A body missing from the engine ends in
// `corrupt` and doesn't fall through to the connector branch.
void OutputSignalListener::readLinearVelocity3D(Slot& slot) {
  const FirstClass<RigidBody, MateConnector> source(outputAs<S3::LinearVelocity3DOutput>(slot).source());
  if (const auto* model = source.ptr<0>()) {
    zelk::RigidBody* body = engine.body(slot.name.of(*model));
    if (!body) return corrupt(slot);
    return sendVec3<PS::Velocity3DValue>(body->getVelocity(), slot);
  }
  if (auto connector = source.get<1>()) {
    // The output was fetched as the general velocity output, which may have a connector as source
    // without being the mate connector kind. The cast then gives null, no reference is passed, and
    // the velocity is read against the world.
    const auto* measured = tavrin::Core::as<MC::LinearVelocity3DOutput>(slot.output.get());
    const Frames found = framesOf(connector, measured ? measured->relative_to() : nullptr);
    if (!found.frame) return corrupt(slot);
    // The relative getter does the whole conversion between frames; nothing is subtracted here.
    return sendVec3<PS::Velocity3DValue>(
        found.world ? found.frame->getVelocity() : found.frame->getRelativeVelocity(found.reference), slot);
  }
  // Reached when the source is neither class. No value is sent and `corrupt` isn't called;
  // `reportFailure` decides whether the message is given.
  if (reportFailure()) reading::unsupportedNoType("Physics::Signals::LinearVelocity3DOutput: ", *slot.output);
}

// Follows the same steps as the linear reader, with the angular output classes and getters. A
// change to how sources or references are chosen belongs in both.
void OutputSignalListener::readAngularVelocity3D(Slot& slot) {
  const FirstClass<RigidBody, MateConnector> source(outputAs<S3::AngularVelocity3DOutput>(slot).source());
  if (const auto* model = source.ptr<0>()) {
    zelk::RigidBody* body = engine.body(slot.name.of(*model));
    if (!body) return corrupt(slot);
    return sendVec3<PS::AngularVelocity3DValue>(body->getAngularVelocity(), slot);
  }
  if (auto connector = source.get<1>()) {
    const auto* measured = tavrin::Core::as<MC::AngularVelocity3DOutput>(slot.output.get());
    const Frames found = framesOf(connector, measured ? measured->relative_to() : nullptr);
    if (!found.frame) return corrupt(slot);
    return sendVec3<PS::AngularVelocity3DValue>(
        found.world ? found.frame->getAngularVelocity() : found.frame->getRelativeAngularVelocity(found.reference),
        slot);
  }
  if (reportFailure()) reading::unsupportedNoType("Physics::Signals::AngularVelocity3DOutput: ", *slot.output);
}

// Here the output is fetched as the mate connector base class, so source and reference come
// straight from it and no second cast is needed, unlike in the velocity readers.
void OutputSignalListener::readConnectorPosition(Slot& slot) {
  const auto& output = outputAs<MC::Output>(slot);
  const Frames found = framesOf(output.source(), output.relative_to());
  if (!found.frame) return corrupt(slot);
  const zelk::ObserverFrame& frame = *found.frame;
  sendVec3<PS::Position3DValue>(found.world ? frame.getPosition() : frame.getRelativePosition(found.reference), slot);
}

void OutputSignalListener::readConnectorRPY(Slot& slot) {
  const auto& output = outputAs<MC::Output>(slot);
  const Frames found = framesOf(output.source(), output.relative_to());
  if (!found.frame) return corrupt(slot);
  const zelk::ObserverFrame& frame = *found.frame;
  // The relative rotation is taken as a quaternion and converted to angles last, since differences
  // of Euler angles don't give a relative orientation.
  sendVec3<PS::RPYvalue>(rpy(found.world ? frame.getRotation() : frame.getRelativeRotation(found.reference)), slot);
}

void OutputSignalListener::readConnectorAngularAcceleration(Slot& slot) {
  const auto& output = outputAs<MC::Output>(slot);
  const Frames found = framesOf(output.source(), output.relative_to());
  if (!found.frame) return corrupt(slot);
  const zelk::ObserverFrame& frame = *found.frame;
  sendVec3<PS::AngularAcceleration3DValue>(
      found.world ? frame.getAngularAcceleration() : frame.getRelativeAngularAcceleration(found.reference), slot);
}

// Differs from the angular reader above only in the getters and the value type sent; a missing
// source frame sends nothing in either.
void OutputSignalListener::readConnectorAcceleration(Slot& slot) {
  const auto& output = outputAs<MC::Output>(slot);
  const Frames found = framesOf(output.source(), output.relative_to());
  if (!found.frame) return corrupt(slot);
  const zelk::ObserverFrame& frame = *found.frame;
  sendVec3<PS::Acceleration3DValue>(
      found.world ? frame.getAcceleration() : frame.getRelativeAcceleration(found.reference), slot);
}

}  // namespace zelktavrin
