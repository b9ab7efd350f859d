#include "PassRunner.h"

#include <tavrin/TypeNodes.h>

namespace tavrin::test {

std::shared_ptr<Analysis::AnalysisContext> makeAnalysisContext(std::shared_ptr<ErrorReporter> reporter) {
  auto context = std::make_shared<Analysis::AnalysisContext>();
  context->boolType = PrimitiveType::create(PrimitiveTypeType::Bool);
  context->realType = PrimitiveType::create(PrimitiveTypeType::Real);
  context->stringType = PrimitiveType::create(PrimitiveTypeType::String);
  context->intType = PrimitiveType::create(PrimitiveTypeType::Int);
  context->errorReporter = std::move(reporter);
  return context;
}

}  // namespace tavrin::test
