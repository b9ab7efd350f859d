#include <tavrin/Evaluator.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <new>
#include <utility>

#include <tavrin/AddressSet.h>
#include <tavrin/Annotation.h>
#include <tavrin/Document.h>
#include <tavrin/Error.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Expression.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/Object.h>
#include <tavrin/TopologicalPath.h>
#include <tavrin/VarAssignment.h>

namespace tavrin::Core {

Evaluator::Evaluator(std::shared_ptr<EvaluatorContext> evaluatorContext,
                     std::shared_ptr<tavrin::ErrorReporter> errorReporter)
    : evaluatorContext(std::move(evaluatorContext)),
      errorReporter(std::move(errorReporter)),
      expressionEvaluator(std::make_shared<ExpressionEvaluator>(this->evaluatorContext, this->errorReporter)) {
  expressionEvaluator->originOfFault = [this] { return originOfFault(); };
}

// The expression evaluator may outlive this one (getExpressionEvaluator): it
// no longer asks it where a fault comes from.
Evaluator::~Evaluator() { expressionEvaluator->originOfFault = nullptr; }

std::shared_ptr<Object> Evaluator::evalModel(const std::shared_ptr<ModelDeclaration>& model) {
  const auto& paths = model->getTopologicalSort();
  const std::size_t madeBefore = expressionEvaluator->getInstancesMade();
  if (auto document = model->getOwningDocument()) expressionEvaluator->currentDocument = document;
  auto root = expressionEvaluator->createInstance(model, nullptr);
  root->setName(model->getName());
  // Most attributes of a large model are the root's own members, most of
  // them declared ones at their default: room for them at once rather than
  // a regrowth of the member list and the default names per doubling.
  // The paths and their steps lie far apart in memory: each is asked for a
  // few paths ahead of its use, here and in the evaluation below.
  const std::size_t count = paths.size();
  std::size_t direct = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (k + 16 < count && paths[k + 16]) __builtin_prefetch(paths[k + 16].get());
    if (k + 8 < count && paths[k + 8]) paths[k + 8]->prefetchSteps();
    const auto& path = paths[k];
    if (path && path->isValid() && path->getSymbolCount() == 1 && !path->getPath().front().isConstModel()) ++direct;
  }
  if (direct > 64) {
    root->reserveDynamic(direct);
    root->defaultMembers.reserve(direct);
  }

  {
    // Objects reached are remembered only while this model's paths are
    // evaluated, however that ends.
    struct Remembering {
      ResolvedSteps& steps;
      explicit Remembering(ResolvedSteps& steps) : steps(steps) { steps.active = true; }
      ~Remembering() {
        steps.forget();
        steps.active = false;
      }
    } remembering{resolved};
    for (std::size_t k = 0; k < count; ++k) {
      if (k + 8 < count && paths[k + 8]) __builtin_prefetch(paths[k + 8].get());
      if (k + 4 < count && paths[k + 4]) paths[k + 4]->prefetchSteps();
      if (k + 2 < count && paths[k + 2]) paths[k + 2]->prefetchLastNode();
      const auto& path = paths[k];
      if (!path || !path->isValid()) continue;
      const auto steps = path->getPath();
      if (steps.empty()) continue;
      auto first = steps.front().getNode();
      if (auto variable = first ? first->asVarAssignment() : nullptr; variable && variable->isRootVarDeclaration())
        continue;
      evaluating = path.get();
      const bool reached = evalPath(root, path);
      evaluating = nullptr;
      if (!reached) return nullptr;
    }
  }
  registerReachableObjects(root, expressionEvaluator->getInstancesMade() - madeBefore);
  return root;
}

const VarAssignment* Evaluator::useDocumentOf(const PathNode& last) {
  const Node* lastNode = last.getNode().get();
  const auto* assignment = isa<VarAssignment>(lastNode) ? static_cast<const VarAssignment*>(lastNode) : nullptr;
  if (assignment) {
    const auto& owners = assignment->getOwners();
    if (owners && owners->document && owners->document != expressionEvaluator->currentDocument)
      expressionEvaluator->currentDocument = owners->document;
  } else if (auto document = last.getOwningDocument()) {
    expressionEvaluator->currentDocument = std::move(document);
  }
  return assignment;
}

bool Evaluator::evalPath(const std::shared_ptr<Object>& root, const std::shared_ptr<TopologicalPath>& path) {
  const auto steps = path->getPath();
  const PathNode& last = steps.back();
  if (auto annotation = last.getNode() ? last.getNode()->asAnnotation() : nullptr) {
    const auto* target = reach(root, path, 1);
    if (!target || !*target) return false;
    (*target)->appendToAnnotations(annotation);
    return true;
  }

  // The instance `this` denotes: the object at the end of the first steps
  // of this very path.
  const std::size_t thisLength = path->thisPathLength();
  // The owner is read where it is held: `this` (set for the whole
  // attribute) or, when it is another object, where the walk left it (or
  // `reachedOwner`, once the objects reached are forgotten).
  const std::shared_ptr<Object>* held = nullptr;
  std::shared_ptr<Object> reachedOwner;
  auto& thisObject = expressionEvaluator->thisObject;
  if (thisLength == 0) {
    if (thisObject != root) thisObject = root;
  } else {
    // The owner is reached through the symbol steps before the last step,
    // `this` through those before `thisLength`. Mostly they are the same
    // steps (an attribute of the model it is written in): same object.
    const std::size_t ownerEnd = steps.size() - 1;
    const bool same =
        TopologicalPath::onlyModelSteps(steps, std::min(thisLength, ownerEnd), std::max(thisLength, ownerEnd));
    if (same || thisLength > ownerEnd) {
      // Consecutive attributes mostly have the same `this`: it is only set
      // when it changes.
      const auto* reached = reach(root, path, steps.size() - thisLength, thisLength);
      if (!reached || !*reached) {
        thisObject.reset();
        return false;
      }
      if (thisObject != *reached) thisObject = *reached;
      if (same) held = &thisObject;
    } else {
      // `this` lies on the way to the owner: one walk finds both.
      Passing passing{thisLength, thisObject};
      held = reach(root, path, 1, UINT64_MAX, &passing);
      if (!passing.passed || !thisObject) {
        thisObject.reset();
        return false;
      }
      if (!held) {
        useDocumentOf(last);
        return false;
      }
    }
  }
  // The last step is an assignment but for annotations (handled above):
  // its value and written type are read in place.
  const auto* assignment = useDocumentOf(last);

  if (!held) {
    held = reach(root, path, 1);
    if (!held) return false;
  }
  if (!*held) return false;
  const std::string& symbol = last.getSymbol();

  // The value is made in place: an assignment into a value made before
  // would go through the kinds of both.
  const auto handed = expressionEvaluator->getObjectsHanded();
  // An assignment's value and type are read where the node holds them.
  Any value = [&]() -> Any {
    if (assignment) {
      if (const auto& expression = assignment->getValue())
        return expressionEvaluator->evalDynamic(expression, assignment->getSegmentType(last.getIndex()));
    } else if (auto expression = path->getValue()) {
      return expressionEvaluator->evalDynamic(expression, last.getType());
    }
    if (auto model = dynCast<ModelDeclaration>(last.getType()))
      return Any(expressionEvaluator->createInstance(model, *held));
    SPDLOG_ERROR("Attribute {} has neither a value nor a model type", path->toString());
    return Any();
  }();
  // Only an evaluation that may have changed objects made before (see
  // getObjectsHanded) makes the objects reached be looked up again; the
  // owner is kept apart from them first.
  if (expressionEvaluator->getObjectsHanded() != handed) {
    if (held != &thisObject) {
      reachedOwner = *held;
      held = &reachedOwner;
    }
    resolved.forget();
  }
  const std::shared_ptr<Object>& owner = *held;

  if (Object* object = value.objectPointer()) {
    if (!object->type || !object->type->isConst()) {
      if (object->getObjectName().empty()) {
        nameTail.assign(1, '.');
        nameTail += symbol;
        object->setName(ObjectName::extend(owner->getObjectName(), nameTail));
      }
      // An object without an owner is adopted, unless it is the owner or one
      // of its owners (`source: this`): that would put a cycle in the chain.
      if (object->owner.expired() && !owner->isSelfOrOwner(object)) object->owner = owner;
    }
  }
  if (value.isUndefined()) {
    SPDLOG_DEBUG("Failed to evaluate value of assignment to {}", path->toString());
    return true;
  }
  try {
    owner->setDynamic(symbol, std::move(value));
  } catch (const std::bad_alloc&) {
    throw;  // no fault of the model: the load cannot go on
  } catch (const std::exception& e) {
    // A native class refusing a value of the wrong kind: the model's fault.
    SPDLOG_ERROR("Could not store {}: {}", path->toString(), e.what());
    const Token at = last.getNameToken();
    expressionEvaluator->report(Error::create(SemanticError::TypeMismatch, at.line, at.column, last.getSourceId()));
    return true;
  }
  if (assignment ? assignment->hasType() : path->isDefault()) {
    // Most objects keep two or more members at their default: room for two
    // with the first saves a regrowth for nearly all of them (room for four
    // saves a little more, but adds over 1 % to a large model's peak memory).
    if (owner->defaultMembers.empty()) owner->defaultMembers.reserve(2);
    owner->defaultMembers.insert(symbol);
  }
  return true;
}

const std::shared_ptr<Object>* Evaluator::reach(const std::shared_ptr<Object>& root,
                                                const std::shared_ptr<TopologicalPath>& path, std::uint64_t skip,
                                                std::uint64_t named, Passing* passing) {
  const auto nodes = path->getPath();
  // A walk that passes `this` names the steps up to it when it fails
  // before it, as a walk to `this` would.
  auto pathText = [&](size_t failed) {
    if (passing && failed < passing->at) named = passing->at;
    return named < nodes.size() ? TopologicalPath::copyUntil(*path, named)->toString() : path->toString();
  };
  if (nodes.empty()) return nullptr;
  // Where the object found is held for the caller: the root and the steps
  // reached stay while the walk is remembered, the rest is held here.
  auto heldHere = [&](const std::shared_ptr<Object>& object) {
    reachedElsewhere = object;
    return &reachedElsewhere;
  };

  const bool constFront = nodes.front().isConstModel();
  std::shared_ptr<Object> constInstance;
  if (constFront)
    constInstance = expressionEvaluator->createInstance(nodes.front().getNode()->asModelDeclaration(), nullptr);
  // The object reached so far, read where it is held (the root, the const
  // instance or the last step reached) rather than copied at every step.
  const std::shared_ptr<Object>* current = constFront ? &constInstance : &root;
  if (nodes.size() < skip + 2) return constFront ? heldHere(*current) : current;
  const size_t end = nodes.size() - skip;

  // Continue from the deepest object reached on these very steps, if any.
  const bool remember = resolved.active && !constFront;
  ResolvedSteps& walk = remember ? resolved : unremembered;
  if (!remember || walk.root != root) {
    walk.forget();
    walk.root = root;
  } else if (walk.path) {
    size_t count = 0;
    size_t from = 1;
    if (const size_t shared = TopologicalPath::sharedSteps(*walk.path, *path); shared > 0) {
      // The same steps up to `shared`: what was reached before them holds.
      from = std::min(end, shared);
      count = walk.reached.size();
      while (count > 0 && walk.reached[count - 1].step >= from) --count;
    }
    if (count < walk.reached.size() && from < end) {
      // Other steps with the same first symbols reach the same objects.
      TopologicalPath::forEachSymbolStep(nodes, from, end, [&](size_t i) {
        if (count == walk.reached.size()) return false;
        Reached& at = walk.reached[count];
        const PathNode& step = nodes[i];
        const Node* node = step.getNode().get();
        if (!node || node != at.node || step.getIndex() != at.index) {
          const std::string& symbol = step.getSymbol();
          if (at.symbol != &symbol && *at.symbol != symbol) return false;
          at.symbol = &symbol;
          at.node = node;
          at.index = step.getIndex();
        }
        at.step = i;
        ++count;
        return true;
      });
    }
    walk.keep(count);
  }
  if (remember && walk.path != path.get()) walk.path = path.get();
  size_t first = 1;
  if (!walk.reached.empty()) {
    current = &walk.reached.back().object;
    first = walk.reached.back().step + 1;
  }
  // The object `passing` asks for, once the walk is past its steps.
  auto pass = [&](const std::shared_ptr<Object>& object) {
    if (passing->object != object) passing->object = object;
    passing->passed = true;
  };
  if (passing && first > passing->at) {
    // Passed already on the steps kept: the deepest one before it.
    size_t count = walk.reached.size();
    while (count > 0 && walk.reached[count - 1].step >= passing->at) --count;
    pass(count > 0 ? walk.reached[count - 1].object : *(constFront ? &constInstance : &root));
  }

  // Spells the place of the objects reached up to the step `count` - 1:
  // the name of the first object, which the names of the objects made below
  // it extend, then the symbols.
  auto spell = [&](size_t count) {
    if (!walk.rooted) {
      if (constFront) {
        walk.place = nodes.front().toString();
      } else {
        auto type = root->getType();
        walk.place = type ? type->getName() : root->getName();
      }
      walk.rootLength = walk.place.size();
      walk.rooted = true;
      walk.spelt = 0;
    }
    for (; walk.spelt < count; ++walk.spelt) {
      Reached& at = walk.reached[walk.spelt];
      walk.place += '.';
      walk.place += *at.symbol;
      at.placeLength = walk.place.size();
    }
  };

  const bool found = TopologicalPath::forEachSymbolStep(nodes, first, end, [&](size_t i) {
    if (passing && !passing->passed && i >= passing->at) pass(*current);
    const PathNode& node = nodes[i];
    const std::string& segment = node.getSymbol();
    Object& holder = **current;
    Any value = holder.getDynamic(segment);
    if (value.isUndefined()) {
      auto outer = dynCast<ModelDeclaration>(node.getOuterType());
      if (!outer) {
        SPDLOG_ERROR("target type of {} in {} not found", segment, pathText(i));
        resolved.forget();
        return false;
      }
      auto child = expressionEvaluator->createInstance(outer, *current);
      const size_t count = walk.reached.size();
      walk.reached.push_back({&segment, i, nullptr, node.getNode().get(), node.getIndex(),
                              count > 0 ? walk.reached[count - 1].named : ObjectName()});
      if (!outer->isConst()) {
        // A long place is named by extending the last long name made on the
        // way, so that the names of a deep chain share their common part. The
        // first long name holds its whole text; the ones after it share it.
        spell(count + 1);
        Reached& here = walk.reached.back();
        ObjectName name = ObjectName::extend(here.named, std::string_view(walk.place).substr(here.named.size()));
        if (name.size() > ObjectName::kWholeLength) here.named = name;
        child->setName(std::move(name));
      }
      holder.setDynamic(segment, Any(child));
      walk.reached.back().object = std::move(child);
      current = &walk.reached.back().object;
      return true;
    }
    if (!value.isObject()) {
      // A member that holds a plain value cannot own further members.
      SPDLOG_ERROR("member {} in {} does not hold an object", segment, pathText(i));
      resolved.forget();
      return false;
    }
    const size_t count = walk.reached.size();
    walk.reached.push_back({&segment, i, std::move(value).asObject(), node.getNode().get(), node.getIndex(),
                            count > 0 ? walk.reached[count - 1].named : ObjectName()});
    current = &walk.reached.back().object;
    return true;
  });
  if (!found) {
    if (!remember) walk.forget();
    return nullptr;
  }
  if (passing && !passing->passed) pass(*current);
  if (remember) return current;
  // Taken before a walk that is not remembered lets go of what it reached.
  const auto* target = heldHere(*current);
  walk.forget();
  return target;
}

std::optional<ErrorOrigin> Evaluator::originOfFault() const {
  const auto& fault = expressionEvaluator->currentDocument;
  if (!evaluating || !ownSource || !fault || ownSource(*fault)) return std::nullopt;
  const auto steps = evaluating->getPath();
  for (std::size_t i = steps.size(); i-- > 0;) {
    const PathNode& step = steps[i];
    if (!step.isSymbol() || step.isAnnotation()) continue;
    auto document = step.getOwningDocument();
    if (!document || !ownSource(*document)) continue;
    const Token at = step.getNameToken();
    return ErrorOrigin{"in " + TopologicalPath::copyUntil(*evaluating, i + 1)->toSymbolString(), step.getSourceId(),
                       at.line, at.column};
  }
  return std::nullopt;
}

void Evaluator::registerReachableObjects(const std::shared_ptr<Object>& root, std::size_t made) {
  auto& registered = evaluatorContext->registeredObjects;
  // Nearly every object made is reached: room for them at once, rather
  // than a regrowth of both tables per doubling.
  registered.reserve(made + 1);
  registered.insert(root);
  // Depth first in member-listing order, so registration (and with it the
  // order of initialisation) is the same on every run.
  AddressSet visited;
  visited.reserve(made + 1);
  std::vector<std::shared_ptr<Object>> stack;
  Object::ObjectList fields;
  auto addNested = [&](const std::shared_ptr<Object>& start) {
    visited.insert(start.get());
    stack.push_back(start);
    while (!stack.empty()) {
      auto object = std::move(stack.back());
      stack.pop_back();
      fields.clear();
      object->extractObjectFieldsTo(fields);
      for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        if (!*it || !visited.insert(it->get())) continue;
        stack.push_back(std::move(*it));
      }
      if (object != start) registered.insert(std::move(object));
    }
  };
  addNested(root);
  for (const auto& [model, instance] : expressionEvaluator->getSingletons()) {
    addNested(instance);
    registered.hold(instance);
  }
}

}  // namespace tavrin::Core
