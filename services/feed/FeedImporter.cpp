/*
 * Imports one generation of a lecture feed folder into the library, in phases that each must
 * succeed before the next. The index is read, decoded and compared with the library's generation
 * records; then GenerationValidator checks each recording and reads its transcript payload into
 * memory. After that the payload bytes are stored, and GenerationApplier changes the library state
 * inside a single repository update. Any refusal is thrown before that update or from within it.
 * The index is read again after validation and again after storing, so that all phases speak of
 * the same generation.
 */
#include "services/feed/FeedImporter.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/RecordIndex.h"
#include "core/model/Lectures.h"
#include "platform/Cancellation.h"
#include "platform/Iso8601.h"
#include "services/ContextServiceError.h"
#include "services/feed/FeedDirectory.h"
#include "services/retrieval/AcceptedTranscript.h"

namespace velto {

namespace {

// One element of "recordings" after every check; with its transcript, the decoded payload
// and the payload file's bytes exactly as read (they become the stored transcript).
struct PreparedRecording {
    // Points into the decoded index's recordings, so that index must outlive this and its list
    // must not change.
    const FeedRecording* recording = nullptr;
    // Serves as the key for library lookups and for the map of stored payloads.
    std::string identityKey;
    // Set exactly when the feed recording has a transcript; a failed check throws instead of
    // leaving it empty.
    std::optional<FeedPayload> payload;
    std::string payloadBytes;
};

// The generation as the library would record it, less the import time.
struct IncomingGeneration {
    Text id;
    Text producer;
    Text environment;
    Instant exportedAt;
    Text indexSHA256;
};

// Exact, case-sensitive match: "passed" qualifies, "Passed" does not.
bool isEligibleQuality(const Text& quality) {
    return quality.str() == "eligible" || quality.str() == "passed" || quality.str() == "accepted";
}

// Strictly greater, so an export exactly staleInterval old still counts as fresh. An export time
// ahead of the clock gives a negative difference and is not stale.
bool isStale(Instant clock, Instant exportedAt) {
    return clock.secondsSinceReferenceDate - exportedAt.secondsSinceReferenceDate >
           FeedImporter::staleInterval;
}

// Turns a decoding failure into the import's own error type with a fixed reason, so the decoder's
// details do not reach the user.
FeedIndex decodeIndex(const std::string& bytes) {
    try {
        return decodeJson<FeedIndex>(bytes);
    } catch (const JsonDecodeError&) {
        throw FeedImportError::invalid("index.json does not match the feed contract");
    }
}

// Refuses with plain invalid rather than unmatchedPayload: the digest has already matched when
// this runs, so waiting for more bytes would not help.
FeedPayload decodePayload(const std::string& bytes) {
    try {
        return decodeJson<FeedPayload>(bytes);
    } catch (const JsonDecodeError&) {
        throw FeedImportError::invalid("transcript payload does not match the feed contract");
    }
}

// Gives no value for text that is not an internet date-time; the callers turn that into a refusal
// of their own.
std::optional<Instant> parseFeedTime(const Text& text) {
    return parseInternetDateTime(text);
}

// Compares the full bytes through the same folder descriptor. A rewrite that kept the size or the
// modification time still shows up, and an identical rewrite passes.
void requireUnchangedIndex(const FeedDirectory& directory, const std::string& firstRead) {
    const std::string again =
        FeedDirectory::read(directory.descriptor(), kFeedIndexName, kFeedIndexMaximumBytes);
    if (again != firstRead) throw FeedImportError::changedDuringImport();
}

// ---- Checks against the library's generation records

// Only the producer that wrote the current generation may follow it, and never with an older
// export.
void checkProducerAndAge(const ContextState& state, const IncomingGeneration& incoming) {
    // With no current generation, any producer may be the first.
    if (!state.feedGeneration) return;
    const FeedGeneration& current = *state.feedGeneration;
    if (!(current.producer == incoming.producer) ||
        !(current.environment == incoming.environment)) {
        throw FeedImportError::differentProducer();
    }
    // Equal export times pass: importing the current generation again must get as far as the
    // duplicate test.
    if (current.exportedAt > incoming.exportedAt) throw FeedImportError::staleGeneration();
}

// The first generation record with this id from this producer and environment.
const FeedGeneration* sameNamedGeneration(const ContextState& state,
                                          const IncomingGeneration& incoming) {
    for (const FeedGeneration& generation : state.feedGenerations) {
        if (generation.id == incoming.id && generation.producer == incoming.producer &&
            generation.environment == incoming.environment) {
            return &generation;
        }
    }
    return nullptr;
}

// A generation ID stands for one index. The same ID from the same producer and environment with
// another index digest is refused; an ID not seen before passes.
void checkReusedIdentifier(const ContextState& state, const IncomingGeneration& incoming) {
    const FeedGeneration* named = sameNamedGeneration(state, incoming);
    if (named && !(named->indexSHA256 == incoming.indexSHA256)) {
        throw FeedImportError::invalid("a generation ID was reused with different content");
    }
}

// ---- Lookups over the library, built once per pass so that matching stays linear in the
// sizes of the library and the feed. Each keeps the first record in list order for its key,
// which is the record a scan in list order would find.

class RecordingsByIdentity {
  public:
    // Positions are kept instead of pointers because the library's list grows during the import
    // and may move its elements.
    explicit RecordingsByIdentity(const std::vector<LectureRecording>& recordings) {
        positions_.reserve(recordings.size());
        for (std::size_t i = 0; i < recordings.size(); ++i) add(recordings[i], i);
    }
    void add(const LectureRecording& recording, std::size_t position) {
        // try_emplace leaves an existing entry alone, which is what keeps the first record when
        // two share an identity.
        positions_.try_emplace(
            sourceIdentityKey(recording.filename, recording.sizeBytes, recording.sha256), position);
    }
    std::optional<std::size_t> find(const std::string& identityKey) const {
        auto found = positions_.find(identityKey);
        if (found == positions_.end()) return std::nullopt;
        return found->second;
    }

  private:
    std::unordered_map<std::string, std::size_t> positions_;
};

// Transcript revisions by (recording id, content digest).
class RevisionsByRecordingAndDigest {
  public:
    // Used to reuse a revision when a feed delivers a transcript the recording already has,
    // instead of adding a copy.
    explicit RevisionsByRecordingAndDigest(const std::vector<TranscriptRevision>& revisions) {
        positions_.reserve(revisions.size());
        for (std::size_t i = 0; i < revisions.size(); ++i) add(revisions[i], i);
    }
    void add(const TranscriptRevision& revision, std::size_t position) {
        positions_.try_emplace(key(revision.recordingID, revision.content.sha256), position);
    }
    std::optional<std::size_t> find(const Uuid& recordingID, const Text& digest) const {
        auto found = positions_.find(key(recordingID, digest));
        if (found == positions_.end()) return std::nullopt;
        return found->second;
    }

  private:
    // The raw id bytes come first and have a fixed length, so the digest needs no separator. The
    // digest alone would not do: two recordings may have transcripts with identical bytes, and
    // each needs its own revision.
    static std::string key(const Uuid& recordingID, const Text& digest) {
        std::string key(reinterpret_cast<const char*>(recordingID.bytes().data()),
                        recordingID.bytes().size());
        key += canonicalKey(digest);
        return key;
    }

    std::unordered_map<std::string, std::size_t> positions_;
};

// True when the library already holds everything this generation would write: every prepared
// recording exists, and every one with a transcript currently shows that very transcript,
// whose payload still verifies.
bool hasCurrentContent(const ContextState& state, const std::vector<PreparedRecording>& prepared,
                       const ContextRepository& repository) {
    // Without recordings there is no content to compare, and both lookups below would be built for
    // nothing.
    if (prepared.empty()) return true;
    const RecordingsByIdentity recordings(state.recordings);
    const IdIndex revisionsByID(state.transcriptRevisions,
                                [](const TranscriptRevision& revision) { return revision.id; });
    for (const PreparedRecording& item : prepared) {
        const auto position = recordings.find(item.identityKey);
        if (!position) return false;
        // Without a transcript in the feed, the existence of the recording is enough; its status
        // facts are not compared.
        if (!item.recording->transcript) continue;
        const LectureRecording& recording = state.recordings[*position];
        // A retired recording, or one that shows no transcript, would be changed by this
        // generation, so it is not current.
        if (recording.retired ||
            recording.status.transcriptAvailable.str() != kTranscriptAvailable ||
            !recording.currentTranscriptRevisionID) {
            return false;
        }
        const Text& digest = item.recording->transcript->sha256;
        // The id alone is not accepted: the revision must also belong to this recording and carry
        // the digest the feed names.
        const TranscriptRevision* revision = revisionsByID.find(
            state.transcriptRevisions, *recording.currentTranscriptRevisionID,
            [&](const TranscriptRevision& candidate) {
                return candidate.recordingID == recording.id && candidate.content.sha256 == digest;
            });
        if (!revision) return false;
        // Only success matters here, so the returned bytes are dropped. A payload that cannot be
        // delivered makes the content not current, and the import then goes on to store it again.
        try {
            repository.payloadData(revision->content);
        } catch (const Error&) {
            return false;
        }
    }
    return true;
}

// ---- Validation of the generation

// The declared sizes of the index's transcripts, as far as they are sizes at all: what a
// progress display counts up to (the checks come later).
std::uint64_t declaredTranscriptBytes(const FeedIndex& index) {
    // Sizes outside 1 to the payload limit add nothing, so the cast to unsigned cannot turn a
    // negative into a huge total. Sizes of -5, 0 and 700 count as 700.
    std::uint64_t total = 0;
    for (const FeedRecording& recording : index.recordings) {
        if (!recording.transcript) continue;
        const std::int64_t size = recording.transcript->sizeBytes;
        if (size > 0 && size <= std::int64_t(kFeedPayloadMaximumBytes))
            total += std::uint64_t(size);
    }
    return total;
}

// Checks the recordings and retirements of one index and loads the transcripts on the way. Call
// prepareRecordings before checkRetirements: the first fills liveIdentities_, which the second
// compares against. One instance serves one pass, since its identities and byte total are not
// reset. The index and directory are held by reference and must outlive it.
class GenerationValidator {
  public:
    // `checked` hears the declared size of each transcript once it was read and checked.
    GenerationValidator(const FeedIndex& index, const FeedDirectory& directory,
                        std::function<void(std::uint64_t)> checked)
        : index_(index), directory_(directory), checked_(std::move(checked)) {}

    // Keeps the order of the index, and the first recording that fails ends the whole pass.
    std::vector<PreparedRecording> prepareRecordings() {
        std::vector<PreparedRecording> prepared;
        prepared.reserve(index_.recordings.size());
        for (const FeedRecording& recording : index_.recordings) {
            prepared.push_back(prepare(recording));
        }
        return prepared;
    }

    // A retirement must name a source that is neither live in this index nor retired twice, and
    // must give a reason of size 1 to 1,024. All four failures share one message.
    void checkRetirements() {
        std::unordered_set<std::string> retired;
        for (const FeedRetirement& retirement : index_.retirements) {
            const std::string key = sourceIdentityKey(FeedImporter::validatedIdentity(
                retirement.filename, retirement.sizeBytes, retirement.sha256));
            // The insert happens inside the condition: its second member is false when the key was
            // already there, which is how a repeated retirement is found.
            if (liveIdentities_.count(key) || !retired.insert(key).second ||
                retirement.reason.empty() || retirement.reason.size() > 1'024) {
                throw FeedImportError::invalid(
                    "invalid retirement or simultaneous live/retired source");
            }
        }
    }

  private:
    // Works from cheap to costly: identity, status and reference are checked from the index alone,
    // and only then is the payload file read, hashed, decoded and compared. A recording without a
    // transcript returns halfway with no payload.
    PreparedRecording prepare(const FeedRecording& recording) {
        const SourceIdentity identity = FeedImporter::validatedIdentity(
            recording.filename, recording.sizeBytes, recording.sha256);
        PreparedRecording item{.recording = &recording,
                               .identityKey = sourceIdentityKey(identity),
                               .payload = std::nullopt,
                               .payloadBytes = {}};
        // The key holds the canonical file name, so two spellings of the same name with equal size
        // and digest count as duplicates.
        if (!liveIdentities_.insert(item.identityKey).second) {
            throw FeedImportError::invalid("duplicate source identity");
        }
        // Validated even when there is no transcript, because the job ID is copied to the library
        // either way.
        if (recording.acceptedJobID) {
            FeedImporter::validateIdentifier(*recording.acceptedJobID, "accepted job ID");
        }
        FeedImporter::validateStatus(recording.status);
        if (!recording.transcript) return item;

        const FeedTranscriptReference& transcript = *recording.transcript;
        if (!recording.status.serverReceived || !isEligibleQuality(recording.status.quality)) {
            throw FeedImportError::invalid(
                "transcript content requires a received, quality-eligible source");
        }
        // The presence test comes first, so the value is read only when there is one.
        // checkPayloadAgainstRecording relies on this check when it dereferences the same member.
        if (!recording.acceptedJobID || !(*recording.acceptedJobID == transcript.acceptedJobID)) {
            throw FeedImportError::invalid("transcript does not match the accepted job");
        }
        // The path has to spell exactly what the digest implies. It is never used to open a file:
        // readPayload builds the name from the digest, which is why the digest's form is checked
        // first.
        if (!FeedImporter::validDigest(transcript.sha256) ||
            transcript.path.str() != "payloads/" + transcript.sha256.str() + ".json" ||
            transcript.sizeBytes < 1 || transcript.sizeBytes > kFeedPayloadMaximumBytes) {
            throw FeedImportError::invalid("transcript payload reference");
        }
        // Adds declared sizes before the read, so a generation over the limit stops without
        // loading the excess. Eight payloads of the maximum 33,554,432 bytes make exactly
        // 268,435,456 and pass; one more byte is refused. Each addition is bounded and the limit
        // is tested every time, so the sum cannot overflow.
        transcriptTotal_ += transcript.sizeBytes;
        if (transcriptTotal_ > kFeedGenerationPayloadMaximumBytes) {
            throw FeedImportError::invalid("generation exceeds 256 MiB");
        }

        // Placed before each payload read, so a cancelled import stops between files.
        checkCancellation();
        item.payloadBytes = directory_.readPayload(transcript.sha256, transcript.sizeBytes);
        // A file of the right size with other bytes may be a copy in progress (a sync client
        // that sets the size first); once the digest matches, the bytes are the ones the
        // index names, and any later refusal of them is final.
        if (FeedImporter::digest(item.payloadBytes) != transcript.sha256.str()) {
            throw FeedImportError::unmatchedPayload("payload digest mismatch");
        }
        item.payload = decodePayload(item.payloadBytes);
        checkPayloadAgainstRecording(*item.payload, identity, recording);
        FeedImporter::validateCues(item.payload->cues, item.payload->audioEvents);
        // Reports the declared size, which equals the bytes read because readPayload refuses any
        // other length.
        checked_(std::uint64_t(transcript.sizeBytes));
        return item;
    }

    // Confirms that the payload speaks of the same audio and the same job as its index entry, and
    // that its generation time can be parsed. The digest only proves that the file is the one the
    // index names, not that its content belongs to this recording.
    static void checkPayloadAgainstRecording(const FeedPayload& payload,
                                             const SourceIdentity& identity,
                                             const FeedRecording& recording) {
        // Checked before the other members, so a payload of another schema is reported as such and
        // not as a mismatch.
        if (payload.schemaVersion != kFeedSchemaVersion) {
            throw FeedImportError::unsupportedSchema(payload.schemaVersion);
        }
        const SourceIdentity payloadIdentity =
            FeedImporter::validatedIdentity(payload.filename, payload.sizeBytes, payload.sha256);
        // File names compare under canonical equivalence, as everywhere in the feed.
        if (!(payloadIdentity == identity) ||
            !(payload.acceptedJobID == *recording.acceptedJobID) ||
            !parseFeedTime(payload.generatedAt)) {
            throw FeedImportError::invalid("transcript identity or generated time mismatch");
        }
    }

    const FeedIndex& index_;
    const FeedDirectory& directory_;
    std::function<void(std::uint64_t)> checked_;
    // Keys of the recordings seen so far: finds duplicates during prepare and live sources among
    // the retirements afterwards.
    std::unordered_set<std::string> liveIdentities_;
    // Running sum of the declared transcript sizes, tested against the limit for the whole
    // generation.
    std::int64_t transcriptTotal_ = 0;
};

// ---- The library update

struct ApplyOutcome {
    // When this is true nothing in the state was changed and both counts stay 0.
    bool isDuplicate = false;
    std::int64_t importedRecordings = 0;
    std::int64_t importedTranscripts = 0;
};

// Writes one validated generation into a library state. It holds references to the index, the
// prepared recordings, the stored payload map and the incoming record, so all of them must live
// until the update has finished.
class GenerationApplier {
  public:
    GenerationApplier(const FeedIndex& index, const std::vector<PreparedRecording>& prepared,
                      const std::unordered_map<std::string, PayloadReference>& storedPayloads,
                      const IncomingGeneration& incoming, Instant importedAt,
                      const ContextRepository& repository)
        : index_(index),
          prepared_(prepared),
          storedPayloads_(storedPayloads),
          incoming_(incoming),
          importedAt_(importedAt),
          repository_(repository) {}

    // Repeats the producer, age and identifier checks on the state it is given, so the decision
    // rests on the very state being changed and not on the earlier look at the repository.
    // Recordings come next, then retirements, and the generation record last.
    ApplyOutcome apply(ContextState& state) {
        ApplyOutcome outcome;
        checkProducerAndAge(state, incoming_);
        checkReusedIdentifier(state, incoming_);
        // The name is enough here, because checkReusedIdentifier has just proved that the record
        // found under it has the same index digest.
        if (sameNamedGeneration(state, incoming_) &&
            hasCurrentContent(state, prepared_, repository_)) {
            outcome.isDuplicate = true;
            return outcome;
        }

        // Built once and then kept current by add() as records are appended, so that later items
        // can find them.
        RecordingsByIdentity recordings(state.recordings);
        RevisionsByRecordingAndDigest revisions(state.transcriptRevisions);
        for (const PreparedRecording& item : prepared_) {
            applyRecording(state, item, recordings, revisions, outcome);
        }
        // A retirement of a source the library does not know is skipped; no record is created for
        // it. checkRetirements has ruled out that one identity is both live and retired, so this
        // loop does not undo the one above.
        for (const FeedRetirement& retirement : index_.retirements) {
            const auto position = recordings.find(
                sourceIdentityKey(retirement.filename, retirement.sizeBytes, retirement.sha256));
            if (position) retire(state.recordings[*position]);
        }
        recordGeneration(state);
        return outcome;
    }

  private:
    // Starts every status fact as unknown. assignFeedFacts then overwrites those the feed reports,
    // which leaves finalizedLocally unknown for a recording that came from the feed.
    LectureRecording newRecording(const FeedRecording& feed) const {
        const Text unknown(kLectureFactUnknown);
        LectureRecording recording;
        recording.id = Uuid::random();
        recording.filename = feed.filename;
        recording.sizeBytes = feed.sizeBytes;
        recording.sha256 = feed.sha256;
        // A name that yields no timestamp leaves the field as it was constructed.
        if (auto timestamp = FeedImporter::legacyTimestamp(feed.filename)) {
            recording.legacyLocalTimestamp = Text(*timestamp);
        }
        recording.status = LectureStatusFacts{.finalizedLocally = unknown,
                                              .serverReceived = unknown,
                                              .processing = unknown,
                                              .quality = unknown,
                                              .transcriptAvailable = unknown,
                                              .drivePublication = unknown,
                                              .externalIngestion = unknown,
                                              .observedAt = std::nullopt};
        recording.retired = false;
        return recording;
    }

    // Replaces what the feed has a say in and leaves the rest of an existing recording alone, such
    // as its id, its legacy timestamp and finalizedLocally. A recording retired earlier becomes
    // live again when it is listed in a new generation.
    void assignFeedFacts(LectureRecording& recording, const FeedRecording& feed) const {
        recording.acceptedJobID = feed.acceptedJobID;
        recording.retired = false;
        recording.status.serverReceived =
            Text(feed.status.serverReceived ? kServerReceived : kServerNotReceived);
        recording.status.processing = feed.status.processing;
        recording.status.quality = feed.status.quality;
        recording.status.drivePublication = feed.status.drivePublication;
        recording.status.externalIngestion = feed.status.externalIngestion;
        recording.status.transcriptAvailable =
            Text(feed.transcript ? kTranscriptAvailable : kTranscriptUnavailable);
        // The facts are dated by the export, not by the moment of import.
        recording.status.observedAt = incoming_.exportedAt;
        // Cleared first and set again by applyRecording when there is a transcript. Without this,
        // a recording whose transcript left the feed would be marked unavailable yet still name
        // the old one.
        recording.currentTranscriptRevisionID.reset();
    }

    // Changes a copy of the recording and puts it in the list only after the transcript has passed
    // its check. New revisions are appended to the list before that check.
    void applyRecording(ContextState& state, const PreparedRecording& item,
                        RecordingsByIdentity& recordings, RevisionsByRecordingAndDigest& revisions,
                        ApplyOutcome& outcome) {
        const FeedRecording& feed = *item.recording;
        const auto existing = recordings.find(item.identityKey);
        LectureRecording recording = existing ? state.recordings[*existing] : newRecording(feed);
        assignFeedFacts(recording, feed);

        if (feed.transcript) {
            // The entry exists because importGeneration stores a payload for each item that has
            // one, and prepare sets a payload for each recording with a transcript.
            const PayloadReference& content = storedPayloads_.at(item.identityKey);
            std::size_t position = 0;
            // A transcript delivered before is reused with its id, so importedTranscripts counts
            // only new revisions. For a recording created just now nothing can match, as its id is
            // new.
            if (auto found = revisions.find(recording.id, content.sha256)) {
                position = *found;
            } else {
                // Taken before the append, so it is the index the new element gets: with 7
                // revisions in the list, the new one is at 7.
                position = state.transcriptRevisions.size();
                state.transcriptRevisions.push_back(newRevision(recording, *item.payload, content));
                revisions.add(state.transcriptRevisions.back(), position);
                ++outcome.importedTranscripts;
            }
            // The reference is taken after the append, because push_back may move the elements and
            // leave an earlier one dangling.
            const TranscriptRevision& current = state.transcriptRevisions[position];
            recording.currentTranscriptRevisionID = current.id;
            // Comes after the recording has been pointed at the revision, since the check is given
            // both and must see them as they will be saved.
            requireAcceptedTranscript(current, recording, item);
        }

        if (existing) {
            state.recordings[*existing] = std::move(recording);
        } else {
            state.recordings.push_back(std::move(recording));
            // Reads the element back from the list because the local recording was moved from. Its
            // position is the last index, size minus one.
            recordings.add(state.recordings.back(), state.recordings.size() - 1);
            ++outcome.importedRecordings;
        }
    }

    // Copies the decoded cues and events into the library's own types. The duration is the latest
    // end among both lists: cues ending at 4.0 and 9.5 with an event ending at 12.0 give 12.0, and
    // two empty lists give 0. The maximum is taken over all entries, so it does not depend on
    // their order.
    TranscriptRevision newRevision(const LectureRecording& recording, const FeedPayload& payload,
                                   const PayloadReference& content) const {
        TranscriptRevision revision;
        revision.id = Uuid::random();
        revision.recordingID = recording.id;
        revision.acceptedJobID = payload.acceptedJobID;
        revision.content = content;
        revision.cues.reserve(payload.cues.size());
        double duration = 0;
        for (const FeedCue& cue : payload.cues) {
            revision.cues.push_back(TranscriptCue{
                .start = cue.start, .end = cue.end, .text = cue.text, .speaker = cue.speaker});
            duration = std::max(duration, cue.end);
        }
        revision.audioEvents.reserve(payload.audioEvents.size());
        for (const FeedAudioEvent& event : payload.audioEvents) {
            revision.audioEvents.push_back(
                TranscriptAudioEvent{.start = event.start,
                                     .end = event.end,
                                     .text = event.text,
                                     .type = Text(kTranscriptAudioEventType)});
            duration = std::max(duration, event.end);
        }
        // Dated by the generation's export time, not by the payload's own generatedAt, which is
        // only checked for being parseable.
        revision.createdAt = incoming_.exportedAt;
        revision.duration = duration;
        return revision;
    }

    // The transcript the recording now names must pass the same check retrieval applies before
    // it shows, searches or cites a transcript; otherwise the import would report a transcript
    // that nobody can ever see. The payload bytes are still in memory, verified against their
    // digest, so the check reads those instead of the store.
    void requireAcceptedTranscript(const TranscriptRevision& revision,
                                   const LectureRecording& recording,
                                   const PreparedRecording& item) const {
        const PayloadSource inMemory = [&](const PayloadReference& reference) {
            // Answers from memory only when both digest and length are those of this item's
            // payload; any other reference goes to the repository.
            if (reference.sha256 == storedPayloads_.at(item.identityKey).sha256 &&
                reference.byteCount == item.payloadBytes.size()) {
                return item.payloadBytes;
            }
            return repository_.payloadData(reference);
        };
        try {
            // Only the service's own refusals are turned into a feed error; other exceptions pass
            // through unchanged.
            validateTranscript(revision, recording, inMemory);
        } catch (const ContextServiceError&) {
            throw FeedImportError::invalid("transcript identity or generated time mismatch");
        }
    }

    // Keeps the recording and its revisions and only takes the current transcript away, so a later
    // generation that lists the source again can reuse the revision by its digest.
    void retire(LectureRecording& recording) const {
        recording.retired = true;
        recording.currentTranscriptRevisionID.reset();
        recording.status.transcriptAvailable = Text(kTranscriptRetired);
        recording.status.observedAt = incoming_.exportedAt;
    }

    // The current generation is always replaced, while the history gets a record only if it has
    // none like it. Importing a known generation again to restore content therefore does not
    // lengthen the history.
    void recordGeneration(ContextState& state) const {
        const FeedGeneration generation{.id = incoming_.id,
                                        .producer = incoming_.producer,
                                        .environment = incoming_.environment,
                                        .exportedAt = incoming_.exportedAt,
                                        .importedAt = importedAt_,
                                        .indexSHA256 = incoming_.indexSHA256};
        state.feedGeneration = generation;
        // The environment needs no comparison of its own: it is part of the index bytes that the
        // digest covers.
        const bool known = std::any_of(state.feedGenerations.begin(), state.feedGenerations.end(),
                                       [&](const FeedGeneration& other) {
                                           return other.id == generation.id &&
                                                  other.producer == generation.producer &&
                                                  other.indexSHA256 == generation.indexSHA256;
                                       });
        if (!known) state.feedGenerations.push_back(generation);
    }

    const FeedIndex& index_;
    const std::vector<PreparedRecording>& prepared_;
    const std::unordered_map<std::string, PayloadReference>& storedPayloads_;
    const IncomingGeneration& incoming_;
    Instant importedAt_;
    const ContextRepository& repository_;
};

// The duplicate test on the cached library: some record of this id and producer (in any
// environment) with the same index digest, and nothing left to write.
bool isKnownGeneration(const ContextState& state, const IncomingGeneration& incoming,
                       const std::vector<PreparedRecording>& prepared,
                       const ContextRepository& repository) {
    const bool recorded = std::any_of(state.feedGenerations.begin(), state.feedGenerations.end(),
                                      [&](const FeedGeneration& generation) {
                                          return generation.id == incoming.id &&
                                                 generation.producer == incoming.producer &&
                                                 generation.indexSHA256 == incoming.indexSHA256;
                                      });
    // The history is tested first because hasCurrentContent builds lookups and asks the repository
    // for payloads.
    return recorded && hasCurrentContent(state, prepared, repository);
}

}  // namespace

std::filesystem::path FeedImporter::defaultFeedURL() {
    return ContextRepository::defaultRootURL() / "Feed";
}

FeedImporter::FeedImporter(ContextRepository& repository, Clock now)
    : repository_(repository), now_(std::move(now)) {}

// Does nothing when no progress callback has been set.
void FeedImporter::report(FeedImportProgress::Step step, std::uint64_t doneBytes,
                          std::uint64_t totalBytes) const {
    if (progress_) progress_({.step = step, .doneBytes = doneBytes, .totalBytes = totalBytes});
}

// Runs the whole import and returns what was added, or throws with the reason for refusal. A
// duplicate is a normal result, not an error, and can be found at two points: before anything is
// stored, or inside the update.
FeedImportResult FeedImporter::importGeneration(const std::filesystem::path& from) {
    // Drops what an earlier run of this importer left, so that stored_ speaks of this import
    // alone.
    stored_.clear();
    // Done before the first use of repository_.state(), on which the early checks and the
    // duplicate test are based.
    repository_.refresh();
    const FeedDirectory directory(from);
    const std::string firstRead =
        FeedDirectory::read(directory.descriptor(), kFeedIndexName, kFeedIndexMaximumBytes);

    const FeedIndex index = decodeIndex(firstRead);
    // Comes before the value rules, since those belong to this schema version only.
    if (index.schemaVersion != kFeedSchemaVersion) {
        throw FeedImportError::unsupportedSchema(index.schemaVersion);
    }
    // An index that says it is not complete counts as still arriving, so mayStillArrive() is true
    // for this refusal.
    if (!index.complete) throw FeedImportError::incomplete(kFeedIndexName);
    validateIdentifier(index.generationID, "generation ID");
    validateIdentifier(index.producer.id, "producer ID");
    validateIdentifier(index.producer.environment, "producer environment");
    const std::optional<Instant> exportedAt = parseFeedTime(index.exportedAt);
    if (!exportedAt) throw FeedImportError::invalid("export time");
    if (index.recordings.size() > kFeedMaximumRecordings ||
        index.retirements.size() > kFeedMaximumRetirements) {
        throw FeedImportError::invalid("too many recordings");
    }

    // The digest is taken over the bytes as read, not over the decoded values, so a mere change of
    // layout counts as different content under the same ID.
    const IncomingGeneration incoming{.id = index.generationID,
                                      .producer = index.producer.id,
                                      .environment = index.producer.environment,
                                      .exportedAt = *exportedAt,
                                      .indexSHA256 = Text(digest(firstRead))};
    // Checked here to refuse a foreign or outdated feed before any payload is read; apply()
    // decides again on the state it changes.
    checkProducerAndAge(repository_.state(), incoming);
    checkReusedIdentifier(repository_.state(), incoming);

    const std::uint64_t transcriptBytes = declaredTranscriptBytes(index);
    std::uint64_t checkedBytes = 0;
    report(FeedImportProgress::Step::checking, 0, transcriptBytes);
    // The callback captures the local counter by reference, so the validator must not be used
    // beyond this function.
    GenerationValidator validator(index, directory, [&](std::uint64_t bytes) {
        checkedBytes += bytes;
        report(FeedImportProgress::Step::checking, checkedBytes, transcriptBytes);
    });
    // This order is required: the retirements are compared with the identities collected here.
    std::vector<PreparedRecording> prepared = validator.prepareRecordings();
    validator.checkRetirements();
    // The payloads were read over some time; this shows that the index they were checked against
    // is still the one in the folder.
    requireUnchangedIndex(directory, firstRead);

    FeedImportResult result{.generationID = index.generationID,
                            .importedRecordings = 0,
                            .importedTranscripts = 0,
                            .isDuplicate = false,
                            .exportedAt = *exportedAt,
                            .isStale = false};
    // Returning here leaves the library untouched and skips storing. The age is still reported,
    // because a feed that keeps delivering the same generation can become stale.
    if (isKnownGeneration(repository_.state(), incoming, prepared, repository_)) {
        result.isDuplicate = true;
        result.isStale = isStale(now_(), *exportedAt);
        return result;
    }

    std::unordered_map<std::string, PayloadReference> storedPayloads;
    std::uint64_t storedBytes = 0;
    // Counts up to the bytes that were actually checked, which is also the sum of the payload
    // sizes held in memory.
    report(FeedImportProgress::Step::storing, 0, checkedBytes);
    for (const PreparedRecording& item : prepared) {
        if (!item.payload) continue;
        checkCancellation();
        // The payloads must be in the store before the update, because the revisions it adds refer
        // to them. stored_ is a member and keeps its entries after this function ends.
        stored_.push_back(repository_.storeTentativePayload(item.payloadBytes,
                                                            std::string(kTranscriptMediaType)));
        // The map holds its own copy of the reference, so it stays valid when stored_ grows. It is
        // keyed by source, not by digest, as two sources may share the same transcript bytes.
        storedPayloads.emplace(item.identityKey, stored_.back().reference);
        storedBytes += item.payloadBytes.size();
        report(FeedImportProgress::Step::storing, storedBytes, checkedBytes);
    }
    // Storing may take a while as well, so the index is compared a last time before the library is
    // changed.
    requireUnchangedIndex(directory, firstRead);
    checkCancellation();
    report(FeedImportProgress::Step::saving, 0, 0);

    // Read once, so that the recorded import time and the staleness answer use the same moment.
    const Instant importedAt = now_();
    GenerationApplier applier(index, prepared, storedPayloads, incoming, importedAt, repository_);
    ApplyOutcome outcome;
    // The outcome is assigned as a whole, not added up, so it describes exactly one run of
    // apply().
    repository_.update([&](ContextState& state) { outcome = applier.apply(state); });

    result.importedRecordings = outcome.importedRecordings;
    result.importedTranscripts = outcome.importedTranscripts;
    // May be true although the earlier test found no duplicate, since apply() makes its own test
    // on the state given to it.
    result.isDuplicate = outcome.isDuplicate;
    result.isStale = isStale(importedAt, *exportedAt);
    return result;
}

}  // namespace velto
