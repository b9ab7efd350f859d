#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <zelk/ElementaryConstraint.h>
#include <zelk/Referenced.h>
#include <zelkPowerLine/PowerLine.h>
#include <zelkSDK/Assembly.h>
#include <zelkSDK/EventListener.h>

#include <zelktavrin/EngineLookup.h>
#include <zelktavrin/RobotGathering.h>
#include <zelktavrin/SignalListenerUtils.h>
#include <zelktavrin/SignalQueues.h>

namespace tavrin::Core {
class Object;
}
namespace tavrin::DriveTrain {
class CombustionEngine;
}
namespace tavrin::Physics::Signals {
class Output;
}
namespace tavrin::Physics3D::Charges {
class MateConnector;
}
namespace tavrin::Physics3D::Interactions {
class VelocityMotor;
}
namespace tavrin::Robotics::Signals {
class RobotOutput;
}
namespace zelktavrin::reading {
enum class OutputClass : unsigned char;
}

namespace zelktavrin {

/// Recommended priority of the output signal listener in the post phase.
inline constexpr int OutputSignalListener_RECOMMENDED_PRIO = 100;

/// Turns the state of a running simulation into output signals. After every
/// step it replaces its signals in its queue with the step's: one value
/// signal for each enabled output of the model that can be read from the
/// engine, in discovery order, then one robot output signal for each robot
/// output. Listeners may share one queue: each replaces only its own
/// signals, so the queue holds every listener's of the step. The listener keeps
/// the value signal it sent for each output; when at the next refresh no one
/// else holds that signal nor its value, it carries the new reading instead
/// of a new signal, so a signal a reader kept never changes.
///
/// The outputs and the secondary-constraint map are snapshots taken when the
/// listener is made. Engine objects are looked up by name in every refresh
/// (EngineLookup), so an object added, removed or renamed between refreshes
/// is found (or missed) at the next: among the engine objects made from the
/// output's own model, never those of another copy of it. Of several copies
/// gathered in its assembly it reads the one mapped first among those inside
/// at that refresh, as every listener of the assembly decides; while none is
/// inside, and once the engine has deleted every copy, its outputs, robot
/// outputs too, read nothing, without a word. It holds the scene
/// whose outputs it reads, the assembly and the power lines, as long as it
/// lives. What cannot be read is logged once per output, with how to switch
/// the output off, and left out until it reads again; nothing escapes into
/// the step.
///
/// Single-thread: no locks; readers must not read the queue during a refresh.
class OutputSignalListener : public zelkSDK::StepEventListener {
 public:
  /// Throws std::invalid_argument for a null scene or queue. A null assembly
  /// is logged and leaves a listener whose engine lookups find nothing.
  OutputSignalListener(zelkSDK::Assembly* assembly, const std::shared_ptr<tavrin::Core::Object>& tavrin_scene,
                       std::shared_ptr<OutputSignalQueue> output_queue);

  void post(const zelk::TimeStamp& time) override;
  /// Refreshes the queue from the engine's current state; two refreshes
  /// without a step in between give the same signals.
  void syncOutputSignals();

  /// Sends the force of the constraint's first row as a torque; nothing for null.
  void handleElementaryConstraintTorqueOutput(zelk::ElementaryConstraint* constraint,
                                              std::shared_ptr<tavrin::Physics::Signals::Output> output);
  /// Sends the output torque of the engine unit named like the model engine.
  void handleCombustionEngineTorqueOutput(std::shared_ptr<tavrin::DriveTrain::CombustionEngine> engine,
                                          std::shared_ptr<tavrin::Physics::Signals::Output> output);

  /// With true, a refresh of a model with robot outputs reads only the
  /// outputs that some robot output reports (those named like one of its
  /// joint or object sources or its sensors' outputs), then the robot output
  /// signals, which come out as from a full refresh: for a reader of the
  /// robot output signals alone, such as the remote-control reply. When no
  /// robot output signal comes out, the other outputs are read after all and
  /// the queue holds what a full refresh gives; no output is read twice and
  /// no error logged twice in one refresh. The reported names are taken when
  /// this is set.
  void setRobotSourcesOnly(bool only);

  const std::shared_ptr<OutputSignalQueue>& getQueue() const { return outputQueue; }
  const std::vector<std::shared_ptr<tavrin::Physics::Signals::Output>>& getOutputs() const { return outputs; }
  const SecondaryConstraintsMap& getSecondaryConstraints() const { return engine.secondaryConstraints(); }

 protected:
  ~OutputSignalListener() override;

 private:
  /// What the listener keeps for one output (see OutputReading.h).
  struct Slot;
  /// The reader of one output class.
  using Reader = void (OutputSignalListener::*)(Slot&);
  static Reader readerOf(reading::OutputClass cls);

  /// Reads the enabled outputs, or only those a robot reports when
  /// `reported` is true, noting then where each one's signals end.
  void readOutputs(bool reported);
  /// Reads output i when it is enabled; what cannot be read is logged.
  void readEnabled(std::size_t i);
  /// After readOutputs(true): reads the outputs no robot reports, so that
  /// the queue holds every output's signals in discovery order.
  void readUnreported();
  /// Sends the robot output signals; whether one came out.
  bool sendRobotSignals();
  /// Finds the scope of each output that has none yet, and holds the power
  /// lines of the scopes made.
  void findScopes();
  /// Holds the power line of each scope's copy served.
  void holdPowerLines();
  /// Makes each scope serve the copy in the assembly now (EngineLookup::follow),
  /// forgetting what the slots kept of the copies served before.
  void followCopies();

  // One reader per output class (ReadScalarOutputs.cpp, ReadSpatialOutputs.cpp).
  void readLockedUp(Slot& slot);
  void readEngaged(Slot& slot);
  void readActivated(Slot& slot);
  void readInteractionEnabled(Slot& slot);
  void readOtherBool(Slot& slot);
  void readInt(Slot& slot);
  void readForce1D(Slot& slot);
  void readAngle(Slot& slot);
  void readTorque1D(Slot& slot);
  void readPosition1D(Slot& slot);
  void readAngularVelocity1D(Slot& slot);
  void readLinearVelocity1D(Slot& slot);
  /// The target speed of the velocity motor, as a signal of the value class Kind.
  template <typename Kind>
  void readTargetSpeed(const tavrin::Physics3D::Interactions::VelocityMotor& motor, Slot& slot);
  void readFraction(Slot& slot);
  void readRelativeVelocity1D(Slot& slot);
  void readConverterTorque(Slot& slot);
  void readBodyPosition(Slot& slot);
  void readBodyRPY(Slot& slot);
  void readLinearVelocity3D(Slot& slot);
  void readAngularVelocity3D(Slot& slot);
  void readConnectorPosition(Slot& slot);
  void readConnectorRPY(Slot& slot);
  void readConnectorAngularAcceleration(Slot& slot);
  void readConnectorAcceleration(Slot& slot);

  /// Whether the output's source is, stands on or joins a body that the
  /// load refused, which made no engine objects; says so when it is.
  bool leftOutWithRefusedBody(const tavrin::Physics::Signals::Output& output) const;
  /// Whether the failure of the output being read is to be logged: the
  /// first time it fails, not while it keeps failing.
  bool reportFailure();
  /// The corrupt-simulation and unsupported-source messages of the output
  /// being read, logged when reportFailure says so.
  void corrupt(const Slot& slot);
  void unsupported(const Slot& slot, const char* prefix, const tavrin::Core::Object* source, bool oldWording = false);
  /// The connector of the power line named like the object, as a T; null,
  /// with the connector lookup's message when none has the name.
  template <typename T>
  T* connectorOf(const tavrin::Core::Object& object);
  /// The observer frame named like the connector; null, with a message, when none is.
  zelk::ObserverFrame* frameOf(const std::string& name);
  /// A mate connector's frame, and the frame it is read relative to.
  struct Frames;
  Frames framesOf(const std::shared_ptr<tavrin::Physics3D::Charges::MateConnector>& source,
                  const std::shared_ptr<tavrin::Physics3D::Charges::MateConnector>& relativeTo);

  /// Sends a reading of the output being read as a signal of the real value
  /// class Kind, the same signal as at the last refresh when no one else
  /// holds it or its value.
  template <typename Kind>
  void sendReal(double value, Slot& slot);
  /// The same for a vector reading of the Vec3Value class Kind.
  template <typename Kind>
  void sendVec3(const zelk::Vec3& value, Slot& slot);
  /// The same for a Boolean reading.
  void sendBool(bool value, Slot& slot);
  /// Sends a signal of the output being read with the refresh's, or to the
  /// queue when called outside a refresh.
  void send(OutputSignalPtr signal);

  std::shared_ptr<OutputSignalQueue> outputQueue;
  /// This listener's number among those of its queue.
  std::uint64_t queueNumber = 0;
  /// The signals of the refresh that runs, handed to the queue at its end;
  /// the storage serves the next refresh.
  std::vector<OutputSignalPtr> fresh;
  /// The scene: the outputs' sources and owners are held through it alone.
  std::shared_ptr<tavrin::Core::Object> scene;
  zelk::ref_ptr<zelkSDK::Assembly> assembly;
  /// Whether the simulation stepping it was asked once if it holds the
  /// assembly.
  bool simulationChecked = false;
  /// The power lines of the copies its scopes (EngineLookup) serve, by scope.
  std::vector<zelk::ref_ptr<zelkPowerLine::PowerLine>> powerLines;
  EngineLookup engine;
  /// How many outputs belong to no load in the assembly, and whether that
  /// was said.
  std::size_t unscoped = 0;
  bool unscopedSaid = false;
  std::vector<std::shared_ptr<tavrin::Physics::Signals::Output>> outputs;
  /// What is kept for each output, in discovery order.
  std::vector<Slot> slots;
  /// The robot outputs among the outputs, and the one index of each
  /// refresh's signals that they all gather by; the names of its sources
  /// are taken into `robotNames`, kept for its storage.
  std::vector<std::shared_ptr<tavrin::Robotics::Signals::RobotOutput>> robotOutputs;
  /// The slot of each robot output.
  std::vector<std::size_t> robotSlots;
  SourceIndex robotIndex;
  std::vector<std::string_view> robotNames;
  /// For each output, whether a robot output reports it; empty when every
  /// output is read.
  std::vector<bool> reportedByRobot;
  /// For each reported output, the queue's size after it was read.
  std::vector<std::size_t> readEnds;
  /// The output being read.
  Slot* current = nullptr;
  /// The power line's connectors of each scope for the refresh that runs,
  /// each taken when the first output of its scope reads (takeConnectors);
  /// `connectors` is the selected scope's.
  std::vector<DriveTrainConnectors> scopeConnectors;
  std::vector<bool> scopeConnectorsTaken;
  const DriveTrainConnectors* connectors = nullptr;
  void takeConnectors();
};

}  // namespace zelktavrin
