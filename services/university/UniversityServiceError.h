#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Error.h"

namespace velto {

// The one error of every university and Google client. A `message` carries a finished
// sentence chosen by the code that failed; an `http` carries the status of a reply outside
// 200 to 299 and is described by a fixed sentence per status. what() is the description.
class UniversityServiceError : public Error {
  public:
    enum class Kind { message, http };

    static UniversityServiceError message(std::string sentence);
    static UniversityServiceError http(std::int64_t statusCode);

    Kind kind() const { return kind_; }
    // The carried sentence of a `message` (empty for `http`).
    const std::string& text() const { return text_; }
    // The carried status of an `http` (0 for `message`).
    std::int64_t statusCode() const { return statusCode_; }

    // The sentence shown to the student; the same text as what().
    std::string errorDescription() const { return what(); }

    friend bool operator==(const UniversityServiceError& a, const UniversityServiceError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_ && a.statusCode_ == b.statusCode_;
    }

    // The description of an `http` error with this status.
    static std::string describeStatus(std::int64_t statusCode);

  private:
    UniversityServiceError(Kind kind, std::string text, std::int64_t statusCode,
                           const std::string& description)
        : Error(description), kind_(kind), text_(std::move(text)), statusCode_(statusCode) {}

    Kind kind_;
    std::string text_;
    std::int64_t statusCode_;
};

}  // namespace velto
