/*
 * Builds the errors with which the context repository refuses an operation. Each factory picks a
 * kind and, for two kinds, a text; the private constructor turns both into the full sentence given
 * to the base class and also stores them, so callers can branch on the kind without reading the
 * message.
 */
#include "core/ContextRepositoryError.h"

#include <utility>

namespace velto {

namespace {

// Only invalidState and unavailableBackupAudio put the detail into their sentence. The detail must
// come without a final full stop, which is added here: "citation section is empty" becomes "The
// library could not be saved: citation section is empty."
std::string describe(ContextRepositoryError::Kind kind, const std::string& detail) {
    using Kind = ContextRepositoryError::Kind;
    switch (kind) {
        case Kind::invalidState:
            return "The library could not be saved: " + detail + ".";
        case Kind::unavailableBackupAudio:
            return "The linked audio for " + detail +
                   " is unavailable, exceeds backup limits, or does not match its saved "
                   "identity.";
        case Kind::invalidPayload:
            return "A source payload is missing, changed, or invalid.";
        case Kind::unsupportedSchema:
            return "This library or backup uses an unsupported version.";
        case Kind::invalidBackup:
            return "The backup is incomplete or invalid. The current library was preserved.";
        case Kind::libraryChangedDuringRestore:
            return "The library changed after restore was requested. Your newer work was "
                   "preserved. Review it before restoring again.";
        case Kind::destinationExists:
            return "Choose a new, empty backup destination.";
        case Kind::unsafePath:
            return "The selected location is not a supported regular file or directory.";
        case Kind::lockUnavailable:
            return "The library transaction lock could not be acquired.";
    }
    // Reached only with a value outside the enumerators. The switch has no default, so compilers
    // that warn about unhandled enumerators can point out a newly added kind.
    return "The library could not complete this action.";
}

}  // namespace

// The base class is initialised before the members, so describe() reads the detail before it is
// moved into detail_.
ContextRepositoryError::ContextRepositoryError(Kind kind, std::string detail)
    : Error(describe(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

ContextRepositoryError ContextRepositoryError::invalidState(std::string reason) {
    return {Kind::invalidState, std::move(reason)};
}

// Callers dereference a pointer right after a failed null test that calls this function, so it
// must never return. The reason must not be null, because a std::string is built from it.
void refuseInvalidState(const char* reason) {
    throw ContextRepositoryError::invalidState(reason);
}
ContextRepositoryError ContextRepositoryError::unavailableBackupAudio(std::string fileName) {
    return {Kind::unavailableBackupAudio, std::move(fileName)};
}
ContextRepositoryError ContextRepositoryError::invalidPayload() {
    return {Kind::invalidPayload, {}};
}
ContextRepositoryError ContextRepositoryError::unsupportedSchema() {
    return {Kind::unsupportedSchema, {}};
}
ContextRepositoryError ContextRepositoryError::invalidBackup() {
    return {Kind::invalidBackup, {}};
}
ContextRepositoryError ContextRepositoryError::libraryChangedDuringRestore() {
    return {Kind::libraryChangedDuringRestore, {}};
}
ContextRepositoryError ContextRepositoryError::destinationExists() {
    return {Kind::destinationExists, {}};
}
ContextRepositoryError ContextRepositoryError::unsafePath() {
    return {Kind::unsafePath, {}};
}
ContextRepositoryError ContextRepositoryError::lockUnavailable() {
    return {Kind::lockUnavailable, {}};
}

}  // namespace velto
