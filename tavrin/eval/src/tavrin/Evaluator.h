#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tavrin/EvaluatorContext.h>
#include <tavrin/ExpressionEvaluator.h>
#include <tavrin/ObjectName.h>

namespace tavrin {
class Document;
class ErrorReporter;
class ModelDeclaration;
class Node;
class PathNode;
class VarAssignment;
class TopologicalPath;
}  // namespace tavrin

namespace tavrin::Core {

class Object;

// Evaluator turns one analysed and sorted model into a tree of objects: it
// walks the model's stored order of attribute paths, finds or creates the
// object owning each attribute, evaluates the value and stores it. Objects it
// creates are named after their place (Car.chassis.wheel) and linked to
// their owners; at the end every object reachable from the root, and from
// the const-model instances, is added to the registry's registered objects;
// the registry also holds the const-model instances themselves.
class Evaluator {
 public:
  Evaluator(std::shared_ptr<EvaluatorContext> evaluatorContext, std::shared_ptr<tavrin::ErrorReporter> errorReporter);
  virtual ~Evaluator();
  // The expression evaluator's hook points back at this one.
  Evaluator(const Evaluator&) = delete;
  Evaluator& operator=(const Evaluator&) = delete;

  // The root object; null when an attribute's owner cannot be reached.
  std::shared_ptr<Object> evalModel(const std::shared_ptr<ModelDeclaration>& model);

  // Which documents are the user's own. A diagnostic raised in another one
  // (a bundle's model) while an attribute is evaluated names the deepest
  // step of the attribute's path that stands in one of them: the user's
  // object whose making reached it, and its place. Unset, none is named.
  void setOwnSource(std::function<bool(const Document&)> own) { ownSource = std::move(own); }

  const std::shared_ptr<ExpressionEvaluator>& getExpressionEvaluator() const { return expressionEvaluator; }

 private:
  // The object `this` denotes for a walk past it: the walk stores the object
  // after the first `at` steps in `object` (only when it differs) and sets
  // `passed`, unless it fails before them.
  struct Passing {
    std::size_t at;
    std::shared_ptr<Object>& object;
    bool passed = false;
  };
  // Makes the document of the path's last step the current one; the step's
  // assignment, null for an annotation.
  const VarAssignment* useDocumentOf(const PathNode& last);
  // Evaluates one attribute path; false when its owner cannot be reached.
  bool evalPath(const std::shared_ptr<Object>& root, const std::shared_ptr<TopologicalPath>& path);
  // The object reached by walking `path` from `root`, leaving out the last
  // `skip` nodes, creating missing intermediate instances, read where it is
  // held: valid until the next walk or until the steps reached are
  // forgotten; null on failure. A failure is logged with the path's first
  // `named` steps (all by default). With `passing`, also finds the object
  // after its steps, and a failure before them is logged with those steps
  // only.
  const std::shared_ptr<Object>* reach(const std::shared_ptr<Object>& root,
                                       const std::shared_ptr<TopologicalPath>& path, std::uint64_t skip,
                                       std::uint64_t named = UINT64_MAX, Passing* passing = nullptr);
  // `made` objects were made by the evaluation (room is made for them).
  void registerReachableObjects(const std::shared_ptr<Object>& root, std::size_t made);
  // The user's object whose evaluation raised a diagnostic in the current
  // document (see setOwnSource), if the document is not the user's.
  std::optional<ErrorOrigin> originOfFault() const;

  // The objects along the steps last walked by reach
  // while a model is evaluated. Paths that share their first steps (the
  // attributes of one member, each with the path before it) continue from
  // the deepest object reached on them instead of walking again from the
  // root: the object a step reaches depends only on the symbols before it.
  // Forgotten whenever a value handed an object to native code, which might
  // change objects.
  struct Reached {
    // The symbol of the step (a syntax node's text) and its position on the
    // path last walked.
    const std::string* symbol;
    std::size_t step;
    std::shared_ptr<Object> object;
    // The step's syntax node and segment: a step of another path with the
    // same two has the very same symbol, found without asking for it.
    const Node* node = nullptr;
    std::uint64_t index = 0;
    // The last shared name made on the way here: the name of a prefix of
    // the place, which longer names extend (empty when there is none).
    ObjectName named;
    // The length of `place` up to this step, once spelt.
    std::size_t placeLength = 0;
  };
  struct ResolvedSteps {
    bool active = false;
    std::shared_ptr<Object> root;
    // The path last walked: the model's sort holds it (and the syntax nodes
    // the symbols are read from) while the model is evaluated.
    const TopologicalPath* path = nullptr;
    std::vector<Reached> reached;
    // The place of the objects reached, spelt only for as many steps as a
    // name was needed for (`spelt`), after the root's own name (`rooted`).
    std::string place;
    std::size_t spelt = 0;
    bool rooted = false;
    // Keeps the first `count` steps reached.
    void keep(std::size_t count) {
      if (count >= reached.size()) return;
      reached.resize(count);
      if (spelt > count) {
        spelt = count;
        if (rooted) place.resize(count == 0 ? rootLength : reached[count - 1].placeLength);
      }
    }
    void forget() {
      root.reset();
      path = nullptr;
      reached.clear();
      place.clear();
      spelt = 0;
      rooted = false;
    }
    std::size_t rootLength = 0;
  };
  ResolvedSteps resolved;
  // The steps of a walk that is not remembered (from a const model, or
  // outside evalModel), kept only for its room.
  ResolvedSteps unremembered;
  // ".member" of the object named last, kept for its room.
  std::string nameTail;
  // The object a walk that is not remembered reached, held for reach.
  std::shared_ptr<Object> reachedElsewhere;

  std::shared_ptr<EvaluatorContext> evaluatorContext;
  std::shared_ptr<tavrin::ErrorReporter> errorReporter;
  std::shared_ptr<ExpressionEvaluator> expressionEvaluator;
  std::function<bool(const Document&)> ownSource;
  // The path being evaluated, while evalModel runs.
  const TopologicalPath* evaluating = nullptr;
};

}  // namespace tavrin::Core
