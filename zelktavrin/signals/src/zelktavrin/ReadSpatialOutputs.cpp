// The output signal listener's reading of positions, orientations, velocities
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
#include <zelktavrin/detail/ClassTests.h>

namespace zelktavrin {

namespace {

namespace PS = tavrin::Physics::Signals;
namespace S3 = tavrin::Physics3D::Signals;
namespace MC = tavrin::Physics3D::Signals::MateConnector;
using VOS = PS::ValueOutputSignal;
using tavrin::Physics3D::Bodies::RigidBody;
using tavrin::Physics3D::Charges::MateConnector;

/// Roll, pitch and yaw, in the engine's stored order.
constexpr int kEulerConvention = 20;

zelk::Vec3 rpy(const zelk::Quat& q) {
  const zelk::EulerAngles angles(q, kEulerConvention);
  return zelk::Vec3(angles.x(), angles.y(), angles.z());
}

/// The observer frame of that name in the assembly and its sub-assemblies;
/// null, with an error, when there is none.
zelk::ObserverFrame* getObserverFrame(const std::string& name, const zelk::ref_ptr<zelkSDK::Assembly>& assembly) {
  zelk::ObserverFrame* frame = assembly ? assembly->getObserverFrame(zelk::Name(name), true) : nullptr;
  if (!frame) spdlog::error("Could not find observer frame with name {}", name);
  return frame;
}

/// The world connector, which outputs are measured against by default.
bool isWorld(const std::shared_ptr<MateConnector>& connector) {
  return !connector || (connector->getName() == "Physics3D.Charges.World" && !connector->getOwner());
}

}  // namespace

template <typename Kind>
void OutputSignalListener::sendVec3(const zelk::Vec3& value, const OutputPtr& output) {
  std::shared_ptr<VOS>& kept = keptSignals[reading];
  if (!VOS::refill_vec3(kept, Kind::kClassRecord, value.x(), value.y(), value.z(), output.get()))
    kept = VOS::create(Kind::create(tavrin::Math::Vec3::from_xyz(value.x(), value.y(), value.z())), output);
  outputQueue->send(kept);
}

void OutputSignalListener::readSpatialOutput(const std::shared_ptr<PS::Output>& output, reading::OutputClass cls,
                                             detail::ClassMemo& memo) {
  using detail::FirstClass;
  using reading::corrupt;
  using reading::OutputClass;
  // Made for the object of the memo, the output's source.
  auto body = [&](const RigidBody& model) -> zelk::RigidBody* {
    if (!assembly) return nullptr;
    return reading::inEngine<zelk::RigidBody>(
        memo, [&] { return assembly->getRigidBody(zelk::Name(model.getName()), true); });
  };
  // A connector's frame and the reference frame it is read against: null for
  // the world (or a reference frame that is missing, after its message).
  struct Frames {
    zelk::ObserverFrame* frame = nullptr;
    zelk::ObserverFrame* reference = nullptr;
    bool world = true;
  };
  auto frames = [&](const std::shared_ptr<MateConnector>& source, const std::shared_ptr<MateConnector>& relativeTo) {
    Frames found;
    if (!source) return found;
    found.frame = getObserverFrame(source->getName(), assembly);
    if (!found.frame) return found;
    found.world = isWorld(relativeTo);
    if (!found.world) found.reference = getObserverFrame(relativeTo->getName(), assembly);
    return found;
  };

  if (cls == OutputClass::Position3D) {
    auto out = std::static_pointer_cast<S3::Position3DOutput>(output);
    auto model = FirstClass<RigidBody>(memo, out->source()).get<0>();
    zelk::RigidBody* engine = model ? body(*model) : nullptr;
    if (!engine) return corrupt(*output);
    return sendVec3<PS::Position3DValue>(engine->getPosition(), output);
  }
  if (cls == OutputClass::RPY) {
    auto out = std::static_pointer_cast<S3::RPYOutput>(output);
    auto model = FirstClass<RigidBody>(memo, out->source()).get<0>();
    zelk::RigidBody* engine = model ? body(*model) : nullptr;
    if (!engine) return corrupt(*output);
    return sendVec3<PS::RPYvalue>(rpy(engine->getTransform().getRotate()), output);
  }
  if (cls == OutputClass::LinearVelocity3D) {
    auto out = std::static_pointer_cast<S3::LinearVelocity3DOutput>(output);
    const FirstClass<RigidBody, MateConnector> source(memo, out->source());
    if (auto model = source.get<0>()) {
      zelk::RigidBody* engine = body(*model);
      if (!engine) return corrupt(*output);
      return sendVec3<PS::Velocity3DValue>(engine->getVelocity(), output);
    }
    if (auto connector = source.get<1>()) {
      auto measured = tavrin::Core::as<MC::LinearVelocity3DOutput>(output);
      Frames found = frames(connector, measured ? measured->relative_to() : nullptr);
      if (!found.frame) return corrupt(*output);
      auto v = found.world ? found.frame->getVelocity() : found.frame->getRelativeVelocity(found.reference);
      return sendVec3<PS::Velocity3DValue>(v, output);
    }
    return reading::unsupportedNoType("Physics::Signals::LinearVelocity3DOutput: ", *output);
  }
  if (cls == OutputClass::AngularVelocity3D) {
    auto out = std::static_pointer_cast<S3::AngularVelocity3DOutput>(output);
    const FirstClass<RigidBody, MateConnector> source(memo, out->source());
    if (auto model = source.get<0>()) {
      zelk::RigidBody* engine = body(*model);
      if (!engine) return corrupt(*output);
      return sendVec3<PS::AngularVelocity3DValue>(engine->getAngularVelocity(), output);
    }
    if (auto connector = source.get<1>()) {
      auto measured = tavrin::Core::as<MC::AngularVelocity3DOutput>(output);
      Frames found = frames(connector, measured ? measured->relative_to() : nullptr);
      if (!found.frame) return corrupt(*output);
      auto w = found.world ? found.frame->getAngularVelocity() : found.frame->getRelativeAngularVelocity(found.reference);
      return sendVec3<PS::AngularVelocity3DValue>(w, output);
    }
    return reading::unsupportedNoType("Physics::Signals::AngularVelocity3DOutput: ", *output);
  }
  const bool position = cls == OutputClass::ConnectorPosition;
  const bool orientation = cls == OutputClass::ConnectorRPY;
  const bool angular = cls == OutputClass::ConnectorAngularAcceleration;
  const bool linear = cls == OutputClass::ConnectorAcceleration;
  if (!position && !orientation && !angular && !linear) return;
  auto out = std::static_pointer_cast<MC::Output>(output);
  Frames found = frames(out->source(), out->relative_to());
  if (!found.frame) return corrupt(*output);
  const zelk::ObserverFrame& frame = *found.frame;
  if (position)
    sendVec3<PS::Position3DValue>(found.world ? frame.getPosition() : frame.getRelativePosition(found.reference), output);
  else if (orientation)
    sendVec3<PS::RPYvalue>(rpy(found.world ? frame.getRotation() : frame.getRelativeRotation(found.reference)), output);
  else if (angular)
    sendVec3<PS::AngularAcceleration3DValue>(
        found.world ? frame.getAngularAcceleration() : frame.getRelativeAngularAcceleration(found.reference), output);
  else
    sendVec3<PS::Acceleration3DValue>(
        found.world ? frame.getAcceleration() : frame.getRelativeAcceleration(found.reference), output);
}

}  // namespace zelktavrin
