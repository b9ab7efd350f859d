/*
 * Turns a diagnostic into one line of text. format calls the error's accept, which calls back the
 * visit method for its shape; that method picks the wording, from the code table or from a fixed
 * text, and formatMessage puts the position in front. A code without a suitable table entry still
 * gives a line, naming the number.
 */
#include <tavrin/ErrorFormatter.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <tavrin/CodedErrors.h>
#include <tavrin/ErrorCodes.h>
#include <tavrin/Token.h>

namespace tavrin {

std::string ErrorFormatter::visitError(const Error& error) {
  const ErrorCodeInfo* info = findErrorCode(error.getErrorCode());
  if (!info) return formatMessage(fmt::format("Unknown Error with error code {}", error.getErrorCode()), error);
  // Only logs: the message is still produced from the table's plain text.
  if (info->hasClass) {
    SPDLOG_WARN("{} is missing Class - please report this error to developers!", info->name);
  }
  return formatMessage(std::string(info->message), error);
}

std::string ErrorFormatter::visitCycleFoundError(const CycleFoundError& error) {
  return formatMessage(fmt::format("Found cyclic dependencies in model {}, nodes {}", error.getModelName(),
                                   error.getCyclicNodesAsString()),
                       error);
}

std::string ErrorFormatter::visitStringParameterError(const StringParameterError& error) {
  const ErrorCode code = error.getErrorCode();
  const ErrorCodeInfo* info = findErrorCode(code);
  // The null test must stay first, as the second one reads through info.
  if (!info || info->parameterMessage.empty()) {
    return formatMessage(fmt::format("Unknown StringParameterError with error code {}", code), error);
  }
  const std::string parameter = error.getStringParameter();
  // These classes share their codes with ordinary errors, so the type has to be tested before the
  // general table message is used; otherwise the reason, folder, held name or link would be lost.
  if (const auto* unreadable = dynamic_cast<const ImportedFileUnreadable*>(&error))
    return formatMessage(
        fmt::format("Imported file \"{}\" could not be read: {}", parameter, unreadable->getReason()), error);
  if (const auto* missing = dynamic_cast<const ImportedFileNotFoundIn*>(&error))
    return formatMessage(fmt::format("Imported file \"{}\" not found in \"{}\" (a relative import is looked for "
                                     "in the working directory)",
                                     parameter, missing->getFolder()),
                         error);
  // The inner call fills the code's own message first. Its result goes in as an argument, so
  // braces in a name are not read as placeholders.
  if (const auto* quoted = dynamic_cast<const NotFoundQuoted*>(&error))
    return formatMessage(fmt::format("{}; there is {}: a name that is no identifier is written between back quotes",
                                     fmt::format(fmt::runtime(info->parameterMessage), parameter),
                                     writtenName(quoted->getHeld())),
                         error);
  if (const auto* mesh = dynamic_cast<const MeshFileNotFound*>(&error))
    return formatMessage(fmt::format("Mesh file \"{}\" of link {} not found", parameter, mesh->getLink()), error);
  // The second argument is the blank: a name passes the name and " ", an empty name passes two
  // empty strings.
  if (code == RuntimeError::ModelDeclarationNotFound) {
    // One blank on each side of a name, and a single blank without one.
    return formatMessage(
        fmt::format(fmt::runtime(info->parameterMessage), parameter, parameter.empty() ? "" : " "), error);
  }
  return formatMessage(fmt::format(fmt::runtime(info->parameterMessage), parameter), error);
}

std::string ErrorFormatter::format(const Error& error) { return error.accept(*this); }

std::string ErrorFormatter::formatMessage(const std::string& message, const Error& error) {
  // Prints the start of the span, never its end. With an origin the line reads like "a:3:7 message
  // (in Arm.arm.shoulder at b:9:2)".
  if (const ErrorOrigin* origin = error.getOrigin())
    return fmt::format("{}:{}:{} {} ({} at {}:{}:{})", error.getSourceId(), error.getLine(), error.getColumn(), message,
                       origin->what, origin->sourceId, origin->line, origin->column);
  return fmt::format("{}:{}:{} {}", error.getSourceId(), error.getLine(), error.getColumn(), message);
}

}  // namespace tavrin
