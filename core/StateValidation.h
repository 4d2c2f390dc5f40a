#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/PayloadAccess.h"
#include "core/model/Citations.h"
#include "core/model/Dates.h"
#include "platform/Uuid.h"

namespace velto {

class ContextState;

// The one check of a whole library document; throws the first rule it breaks, in a fixed order
// of steps (ContextRepositoryError: unsupportedSchema, invalidState with a reason, or
// invalidPayload), or passes on a failure of `payload`. With requirePayloadBytes false no
// payload is read; with true, every stored body and referenced payload is read through
// `payload`, which must verify size and SHA-256 itself.
void validate(const ContextState& state, bool requirePayloadBytes, const PayloadSource& payload);

// True for exactly 64 characters, each an ASCII digit or a lower-case letter a to f: the one
// form in which a SHA-256 is stored.
bool validDigest(std::string_view digest);

// True when [start, start + length) lies inside the UTF-8 text, is not empty, and neither
// begins nor ends inside a multi-byte character.
bool validUTF8Range(std::int64_t start, std::int64_t length, std::string_view text);

// Refuses anything but a real day of the proleptic Gregorian calendar in years 1 to 9999.
void validateDate(const LocalDate& date);

// An agent's input context: absent, or at most 128 citations all of the given class.
void validateInputContext(const std::optional<std::vector<SourceCitation>>& manifest,
                          const Uuid& classID);

}  // namespace velto
