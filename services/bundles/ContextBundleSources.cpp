/*
 * Chooses the records that go into a bundle and copies their payloads into the staging folder. One
 * Gatherer walks a fixed library snapshot: materials, then history entries, transcripts and
 * retained historical citations, each group in id order. A record passes the class, time and grant
 * filters, its payloads are charged to a shared byte budget, and the result is appended to the
 * BundleGathering as a source or an omission line. Since the budget is shared, earlier records are
 * served first. Errors in reading or resolving one record are caught close to it, so the rest of
 * the export goes on.
 */
#include "services/bundles/ContextBundleSources.h"

#include <algorithm>
#include <unordered_set>

#include "core/BackupFormat.h"
#include "core/model/Lookups.h"
#include "services/ContextServiceError.h"
#include "services/extraction/ExtractionDocument.h"
#include "services/retrieval/AcceptedTranscript.h"
#include "services/retrieval/AccessScope.h"
#include "services/retrieval/CitationLink.h"
#include "services/retrieval/ContextSearch.h"
#include "services/retrieval/PassageResolution.h"

namespace velto {

namespace {

const char* kTranscriptProvenancePrefix = "Accepted lecture transcript \u00B7 job ";
const char* kHistoricalProvenancePrefix = "Retained historical citation \u00B7 ";

// Omission lines name a record by its upper-case id.
std::string materialLine(const Uuid& id, std::string_view rest) {
    // `rest` brings its own punctuation, usually a colon and a space, as no separator is added
    // here.
    return "Material " + id.string() + std::string(rest);
}
std::string activityLine(const Uuid& id, std::string_view rest) {
    return "Activity " + id.string() + std::string(rest);
}
std::string recordingLine(const Uuid& id, std::string_view rest) {
    return "Recording " + id.string() + std::string(rest);
}

// An empty list contains nothing. Callers therefore keep an absent list, which means no
// restriction, apart from an empty one, which lets nothing through.
bool contains(const std::vector<Uuid>& ids, const Uuid& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Sorts pointers, so the records stay in the snapshot, which must outlive the result. Sorting by
// id makes the bundle independent of the stored order; the stable sort keeps records with equal
// ids in stored order, which decides which duplicate of a historical citation is used.
template <class Record>
std::vector<const Record*> byID(std::vector<const Record*> records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const Record* a, const Record* b) { return a->id < b->id; });
    return records;
}

// The payload read of one gathering. Building a source often reads a payload twice (the
// extraction document, then its copy; a transcript's check, then its copy; a history entry's
// resolution, then its copy): the bytes of the last verified read are kept and served again,
// so each payload is read and hashed once.
class VerifiedPayloads {
  public:
    explicit VerifiedPayloads(PayloadSource source) : source_(std::move(source)) {}

    std::string read(const PayloadReference& reference) {
        // Digest and size must both match. A reference with the same digest but another size goes
        // to the source again, which checks it, instead of getting the kept bytes.
        if (!last_ || last_->sha256.str() != reference.sha256.str() ||
            last_->byteCount != reference.byteCount) {
            // No reference is recorded while the bytes are being replaced, so an exception here
            // leaves an empty cache and not a reference paired with the bytes of another payload.
            last_.reset();
            lastBytes_ = source_(reference);  // verifies size and digest
            last_ = reference;
        }
        return lastBytes_;
    }

    // The returned function holds a pointer to this object and must not outlive it. The gatherer
    // hands it out for the length of a single call.
    PayloadSource source() {
        return [this](const PayloadReference& reference) { return read(reference); };
    }

  private:
    PayloadSource source_;
    std::optional<PayloadReference> last_;
    std::string lastBytes_;
};

// The first two values both mean that the file is in the bundle, so callers test for overBudget
// alone. In that case nothing was read or written.
enum class Copy { copied, alreadyPresent, overBudget };

// Does one gathering. It holds references to the snapshot, the grant, the selection and the
// staging folder, and writes its results through gathering_, so these must all live until run()
// returns.
class Gatherer {
  public:
    Gatherer(const BundleLibrary& library, const BundleSelection& selection,
             const Folder& stagingPayloads, BundleGathering& gathering)
        : state_(*library.state),
          grant_(library.grant),
          selection_(selection),
          payloads_(library.payload),
          staging_(stagingPayloads),
          gathering_(gathering) {}

    void run() {
        gatherMaterials();
        // Materials are the one kind of source that a material list can name. With such a list, or
        // with a grant that does not show all sources, the other three kinds are left out
        // altogether.
        if (selection_.materialIDs || !grantShowsAllSources(grant_)) return;
        gatherHistory();
        gatherTranscripts();
        gatherHistoricalCitations();
    }

  private:
    bool inClasses(const Uuid& classID) const { return contains(selection_.classIDs, classID); }

    // The request's window and the grant's, both.
    bool matchesTime(const std::optional<Instant>& time) const {
        return matchesEventTime(time, selection_.eventFrom, selection_.eventUntil) &&
               matchesGrantWindow(grant_, time);
    }

    void omit(std::string line) { gathering_.omissions.emplace_back(std::move(line)); }

    // Whether copyPayload() would take the payload: it is in the bundle already or fits the
    // remaining budget (tested on the recorded size, without reading anything).
    bool fitsBudget(const PayloadReference& reference) const {
        if (gathering_.payloadIndex.contains(reference.sha256.str())) return true;
        // The conversion to unsigned needs payloadBytes to be no larger than payloadBudget, which
        // copyPayload() maintains by testing before it adds. With a budget of 768 and 700 bytes
        // used, a payload of 68 bytes still fits and one of 69 does not.
        const auto remaining = std::uint64_t(gathering_.payloadBudget - gathering_.payloadBytes);
        return reference.byteCount <= remaining;
    }

    // Copies one payload into the staging folder unless it is there already or does not fit
    // the remaining budget. Read and write errors are thrown for the caller to turn into an
    // omission.
    Copy copyPayload(const PayloadReference& reference) {
        // The index is keyed by digest, so a payload shared by several sources is stored and
        // charged once.
        if (gathering_.payloadIndex.contains(reference.sha256.str())) return Copy::alreadyPresent;
        if (!fitsBudget(reference)) return Copy::overBudget;
        // The repository's read has checked that the digest is 64 lower-case hexadecimal
        // digits, so it is a safe file name.
        const std::string bytes = payloads_.read(reference);
        writeBackupFile(staging_, reference.sha256.str(), bytes);
        // The total and the index change after the write has succeeded, so a failed write is
        // neither charged nor later taken as present.
        gathering_.payloadBytes += std::int64_t(bytes.size());
        gathering_.payloadIndex.emplace(reference.sha256.str(), reference);
        return Copy::copied;
    }

    // A passage resolved on the export's own document and grant: the classes were authorized
    // once for the whole bundle, so nothing is refreshed per source.
    ResolvedPassage resolve(const SourceCitation& citation) {
        // Request limits come first, then the scope check for the citation's own class, then the
        // resolution. Each step reports failure by throwing, and both callers turn that into an
        // omission line. The payload is read through payloads_, so a copy made right afterwards
        // reuses its bytes.
        if (!acceptableResolveRequest(citation, kBundlePassageBytes))
            throw ContextServiceError::invalidCitation();
        requireClassesInScope(state_, {citation.classID}, grant_);
        return resolveAuthorized(state_, grant_, citation, kBundlePassageBytes, payloads_.source());
    }

    // -- Materials

    bool materialSelected(const SourceMaterial& material) const {
        // The request's list, the grant's list and the time window must all agree. A list that is
        // absent does not restrict; the material's time is its createdAt.
        if (selection_.materialIDs && !contains(*selection_.materialIDs, material.id)) return false;
        if (grant_ && grant_->allowedMaterialIDs &&
            !contains(*grant_->allowedMaterialIDs, material.id))
            return false;
        return matchesTime(material.createdAt);
    }

    std::optional<ExtractionDocument> extractionDocument(const MaterialRevision& revision) {
        if (!revision.text) return std::nullopt;
        try {
            // A failure here is not fatal: gatherMaterial() falls back to the original payload and
            // says so in an omission line.
            return readExtractionDocument(revision, payloads_.source());
        } catch (const std::exception&) {
            return std::nullopt;  // unreadable counts as no document
        }
    }

    // Builds the inline passages from the extracted document. revision.text must be set, which
    // holds because extractionDocument() returns a document only for a revision that has one.
    std::vector<ResolvedPassage> materialPassages(const SourceMaterial& material,
                                                  const MaterialRevision& revision,
                                                  const ExtractionDocument& document) {
        const std::string labelPrefix = material.title.str() + " \u00B7 revision " +
                                        std::to_string(revision.sequence) + " \u00B7 ";
        // The prefix is the same for the whole revision, so it is computed once and each passage
        // adds its locator.
        const std::string identityPrefix =
            citationIdentityPrefix(material.classID, kMaterialSourceKind, material.id, revision.id,
                                   revision.text->sha256.str());
        const std::size_t count =
            std::min(document.passages.size(), kMaximumBundlePassagesPerSource);
        std::vector<ResolvedPassage> passages;
        passages.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const ExtractedPassage& passage = document.passages[i];
            SourceCitation citation{
                .id = citationIdentity(identityPrefix, passage.locator),
                .classID = material.classID,
                .sourceKind = Text(kMaterialSourceKind),
                .sourceID = material.id,
                .revisionID = revision.id,
                .payloadSHA256 = revision.text->sha256,
                .locator = passage.locator,
                .label = Text(prefixUTF8(labelPrefix + locatorLabel(passage.locator),
                                         std::int64_t(kMaximumCitationLabelBytes))),
            };
            // The full size is kept beside the shortened text, so a reader can tell how much is
            // missing. A passage of exactly kBundlePassageBytes is complete; one byte more marks
            // it as truncated.
            const auto total = std::int64_t(passage.text.size());
            passages.push_back(ResolvedPassage{
                .citation = std::move(citation),
                .title = material.title,
                .text = Text(prefixUTF8(passage.text, kBundlePassageBytes)),
                .provenance = material.origin,
                .originalPayload = revision.original,
                .isTruncated = total > kBundlePassageBytes,
                .totalUTF8Bytes = total,
            });
        }
        // The line can promise the full payload because copyExtraction() has put it into the
        // bundle before calling this function. The number 2,000 is written out in the text and has
        // to change together with kMaximumBundlePassagesPerSource.
        if (document.passages.size() > kMaximumBundlePassagesPerSource) {
            omit(materialLine(material.id,
                              ": passages after the first 2,000 omitted from Markdown; full "
                              "extracted payload included."));
        }
        return passages;
    }

    void gatherMaterial(const SourceMaterial& material) {
        const MaterialRevision* revision = findCurrentRevision(state_, material);
        if (!revision) {
            omit(materialLine(material.id, ": missing current revision."));
            return;
        }
        const std::optional<ExtractionDocument> document = extractionDocument(*revision);
        // The citation names the payload that backs it: the extracted text when that could be
        // read, otherwise the original.
        ContextBundleSource source{
            .citation = makeCitation(
                material.classID, kMaterialSourceKind, material.id, revision->id,
                document ? revision->text->sha256.str() : revision->original.sha256.str(),
                SourceLocator::whole(),
                material.title.str() + " \u00B7 revision " + std::to_string(revision->sequence)),
            .title = material.title,
            .provenance = material.origin,
            .passages = {},
            .payloads = {},
        };
        if (!document) {
            omit(materialLine(material.id, ": extraction " + revision->extractionState.str() +
                                               "; original attachment only."));
        } else {
            // The extracted text is copied before the original, so it has the first claim on the
            // budget. If 100 bytes remain and the text takes 80, an original of 50 bytes is left
            // out and the text stays.
            copyExtraction(material, *revision, *document, source);
        }
        copyOriginal(material, *revision, source);
        // The source is added even if neither payload could be copied. Its citation and title then
        // still show that the material exists, and the omission lines tell why it has no files.
        gathering_.sources.push_back(std::move(source));
    }

    // Adds the text payload and its passages together or not at all, so a material never shows
    // inline text whose payload is absent from the bundle.
    void copyExtraction(const SourceMaterial& material, const MaterialRevision& revision,
                        const ExtractionDocument& document, ContextBundleSource& source) {
        Copy copy{};
        try {
            copy = copyPayload(*revision.text);
        } catch (const std::exception&) {
            omit(materialLine(material.id, ": extracted payload is missing or damaged."));
            return;
        }
        if (copy == Copy::overBudget) {
            omit(materialLine(material.id, ": extracted text exceeds remaining byte budget."));
            return;
        }
        source.payloads.push_back(*revision.text);
        source.passages = materialPassages(material, revision, document);
    }

    void copyOriginal(const SourceMaterial& material, const MaterialRevision& revision,
                      ContextBundleSource& source) {
        // A saved web link's original and text are one payload: listed once.
        if (std::find(source.payloads.begin(), source.payloads.end(), revision.original) !=
            source.payloads.end())
            return;
        Copy copy{};
        try {
            // A failure or lack of room here costs the original alone; an extracted text that was
            // already added stays in the source.
            copy = copyPayload(revision.original);
        } catch (const std::exception&) {
            omit(materialLine(material.id, ": original payload is missing or damaged."));
            return;
        }
        if (copy == Copy::overBudget) {
            omit(materialLine(material.id, ": original omitted by byte budget."));
            return;
        }
        source.payloads.push_back(revision.original);
    }

    void gatherMaterials() {
        std::vector<const SourceMaterial*> candidates;
        // The class filter comes before the material list is looked at, so a listed id outside the
        // selected classes adds nothing.
        for (const SourceMaterial& material : state_.materials)
            if (inClasses(material.classID)) candidates.push_back(&material);
        for (const SourceMaterial* material : byID(std::move(candidates)))
            if (materialSelected(*material)) gatherMaterial(*material);
    }

    // -- History entries

    const ActivityRevision* activityRevision(const ActivityEntry& entry) const {
        const auto found = activityRevisions_.find(entry.revisionID);
        return found == activityRevisions_.end() ? nullptr : found->second;
    }

    // Turns one history entry into a source with a single passage and a single payload. Unlike a
    // material, an entry is included whole or left out.
    void gatherEntry(const ActivityEntry& entry) {
        const ActivityRevision* revision = activityRevision(entry);
        if (!revision) return;
        const SourceCitation citation =
            makeCitation(entry.classID, kActivitySourceKind, entry.id, revision->id,
                         revision->content.sha256.str(), SourceLocator::whole(),
                         revision->title.str() + " \u00B7 activity revision " +
                             std::to_string(revision->version));
        // Tested on the recorded size first, so an entry that cannot fit is not read at all.
        if (!fitsBudget(revision->content)) {
            omit(activityLine(entry.id, ": omitted by byte budget."));
            return;
        }
        // The passage is resolved before the payload is copied, so an entry that is left out
        // leaves nothing in the bundle to take back. The resolution's verified read is kept
        // for the copy (VerifiedPayloads), so the payload is still read once.
        std::optional<ResolvedPassage> passage;
        // The result of copyPayload() needs no test: the budget was checked above, and resolving a
        // passage does not use any of it.
        try {
            passage = resolve(citation);
            copyPayload(revision->content);
        } catch (const std::exception&) {
            omit(activityLine(entry.id, ": exact source unavailable."));
            return;
        }
        // Members are initialized in the order written, so provenance is copied before passages
        // moves the passage away. The two must not be swapped.
        gathering_.sources.push_back(ContextBundleSource{
            .citation = citation,
            .title = revision->title,
            .provenance = passage->provenance,
            .passages = {std::move(*passage)},
            .payloads = {revision->content},
        });
    }

    void gatherHistory() {
        // The first revision of each id, as a scan in stored order would find it.
        for (const ActivityRevision& revision : state_.activityRevisions)
            activityRevisions_.emplace(revision.id, &revision);
        // Collected from the whole snapshot, before the class and time filters. If entry 7
        // replaces entry 5 and lies outside the window while 5 lies inside, neither is exported:
        // an outdated entry does not come back because its successor was filtered out.
        std::unordered_set<Uuid> superseded;
        for (const ActivityEntry& entry : state_.activities)
            if (entry.supersedesID) superseded.insert(*entry.supersedesID);
        std::vector<const ActivityEntry*> candidates;
        for (const ActivityEntry& entry : state_.activities) {
            if (inClasses(entry.classID) && !superseded.contains(entry.id) &&
                matchesTime(entry.eventAt))
                candidates.push_back(&entry);
        }
        for (const ActivityEntry* entry : byID(std::move(candidates))) gatherEntry(*entry);
    }

    // -- Transcripts

    static std::vector<ResolvedPassage> cuePassages(const SourceCitation& whole,
                                                    const LectureRecording& recording,
                                                    const TranscriptRevision& transcript,
                                                    const Text& provenance) {
        // As with materials, the identity prefix covers what the cues share, and the locator makes
        // each citation distinct.
        const std::string identityPrefix =
            citationIdentityPrefix(whole.classID, kTranscriptSourceKind, recording.id,
                                   transcript.id, transcript.content.sha256.str());
        const std::size_t count = std::min(transcript.cues.size(), kMaximumBundlePassagesPerSource);
        std::vector<ResolvedPassage> passages;
        passages.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const TranscriptCue& cue = transcript.cues[i];
            // A cue is cited as a range of one, counted from 0: the third cue is cues(2, 2). The
            // index is the cue's place in the stored transcript, so it stays valid although the
            // list may be cut at the maximum.
            const SourceLocator locator = SourceLocator::cues(std::int64_t(i), std::int64_t(i));
            const std::string label = recording.filename.str() + " [" + timestamp(cue.start) +
                                      "\u2013" + timestamp(cue.end) + "]";
            // Cue text is taken whole, so the passage is never marked as truncated and its total
            // is simply the size of the text.
            passages.push_back(ResolvedPassage{
                .citation =
                    SourceCitation{
                        .id = citationIdentity(identityPrefix, locator),
                        .classID = whole.classID,
                        .sourceKind = Text(kTranscriptSourceKind),
                        .sourceID = recording.id,
                        .revisionID = transcript.id,
                        .payloadSHA256 = transcript.content.sha256,
                        .locator = locator,
                        .label = Text(prefixUTF8(label, std::int64_t(kMaximumCitationLabelBytes))),
                    },
                .title = recording.filename,
                .text = cue.text,
                .provenance = provenance,
                .originalPayload = std::nullopt,
                .isTruncated = false,
                .totalUTF8Bytes = std::int64_t(cue.text.size()),
            });
        }
        return passages;
    }

    // The recording must have a class, since classID is dereferenced for the citation;
    // gatherTranscripts() passes on only recordings that do.
    void gatherTranscript(const LectureRecording& recording) {
        if (!matchesTime(recording.capturedAt)) return;
        const TranscriptRevision* transcript = currentTranscript(state_, recording.id);
        if (!transcript) return;
        const SourceCitation whole = makeCitation(
            *recording.classID, kTranscriptSourceKind, recording.id, transcript->id,
            transcript->content.sha256.str(), SourceLocator::whole(), recording.filename.str());
        Copy copy{};
        try {
            // Validation comes before the copy, so a transcript that fails it puts no file into
            // the bundle and uses no budget. The copy then gets the bytes that validation read, if
            // those were the last ones read.
            validateTranscript(*transcript, recording, payloads_.source());
            copy = copyPayload(transcript->content);
        } catch (const std::exception&) {
            omit(recordingLine(recording.id, ": transcript payload unavailable or invalid."));
            return;
        }
        if (copy == Copy::overBudget) {
            omit(recordingLine(recording.id, ": omitted by byte budget."));
            return;
        }
        const Text provenance(kTranscriptProvenancePrefix + transcript->acceptedJobID.str());
        std::vector<ResolvedPassage> passages =
            cuePassages(whole, recording, *transcript, provenance);
        // Only the inline cues are cut. The payload was copied above in full, as the line says.
        if (transcript->cues.size() > kMaximumBundlePassagesPerSource) {
            omit(recordingLine(recording.id,
                               ": cues after the first 2,000 omitted from Markdown; full payload "
                               "included."));
        }
        gathering_.sources.push_back(ContextBundleSource{
            .citation = whole,
            .title = recording.filename,
            .provenance = provenance,
            .passages = std::move(passages),
            .payloads = {transcript->content},
        });
    }

    void gatherTranscripts() {
        std::vector<const LectureRecording*> candidates;
        // A recording takes part if it belongs to a selected class now, is not retired and is
        // marked as having a transcript. Recordings that have left a class are handled by
        // gatherHistoricalCitations().
        for (const LectureRecording& recording : state_.recordings) {
            if (recording.classID && inClasses(*recording.classID) && !recording.retired &&
                recording.status.transcriptAvailable.str() == kTranscriptAvailable)
                candidates.push_back(&recording);
        }
        for (const LectureRecording* recording : byID(std::move(candidates)))
            gatherTranscript(*recording);
    }

    // -- Historical citations: exact passages a class keeps of lectures that moved away

    void gatherHistoricalCitations() {
        // Every recording is a candidate, retired ones and those without a class included, because
        // here the class of the citation counts and not the recording's present one.
        std::vector<const LectureRecording*> recordings;
        for (const LectureRecording& recording : state_.recordings)
            recordings.push_back(&recording);
        // Shared by all recordings, so a citation id kept in several association changes is
        // exported once: the first one in recording order, then in stored order.
        std::unordered_set<Uuid> handled;
        for (const LectureRecording* recording : byID(std::move(recordings))) {
            if (!matchesTime(recording->capturedAt) || !recording->associationHistory) continue;
            std::vector<const SourceCitation*> retained;
            for (const RecordingAssociationRevision& change : *recording->associationHistory) {
                for (const SourceCitation& citation : change.retainedCitations) {
                    // A citation for the recording's present class is passed over. An empty
                    // classID differs from every id, so a recording that now has no class still
                    // yields its retained citations.
                    if (inClasses(citation.classID) && recording->classID != citation.classID)
                        retained.push_back(&citation);
                }
            }
            for (const SourceCitation* citation : byID(std::move(retained))) {
                // The id is marked before the passage is resolved, so a citation that fails
                // produces one omission line and not one per duplicate.
                if (!handled.insert(citation->id).second) continue;
                gatherHistoricalCitation(*citation);
            }
        }
    }

    void gatherHistoricalCitation(const SourceCitation& citation) {
        std::optional<ResolvedPassage> passage;
        try {
            passage = resolve(citation);
        } catch (const std::exception&) {
            // A fixed line without the citation's id, unlike the omissions for other records.
            omit(std::string(kUnavailableHistoricalPassageOmission));
            return;
        }
        // Title and provenance are read before the passage is moved into the list, and this order
        // has to stay. The payload list remains empty because the class keeps the passage, not the
        // whole transcript, so nothing is charged to the budget either.
        ContextBundleSource source{
            .citation = citation,
            .title = passage->title,
            .provenance = Text(kHistoricalProvenancePrefix + passage->provenance.str()),
            .passages = {std::move(*passage)},
            .payloads = {},
        };
        gathering_.sources.push_back(std::move(source));
        omit("Historical citation " + citation.id.string() +
             ": exact saved passage included; full transcript payload excluded by historical "
             "class scope.");
    }

    const ContextState& state_;
    const std::optional<AgentGrant>& grant_;
    const BundleSelection& selection_;
    VerifiedPayloads payloads_;
    const Folder& staging_;
    BundleGathering& gathering_;
    // Filled at the start of gatherHistory(), so activityRevision() finds nothing before that. It
    // points into the snapshot.
    std::unordered_map<Uuid, const ActivityRevision*> activityRevisions_;
};

}  // namespace

BundleGathering BundleGathering::start(std::int64_t maxBytes) {
    BundleGathering gathering;
    // Payloads may take three quarters of the limit, which leaves the rest for the manifest and
    // the Markdown text. Multiplying first loses less to rounding: 1,027 gives 3,081 / 4 = 770,
    // while dividing first would give 768. The largest limit, 67,108,864, gives 50,331,648, and
    // the product is far from overflowing 64 bits.
    gathering.payloadBudget = maxBytes * 3 / 4;
    // The two fixed lines come first, and omit() appends after them.
    gathering.omissions = {Text(kBundleExclusionOmission), Text(kBundleSnapshotOmission)};
    return gathering;
}

void gatherBundleSources(const BundleLibrary& library, const BundleSelection& selection,
                         const Folder& stagingPayloads, BundleGathering& gathering) {
    // The gatherer lives for this one call, and its kept payload bytes go with it. `gathering`
    // should come from BundleGathering::start(), which sets the budget that the copies are
    // measured against.
    Gatherer(library, selection, stagingPayloads, gathering).run();
}

}  // namespace velto
