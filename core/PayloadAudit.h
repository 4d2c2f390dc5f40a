#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/VerificationRecord.h"
#include "core/model/Citations.h"
#include "platform/FolderWatch.h"

namespace velto {

// The payload audit behind ContextRepository::unavailablePayloads(): which payloads of the
// library document cannot be read and verified now. Its answer is the one a fresh read and
// SHA-256 of every blob would give (a blob deleted, replaced, truncated or rewritten in place
// is listed at the next run; repaired, it leaves the list), but a run costs time only for what
// changed since the last one:
//
//  - A blob whose bytes hashed right is trusted while its file keeps the identity it had then
//    (device, inode, size, modification and change times in nanoseconds). Any write moves the
//    change time, which no one but the system clock can set back, and a replaced file has
//    another inode or change time. An identity is compared only once its change time lies
//    `settleNanoseconds` before the hashing began: a write within the same tick of the file
//    system's clock could otherwise leave it as it was.
//  - While a FolderWatch follows "payloads", a blob checked since the watch began, with no
//    notice naming it since and no other name (hard link) of its file, is trusted without even
//    reading its status, and such a blob's identity settles as soon as its change time is old
//    enough. Lost notices, or a watch that ended, make the next run read the status of every
//    blob again. What the watch cannot see: a second name given to a trusted blob's file from
//    another folder, and writes through it (FolderWatch.h); a new process still sees them.
//  - Settled identities are shared between processes through the VerificationRecord, so a new
//    process reads each blob's status once instead of hashing its bytes.
//  - Unavailable blobs are checked again at every run, so a repair counts at once.
//
// Every payload read elsewhere still verifies length and SHA-256; the audit only decides what
// is listed. Used by one thread at a time; run() while holding the library's lock.
class PayloadAudit {
  public:
    struct Options {
        // Two seconds covers the coarsest timestamps of common file systems.
        std::int64_t settleNanoseconds = 2'000'000'000;
        // Follow "payloads" with a FolderWatch when the system offers one.
        bool watch = true;
    };

    // What the last run did: blobs whose status it read, and blobs it read and hashed.
    struct Costs {
        std::size_t examined = 0;
        std::size_t hashed = 0;
    };

    explicit PayloadAudit(std::filesystem::path rootURL);
    PayloadAudit(std::filesystem::path rootURL, Options options);

    // The payloads to audit from now on: the references of the current document (one per
    // digest; allPayloads() gives them). What is known of a digest audited before is kept.
    void track(std::vector<PayloadReference> references);

    // The tracked references whose payload cannot be read and verified now, in ascending order
    // of digest. Never throws for a payload's sake: any failure (malformed reference, missing or
    // unsafe folder or file, wrong length or digest, a file that changed while read) lists the
    // payload. The caller holds the library's lock, of either kind.
    std::vector<PayloadReference> run();

    const Costs& lastCosts() const { return costs_; }
    // Whether a watch follows "payloads" (as of the last run).
    bool watching() const { return watch_.has_value(); }

  private:
    // What is known of one tracked payload. Invariants: `watched` implies `available`, that
    // the check which found it available ran under the present watch, with no notice naming
    // the blob since, and that its file had no other name then (a write through a name in
    // another folder gives no notice); `settled` implies that the blob's bytes hashed right while
    // its file had exactly `identity`, whose change time lies a settle time before that hashing.
    struct Entry {
        PayloadReference reference;
        bool available = false;
        bool watched = false;
        bool settled = false;
        FileIdentity identity;
    };

    Entry* find(std::string_view sha256);
    // Drains the watch's notices and starts a watch when there is none; true while watching.
    bool followChanges(const Folder& payloads);
    void stopWatching();
    // `status`: the blob file's, when it is a regular file, read just before.
    void check(const Folder& root, const Folder& payloads, Entry& entry,
               const std::optional<struct stat>& status, bool watching);
    void hash(const Folder& payloads, Entry& entry, const FileIdentity& before, bool watching);
    // The recorded identity of a digest, reading the record at most once per run.
    const VerifiedBlob* recorded(const Folder& root, const Entry& entry);
    // Writes what this process settled into the record, keeping what others settled.
    void saveRecord(const Folder& root, const Folder& payloads);
    std::int64_t now() const;

    std::filesystem::path rootURL_;
    Options options_;
    // Ascending by digest, one per digest.
    std::vector<Entry> entries_;
    std::optional<FolderWatch> watch_;
    Costs costs_;

    // The record as last read, and the identity of its file then.
    std::vector<VerifiedBlob> record_;
    std::optional<FileIdentity> recordIdentity_;
    bool recordReadThisRun_ = false;
    // Some identity settled that the record may not hold yet.
    bool recordBehind_ = false;
};

}  // namespace velto
