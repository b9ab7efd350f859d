#include <tavrin/Evaluator.h>

#include <spdlog/spdlog.h>

#include <algorithm>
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
      expressionEvaluator(std::make_shared<ExpressionEvaluator>(this->evaluatorContext, this->errorReporter)) {}

Evaluator::~Evaluator() = default;

std::shared_ptr<Object> Evaluator::evalModel(const std::shared_ptr<ModelDeclaration>& model) {
  const auto& paths = model->getTopologicalSort();
  if (auto document = model->getOwningDocument()) expressionEvaluator->currentDocument = document;
  auto root = expressionEvaluator->createInstance(model, nullptr);
  root->setName(model->getName());
  // Most attributes of a large model are the root's own members, most of
  // them declared ones at their default: room for them at once rather than
  // a regrowth of the member list and the default names per doubling.
  std::size_t direct = 0;
  for (const auto& path : paths) {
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
    for (const auto& path : paths) {
      if (!path || !path->isValid() || path->getPath().empty()) continue;
      auto first = path->getPath().front().getNode();
      if (auto variable = first ? first->asVarAssignment() : nullptr; variable && variable->isRootVarDeclaration())
        continue;
      if (!evalPath(root, path)) return nullptr;
    }
  }
  registerReachableObjects(root);
  return root;
}

bool Evaluator::evalPath(const std::shared_ptr<Object>& root, const std::shared_ptr<TopologicalPath>& path) {
  const PathNode& last = path->getPath().back();
  if (auto annotation = last.getNode() ? last.getNode()->asAnnotation() : nullptr) {
    auto target = getOrCreateTargetInstance(root, path, 1);
    if (!target) return false;
    target->appendToAnnotations(annotation);
    return true;
  }

  // The instance `this` denotes: the object at the end of the first steps
  // of this very path.
  const std::size_t thisLength = path->thisPathLength();
  if (thisLength == 0) {
    if (expressionEvaluator->thisObject != root) expressionEvaluator->thisObject = root;
  } else {
    expressionEvaluator->thisObject =
        getOrCreateTargetInstance(root, path, path->getPath().size() - thisLength, thisLength);
    if (!expressionEvaluator->thisObject) return false;
  }
  if (auto document = last.getOwningDocument()) expressionEvaluator->currentDocument = std::move(document);

  auto owner = getOrCreateTargetInstance(root, path, 1);
  if (!owner) return false;
  const std::string& symbol = last.getSymbol();

  Any value;
  if (auto expression = path->getValue()) {
    value = expressionEvaluator->evalDynamic(expression, last.getType());
    resolved.forget();
  } else if (auto model = dynCast<ModelDeclaration>(last.getType())) {
    value = Any(expressionEvaluator->createInstance(model, owner));
  } else {
    SPDLOG_ERROR("Attribute {} has neither a value nor a model type", path->toString());
  }

  if (value.isObject()) {
    auto object = value.asObject();
    auto type = object->getType();
    if (!type || !type->isConst()) {
      if (object->getObjectName().empty()) {
        std::string tail;
        tail.reserve(symbol.size() + 1);
        tail += '.';
        tail += symbol;
        object->setName(ObjectName::extend(owner->getObjectName(), tail));
      }
      // An object without an owner is adopted, unless it is the owner or one
      // of its owners (`source: this`): that would put a cycle in the chain.
      if (!object->getOwner() && !owner->isSelfOrOwner(object.get())) object->owner = owner;
    }
  }
  if (value.isUndefined()) {
    SPDLOG_DEBUG("Failed to evaluate value of assignment to {}", path->toString());
    return true;
  }
  try {
    owner->setDynamic(symbol, std::move(value));
  } catch (const std::exception& e) {
    // A native class refusing a value of the wrong kind: the model's fault.
    SPDLOG_ERROR("Could not store {}: {}", path->toString(), e.what());
    const Token at = last.getNameToken();
    errorReporter->reportError(Error::create(SemanticError::TypeMismatch, at.line, at.column, last.getSourceId()));
    return true;
  }
  if (path->isDefault()) owner->defaultMembers.insert(symbol);
  return true;
}

std::shared_ptr<Object> Evaluator::getOrCreateTargetInstance(const std::shared_ptr<Object>& root,
                                                             const std::shared_ptr<TopologicalPath>& path,
                                                             std::uint64_t skip, std::uint64_t named) {
  const auto nodes = path->getPath();
  auto pathText = [&] {
    return named < nodes.size() ? TopologicalPath::copyUntil(*path, named)->toString() : path->toString();
  };
  if (nodes.empty()) return nullptr;

  std::shared_ptr<Object> current;
  if (nodes.front().isConstModel()) {
    current = expressionEvaluator->createInstance(nodes.front().getNode()->asModelDeclaration(), nullptr);
  } else {
    current = root;
  }
  if (nodes.size() < skip + 2) return current;
  // The name of the first object, which the names of the objects made below
  // it extend.
  auto firstPlace = [&]() -> std::string {
    if (nodes.front().isConstModel()) return nodes.front().toString();
    auto type = root->getType();
    return type ? type->getName() : root->getName();
  };
  std::string place;
  // A long place is named by extending the last shared name made on the
  // way (`prefix`), so that the names of a deep chain share their common
  // part.
  ObjectName prefix;
  const size_t end = nodes.size() - skip;

  // Continue from the deepest object reached on these very steps, if any.
  const bool remember = resolved.active && !nodes.front().isConstModel();
  size_t first = 1;
  if (remember) {
    const size_t shared =
        resolved.path && resolved.root == root ? TopologicalPath::sharedSteps(*resolved.path, *path) : 0;
    if (shared > 0) {
      const size_t kept = std::min(end, shared);
      while (!resolved.reached.empty() && resolved.reached.back().step >= kept) resolved.reached.pop_back();
    } else {
      resolved.forget();
      resolved.root = root;
    }
    resolved.path = path;
    if (!resolved.reached.empty()) {
      const Reached& from = resolved.reached.back();
      current = from.object;
      first = from.step + 1;
      resolved.place.resize(from.placeLength);
      prefix = from.named;
    } else {
      resolved.place = firstPlace();
    }
  } else {
    place = firstPlace();
  }
  std::string& at = remember ? resolved.place : place;

  const bool found = path->forEachSymbolStep(first, end, [&](size_t i) {
    const PathNode& node = nodes[i];
    const std::string& segment = node.getSymbol();
    at += ".";
    at += segment;
    Any value = current->getDynamic(segment);
    if (value.isUndefined()) {
      auto outer = dynCast<ModelDeclaration>(node.getOuterType());
      if (!outer) {
        SPDLOG_ERROR("target type of {} in {} not found", segment, pathText());
        resolved.forget();
        return false;
      }
      auto child = expressionEvaluator->createInstance(outer, current);
      if (!outer->isConst()) {
        ObjectName name = ObjectName::extend(prefix, std::string_view(at).substr(prefix.size()));
        if (name.isShared()) prefix = name;
        child->setName(std::move(name));
      }
      current->setDynamic(segment, Any(child));
      current = std::move(child);
    } else if (value.isObject()) {
      current = std::move(value).asObject();
    } else {
      // A member that holds a plain value cannot own further members.
      SPDLOG_ERROR("member {} in {} does not hold an object", segment, pathText());
      resolved.forget();
      return false;
    }
    if (remember) resolved.reached.push_back({i, at.size(), current, prefix});
    return true;
  });
  return found ? current : nullptr;
}

void Evaluator::registerReachableObjects(const std::shared_ptr<Object>& root) {
  auto& registered = evaluatorContext->registeredObjects;
  registered.insert(root);
  // Depth first in member-listing order, so registration (and with it the
  // order of initialisation) is the same on every run.
  AddressSet visited;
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
        stack.push_back(*it);
      }
      if (object != start) registered.insert(object);
    }
  };
  addNested(root);
  for (const auto& [model, instance] : expressionEvaluator->getSingletons()) {
    addNested(instance);
    registered.hold(instance);
  }
}

}  // namespace tavrin::Core
