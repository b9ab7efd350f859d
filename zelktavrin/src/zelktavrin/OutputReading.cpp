/*
 * Logs at error level that an output could not be read; each function only reports and returns, so
 * skipping the output is left to the caller.
 */
#include "OutputReading.h"

#include <string>

#include <spdlog/spdlog.h>

#include <tavrin/ModelDeclaration.h>

namespace zelktavrin::reading {

void corrupt(const tavrin::Physics::Signals::Output& output) {
  SPDLOG_ERROR("Corrupt simulation unable to process output for {}", output.getName());
}

void unsupported(const char* prefix, const tavrin::Physics::Signals::Output& output, const tavrin::Core::Object* source,
                 Wording wording) {
  // Stays empty when the source or its declaration is null; the message still goes out, with two
  // spaces there.
  std::string type;
  if (source)
    if (auto declaration = source->getType()) type = declaration->getName();
  // Prefix and name are joined directly, so any separator must end the prefix.
  SPDLOG_ERROR("{}{} does not support the type of the source. {} This error should have been found by {}.", prefix,
               output.getName(), type, wording == Wording::Old ? "KespToZelkMapper" : "TavrinToZelkMapper");
}

void unsupportedNoType(const char* prefix, const tavrin::Physics::Signals::Output& output) {
  SPDLOG_ERROR("{}{} does not support the type of the source. This error should have been found by TavrinToZelkMapper.",
               prefix, output.getName());
}

}  // namespace zelktavrin::reading
