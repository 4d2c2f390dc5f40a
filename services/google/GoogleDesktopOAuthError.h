#pragma once

#include <cstddef>

#include "platform/Error.h"

namespace velto {

// The one error of the Google sign-in. Each case carries one fixed sentence for the student;
// none ever names a token, a secret, a code or a port, so the sentence is safe to show and to
// keep.
class GoogleDesktopOAuthError : public Error {
  public:
    // In declaration order; the position is the value's hash.
    enum class Kind {
        configuration,  // only from reading a client file
        listener,
        browser,
        timedOut,
        denied,
        transport,
        expired,
        response,
    };
    static constexpr std::size_t kCaseCount = 8;

    explicit GoogleDesktopOAuthError(Kind kind);

    Kind kind() const { return kind_; }

    // The sentence of a case; the same text as what().
    static const char* sentence(Kind kind);

    friend bool operator==(const GoogleDesktopOAuthError& a, const GoogleDesktopOAuthError& b) {
        return a.kind_ == b.kind_;
    }

  private:
    Kind kind_;
};

}  // namespace velto

template <>
struct std::hash<velto::GoogleDesktopOAuthError> {
    std::size_t operator()(const velto::GoogleDesktopOAuthError& error) const noexcept {
        return static_cast<std::size_t>(error.kind());
    }
};
