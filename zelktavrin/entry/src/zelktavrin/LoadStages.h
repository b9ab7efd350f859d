#pragma once

#include <memory>
#include <string>

#include <zelktavrin/Result.h>

namespace tavrin::Core {
class Object;
namespace Api {
class TavrinContext;
}
}  // namespace tavrin::Core

namespace zelkSDK {
class Simulation;
}

namespace zelktavrin {

class ZelkCache;

/// A load split in two: the language's part (parse, analysis, evaluation),
/// which touches nothing outside the context it builds, and the mapping into
/// the caller's simulation. A caller that must not hold a lock across the long
/// language part (the Python module) runs the stages apart; load_from_file
/// and load_from_string run them back to back.
struct EvaluatedModel {
  EvaluatedModel();
  EvaluatedModel(EvaluatedModel&&) noexcept;
  EvaluatedModel& operator=(EvaluatedModel&&) noexcept;
  ~EvaluatedModel();

  std::unique_ptr<tavrin::Core::Api::TavrinContext> context;
  std::shared_ptr<tavrin::Core::Object> scene;
  /// What the engine-file plugin of the context fills and the mapping reads.
  std::shared_ptr<ZelkCache> cache;
  std::string sourceId;
};

EvaluatedModel evaluate_file(const std::string& tavrin_file, const std::string& bundle_paths,
                             const OptParams& optional_parameters);
EvaluatedModel evaluate_string(const std::string& source, const std::string& bundle_paths,
                               const OptParams& optional_parameters);
/// What a caller that holds a lock during a load wants done around the
/// language part, which reaches nothing of the caller: the Python module
/// releases the interpreter lock there, so that other threads run during a
/// long load. Set once, before the first load; both hooks run on the loading
/// thread, `release` before and `reacquire` after, also when it throws.
struct EvaluationUnlockHooks {
  void (*release)() = nullptr;
  void (*reacquire)() = nullptr;
};
void setEvaluationUnlockHooks(EvaluationUnlockHooks hooks);

/// Runs the hooks around a scope.
class EvaluationUnlocked {
 public:
  EvaluationUnlocked();
  ~EvaluationUnlocked();
  EvaluationUnlocked(const EvaluationUnlocked&) = delete;
  EvaluationUnlocked& operator=(const EvaluationUnlocked&) = delete;
};

/// The language reports every way a load can fail; a load without a model
/// and without a diagnostic is a fault of ours. Logs it as critical and throws.
[[noreturn]] void failWithoutErrors();

/// Maps, prints the diagnostics and destroys the context.
Result map_evaluated(zelkSDK::Simulation* simulation, EvaluatedModel model);

}  // namespace zelktavrin
