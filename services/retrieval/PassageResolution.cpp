/*
 * Turns a citation into the passage it names, checked against the caller's grant and the stored
 * payload. resolveAuthorized picks a builder by source kind (material, history entry or lecture
 * transcript). Each builder finds the cited revision, compares its digest with the citation's,
 * applies the grant and hands back the uncut text with its title and provenance. Cutting to the
 * caller's limit comes last, so the reported total is that of the uncut text. Failures leave as
 * ContextServiceError, and the byte and time helpers above the builders set the text's exact form.
 */
#include "services/retrieval/PassageResolution.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <variant>

#include "core/model/Lookups.h"
#include "services/ContextServiceError.h"
#include "services/extraction/ExtractionDocument.h"
#include "services/extraction/WebLinks.h"
#include "services/retrieval/AcceptedTranscript.h"
#include "services/retrieval/AccessScope.h"
#include "services/retrieval/CitationLink.h"

namespace velto {

ResolvedPassage ResolvedPassage::make(SourceCitation citation, Text title, Text text,
                                      Text provenance,
                                      std::optional<PayloadReference> originalPayload,
                                      bool isTruncated,
                                      std::optional<std::int64_t> totalUTF8Bytes) {
    // Measured here because the initializer below moves `text` away; reading its size after that
    // would not give the passage's length.
    const std::int64_t total = totalUTF8Bytes.value_or(std::int64_t(text.size()));
    return ResolvedPassage{
        .citation = std::move(citation),
        .title = std::move(title),
        .text = std::move(text),
        .provenance = std::move(provenance),
        .originalPayload = std::move(originalPayload),
        .isTruncated = isTruncated,
        .totalUTF8Bytes = total,
    };
}

void JsonCoder<ResolvedPassage>::write(JsonWriter& w, const ResolvedPassage& v) {
    w.beginObject();
    w.field("citation", v.citation);
    w.field("isTruncated", v.isTruncated);
    w.optionalField("originalPayload", v.originalPayload);
    w.field("provenance", v.provenance);
    w.field("text", v.text);
    w.field("title", v.title);
    w.field("totalUTF8Bytes", v.totalUTF8Bytes);
    w.endObject();
}

ResolvedPassage JsonCoder<ResolvedPassage>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return ResolvedPassage{
        .citation = o.required<SourceCitation>("citation"),
        .title = o.required<Text>("title"),
        .text = o.required<Text>("text"),
        .provenance = o.required<Text>("provenance"),
        .originalPayload = o.optional<PayloadReference>("originalPayload"),
        .isTruncated = o.required<bool>("isTruncated"),
        .totalUTF8Bytes = o.required<std::int64_t>("totalUTF8Bytes"),
    };
}

// Offsets count bytes, not characters: in "aé" (3 bytes) start 1 with length 2 gives "é", while
// start 1 with length 1 splits it and is refused.
std::string substringUTF8(std::string_view text, std::int64_t start, std::int64_t length) {
    std::int64_t end = 0;
    // The order matters: `end` is compared with the size after the addition is known not to have
    // overflowed, and both casts below rely on values that are not negative.
    if (start < 0 || length < 1 || __builtin_add_overflow(start, length, &end) ||
        end > std::int64_t(text.size())) {
        throw ContextServiceError::invalidCitation();
    }
    const std::string_view cut = text.substr(std::size_t(start), std::size_t(length));
    // A cut inside a character leaves a stray or incomplete byte sequence, so validating the piece
    // alone finds a bad boundary at either end.
    if (!isValidUTF8(cut)) throw ContextServiceError::invalidCitation();
    return std::string(cut);
}

std::string prefixUTF8(std::string_view text, std::int64_t bytes) {
    // Without this a negative limit would pass the size test below and become a huge unsigned
    // count in the cast.
    if (bytes < 0) bytes = 0;
    if (std::int64_t(text.size()) <= bytes) return std::string(text);
    return prefixByScalars(text, std::size_t(bytes));
}

std::string timestamp(double seconds) {
    // 2^63: the first value whose whole seconds no longer fit a signed 64-bit count.
    constexpr double kLimit = 9223372036854775808.0;
    // Must come before the cast, since converting NaN, infinity or an out-of-range double to an
    // integer is undefined in C++.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= kLimit) return "unknown";
    // Drops the fraction instead of rounding, so 59.9 s shows as "00:59".
    const auto whole = static_cast<long long>(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld", whole / 60, whole % 60);
    return text;
}

// A cue from 65.2 s to 70 s spoken by "A" becomes "[01:05–01:10] A: " followed by its text;
// without a speaker the text follows the bracket directly.
std::string cueLine(const TranscriptCue& cue) {
    std::string line = "[" + timestamp(cue.start) + "\u2013" + timestamp(cue.end) + "] ";
    if (cue.speaker) line += *cue.speaker + ": ";
    line += cue.text;
    return line;
}

bool acceptableResolveRequest(const SourceCitation& citation, std::int64_t maxBytes) {
    return maxBytes >= kMinimumResolveBytes && maxBytes <= kMaximumResolveBytes &&
           citation.label.size() <= kMaximumCitationLabelBytes;
}

namespace {

// The uncut passage and what is said about it.
struct Passage {
    std::string text;
    Text title;
    Text provenance;
    // Filled for materials; history entries and transcripts leave it empty.
    std::optional<PayloadReference> originalPayload;
};

// Material kind of a saved web link, whose title lives in its stored document.
constexpr std::string_view kWebLinkKind = "web_link";

const char* kAgentArtifactPrefix = "Agent artifact: ";
const char* kStudentActivityProvenance = "Student-authored activity";
const char* kTranscriptProvenancePrefix = "Accepted lecture transcript \u00B7 job ";

// Compares the stored strings exactly, so two spellings of one digest that differ in letter case
// do not match.
bool sameDigest(const Text& a, const Text& b) {
    return a.str() == b.str();
}

// Text ranges are byte offsets into the document's plain text, whereas a page or section must
// equal the locator of an extracted passage, the first match winning. A cue range, or a page or
// section the document does not hold, ends in invalidCitation.
std::string materialPassageText(const ExtractionDocument& document, const SourceLocator& locator) {
    if (const auto* range = std::get_if<SourceLocator::TextRange>(&locator.value))
        return substringUTF8(document.plainText, range->startUTF8, range->lengthUTF8);
    if (std::holds_alternative<SourceLocator::Whole>(locator.value)) return document.plainText;
    if (std::holds_alternative<SourceLocator::Page>(locator.value) ||
        std::holds_alternative<SourceLocator::Section>(locator.value)) {
        for (const ExtractedPassage& passage : document.passages)
            if (passage.locator == locator) return passage.text;
    }
    throw ContextServiceError::invalidCitation();
}

// The cited digest decides what is shown: the extracted text's digest leads to a passage of that
// text, the original file's digest to a short notice. The checks run from material to grant to
// revision, so a material outside the grant reports outOfScope before its revisions are looked at.
Passage materialPassage(const ContextState& state, const std::optional<AgentGrant>& grant,
                        const SourceCitation& citation, const PayloadSource& payload) {
    const SourceMaterial* material = nullptr;
    for (const SourceMaterial& candidate : state.materials) {
        // Both ids must match, so citing an existing material under another class reports
        // missingSource.
        if (candidate.id == citation.sourceID && candidate.classID == citation.classID) {
            material = &candidate;
            break;
        }
    }
    if (!material) throw ContextServiceError::missingSource();
    if (!grantAllowsMaterial(grant, *material)) throw ContextServiceError::outOfScope();
    const MaterialRevision* revision = nullptr;
    for (const MaterialRevision& candidate : state.materialRevisions) {
        if (candidate.id == citation.revisionID && candidate.materialID == material->id) {
            revision = &candidate;
            break;
        }
    }
    if (!revision) throw ContextServiceError::missingRevision();

    if (revision->text && sameDigest(revision->text->sha256, citation.payloadSHA256)) {
        const ExtractionDocument document = readExtractionDocument(*revision, payload);
        std::string text = materialPassageText(document, citation.locator);
        // The import record inside the extraction document wins over the revision's own. This is a
        // reference into `document` or `revision`, so `document` has to stay alive until the
        // passage is built.
        const std::optional<ImportedMaterialSource>& imported =
            document.importedSource ? document.importedSource : revision->importedSource;
        Text title = material->kind.str() == kWebLinkKind ? webLink(document).title
                     : imported                           ? imported->title
                                                          : material->title;
        return Passage{std::move(text), std::move(title),
                       imported ? imported->origin() : material->origin, revision->original};
    }
    // The original can be cited as a whole only; a page or byte range with this digest falls
    // through to invalidCitation.
    if (sameDigest(revision->original.sha256, citation.payloadSHA256) &&
        std::holds_alternative<SourceLocator::Whole>(citation.locator.value)) {
        // Proves the original is present and intact; its bytes are not shown.
        payload(revision->original);
        // No extraction document is read on this path, so import details come from the revision
        // alone, and a web link does not get its stored title. The notice counts as the passage's
        // text, so the byte limit and total apply to it too.
        const std::optional<ImportedMaterialSource>& imported = revision->importedSource;
        return Passage{"No extracted text is available (" + revision->extractionState.str() +
                           "). The exact original attachment is retained.",
                       imported ? imported->title : material->title,
                       imported ? imported->origin() : material->origin, revision->original};
    }
    throw ContextServiceError::invalidCitation();
}

Passage activityPassage(const ContextState& state, const std::optional<AgentGrant>& grant,
                        const SourceCitation& citation, const PayloadSource& payload) {
    // Tested before any lookup, so a grant that fails here gets outOfScope whether or not the
    // cited revision exists.
    if (!grantShowsAllSources(grant)) throw ContextServiceError::outOfScope();
    const ActivityRevision* revision = nullptr;
    for (const ActivityRevision& candidate : state.activityRevisions) {
        if (candidate.id == citation.revisionID && candidate.activityID == citation.sourceID &&
            candidate.classID == citation.classID) {
            revision = &candidate;
            break;
        }
    }
    // An unknown revision and a known one with another digest give the same error; the null test
    // must stay first.
    if (!revision || !sameDigest(revision->content.sha256, citation.payloadSHA256))
        throw ContextServiceError::missingRevision();
    // The stored bytes may differ from the body in Unicode normalization, so equivalence is tested
    // rather than equality. The passage is then cut from `body`, whose bytes the offsets count:
    // "é" takes 2 bytes composed but 3 decomposed.
    const std::string stored = payload(revision->content);
    if (!isValidUTF8(stored) || !canonicallyEquivalent(stored, revision->body))
        throw ContextServiceError::invalidCitation();

    std::string text;
    if (const auto* range = std::get_if<SourceLocator::TextRange>(&citation.locator.value)) {
        text = substringUTF8(revision->body, range->startUTF8, range->lengthUTF8);
    } else if (std::holds_alternative<SourceLocator::Whole>(citation.locator.value)) {
        text = revision->body;
    } else {
        throw ContextServiceError::invalidCitation();
    }

    // The event time belongs to the entry, not the revision. If the entry is gone,
    // matchesGrantWindow receives no time and decides on that, and the provenance falls back to
    // the student wording.
    const ActivityEntry* entry = findByID(state.activities, revision->activityID);
    if (!matchesGrantWindow(grant, entry ? std::optional(entry->eventAt) : std::nullopt))
        throw ContextServiceError::outOfScope();
    Text provenance = entry && entry->agentIdentity
                          ? Text(kAgentArtifactPrefix + entry->agentIdentity->str())
                          : Text(kStudentActivityProvenance);
    return Passage{std::move(text), revision->title, std::move(provenance), std::nullopt};
}

// The recording is found first and the revision must belong to it. The window check uses the
// recording's capture time and comes before validateTranscript is given the payload reader.
Passage transcriptPassage(const ContextState& state, const std::optional<AgentGrant>& grant,
                          const SourceCitation& citation, const PayloadSource& payload) {
    if (!grantShowsAllSources(grant)) throw ContextServiceError::outOfScope();
    const LectureRecording* recording = state.recordingForCitation(citation);
    if (!recording) throw ContextServiceError::missingRevision();
    const TranscriptRevision* revision = nullptr;
    for (const TranscriptRevision& candidate : state.transcriptRevisions) {
        if (candidate.id == citation.revisionID && candidate.recordingID == recording->id) {
            revision = &candidate;
            break;
        }
    }
    if (!revision || !sameDigest(revision->content.sha256, citation.payloadSHA256))
        throw ContextServiceError::missingRevision();
    if (!matchesGrantWindow(grant, recording->capturedAt)) throw ContextServiceError::outOfScope();
    validateTranscript(*revision, *recording, payload);

    std::int64_t first = 0;
    // A transcript without cues gives -1 here, so citing it whole skips the loop and yields an
    // empty text.
    std::int64_t last = std::int64_t(revision->cues.size()) - 1;
    if (const auto* cues = std::get_if<SourceLocator::Cues>(&citation.locator.value)) {
        // Cue numbers start at 0 and both ends are included: 0 to 999 is 1,000 cues and passes, 0
        // to 1000 is refused. The earlier tests make both ends non-negative, so the subtraction
        // cannot overflow. A whole-transcript citation is not held to this limit.
        const bool valid = cues->start >= 0 && cues->end >= cues->start &&
                           cues->end < std::int64_t(revision->cues.size()) &&
                           cues->end - cues->start <= kMaximumCitedCues - 1;
        if (!valid) throw ContextServiceError::invalidCitation();
        first = cues->start;
        last = cues->end;
    } else if (!std::holds_alternative<SourceLocator::Whole>(citation.locator.value)) {
        throw ContextServiceError::invalidCitation();
    }
    std::string text;
    for (std::int64_t i = first; i <= last; ++i) {
        // Newlines go between cues only, so cues 4 to 7 give four lines with no trailing newline.
        if (i > first) text += '\n';
        text += cueLine(revision->cues[std::size_t(i)]);
    }
    return Passage{std::move(text), recording->filename,
                   Text(kTranscriptProvenancePrefix + revision->acceptedJobID.str()), std::nullopt};
}

}  // namespace

// Does not check the class or `maxBytes` itself; callers run acceptableResolveRequest and the
// class authorization first.
ResolvedPassage resolveAuthorized(const ContextState& state, const std::optional<AgentGrant>& grant,
                                  const SourceCitation& citation, std::int64_t maxBytes,
                                  const PayloadSource& payload) {
    Passage passage;
    const std::string_view kind = citation.sourceKind;
    if (kind == kMaterialSourceKind) {
        passage = materialPassage(state, grant, citation, payload);
    } else if (kind == kActivitySourceKind) {
        passage = activityPassage(state, grant, citation, payload);
    } else if (kind == kTranscriptSourceKind) {
        passage = transcriptPassage(state, grant, citation, payload);
    } else {
        throw ContextServiceError::invalidCitation();
    }
    // Taken before the cut: 70,000 bytes with a limit of 65,536 report a total of 70,000 and
    // isTruncated true. The returned text can be a few bytes under the limit when a character
    // straddles it.
    const auto total = std::int64_t(passage.text.size());
    return ResolvedPassage{
        .citation = citation,
        .title = std::move(passage.title),
        .text = Text(prefixUTF8(passage.text, maxBytes)),
        .provenance = std::move(passage.provenance),
        .originalPayload = std::move(passage.originalPayload),
        .isTruncated = maxBytes < total,
        .totalUTF8Bytes = total,
    };
}

}  // namespace velto
