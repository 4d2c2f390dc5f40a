#pragma once

#include <string>

#include "platform/Error.h"

namespace velto {

// What an editor says when it is asked to save while no library is open.
inline constexpr const char* kLibraryUnavailable = "The library is unavailable.";

// The desktop app's own refusals: one case carrying a finished sentence for the person, which
// is what() unchanged. Shown like every other error.
class DesktopUIError : public Error {
  public:
    static DesktopUIError message(std::string text);

  private:
    explicit DesktopUIError(const std::string& text) : Error(text) {}
};

}  // namespace velto
