#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <tavrin/Error.h>

namespace tavrin {

// The StringParameterError classes that fix their code. They add no
// fields and keep the base's accept, so the formatter tells them apart by
// code. Callers depend on each create's argument order, which differs from
// class to class; whatever the order, the source id always lands in the
// source-id field and the parameter in the parameter field.

namespace detail {

// What every coded class shares: its code and a constructor taking the span,
// then the source id and the parameter.
template <typename Derived, ErrorCode Code>
class CodedError : public StringParameterError {
 public:
  static constexpr ErrorCode kCode = Code;

  CodedError(std::uint64_t fromLine, std::uint64_t fromColumn, std::uint64_t toLine, std::uint64_t toColumn,
             std::string sourceId, std::string parameter)
      : StringParameterError(Code, fromLine, fromColumn, toLine, toColumn, std::move(sourceId),
                             std::move(parameter)) {}

 protected:
  static std::shared_ptr<Derived> make(const ErrorSpan& s, std::string sourceId, std::string parameter) {
    return std::make_shared<Derived>(s.fromLine, s.fromColumn, s.toLine, s.toColumn, std::move(sourceId),
                                     std::move(parameter));
  }
};

// A coded class created zero width by create(line, column, sourceId, parameter).
template <typename Derived, ErrorCode Code>
class CodedErrorAt : public CodedError<Derived, Code> {
 public:
  using CodedError<Derived, Code>::CodedError;

  static std::shared_ptr<Derived> create(std::uint64_t line, std::uint64_t column, std::string sourceId,
                                         std::string parameter) {
    return CodedError<Derived, Code>::make(ErrorSpan::at(line, column), std::move(sourceId), std::move(parameter));
  }
};

}  // namespace detail

// An attribute left without a value; the parameter is its path (30003).
class MissingAssignmentError : public detail::CodedErrorAt<MissingAssignmentError, RuntimeError::MissingAssignment> {
 public:
  using CodedErrorAt::CodedErrorAt;
  std::string getVarDeclarationPath() const { return getStringParameter(); }
};

// A cycle between models met during evaluation (30004).
class CircularDependency : public detail::CodedErrorAt<CircularDependency, RuntimeError::CircularDependency> {
 public:
  using CodedErrorAt::CodedErrorAt;
  std::string getCycleAsString() const { return getStringParameter(); }
};

// A model asked for by name that does not exist; the name may be empty (30008).
class ModelDeclarationNotFound
    : public detail::CodedErrorAt<ModelDeclarationNotFound, RuntimeError::ModelDeclarationNotFound> {
 public:
  using CodedErrorAt::CodedErrorAt;
  std::string getModelName() const { return getStringParameter(); }
};

// 20002; the parameter is the variable's name.
class VariableNotFound : public detail::CodedErrorAt<VariableNotFound, SemanticError::VariableNotFound> {
 public:
  using CodedErrorAt::CodedErrorAt;
};

// 20006; the parameter is the symbol's name.
class SymbolAlreadyDefined : public detail::CodedErrorAt<SymbolAlreadyDefined, SemanticError::SymbolAlreadyDefined> {
 public:
  using CodedErrorAt::CodedErrorAt;
};

// 10023; the parameter is the imported path.
class ImportedFileNotFound : public detail::CodedErrorAt<ImportedFileNotFound, SyntaxError::ImportedFileNotFound> {
 public:
  using CodedErrorAt::CodedErrorAt;
};

// 10023 as well, for an import written as a relative path: the parameter is
// the path as written; the folder it was looked for in (the working
// directory) travels beside it and is part of the message.
class ImportedFileNotFoundIn : public StringParameterError {
 public:
  ImportedFileNotFoundIn(std::uint64_t line, std::uint64_t column, std::string sourceId, std::string path,
                         std::string folder)
      : StringParameterError(SyntaxError::ImportedFileNotFound, line, column, line, column, std::move(sourceId),
                             std::move(path)),
        folder_(std::move(folder)) {}

  static std::shared_ptr<ImportedFileNotFoundIn> create(std::uint64_t line, std::uint64_t column,
                                                        std::string sourceId, std::string path, std::string folder) {
    return std::make_shared<ImportedFileNotFoundIn>(line, column, std::move(sourceId), std::move(path),
                                                    std::move(folder));
  }

  const std::string& getFolder() const { return folder_; }

 private:
  std::string folder_;
};

// 10023 as well: the imported file exists but could not be read. The
// parameter is the imported path; the reason (one line) travels beside it
// and is part of the message.
class ImportedFileUnreadable : public StringParameterError {
 public:
  ImportedFileUnreadable(std::uint64_t line, std::uint64_t column, std::string sourceId, std::string path,
                         std::string reason)
      : StringParameterError(SyntaxError::ImportedFileNotFound, line, column, line, column, std::move(sourceId),
                             std::move(path)),
        reason_(std::move(reason)) {}

  static std::shared_ptr<ImportedFileUnreadable> create(std::uint64_t line, std::uint64_t column,
                                                        std::string sourceId, std::string path, std::string reason) {
    return std::make_shared<ImportedFileUnreadable>(line, column, std::move(sourceId), std::move(path),
                                                    std::move(reason));
  }

  const std::string& getReason() const { return reason_; }

 private:
  std::string reason_;
};

// 20002 or 20004 as well: the name is not there as written, but the model
// holds a name that spells it with characters no identifier holds (`/j1`
// for j1, as imported robots name their parts). The parameter is as for
// the code; the name the model holds travels beside it and is part of the
// message.
class NotFoundQuoted : public StringParameterError {
 public:
  NotFoundQuoted(ErrorCode code, const ErrorSpan& s, std::string sourceId, std::string parameter, std::string held)
      : StringParameterError(code, s.fromLine, s.fromColumn, s.toLine, s.toColumn, std::move(sourceId),
                             std::move(parameter)),
        held_(std::move(held)) {}

  static std::shared_ptr<NotFoundQuoted> create(ErrorCode code, const ErrorSpan& span, std::string sourceId,
                                                std::string parameter, std::string held) {
    return std::make_shared<NotFoundQuoted>(code, span, std::move(sourceId), std::move(parameter), std::move(held));
  }

  const std::string& getHeld() const { return held_; }

 private:
  std::string held_;
};

// 30009 as well: a mesh file that an imported robot description names does
// not exist. The parameter is the file's path; the link that names it is part
// of the message.
class MeshFileNotFound : public StringParameterError {
 public:
  MeshFileNotFound(std::uint64_t line, std::uint64_t column, std::string sourceId, std::string path, std::string link)
      : StringParameterError(RuntimeError::FileNotFound, line, column, line, column, std::move(sourceId),
                             std::move(path)),
        link_(std::move(link)) {}

  static std::shared_ptr<MeshFileNotFound> create(std::uint64_t line, std::uint64_t column, std::string sourceId,
                                                  std::string path, std::string link) {
    return std::make_shared<MeshFileNotFound>(line, column, std::move(sourceId), std::move(path), std::move(link));
  }

  const std::string& getLink() const { return link_; }

 private:
  std::string link_;
};

// 10022; the parameter is the imported path.
class NoPluginForImportedFile
    : public detail::CodedErrorAt<NoPluginForImportedFile, SyntaxError::NoPluginForImportedFile> {
 public:
  using CodedErrorAt::CodedErrorAt;
};

// 30009; the parameter is the file's path.
class FileNotFound : public detail::CodedErrorAt<FileNotFound, RuntimeError::FileNotFound> {
 public:
  using CodedErrorAt::CodedErrorAt;
};

// 30012; the parameter is the whole text: the quoted path and what keeps it
// from being read ("is a directory", "cannot be read: {reason}").
class FileNotReadable : public detail::CodedErrorAt<FileNotReadable, RuntimeError::FileNotReadable> {
 public:
  using CodedErrorAt::CodedErrorAt;
};

// 30013; the parameter is the whole text. Placed at the dependency, in the
// configuration file of the bundle given as a bundle path, that no bundle
// path holds.
class BundlePathTooDeep : public detail::CodedErrorAt<BundlePathTooDeep, RuntimeError::BundlePathTooDeep> {
 public:
  using CodedErrorAt::CodedErrorAt;
};

// A type name that resolves to nothing (20001); spans the segments and
// takes their lexemes joined with "." as the parameter.
class TypeNotFound : public detail::CodedError<TypeNotFound, SemanticError::TypeNotFound> {
 public:
  using CodedError::CodedError;
  static std::shared_ptr<TypeNotFound> create(std::span<const Token> segments, std::string sourceId);
  std::string getTypeSegments() const { return getStringParameter(); }
};

// A name that is not a trait where one is required (20015); spans the
// segments and takes their lexemes joined with "." as the parameter.
class ExpectedTrait : public detail::CodedError<ExpectedTrait, SemanticError::ExpectedTrait> {
 public:
  using CodedError::CodedError;
  static std::shared_ptr<ExpectedTrait> create(std::span<const Token> segments, std::string sourceId);
};

// 20003; spans the token. Note the parameter before the source id.
class MethodNotFound : public detail::CodedError<MethodNotFound, SemanticError::MethodNotFound> {
 public:
  using CodedError::CodedError;
  static std::shared_ptr<MethodNotFound> create(const Token& token, std::string name, std::string sourceId);
};

// 20004; spans the token, whose lexeme is the parameter.
class MemberNotFound : public detail::CodedError<MemberNotFound, SemanticError::MemberNotFound> {
 public:
  using CodedError::CodedError;
  static std::shared_ptr<MemberNotFound> create(const Token& token, std::string sourceId);
};

// 20007; spans the token, whose lexeme is the parameter.
class SymbolAlreadyAssigned : public detail::CodedError<SymbolAlreadyAssigned, SemanticError::SymbolAlreadyAssigned> {
 public:
  using CodedError::CodedError;
  static std::shared_ptr<SymbolAlreadyAssigned> create(const Token& token, std::string sourceId);
};

// 30010; zero width. Note the parameter before the source id in create.
class ModelNotInitializable : public detail::CodedError<ModelNotInitializable, RuntimeError::ModelNotInitializable> {
 public:
  using CodedError::CodedError;
  static std::shared_ptr<ModelNotInitializable> create(std::uint64_t line, std::uint64_t column,
                                                       std::string modelName, std::string sourceId);
};

// 30011; zero width. The parameter comes first in create and in the
// constructor, whose strings are (dependency, sourceId).
class DependencyNotSatisfied
    : public detail::CodedError<DependencyNotSatisfied, RuntimeError::DependencyNotSatisfied> {
 public:
  DependencyNotSatisfied(std::uint64_t fromLine, std::uint64_t fromColumn, std::uint64_t toLine,
                         std::uint64_t toColumn, std::string dependency, std::string sourceId);
  static std::shared_ptr<DependencyNotSatisfied> create(std::uint64_t line, std::uint64_t column,
                                                        std::string dependency, std::string sourceId);
};

// 20019; zero width. The parameter comes first in create and in the
// constructor, whose strings are (path, sourceId).
class ReferencesAreReadOnly : public detail::CodedError<ReferencesAreReadOnly, SemanticError::ReferencesAreReadOnly> {
 public:
  ReferencesAreReadOnly(std::uint64_t fromLine, std::uint64_t fromColumn, std::uint64_t toLine,
                        std::uint64_t toColumn, std::string path, std::string sourceId);
  static std::shared_ptr<ReferencesAreReadOnly> create(std::uint64_t line, std::uint64_t column, std::string path,
                                                       std::string sourceId);
};

}  // namespace tavrin
