#pragma once

// Every syntax-tree and diagnostic header the analysis passes use, in one
// place, for the passes' implementation files.
#include <tavrin/CodedErrors.h>
#include <tavrin/Error.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Nodes.h>
#include <tavrin/TopologicalPath.h>
