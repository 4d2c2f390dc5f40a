#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/Error.h"

namespace velto {

// Every refusal that the retrieval and library services decide themselves. Failures from
// below (the repository, files, JSON, document readers) keep their own types and pass
// through unchanged. Each case carries one fixed sentence for the user; it is also what an
// agent receives, word for word, so it never names a file, path or number of the request.
class ContextServiceError : public Error {
  public:
    // In declaration order; the position is the value's hash.
    enum class Kind {
        missingClass,
        missingSource,
        missingRevision,
        unavailablePayload,
        unsupportedExtraction,
        invalidCitation,
        outOfScope,
        revokedGrant,
        invalidQuery,
        invalidBundleDestination,
        invalidFile,
        fileTooLarge,
        extractionTooLarge,
        invalidText,
        invalidBundle,
        invalidWebURL,
        invalidWebTitle,
        wrongMaterialKind,
        changedWebLink,
    };
    static constexpr std::size_t kCaseCount = 19;

    explicit ContextServiceError(Kind kind);

    static ContextServiceError missingClass() { return ContextServiceError(Kind::missingClass); }
    static ContextServiceError missingSource() { return ContextServiceError(Kind::missingSource); }
    static ContextServiceError missingRevision() {
        return ContextServiceError(Kind::missingRevision);
    }
    static ContextServiceError unavailablePayload() {
        return ContextServiceError(Kind::unavailablePayload);
    }
    static ContextServiceError unsupportedExtraction() {
        return ContextServiceError(Kind::unsupportedExtraction);
    }
    static ContextServiceError invalidCitation() {
        return ContextServiceError(Kind::invalidCitation);
    }
    static ContextServiceError outOfScope() { return ContextServiceError(Kind::outOfScope); }
    static ContextServiceError revokedGrant() { return ContextServiceError(Kind::revokedGrant); }
    static ContextServiceError invalidQuery() { return ContextServiceError(Kind::invalidQuery); }
    static ContextServiceError invalidBundleDestination() {
        return ContextServiceError(Kind::invalidBundleDestination);
    }
    static ContextServiceError invalidFile() { return ContextServiceError(Kind::invalidFile); }
    static ContextServiceError fileTooLarge() { return ContextServiceError(Kind::fileTooLarge); }
    static ContextServiceError extractionTooLarge() {
        return ContextServiceError(Kind::extractionTooLarge);
    }
    static ContextServiceError invalidText() { return ContextServiceError(Kind::invalidText); }
    static ContextServiceError invalidBundle() { return ContextServiceError(Kind::invalidBundle); }
    static ContextServiceError invalidWebURL() { return ContextServiceError(Kind::invalidWebURL); }
    static ContextServiceError invalidWebTitle() {
        return ContextServiceError(Kind::invalidWebTitle);
    }
    static ContextServiceError wrongMaterialKind() {
        return ContextServiceError(Kind::wrongMaterialKind);
    }
    static ContextServiceError changedWebLink() {
        return ContextServiceError(Kind::changedWebLink);
    }

    // The fixed sentence of a case; what() of an error of that case.
    static std::string_view sentence(Kind kind);

    Kind kind() const { return kind_; }
    // The user-facing description: the case's sentence, nothing added.
    std::string_view errorDescription() const { return sentence(kind_); }

    // Errors are equal exactly when they are the same case.
    friend bool operator==(const ContextServiceError& a, const ContextServiceError& b) {
        return a.kind_ == b.kind_;
    }

  private:
    Kind kind_;
};

}  // namespace velto

template <>
struct std::hash<velto::ContextServiceError> {
    std::size_t operator()(const velto::ContextServiceError& error) const noexcept {
        return static_cast<std::size_t>(error.kind());
    }
};
