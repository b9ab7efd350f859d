#pragma once

#include <tavrin/OrderedMap.h>

namespace tavrin::Analysis {

using tavrin::OrderedMap;

}  // namespace tavrin::Analysis
