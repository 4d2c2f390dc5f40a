#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/model/Citations.h"

namespace velto {

// Reads the verified bytes of one payload (size and SHA-256 checked). Throws on any failure.
using PayloadSource = std::function<std::string(const PayloadReference&)>;

// Reads and verifies one payload (size and SHA-256) without keeping its bytes, for a caller
// that holds what it derived from them already. Throws on any failure, as PayloadSource does.
using PayloadCheck = std::function<void(const PayloadReference&)>;

// Stores bytes as a payload and returns its reference. Used inside an update, where the
// exclusive lock is already held, so it must not take the lock again.
using PayloadSink =
    std::function<PayloadReference(std::string_view bytes, const std::string& mediaType)>;

}  // namespace velto
