// The frame of the input signal listener: construction, the warning about
// signals sent too late, the per-step pop and application loop, and the memos
// of the targets met. How one signal is applied is in ApplyInputSignal.cpp.
#include <zelktavrin/InputSignalListener.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include <tavrin/Any.h>
#include <tavrin/Physics/Signals/Input.h>
#include <tavrin/Physics/Signals/InputSignal.h>
#include <tavrin/Robotics/Signals/RobotInput.h>

#include <zelktavrin/MappedModels.h>

#include "InputSignalStep.h"

namespace zelktavrin {

namespace {

namespace PS = tavrin::Physics::Signals;
using tavrin::Robotics::Signals::RobotInput;

void couldNotApply(const std::shared_ptr<PS::Input>& target, const std::exception& e) {
  SPDLOG_ERROR("Input signal for {} could not be applied: {}", target ? target->getName() : "null", e.what());
}

/// Whether the weak and the shared pointer share ownership of one object.
bool sameOwner(const std::weak_ptr<const void>& held, const std::shared_ptr<const void>& object) {
  return !held.expired() && !held.owner_before(object) && !object.owner_before(held);
}

/// Drops the entries whose object has gone, when the map has doubled since
/// it last did.
template <typename Map, typename Owner>
void dropGone(Map& map, detail::GoneEntries& gone, Owner owner) {
  gone.beforeAdding(map, [&](const auto& entry) { return owner(entry.second).expired(); });
}

/// Whether the object had an owner that has gone, so that the model it was
/// made in, and any load of that model, is gone.
bool ownerGone(const tavrin::Core::Object& object) {
  const std::weak_ptr<tavrin::Core::Object> none;
  return object.owner.expired() && (object.owner.owner_before(none) || none.owner_before(object.owner));
}

/// What holds() answers for a signal it lets go: -1 less the reason, so
/// that every reason is negative.
using Reason = detail::ReleaseReport::Reason;
constexpr int letGo(Reason reason) { return -1 - static_cast<int>(reason); }
constexpr Reason whyLetGo(int held) { return static_cast<Reason>(-1 - held); }

}  // namespace

/// Hands a robot input's per-joint values to the listener's application,
/// each with its memo by target position; what throws costs that joint alone.
class InputSignalListener::RobotApplier final : public RobotInput::Visitor {
 public:
  RobotApplier(InputSignalListener& listener, const Step& step, std::vector<detail::TargetMemo>& memos)
      : listener(listener), step(step), memos(memos) {}

  void real(std::size_t index, const std::shared_ptr<PS::Input>& target, double value) override {
    try {
      listener.applyReal(step, target, value, memoAt(index));
    } catch (const std::exception& e) {
      couldNotApply(target, e);
    }
  }
  void boolean(std::size_t index, const std::shared_ptr<PS::Input>& target, bool value) override {
    try {
      listener.applyBool(step, target, value, memoAt(index));
    } catch (const std::exception& e) {
      couldNotApply(target, e);
    }
  }

 private:
  detail::TargetMemo& memoAt(std::size_t index) {
    if (index >= memos.size()) memos.resize(index + 1);
    return memos[index];
  }

  InputSignalListener& listener;
  const Step& step;
  std::vector<detail::TargetMemo>& memos;
};

namespace {

std::shared_ptr<InputSignalQueue> checked(std::shared_ptr<InputSignalQueue> queue) {
  if (!queue) throw std::invalid_argument("InputSignalListener: the input queue (queue) is null");
  return queue;
}

}  // namespace

InputSignalListener::InputSignalListener(zelkSDK::Assembly* assembly_, std::shared_ptr<InputSignalQueue> queue)
    : zelkSDK::StepEventListener(PRE_COLLIDE),
      inputQueue(checked(std::move(queue))),
      engine(assembly_, "InputSignalListener"),
      memos(std::make_unique<detail::TargetMemos>()) {
  setName("InputSignalListener");
  // It serves every load its assembly gathers, those added later too.
  engine.serveEveryLoad();
  queueNumber = inputQueue->join();
  inputQueue->serves(queueNumber, engine.ownModel());
}

InputSignalListener::~InputSignalListener() { inputQueue->leave(queueNumber); }

int InputSignalListener::holds(const PS::InputSignal& signal) {
  // A signal without a target is no other model's either: its application
  // reports it.
  const std::shared_ptr<PS::Input> target = signal.target();
  if (!target) return 0;
  // A load whose copies have all left the assembly is let go: its signals
  // are released, as before it joined, and so are those of a load gone for
  // good. A listener of a load's own assembly serves no other model.
  using LoadOf = EngineLookup::LoadOf;
  const auto away = [this](LoadOf load) {
    if (load == LoadOf::None || engine.assemblyIsALoad()) return letGo(Reason::NoModel);
    return letGo(load == LoadOf::Gone ? Reason::LoadGone : Reason::LoadNotJoined);
  };
  const auto scope = [&](const tavrin::Core::Object& object) {
    LoadOf load = LoadOf::None;
    const std::size_t found = engine.scopeOf(object, &load);
    if (engine.served(found)) return static_cast<int>(found);
    return found != EngineLookup::kNoScope ? letGo(Reason::LoadLeft) : away(load);
  };
  if (!target->getOwner()) {
    // Its model has gone, and every load of it.
    if (ownerGone(*target)) return away(LoadOf::Gone);
    // An input made on its own, outside any model, belongs where its source
    // does; its source may be set again, so it is asked each time.
    const tavrin::Core::Any source = target->getDynamic("source");
    if (source.isObject() && source.asObject())
      if (const int at = scope(*source.asObject()); at >= 0) return at;
    return scope(*target);
  }
  // A target of no load in the assembly is asked again in the next step:
  // its load may have joined the assembly since.
  auto found = memos->holding.find(target.get());
  if (found != memos->holding.end() && sameOwner(found->second.owner, target) &&
      (found->second.scope >= 0 || found->second.step == steps)) {
    const int held = found->second.scope;
    return held < 0 || engine.served(static_cast<std::size_t>(held)) ? held : letGo(Reason::LoadLeft);
  }
  const int at = scope(*target);
  if (found == memos->holding.end()) {
    dropGone(memos->holding, memos->holdingGone,
             [](const detail::TargetMemos::Holding& entry) -> const auto& { return entry.owner; });
    found = memos->holding.try_emplace(target.get()).first;
  }
  found->second = {target, at, steps};
  return at;
}

const std::vector<const tavrin::Core::Object*>* InputSignalListener::modelsOnly() {
  // Alone on its queue, or serving what an assembly made by hand gathers,
  // it looks at every signal.
  const tavrin::Core::Object* own = engine.ownModel().get();
  if (!own || inputQueue->listeners() < 2 || inputQueue->empty()) return nullptr;
  buffers.only.assign(1, own);
  zelkSDK::Assembly* root = engine.assembly();
  if (!root) return &buffers.only;
  // A load added inside its assembly is served too: so is every signal
  // looked at while one is.
  nestedMappedAssemblies(*root, buffers.nested);
  if (!buffers.nested.empty()) return nullptr;
  // The model the assembly is mapped from now, when it was mapped again.
  if (MappedAssembly now = mappedModelAt(*root); now.model && now.model.get() != own) {
    buffers.only.push_back(now.model.get());
    inputQueue->serves(queueNumber, std::move(now.model));
  }
  return &buffers.only;
}

const std::vector<InputSignalPtr>& InputSignalListener::takeOwnSignals() {
  InputSignalQueue::Take& take = buffers.take;
  std::vector<InputSignalPtr>& kept = buffers.kept;
  inputQueue->beginTake(queueNumber, modelsOnly(), take);
  // The copy each gathered load serves is decided again when one has joined
  // or left, before any signal is held: what was kept of the copies served
  // before goes with them, and so does a load gone for good. A step without
  // signals looks at one load only.
  if (take.held ? engine.follow() : engine.forgetOneGone()) {
    forgetEngineObjects();
    if (engine.forgotAny()) renumberScopes();
  }
  taken = 0;
  std::size_t nulls = 0;
  const auto look = [&](std::uint64_t position) {
    InputSignalPtr* signal = inputQueue->at(position);
    if (!signal) return;
    ++taken;
    if (!*signal) {
      inputQueue->takeOut(position);
      ++nulls;
      return;
    }
    const int scope = holds(**signal);
    if (scope >= 0) {
      kept.push_back(inputQueue->takeOut(position));
      buffers.scopes.push_back(static_cast<std::uint32_t>(scope));
      return;
    }
    // Looking at every signal, it releases them in sending order as it
    // meets them, saying why; the others are released when the take ends.
    if (take.every && inputQueue->releasedBy(take, position)) {
      const zelkSDK::Assembly* assembly = engine.assembly();
      inputQueue->release(position, {whyLetGo(scope), assembly ? assembly->getName().str() : std::string_view()});
    } else {
      inputQueue->passedOver(position, whyLetGo(scope));
    }
  };
  if (take.every) {
    for (std::uint64_t position = take.from; position < take.to; ++position) look(position);
  } else {
    for (const std::uint64_t position : take.positions) look(position);
  }
  inputQueue->endTake(take);
  if (nulls) SPDLOG_WARN("Skipped {} null input signals sent to the queue", nulls);
  return kept;
}

void InputSignalListener::releaseTaken() {
  // The arrays keep their storage for the next step, unless this one used
  // far less of it.
  auto recycle = [this](auto& array) {
    array.clear();
    if (array.capacity() > 4096 && array.capacity() / 4 > taken) array.shrink_to_fit();
  };
  recycle(buffers.kept);
  recycle(buffers.scopes);
  recycle(buffers.take.positions);
}

void InputSignalListener::forgetEngineObjects() {
  memos->robots.clear();
  memos->direct.clear();
}

void InputSignalListener::renumberScopes() {
  // The targets of a load forgotten are asked again; the others keep their
  // load's scope under its new number.
  for (auto entry = memos->holding.begin(); entry != memos->holding.end();) {
    int& scope = entry->second.scope;
    if (scope >= 0) {
      const std::size_t now = engine.renumbered(static_cast<std::size_t>(scope));
      if (now == EngineLookup::kNoScope) {
        entry = memos->holding.erase(entry);
        continue;
      }
      scope = static_cast<int>(now);
    }
    ++entry;
  }
}

void InputSignalListener::addNotification() {
  // The signals stay queued: the first step applies them.
  if (!inputQueue->empty()) {
    SPDLOG_WARN(
        "While adding listener to simulation there were signals present - indicating that signals are sent "
        "\"late\", i.e. end up in the next step instead of current. A common cause is to not send them at latest "
        "in preCollide with highest priority");
  }
}

detail::TargetMemo& InputSignalListener::memoOf(const std::shared_ptr<PS::Input>& target) {
  if (auto found = memos->direct.find(target.get()); found != memos->direct.end()) return found->second;
  // A target met for the first time: the memos of targets gone are dropped
  // when the memos have doubled, which bounds them by the live ones at a
  // constant cost per target.
  dropGone(memos->direct, memos->directGone,
           [](const detail::TargetMemo& memo) -> const auto& { return memo.target.owner; });
  return memos->direct[target.get()];
}

void InputSignalListener::preCollide(const zelk::TimeStamp&) {
  ++steps;
  // A deleted assembly takes its controllers with it: the snapshot would
  // otherwise keep them alive and keep driving them. The memos, which point
  // into it, go with it.
  if (engine.assemblyDeleted()) forgetEngineObjects();
  if (!simulationChecked) simulationChecked = warnUnlessSimulated(*this, engine.assembly(), "input");
  const std::vector<InputSignalPtr>& signals = takeOwnSignals();
  // The signals are released when the step is done with them, however it ends.
  struct Release {
    InputSignalListener& listener;
    ~Release() { listener.releaseTaken(); }
  } release{*this};
  if (signals.empty()) return;
  engine.refresh();

  // What each scope's signals read, taken when the first of them comes.
  std::vector<Step> steps(engine.scopes());
  std::vector<bool> stepTaken(engine.scopes(), false);
  const auto stepOf = [&](std::size_t scope) -> const Step& {
    engine.select(scope);
    Step& step = steps[engine.selected()];
    if (!stepTaken[engine.selected()]) {
      stepTaken[engine.selected()] = true;
      step.assembly = engine.scopeAssembly();
      step.powerLine = engine.powerLine();
      engine.connectors(step.connectors);
    }
    return step;
  };
  const auto scopeAt = [&](std::size_t i) -> std::size_t { return buffers.scopes[i]; };

  // Every robot input signal is checked (with its warnings) before anything
  // is applied, and its joint values are applied after the signals queued
  // directly, as if expanded into signals appended to the queue.
  struct Expanded {
    std::shared_ptr<RobotInput> robot;
    RobotInput::Expansion expansion;
    std::size_t scope;
  };
  std::vector<Expanded> expanded;
  for (std::size_t i = 0; i < signals.size(); ++i) {
    auto robot = tavrin::Core::as<RobotInput>(signals[i]->target());
    if (!robot) continue;
    try {
      RobotInput::Expansion expansion = robot->expand(signals[i]);
      if (expansion.command) expanded.push_back({std::move(robot), std::move(expansion), scopeAt(i)});
    } catch (const std::exception& e) {
      SPDLOG_ERROR("Robot input signal for {} could not be expanded: {}", robot->getName(), e.what());
    }
  }
  for (std::size_t i = 0; i < signals.size(); ++i) {
    try {
      apply(stepOf(scopeAt(i)), *signals[i]);
    } catch (const std::exception& e) {
      couldNotApply(signals[i]->target(), e);
    }
  }

  for (const auto& [robot, expansion, scope] : expanded) {
    const Step& step = stepOf(scope);
    auto found = memos->robots.find(robot.get());
    if (found == memos->robots.end()) {
      dropGone(memos->robots, memos->robotsGone,
               [](const detail::TargetMemos::Robot& memo) -> const auto& { return memo.owner; });
      found = memos->robots.try_emplace(robot.get()).first;
    }
    auto& entry = found->second;
    if (!sameOwner(entry.owner, robot)) {
      entry.owner = robot;
      entry.targets.clear();
    }
    RobotApplier applier(*this, step, entry.targets);
    try {
      robot->visit(expansion, applier);
    } catch (const std::exception& e) {
      SPDLOG_ERROR("Robot input signal for {} could not be expanded: {}", robot->getName(), e.what());
    }
  }
}

}  // namespace zelktavrin
