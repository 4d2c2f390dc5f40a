#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ContextRepository.h"
#include "platform/Instant.h"
#include "platform/Text.h"
#include "services/feed/FeedFormat.h"
#include "services/feed/FeedImportError.h"

namespace velto {

// What one import did.
struct FeedImportResult {
    Text generationID;
    std::int64_t importedRecordings = 0;   // recordings new to the library (updates not counted)
    std::int64_t importedTranscripts = 0;  // transcript revisions created
    bool isDuplicate = false;              // the library already held this content; no change
    Instant exportedAt;
    bool isStale = false;  // exported more than staleInterval before the import's clock reading

    bool operator==(const FeedImportResult&) const = default;
};

// How far an import has come, for a progress display. The generation's transcripts are read
// and checked, then stored; then the library is updated. Bytes are the transcripts' declared
// sizes, so the two counts of a step meet at its end.
struct FeedImportProgress {
    enum class Step { checking, storing, saving };
    Step step = Step::checking;
    std::uint64_t doneBytes = 0;
    std::uint64_t totalBytes = 0;

    bool operator==(const FeedImportProgress&) const = default;
};

// Turns one lecture feed generation into library records (recordings with their status facts,
// accepted transcript revisions, retirements and the generation record) in one repository
// transaction. The whole generation is validated first, reading the folder only through
// FeedDirectory; nothing reaches the library unless every part passes. A generation from
// another producer, an older one, or a reused generation id with other content is refused;
// one the library already holds changes nothing and is reported as a duplicate.
//
// Runs on the caller's thread. Another process may change the library between the checks on
// the cached state and the transaction, so the transaction repeats them on what it reads. A job
// that runs it may stop it (platform/Cancellation.h): it checks before each transcript it reads
// or stores and before the transaction, and then fails with CancellationError.
class FeedImporter {
  public:
    using Clock = std::function<Instant()>;
    using ProgressReport = std::function<void(const FeedImportProgress&)>;

    // A generation exported longer ago than this (strictly) is reported stale.
    static constexpr double staleInterval = 86'400;

    // "Feed" inside the default library folder ("Velto Desktop" in the user's data folder).
    static std::filesystem::path defaultFeedURL();

    explicit FeedImporter(ContextRepository& repository, Clock now = &Instant::now);

    // Imports the feed folder at an absolute path. Throws FeedImportError, or the repository's
    // errors (refresh, payload store, transaction) unchanged.
    FeedImportResult importGeneration(const std::filesystem::path& from);

    // Called on the importing thread as the import goes on.
    void onProgress(ProgressReport report) { progress_ = std::move(report); }
    // The transcript payloads the last import stored, in order, also when it failed after
    // storing them: no library record refers to them then, and whoever gives the generation up
    // may remove those it wrote (ContextRepository::removeUnreferencedPayloads).
    const std::vector<TentativePayload>& storedPayloads() const { return stored_; }

    // "2025-09-30_0905" from a file name ending in "_2025-09-30_0905.m4a" (any decimal digits,
    // lower-case extension only); none otherwise.
    static std::optional<std::string> legacyTimestamp(std::string_view filename);

    // The value rules of the feed format; each throws FeedImportError::invalid.
    // 1 to 256 UTF-8 bytes without control or format characters; the label is the reason.
    static void validateIdentifier(std::string_view value, const std::string& label);
    // A valid recording file name, size and audio digest ("recording source identity").
    static SourceIdentity validatedIdentity(const Text& filename, std::uint64_t sizeBytes,
                                            const Text& sha256);
    // The four free status facts ("status fact").
    static void validateStatus(const FeedStatus& status);
    // Counts, intervals and texts of a transcript's cues and audio events ("cue count",
    // "spoken cue interval/text", "audio event interval/text").
    static void validateCues(const std::vector<FeedCue>& cues,
                             const std::vector<FeedAudioEvent>& events);

    // SHA-256 as 64 lower-case hex digits.
    static std::string digest(std::string_view bytes);
    // Exactly 64 bytes, each "0"-"9" or "a"-"f".
    static bool validDigest(std::string_view text);

    ContextRepository& repository() const { return repository_; }
    const Clock& now() const { return now_; }

  private:
    void report(FeedImportProgress::Step step, std::uint64_t doneBytes,
                std::uint64_t totalBytes) const;

    ContextRepository& repository_;
    Clock now_;
    ProgressReport progress_;
    std::vector<TentativePayload> stored_;
};

}  // namespace velto
