/*
 * Builds the app's refusals through a named function, the constructor being private.
 */
#include "Velto_Desktop/model/DesktopUIError.h"

namespace velto {

DesktopUIError DesktopUIError::message(std::string text) {
    return DesktopUIError(text);
}

}  // namespace velto
