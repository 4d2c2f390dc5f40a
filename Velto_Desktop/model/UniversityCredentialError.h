#pragma once

#include <cstddef>
#include <functional>

#include "platform/Error.h"

namespace velto {

// The failures of the university credential store, its Google sign-in and its connection
// checks. what() is the sentence shown to the student; none names a token or a secret.
class UniversityCredentialError : public Error {
  public:
    enum class Kind {
        invalidCanvas,
        missingCanvas,
        missingClient,
        missingGoogle,
        folderPermission,
        differentDriveAccount,
        changed,
        keychain,
        configurationFile,
    };

    explicit UniversityCredentialError(Kind kind);

    Kind kind() const { return kind_; }

    // The sentence of a case; the same text as what().
    static const char* sentence(Kind kind);

    friend bool operator==(const UniversityCredentialError& a, const UniversityCredentialError& b) {
        return a.kind_ == b.kind_;
    }

  private:
    Kind kind_;
};

}  // namespace velto

template <>
struct std::hash<velto::UniversityCredentialError> {
    std::size_t operator()(const velto::UniversityCredentialError& error) const noexcept {
        return static_cast<std::size_t>(error.kind());
    }
};
