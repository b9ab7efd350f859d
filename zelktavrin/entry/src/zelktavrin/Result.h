#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zelk/Referenced.h>
#include <zelkSDK/Assembly.h>

namespace tavrin {
class Error;
namespace Core {
class Object;
}
/// Diagnostics in report order, as the entry points take and return them.
using Errors = std::vector<std::shared_ptr<Error>>;
}  // namespace tavrin

namespace zelktavrin {

class TavrinToZelkMapper;

/// The options of one load, built by chaining on an empty record:
/// `OptParams().with_model_name("Scene").with_uuidv5(ns)`. Each call returns
/// a new record and leaves the one it starts from unchanged.
class OptParams {
 public:
  OptParams() = default;

  /// This record with the model to evaluate set; any text is taken.
  OptParams with_model_name(std::string model_name) const;
  /// This record with name-based UUIDs under the namespace. A text that is no
  /// UUID is refused with an error log line, keeping the earlier namespace.
  OptParams with_uuidv5(std::string uuidv5_namespace_id) const;

  const std::optional<std::string>& model_name() const { return model_name_; }
  const std::optional<std::string>& uuidv5_namespace_id() const { return uuidv5_namespace_id_; }

 private:
  std::optional<std::string> model_name_;
  std::optional<std::string> uuidv5_namespace_id_;
};

/// What a load gives back: the engine assembly, the evaluated root object,
/// every diagnostic (the language's, then the mapping's) and the mapper that
/// made the assembly. It keeps all four alive as long as any copy lives.
class Result {
 public:
  Result(zelkSDK::Assembly* assembly, std::shared_ptr<tavrin::Core::Object> scene, tavrin::Errors errors,
         std::shared_ptr<TavrinToZelkMapper> to_zelk_mapper);

  /// The assembly itself; no reference is taken for the caller.
  zelkSDK::Assembly* assembly() const { return assembly_.get(); }
  std::shared_ptr<tavrin::Core::Object> scene() const { return scene_; }
  tavrin::Errors errors() const { return errors_; }
  std::shared_ptr<TavrinToZelkMapper> to_zelk_mapper() const { return to_zelk_mapper_; }

 private:
  // Released in reverse order: the mapper first, the assembly last.
  zelk::ref_ptr<zelkSDK::Assembly> assembly_;
  std::shared_ptr<tavrin::Core::Object> scene_;
  tavrin::Errors errors_;
  std::shared_ptr<TavrinToZelkMapper> to_zelk_mapper_;
};

}  // namespace zelktavrin

/// Absent for the empty text, the text otherwise.
std::optional<std::string> nulloptIfEmpty(std::string text);
