#pragma once

#include <cstdint>
#include <string>

#include "platform/Error.h"

namespace velto {

// Every refusal of a lecture feed generation. One refusal refuses the whole generation; the
// library keeps its previous feed state. what() is the sentence shown to the user.
class FeedImportError : public Error {
  public:
    // In declaration order.
    enum class Kind {
        invalid,            // carries a short reason
        unsupportedSchema,  // carries the schema number found
        incomplete,         // carries the name of the unreadable entry
        changedDuringImport,
        staleGeneration,
        differentProducer,
    };

    static FeedImportError invalid(std::string reason);
    // invalid with `reason`, for a transcript payload file whose bytes do not match its index
    // entry (size, digest, a file that is not yet a plain file of its size): a copy still in
    // progress looks the same, so the generation may import later without a new index.
    static FeedImportError unmatchedPayload(std::string reason);
    static FeedImportError unsupportedSchema(std::int64_t schemaVersion);
    static FeedImportError incomplete(std::string name);
    static FeedImportError changedDuringImport();
    static FeedImportError staleGeneration();
    static FeedImportError differentProducer();

    Kind kind() const { return kind_; }
    // The reason of invalid, the entry name of incomplete; empty otherwise.
    const std::string& reason() const { return detail_; }
    const std::string& name() const { return detail_; }
    // The number of unsupportedSchema; 0 otherwise.
    std::int64_t schemaVersion() const { return schemaVersion_; }
    // The feed may still be arriving: the same generation, its index unchanged, may import on
    // a later try (an entry not there or unreadable yet, a file that changed while read, a
    // payload that does not match its entry yet). Everything else is fixed by the index bytes.
    bool mayStillArrive() const;

    // Equal when they are the same case with the same value (what the user reads).
    friend bool operator==(const FeedImportError& a, const FeedImportError& b) {
        return a.kind_ == b.kind_ && a.detail_ == b.detail_ && a.schemaVersion_ == b.schemaVersion_;
    }

  private:
    FeedImportError(Kind kind, std::string detail, std::int64_t schemaVersion,
                    bool unmatchedPayload = false);

    Kind kind_;
    std::string detail_;
    std::int64_t schemaVersion_;
    bool unmatchedPayload_;
};

}  // namespace velto
