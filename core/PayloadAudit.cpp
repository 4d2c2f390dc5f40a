#include "core/PayloadAudit.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <utility>

#include "core/LibraryFolder.h"
#include "core/PayloadStore.h"
#include "platform/ParallelWork.h"

namespace velto {

namespace {

constexpr std::string_view kBlobSuffix = ".blob";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes of a well-formed digest (64 lower-case hexadecimal digits); none otherwise.
std::optional<Sha256Digest> digestBytes(std::string_view hex) {
    if (hex.size() != 64) return std::nullopt;
    Sha256Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = hexValue(hex[2 * i]);
        const int low = hexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = std::uint8_t(high * 16 + low);
    }
    return digest;
}

// The status of a regular file in `folder`; none for anything else or any failure.
std::optional<struct stat> regularFileStatus(const Folder& folder, const std::string& name) {
    try {
        std::optional<struct stat> status = folder.entryStatus(name);
        if (!status || !S_ISREG(status->st_mode)) return std::nullopt;
        return status;
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The identity of a regular file in `folder`; none for anything else or any failure.
std::optional<FileIdentity> regularFileIdentity(const Folder& folder, const std::string& name) {
    std::optional<struct stat> status = regularFileStatus(folder, name);
    if (!status) return std::nullopt;
    return FileIdentity::of(*status);
}

// Below this many status reads per thread, one thread is quicker than starting others.
constexpr std::size_t kStatusReadsPerThread = 4'096;
constexpr unsigned kMostStatusThreads = 4;

// The status of each blob, as regularFileStatus() gives it. A new process on a large library
// reads the status of every blob once, and those reads (the kernel's name lookups in one big
// folder) are most of what its audit costs; they run side by side on a few threads.
std::vector<std::optional<struct stat>> blobStatuses(
    const Folder& payloads, const std::vector<const PayloadReference*>& blobs) {
    std::vector<std::optional<struct stat>> statuses(blobs.size());
    const std::size_t threads =
        std::min<std::size_t>(kMostStatusThreads, blobs.size() / kStatusReadsPerThread);
    runInParallel(blobs.size(), threads, [&](std::size_t i) {
        statuses[i] = regularFileStatus(payloads, PayloadStore::blobName(blobs[i]->sha256));
    });
    return statuses;
}

bool digestLess(const VerifiedBlob& blob, const Sha256Digest& digest) {
    return blob.digest < digest;
}

}  // namespace

PayloadAudit::PayloadAudit(std::filesystem::path rootURL)
    : PayloadAudit(std::move(rootURL), Options{}) {}

PayloadAudit::PayloadAudit(std::filesystem::path rootURL, Options options)
    : rootURL_(std::move(rootURL)), options_(options) {}

void PayloadAudit::track(std::vector<PayloadReference> references) {
    auto byDigest = [](const PayloadReference& a, const PayloadReference& b) {
        return a.sha256.str() < b.sha256.str();
    };
    if (!std::is_sorted(references.begin(), references.end(), byDigest)) {
        std::stable_sort(references.begin(), references.end(), byDigest);
    }
    std::vector<Entry> entries;
    entries.reserve(references.size());
    auto known = entries_.begin();
    for (PayloadReference& reference : references) {
        if (!entries.empty() && entries.back().reference.sha256.str() == reference.sha256.str()) {
            entries.pop_back();  // one entry per digest: the later reference wins
        }
        while (known != entries_.end() && known->reference.sha256.str() < reference.sha256.str()) {
            ++known;
        }
        Entry entry;
        // What was learnt of the blob holds for a reference of the same digest and length.
        if (known != entries_.end() && known->reference.sha256.str() == reference.sha256.str() &&
            known->reference.byteCount == reference.byteCount) {
            entry = *known;
        }
        entry.reference = std::move(reference);
        entries.push_back(std::move(entry));
    }
    entries_ = std::move(entries);
}

PayloadAudit::Entry* PayloadAudit::find(std::string_view sha256) {
    auto found = std::lower_bound(entries_.begin(), entries_.end(), sha256,
                                  [](const Entry& entry, std::string_view digest) {
                                      return entry.reference.sha256.str() < digest;
                                  });
    if (found == entries_.end() || found->reference.sha256.str() != sha256) return nullptr;
    return &*found;
}

std::int64_t PayloadAudit::now() const {
    struct timespec time {};
    ::clock_gettime(CLOCK_REALTIME, &time);
    return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::vector<PayloadReference> PayloadAudit::run() {
    costs_ = {};
    recordReadThisRun_ = false;
    std::optional<Folder> root;
    std::optional<Folder> payloads;
    try {
        root.emplace(Folder::open(rootURL_));
        payloads.emplace(root->openFolder(LibraryFolder::kPayloadsFolderName));
    } catch (const Error&) {
        // No usable "payloads" folder: nothing in it can be read.
    }
    std::vector<PayloadReference> unavailable;
    if (!payloads) {
        stopWatching();
        for (Entry& entry : entries_) {
            entry.available = entry.watched = entry.settled = false;
            unavailable.push_back(entry.reference);
        }
        return unavailable;
    }

    const bool watching = followChanges(*payloads);
    // The status of every blob the watch cannot vouch for, read up front and side by side.
    std::vector<const PayloadReference*> unvouched;
    for (const Entry& entry : entries_) {
        if (!(entry.available && entry.watched) && PayloadStore::wellFormed(entry.reference)) {
            unvouched.push_back(&entry.reference);
        }
    }
    const std::vector<std::optional<struct stat>> statuses = blobStatuses(*payloads, unvouched);
    std::size_t nextStatus = 0;
    const std::int64_t settledBefore = now() - options_.settleNanoseconds;
    for (Entry& entry : entries_) {
        if (!(entry.available && entry.watched)) {
            const bool wellFormed = PayloadStore::wellFormed(entry.reference);
            check(*root, *payloads, entry, wellFormed ? statuses[nextStatus++] : std::nullopt,
                  watching);
        }
        if (!entry.available) {
            unavailable.push_back(entry.reference);
        } else if (entry.watched && !entry.settled &&
                   entry.identity.changeNanoseconds < settledBefore) {
            // Unchanged under the watch since it hashed right, and by now no write could keep
            // its change time: its identity may be compared from here on.
            entry.settled = true;
            recordBehind_ = true;
        }
    }
    if (recordBehind_) saveRecord(*root, *payloads);
    return unavailable;
}

bool PayloadAudit::followChanges(const Folder& payloads) {
    struct stat status {};
    if (::fstat(payloads.fd(), &status) != 0) {
        stopWatching();
        return false;
    }
    if (watch_ && !watch_->covers(status)) stopWatching();
    if (watch_) {
        FolderWatch::Changes changes = watch_->drain();
        if (!changes.complete) {
            // Notices were lost: every blob is looked at again, through its status.
            for (Entry& entry : entries_) entry.watched = false;
        }
        if (!watch_->active()) stopWatching();
        for (const std::string& name : changes.names) {
            if (!name.ends_with(kBlobSuffix)) continue;
            if (Entry* entry =
                    find(std::string_view(name).substr(0, name.size() - kBlobSuffix.size()))) {
                entry->watched = false;
            }
        }
    }
    if (!watch_ && options_.watch) {
        // Whatever was trusted without a watch is looked at once more under the new one.
        watch_ = FolderWatch::start(payloads);
    }
    return watch_.has_value();
}

void PayloadAudit::stopWatching() {
    watch_.reset();
    for (Entry& entry : entries_) entry.watched = false;
}

void PayloadAudit::check(const Folder& root, const Folder& payloads, Entry& entry,
                         const std::optional<struct stat>& status, bool watching) {
    entry.available = false;
    entry.watched = false;
    if (!PayloadStore::wellFormed(entry.reference)) {
        entry.settled = false;
        return;
    }
    ++costs_.examined;
    if (!status) {
        entry.settled = false;
        return;
    }
    const FileIdentity current = FileIdentity::of(*status);
    // A write through another name of the file, in another folder, gives the watch no notice:
    // such a blob is looked at again at every run instead of being trusted on the watch's word.
    watching = watching && status->st_nlink == 1;
    if (std::uint64_t(current.size) == entry.reference.byteCount) {
        const VerifiedBlob* other = nullptr;
        const bool unchanged = (entry.settled && entry.identity == current) ||
                               ((other = recorded(root, entry)) && other->identity == current);
        if (unchanged) {
            entry.identity = current;
            entry.settled = true;
            entry.available = true;
            entry.watched = watching;
            return;
        }
    }
    hash(payloads, entry, current, watching);
}

void PayloadAudit::hash(const Folder& payloads, Entry& entry, const FileIdentity& before,
                        bool watching) {
    ++costs_.hashed;
    const std::int64_t started = now();
    try {
        const FileIdentity after = PayloadStore::verifyBlob(payloads, entry.reference);
        // Only a file that kept its identity across the read is known by it: one that changed
        // meanwhile verified as read, and is hashed again next time.
        const bool steady = after == before;
        entry.available = true;
        entry.identity = after;
        entry.watched = steady && watching;
        entry.settled = steady && after.changeNanoseconds < started - options_.settleNanoseconds;
        if (entry.settled) recordBehind_ = true;
    } catch (...) {
        // Whatever went wrong (missing, unsafe, wrong bytes, changed while read, cancelled,
        // out of memory), the payload is unavailable; the audit itself never fails.
        entry.available = false;
        entry.settled = false;
    }
}

const VerifiedBlob* PayloadAudit::recorded(const Folder& root, const Entry& entry) {
    if (!recordReadThisRun_) {
        recordReadThisRun_ = true;
        // Read again only when another process replaced it since.
        const std::optional<FileIdentity> identity =
            regularFileIdentity(root, VerificationRecord::kFileName);
        if (!identity) {
            record_.clear();
            recordIdentity_.reset();
        } else if (identity != recordIdentity_) {
            FileIdentity readIdentity;
            std::optional<std::vector<VerifiedBlob>> stored =
                VerificationRecord::read(root, &readIdentity);
            record_ = stored ? std::move(*stored) : std::vector<VerifiedBlob>();
            recordIdentity_ = readIdentity;
        }
    }
    const std::optional<Sha256Digest> digest = digestBytes(entry.reference.sha256.str());
    if (!digest) return nullptr;
    auto found = std::lower_bound(record_.begin(), record_.end(), *digest, digestLess);
    if (found == record_.end() || found->digest != *digest) return nullptr;
    return &*found;
}

void PayloadAudit::saveRecord(const Folder& root, const Folder& payloads) {
    // Retried only when something new settles: a record that cannot be written is no reason
    // to try at every run.
    recordBehind_ = false;
    // What this process decides: the settled identities of the digests it tracks. Digests
    // whose entry is not settled are left out, whatever the record said of them.
    std::vector<VerifiedBlob> tracked;
    tracked.reserve(entries_.size());
    std::vector<bool> settled;
    settled.reserve(entries_.size());
    for (const Entry& entry : entries_) {
        if (std::optional<Sha256Digest> digest = digestBytes(entry.reference.sha256.str())) {
            tracked.push_back({*digest, entry.identity});
            settled.push_back(entry.settled);
        }
    }
    std::vector<VerifiedBlob> written;
    try {
        VerificationRecord::update(root, [&](std::optional<std::vector<VerifiedBlob>> stored) {
            written.clear();
            std::vector<VerifiedBlob> others =
                stored ? std::move(*stored) : std::vector<VerifiedBlob>();
            auto other = others.begin();
            for (std::size_t i = 0; i <= tracked.size(); ++i) {
                // Entries of other processes before this digest: kept while their blob is
                // still the file they verified.
                for (; other != others.end() &&
                       (i == tracked.size() || other->digest < tracked[i].digest);
                     ++other) {
                    const std::optional<FileIdentity> current =
                        regularFileIdentity(payloads, PayloadStore::blobName(toHex(other->digest)));
                    if (current == other->identity) written.push_back(*other);
                }
                if (i == tracked.size()) break;
                if (other != others.end() && other->digest == tracked[i].digest) ++other;
                if (settled[i]) written.push_back(tracked[i]);
            }
            return written;
        });
        record_ = std::move(written);
        recordIdentity_ = regularFileIdentity(root, VerificationRecord::kFileName);
    } catch (const Error&) {
        // The record is only a cache: without it, other processes hash again.
    }
}

}  // namespace velto
