#pragma once

#include <string>

#include "platform/Error.h"

namespace velto {

// A refusal the bridge decides itself. Its message is written for the agent and reaches it
// word for word; every other error is shown to the agent only as a generic sentence.
class BridgeFailure : public Error {
  public:
    explicit BridgeFailure(const std::string& message) : Error(message) {}

    std::string message() const { return what(); }
};

}  // namespace velto
