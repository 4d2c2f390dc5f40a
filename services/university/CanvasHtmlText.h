#pragma once

#include "platform/Error.h"

namespace velto {

// The HTML parser could not make a document of Canvas HTML at all (it repairs malformed
// markup, so this means it ran out of memory or was handed more than it can take).
class HtmlParseError : public Error {
  public:
    HtmlParseError() : Error("The Canvas text could not be read.") {}
};

}  // namespace velto
