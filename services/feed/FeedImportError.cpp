/*
 * Builds the refusals of a feed import. Each factory fixes a kind and the one value that goes with
 * it, and the private constructor turns both into the user's sentence for the Error base while
 * keeping them for callers to inspect. Callers branch on the kind or on mayStillArrive, not on the
 * wording.
 */
#include "services/feed/FeedImportError.h"

#include <utility>

namespace velto {

namespace {

// Uses only the value that belongs to the kind and ignores the other. For example,
// unsupportedSchema(2) gives "Lecture feed schema 2 is not supported. The previous feed is
// retained."
std::string sentence(FeedImportError::Kind kind, const std::string& detail,
                     std::int64_t schemaVersion) {
    using Kind = FeedImportError::Kind;
    switch (kind) {
        case Kind::invalid:
            // The reason is a fragment, so the sentence has no closing period of its own.
            return "The lecture feed is invalid: " + detail;
        case Kind::unsupportedSchema:
            return "Lecture feed schema " + std::to_string(schemaVersion) +
                   " is not supported. The previous feed is retained.";
        case Kind::incomplete:
            return "The lecture feed is still arriving or is unreadable: " + detail +
                   ". The previous feed is retained.";
        case Kind::changedDuringImport:
            return "The lecture feed changed during validation. Try importing it again.";
        case Kind::staleGeneration:
            return "An older lecture feed cannot replace the current generation.";
        case Kind::differentProducer:
            return "This feed belongs to another producer. Select the configured lecture feed.";
    }
    // Reached only for a value outside the enumerators; the switch has no default, so compilers
    // can warn when a new kind lacks a case.
    return "The lecture feed could not be imported.";
}

}  // namespace

// The base is initialized before the members, so sentence() reads detail before it is moved into
// detail_.
FeedImportError::FeedImportError(Kind kind, std::string detail, std::int64_t schemaVersion,
                                 bool unmatchedPayload)
    : Error(sentence(kind, detail, schemaVersion)),
      kind_(kind),
      detail_(std::move(detail)),
      schemaVersion_(schemaVersion),
      unmatchedPayload_(unmatchedPayload) {}

FeedImportError FeedImportError::invalid(std::string reason) {
    return FeedImportError(Kind::invalid, std::move(reason), 0);
}
// Same kind and sentence as invalid(); only the flag differs, and operator== does not compare it.
FeedImportError FeedImportError::unmatchedPayload(std::string reason) {
    return FeedImportError(Kind::invalid, std::move(reason), 0, true);
}
FeedImportError FeedImportError::unsupportedSchema(std::int64_t schemaVersion) {
    return FeedImportError(Kind::unsupportedSchema, {}, schemaVersion);
}
FeedImportError FeedImportError::incomplete(std::string name) {
    return FeedImportError(Kind::incomplete, std::move(name), 0);
}
FeedImportError FeedImportError::changedDuringImport() {
    return FeedImportError(Kind::changedDuringImport, {}, 0);
}
FeedImportError FeedImportError::staleGeneration() {
    return FeedImportError(Kind::staleGeneration, {}, 0);
}
FeedImportError FeedImportError::differentProducer() {
    return FeedImportError(Kind::differentProducer, {}, 0);
}

// The flag is needed because the kind alone cannot tell a half-copied payload from a final
// refusal: both are invalid.
bool FeedImportError::mayStillArrive() const {
    return kind_ == Kind::incomplete || kind_ == Kind::changedDuringImport || unmatchedPayload_;
}

}  // namespace velto
