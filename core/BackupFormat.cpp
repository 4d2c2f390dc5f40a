#include "core/BackupFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <unordered_set>

#include "core/ContextRepositoryError.h"
#include "core/DocumentReferences.h"
#include "core/StateValidation.h"
#include "core/model/ContextState.h"
#include "platform/Cancellation.h"
#include "platform/Sha256.h"
#include "platform/VerifiedFileRead.h"

namespace velto {

void JsonCoder<TranscriptCacheOmission>::write(JsonWriter& w, const TranscriptCacheOmission& v) {
    w.beginObject();
    w.field("payloadSHA256", v.payloadSHA256);
    w.field("recordingID", v.recordingID);
    w.field("revisionID", v.revisionID);
    w.endObject();
}

TranscriptCacheOmission JsonCoder<TranscriptCacheOmission>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return TranscriptCacheOmission{
        .recordingID = o.required<Uuid>("recordingID"),
        .revisionID = o.required<Uuid>("revisionID"),
        .payloadSHA256 = o.required<Text>("payloadSHA256"),
    };
}

void JsonCoder<ContextBackupManifest>::write(JsonWriter& w, const ContextBackupManifest& v) {
    w.beginObject();
    w.field("createdAt", v.createdAt);
    w.field("exclusions", v.exclusions);
    w.optionalField("includedAudioRecordingIDs", v.includedAudioRecordingIDs);
    w.field("omittedAudio", v.omittedAudio);
    w.optionalField("omittedTranscriptCaches", v.omittedTranscriptCaches);
    w.field("payloads", v.payloads);
    w.field("stateByteCount", v.stateByteCount);
    w.field("stateSHA256", v.stateSHA256);
    w.field("version", v.version);
    w.endObject();
}

ContextBackupManifest JsonCoder<ContextBackupManifest>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return ContextBackupManifest{
        .version = o.required<std::int64_t>("version"),
        .createdAt = o.required<Instant>("createdAt"),
        .stateSHA256 = o.required<Text>("stateSHA256"),
        .stateByteCount = o.required<std::uint64_t>("stateByteCount"),
        .payloads = o.required<std::vector<PayloadReference>>("payloads"),
        .omittedAudio = o.required<std::vector<Text>>("omittedAudio"),
        .includedAudioRecordingIDs = o.optional<std::vector<Uuid>>("includedAudioRecordingIDs"),
        .omittedTranscriptCaches =
            o.optional<std::vector<TranscriptCacheOmission>>("omittedTranscriptCaches"),
        .exclusions = o.required<std::vector<Text>>("exclusions"),
    };
}

void JsonCoder<IncompleteRecovery>::write(JsonWriter& w, const IncompleteRecovery& v) {
    w.beginObject();
    w.field("complete", v.complete);
    w.field("missingPayloads", v.missingPayloads);
    w.endObject();
}

std::vector<Text> backupExclusions(bool audioIncluded, bool transcriptCachesLeftOut) {
    std::vector<Text> exclusions{Text(kExcludedAccessGrants), Text(kExcludedConnectionSecrets),
                                 Text(kExcludedSearchIndex)};
    if (!audioIncluded) exclusions.emplace_back(kExcludedRawAudio);
    if (transcriptCachesLeftOut) exclusions.emplace_back(kExcludedTranscriptCaches);
    return exclusions;
}

void checkManifestHeader(const ContextBackupManifest& manifest) {
    if (manifest.version != kBackupVersionWithoutAudio &&
        manifest.version != kBackupVersionWithAudio)
        throw ContextRepositoryError::unsupportedSchema();
    if (manifest.stateByteCount > kMaximumBackupStateBytes || !validDigest(manifest.stateSHA256) ||
        manifest.payloads.size() > kMaximumBackupPayloadEntries)
        throw ContextRepositoryError::invalidBackup();
}

void checkStateBytes(const ContextBackupManifest& manifest, std::string_view contextBytes) {
    if (contextBytes.size() != manifest.stateByteCount ||
        Sha256::hexDigest(contextBytes) != manifest.stateSHA256.str())
        throw ContextRepositoryError::invalidBackup();
}

namespace {

void checkTranscriptCacheOmissions(const std::vector<TranscriptCacheOmission>& omissions,
                                   const ContextState& state) {
    if (omissions.size() > kMaximumTranscriptCacheOmissions)
        throw ContextRepositoryError::invalidBackup();
    std::unordered_set<Uuid> recordingIDs;
    for (const LectureRecording& recording : state.recordings) recordingIDs.insert(recording.id);
    // A left-out revision may not also be in the document, nor be left out twice: either would
    // make the manifest's account of the omitted caches false.
    std::unordered_set<Uuid> seenRevisionIDs;
    for (const TranscriptRevision& revision : state.transcriptRevisions)
        seenRevisionIDs.insert(revision.id);
    for (const TranscriptCacheOmission& omission : omissions) {
        if (!recordingIDs.contains(omission.recordingID) || !validDigest(omission.payloadSHA256) ||
            !seenRevisionIDs.insert(omission.revisionID).second)
            throw ContextRepositoryError::invalidBackup();
    }
}

// The entries must name exactly the document's payloads, each once. Their byte counts must
// match too: a blob has one size, so a disagreeing count would fail the blob's own check or
// validation anyway, and checking it here lets validation's read of every referenced payload
// stand for the check of every entry's blob.
void checkPayloadEntries(const std::vector<PayloadReference>& entries, const ContextState& state) {
    std::map<std::string, std::uint64_t> listed;
    for (const PayloadReference& entry : entries) {
        if (!listed.emplace(entry.sha256.str(), entry.byteCount).second)
            throw ContextRepositoryError::invalidBackup();
    }
    std::map<std::string, std::uint64_t> referenced;
    for (const PayloadReference& reference : allPayloads(state))
        referenced.emplace(reference.sha256.str(), reference.byteCount);
    if (listed != referenced) throw ContextRepositoryError::invalidBackup();
}

}  // namespace

void checkBackupDocument(const ContextBackupManifest& manifest, const ContextState& state) {
    if (!state.grants.empty()) throw ContextRepositoryError::invalidBackup();
    if (manifest.omittedTranscriptCaches)
        checkTranscriptCacheOmissions(*manifest.omittedTranscriptCaches, state);
    checkPayloadEntries(manifest.payloads, state);
}

void BackupPayloadBudget::admit(const PayloadReference& reference) {
    if (reference.byteCount > kMaximumBackupPayloadBytes)
        throw ContextRepositoryError::invalidBackup();
    // Both terms are at most 1 GiB here, so the sum cannot overflow.
    if (total_ + reference.byteCount > kMaximumBackupPayloadTotal)
        throw ContextRepositoryError::invalidBackup();
    total_ += reference.byteCount;
}

void createBackupFolder(const Folder& parent, const std::string& name) {
    if (::mkdirat(parent.fd(), name.c_str(), kBackupFolderMode) != 0)
        throwFileSystemError("create folder", parent.pathOf(name), errno);
    // mkdir's mode passes through the umask.
    if (::fchmodat(parent.fd(), name.c_str(), kBackupFolderMode, 0) != 0)
        throwFileSystemError("set the mode of", parent.pathOf(name), errno);
}

void writeBackupFile(const Folder& folder, const std::string& name, std::string_view bytes) {
    const std::filesystem::path path = folder.pathOf(name);
    FileDescriptor file(::openat(folder.fd(), name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 kBackupFileMode));
    if (!file) throwFileSystemError("create", path, errno);
    try {
        for (std::string_view rest = bytes; !rest.empty();) {
            ssize_t written = ::write(file.get(), rest.data(), rest.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                throwFileSystemError("write", path, errno);
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        // The creation mode passes through the umask.
        if (::fchmod(file.get(), kBackupFileMode) != 0)
            throwFileSystemError("set the mode of", path, errno);
        // Starts writing the bytes out now, so the disk works while the next file is read and
        // hashed and the flush of the whole tree at the end has little left to wait for. Only
        // a hint: durability still comes from syncBackupTree().
        (void)::sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        if (::close(file.release()) != 0) throwFileSystemError("close", path, errno);
    } catch (...) {
        file.reset();
        ::unlinkat(folder.fd(), name.c_str(), 0);
        throw;
    }
}

namespace {

// Opened as every stored file is read: its failures are the bounded read's.
FileDescriptor openBlobForCopying(const Folder& folder, const std::string& name) {
    FileDescriptor source = openForReading(folder, name);
    struct stat status {};
    if (::fstat(source.get(), &status) != 0)
        throw UnsafeFileError(UnsafeFileError::Reason::cannotOpen, folder.pathOf(name));
    if (!S_ISREG(status.st_mode))
        throw UnsafeFileError(UnsafeFileError::Reason::wrongKind, folder.pathOf(name));
    return source;
}

// Copies `source` into `destination` up to its end or up to `atMost` bytes, in the kernel
// where the file systems allow it. A caller passes one byte more than it expects, so that a
// file that grew while copied is seen by its length without being copied whole.
//
// A failure names the file it belongs to: a failed read names `sourcePath`, a failed write
// `destinationPath`. The in-kernel copy cannot tell which of the two failed, so after any
// failure of it the copy goes on through memory, where a repeated failure shows its side.
void copyFileContents(int source, const std::filesystem::path& sourcePath, int destination,
                      const std::filesystem::path& destinationPath, std::uint64_t atMost) {
    constexpr std::uint64_t kStepBytes = 8 * 1024 * 1024;  // a cancellation check per step
    bool inKernel = true;
    std::string buffer;
    for (std::uint64_t total = 0; total < atMost;) {
        checkCancellation();
        const std::size_t step = std::size_t(std::min(kStepBytes, atMost - total));
        ssize_t copied = -1;
        if (inKernel) {
            copied = ::copy_file_range(source, nullptr, destination, nullptr, step, 0);
            if (copied < 0 && errno != EINTR) {
                inKernel = false;
                buffer.resize(1024 * 1024);
                continue;
            }
        } else {
            copied = ::read(source, buffer.data(), std::min(buffer.size(), step));
            if (copied < 0 && errno != EINTR) throwFileSystemError("read", sourcePath, errno);
            if (copied > 0)
                writeAll(destination, std::string_view(buffer.data(), std::size_t(copied)),
                         destinationPath);
        }
        if (copied < 0) continue;  // interrupted
        if (copied == 0) return;
        total += std::uint64_t(copied);
    }
}

}  // namespace

std::optional<std::string> copyBlobVerified(const Folder& from, const Folder& to,
                                            const PayloadReference& reference) {
    const std::string name = blobFileName(reference.sha256);
    const std::filesystem::path path = to.pathOf(name);
    FileDescriptor source = openBlobForCopying(from, name);
    // A blob of another size cannot hold the payload; nothing is copied.
    struct stat status {};
    if (::fstat(source.get(), &status) != 0 || std::uint64_t(status.st_size) != reference.byteCount)
        return std::nullopt;
    FileDescriptor copy(::openat(to.fd(), name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 kBackupFileMode));
    if (!copy) throwFileSystemError("create", path, errno);
    bool keep = false;
    struct RemoveUnlessKept {
        const Folder& folder;
        const std::string& name;
        const bool& keep;
        ~RemoveUnlessKept() {
            if (!keep) ::unlinkat(folder.fd(), name.c_str(), 0);
        }
    } removeUnlessKept{to, name, keep};

    copyFileContents(source.get(), from.pathOf(name), copy.get(), path, reference.byteCount + 1);
    source.reset();
    if (::fchmod(copy.get(), kBackupFileMode) != 0)
        throwFileSystemError("set the mode of", path, errno);
    (void)::sync_file_range(copy.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    if (::close(copy.release()) != 0) throwFileSystemError("close", path, errno);

    // The copy is private to this backup: once its bytes verify, they are the payload's.
    std::string bytes;
    bytes.reserve(std::size_t(std::min(reference.byteCount, kMaximumBackupPayloadBytes)));
    const VerifiedFileRead read = readVerifiedFile(
        to, name,
        ExpectedContent{.byteCount = reference.byteCount, .sha256 = reference.sha256.str()}, {},
        [&](std::string_view chunk) { bytes += chunk; });
    if (read.outcome != VerifiedFileRead::Outcome::verified) return std::nullopt;
    keep = true;
    return bytes;
}

void syncBackupTree(const Folder& folder) {
    if (::syncfs(folder.fd()) != 0) throwFileSystemError("sync", folder.path(), errno);
}

std::string blobFileName(std::string_view sha256) {
    return std::string(sha256) + std::string(kBlobExtension);
}

std::string audioFileName(std::string_view sha256) {
    return std::string(sha256) + std::string(kAudioExtension);
}

}  // namespace velto
