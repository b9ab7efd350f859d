/*
 * Implements the records that go into and come out of a load: options that grow by copying, and a
 * result that shares ownership of what it holds.
 */
#include <zelktavrin/Result.h>

#include <spdlog/spdlog.h>

#include <tavrin/Object.h>
#include <tavrin/UuidGenerator.h>
#include <zelktavrin/TavrinToZelkMapper.h>

namespace zelktavrin {

OptParams OptParams::with_model_name(std::string model_name) const {
  OptParams result = *this;
  result.model_name_ = std::move(model_name);
  return result;
}

OptParams OptParams::with_uuidv5(std::string uuidv5_namespace_id) const {
  OptParams result = *this;
  if (tavrin::UuidGenerator::isUuidStr(uuidv5_namespace_id))
    result.uuidv5_namespace_id_ = std::move(uuidv5_namespace_id);
  else
    SPDLOG_ERROR("uuidv5_namespace_id {} is not a valid UUID, parameter ignored", uuidv5_namespace_id);
  return result;
}

// The raw pointer gains a reference when assembly_ is built from it; null stays null.
Result::Result(zelkSDK::Assembly* assembly, std::shared_ptr<tavrin::Core::Object> scene, tavrin::Errors errors,
               std::shared_ptr<TavrinToZelkMapper> to_zelk_mapper)
    : assembly_(assembly),
      scene_(std::move(scene)),
      errors_(std::move(errors)),
      to_zelk_mapper_(std::move(to_zelk_mapper)) {}

}  // namespace zelktavrin

std::optional<std::string> nulloptIfEmpty(std::string text) {
  // OptParams keeps an empty name as a set value, so callers that mean "no name" convert it here
  // first.
  if (text.empty()) return std::nullopt;
  return text;
}
