#include "core/BackupFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <unordered_set>

#include "core/ContextRepositoryError.h"
#include "core/DocumentReferences.h"
#include "core/StateValidation.h"
#include "core/model/ContextState.h"
#include "platform/Sha256.h"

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
        if (::close(file.release()) != 0) throwFileSystemError("close", path, errno);
    } catch (...) {
        file.reset();
        ::unlinkat(folder.fd(), name.c_str(), 0);
        throw;
    }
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
