#include <zelktavrin/EngineLookup.h>

#include <spdlog/spdlog.h>

namespace zelktavrin {

EngineLookup::EngineLookup(zelkSDK::Assembly* assembly, std::string_view listener) {
  if (!assembly) {
    SPDLOG_ERROR("{} created with null assembly", listener);
    return;
  }
  assembly_ = assembly;
  hadAssembly_ = true;
  zelkSDK::Assembly* found = assembly->getAssembly(zelk::Name(kTavrinPowerLineName), true);
  if (!found) SPDLOG_ERROR("{} created with invalid assembly missing TavrinPowerLine", listener);
  else if (auto* line = dynamic_cast<zelkPowerLine::PowerLine*>(found)) powerLine_ = line;
  secondaries_ = createSecondaryConstraintsMap(*assembly);
}

bool EngineLookup::assemblyDeleted() {
  if (!hadAssembly_ || assembly_) return false;
  hadAssembly_ = false;
  secondaries_.clear();
  return true;
}

}  // namespace zelktavrin
