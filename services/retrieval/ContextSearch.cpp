#include "services/retrieval/ContextSearch.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "platform/ParallelWork.h"
#include "services/ContextServiceError.h"
#include "services/extraction/TextPassages.h"
#include "services/retrieval/AcceptedTranscript.h"
#include "services/retrieval/AccessScope.h"
#include "services/retrieval/CitationLink.h"
#include "services/retrieval/PassageResolution.h"
#include "services/retrieval/SearchFolding.h"

namespace velto {

void JsonCoder<ContextQuery>::write(JsonWriter& w, const ContextQuery& v) {
    w.beginObject();
    w.field("classIDs", v.classIDs);
    w.optionalField("eventFrom", v.eventFrom);
    w.optionalField("eventUntil", v.eventUntil);
    w.field("limit", v.limit);
    w.optionalField("materialIDs", v.materialIDs);
    w.field("offset", v.offset);
    w.field("text", v.text);
    w.endObject();
}

ContextQuery JsonCoder<ContextQuery>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return ContextQuery{
        .classIDs = o.required<std::vector<Uuid>>("classIDs"),
        .text = o.required<Text>("text"),
        .limit = o.required<std::int64_t>("limit"),
        .offset = o.required<std::int64_t>("offset"),
        .materialIDs = o.optional<std::vector<Uuid>>("materialIDs"),
        .eventFrom = o.optional<Instant>("eventFrom"),
        .eventUntil = o.optional<Instant>("eventUntil"),
    };
}

void JsonCoder<ContextSearchResult>::write(JsonWriter& w, const ContextSearchResult& v) {
    w.beginObject();
    w.field("citation", v.citation);
    w.field("excerpt", v.excerpt);
    w.field("extractionState", v.extractionState);
    w.field("provenance", v.provenance);
    w.field("sourceKind", v.sourceKind);
    w.field("title", v.title);
    w.endObject();
}

ContextSearchResult JsonCoder<ContextSearchResult>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return ContextSearchResult{
        .citation = o.required<SourceCitation>("citation"),
        .title = o.required<Text>("title"),
        .excerpt = o.required<Text>("excerpt"),
        .provenance = o.required<Text>("provenance"),
        .sourceKind = o.required<Text>("sourceKind"),
        .extractionState = o.required<Text>("extractionState"),
    };
}

void JsonCoder<ContextSearchPage>::write(JsonWriter& w, const ContextSearchPage& v) {
    w.beginObject();
    w.optionalField("nextOffset", v.nextOffset);
    w.field("omissions", v.omissions);
    w.field("repositoryRevision", v.repositoryRevision);
    w.field("results", v.results);
    w.field("total", v.total);
    w.endObject();
}

ContextSearchPage JsonCoder<ContextSearchPage>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return ContextSearchPage{
        .results = o.required<std::vector<ContextSearchResult>>("results"),
        .nextOffset = o.optional<std::int64_t>("nextOffset"),
        .total = o.required<std::int64_t>("total"),
        .repositoryRevision = o.required<std::uint64_t>("repositoryRevision"),
        .omissions = o.required<std::vector<Text>>("omissions"),
    };
}

void checkQuery(const ContextQuery& query) {
    const bool valid =
        !query.classIDs.empty() && query.classIDs.size() <= kMaximumQueryClasses &&
        std::unordered_set<Uuid>(query.classIDs.begin(), query.classIDs.end()).size() ==
            query.classIDs.size() &&
        query.text.size() <= kMaximumQueryTextBytes && query.limit >= 1 &&
        query.limit <= kMaximumQueryLimit && query.offset >= 0 &&
        query.offset <= kMaximumQueryOffset &&
        (!query.materialIDs || query.materialIDs->size() <= kMaximumQueryMaterials) &&
        validTimeBounds(query.eventFrom, query.eventUntil);
    if (!valid) throw ContextServiceError::invalidQuery();
}

void checkListedMaterials(const ContextState& state, const ContextQuery& query,
                          const std::optional<AgentGrant>& grant) {
    if (!query.materialIDs) return;
    std::unordered_map<Uuid, const SourceMaterial*> materials;
    for (const SourceMaterial& material : state.materials)
        materials.try_emplace(material.id, &material);
    for (const Uuid& materialID : *query.materialIDs) {
        auto found = materials.find(materialID);
        const bool inScope = found != materials.end() &&
                             std::find(query.classIDs.begin(), query.classIDs.end(),
                                       found->second->classID) != query.classIDs.end() &&
                             grantAllowsMaterial(grant, *found->second);
        if (!inScope) throw ContextServiceError::outOfScope();
    }
}

namespace {

constexpr std::string_view kSeparator = " \u00B7 ";  // a middle dot between blanks
constexpr std::string_view kEnDash = "\u2013";
constexpr std::string_view kReadyState = "ready";
constexpr std::string_view kDetailsOnlySuffix = "_attachment_details_only";

std::string rangeText(std::int64_t from, std::int64_t to) {
    return std::to_string(from) + std::string(kEnDash) + std::to_string(to);
}

}  // namespace

std::string locatorLabel(const SourceLocator& locator) {
    return std::visit(
        [](const auto& value) -> std::string {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, SourceLocator::Page>) {
                return "page " + std::to_string(value.number);
            } else if constexpr (std::is_same_v<Case, SourceLocator::TextRange>) {
                return "UTF-8 bytes " +
                       rangeText(value.startUTF8, value.startUTF8 + value.lengthUTF8);
            } else if constexpr (std::is_same_v<Case, SourceLocator::Section>) {
                return value.name;
            } else if constexpr (std::is_same_v<Case, SourceLocator::Cues>) {
                return "cues " + rangeText(value.start, value.end);
            } else {
                return "whole source";
            }
        },
        locator.value);
}

std::string sortKey(const SourceCitation& citation) {
    return citation.classID.string() + "|" + citation.sourceKind.str() + "|" +
           citation.sourceID.string() + "|" + citation.revisionID.string() + "|" +
           citation.id.string();
}

namespace {

enum class LabelStyle { material, activity, transcript };

// One source whose passages are candidates, with everything its results share.
struct SearchSource {
    // Every field but id, locator and label.
    SourceCitation base{.id = {},
                        .classID = {},
                        .sourceKind = {},
                        .sourceID = {},
                        .revisionID = {},
                        .payloadSHA256 = {},
                        .locator = SourceLocator::whole(),
                        .label = {}};
    std::string identityPrefix;
    std::string keyPrefix;
    Text title;
    std::string foldedTitle;
    Text provenance;
    Text extractionState;
    LabelStyle labelStyle = LabelStyle::material;
    std::string labelPrefix;
    std::shared_ptr<const SearchablePassages> passages;
    // Where the passages' own texts come from, for the results a page shows and the passages
    // made across a cut: the extraction document, the history revision's body, or the cues.
    std::optional<PayloadReference> extractionPayload;
    const ActivityRevision* activity = nullptr;
    const std::vector<TranscriptCue>* cues = nullptr;
    // Those texts while they are needed (null otherwise): read at most once per source for
    // its scan, and once more for the page.
    std::shared_ptr<const std::vector<ExtractedPassage>> texts;
};

// A passage's text could not be read again for the page: its payload changed during the
// search, after it had verified for the scan.
struct PageSourceChanged {};

// A passage made across a chunk cut for this query: chunks `first` and `first + 1` of its
// source. Its text is made only if a page shows it.
struct JoinedPassage {
    std::size_t first = 0;
    SourceLocator locator;
    std::string folded;
    std::optional<ExtractedPassage> passage;
};

struct Hit {
    std::int64_t score = 0;
    std::size_t source = 0;
    std::size_t passage = 0;  // in the source's passages, or kJoined
    std::size_t joined = 0;   // in the joined passages, when passage is kJoined
    std::optional<Uuid> id;   // the citation's identity, computed when the order needs it
};
constexpr std::size_t kJoined = static_cast<std::size_t>(-1);

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A failure to read one source becomes its omission; running out of memory is not such a
// failure and ends the search.
template <class Read>
bool readSucceeds(Read&& read) {
    try {
        read();
        return true;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
}

// One searched material in stored order: its current revision to read, or (material null)
// the omission that takes its place.
struct MaterialStep {
    const SourceMaterial* material = nullptr;
    const MaterialRevision* revision = nullptr;
    std::string omission;
};

// Bytes of extraction documents to verify per thread: below this, one thread is quicker than
// starting others (hashing a mebibyte takes about a millisecond).
constexpr std::uint64_t kVerifiedBytesPerThread = 1 << 20;
constexpr std::uint64_t kMostVerifyingThreads = 4;

class Search {
  public:
    Search(const ContextState& state, const ContextQuery& query,
           const std::optional<AgentGrant>& grant, const QueryTokens& tokens,
           const PayloadSource& payload, const PayloadCheck& check, SearchPassageCache& cache)
        : state_(state),
          query_(query),
          grant_(grant),
          tokens_(tokens),
          payload_(payload),
          check_(check),
          cache_(cache),
          classes_(query.classIDs.begin(), query.classIDs.end()) {}

    ContextSearchPage run() {
        cache_.beginSearch();
        searchMaterials();
        if (!query_.materialIDs && grantShowsAllSources(grant_)) {
            searchHistory();
            searchTranscripts();
        }
        return page();
    }

  private:
    bool matchesTime(const std::optional<Instant>& time) const {
        return matchesEventTime(time, query_.eventFrom, query_.eventUntil) &&
               matchesGrantWindow(grant_, time);
    }

    void omit(std::string sentence) {
        if (omissions_.size() < kMaximumOmissions) omissions_.emplace_back(std::move(sentence));
    }

    // -- Materials

    void searchMaterials() {
        std::unordered_set<Uuid> listed;
        if (query_.materialIDs)
            listed.insert(query_.materialIDs->begin(), query_.materialIDs->end());
        // A grant may list many materials; one set keeps the scan linear.
        const bool grantLists = grant_ && grant_->allowedMaterialIDs;
        std::unordered_set<Uuid> granted;
        if (grantLists)
            granted.insert(grant_->allowedMaterialIDs->begin(), grant_->allowedMaterialIDs->end());
        std::unordered_map<Uuid, const MaterialRevision*> revisions;
        for (const MaterialRevision& revision : state_.materialRevisions)
            revisions.try_emplace(revision.id, &revision);

        // In stored order: the materials to read, and the omissions between them.
        std::vector<MaterialStep> steps;
        for (const SourceMaterial& material : state_.materials) {
            const bool searched = classes_.contains(material.classID) &&
                                  matchesTime(material.createdAt) &&
                                  (!query_.materialIDs || listed.contains(material.id)) &&
                                  (!grantLists || granted.contains(material.id));
            if (!searched) continue;
            const std::string materialID = material.id.string();
            auto found = material.currentRevisionID ? revisions.find(*material.currentRevisionID)
                                                    : revisions.end();
            if (found == revisions.end()) {
                steps.push_back(
                    {.omission = "Material " + materialID + ": current revision unavailable."});
                continue;
            }
            const MaterialRevision& revision = *found->second;
            const std::string_view state = revision.extractionState;
            if (!(state == kReadyState || endsWith(state, kDetailsOnlySuffix)) || !revision.text) {
                steps.push_back({.omission = "Material " + materialID + ": extraction " +
                                             revision.extractionState.str() +
                                             "; original retained."});
                continue;
            }
            steps.push_back({.material = &material, .revision = &revision, .omission = {}});
        }
        verifyCachedExtractions(steps);

        for (const MaterialStep& step : steps) {
            if (!step.material) {
                omit(step.omission);
                continue;
            }
            const SourceMaterial& material = *step.material;
            const MaterialRevision& revision = *step.revision;
            const std::string materialID = material.id.string();
            SearchSource source = makeSource(material.classID, kMaterialSourceKind, material.id,
                                             revision.id, revision.text->sha256);
            if (!readSucceeds([&] { readExtraction(source, *revision.text); })) {
                omit("Material " + materialID + ": extracted payload unavailable or invalid.");
                continue;
            }
            const std::shared_ptr<const SearchablePassages> passages = source.passages;
            source.title = material.title;
            source.provenance = material.origin;
            source.extractionState = revision.extractionState;
            source.labelStyle = LabelStyle::material;
            source.labelPrefix = material.title.str() + std::string(kSeparator) + "revision " +
                                 std::to_string(revision.sequence) + std::string(kSeparator);
            scan(std::move(source));
            if (passages->warning) omit("Material " + materialID + ": " + passages->warning->str());
        }
    }

    static std::string extractionKey(const PayloadReference& text) {
        return "extracted:" + text.sha256.str();
    }

    // Verifying a payload whose passages are cached is only reading and hashing its bytes, and
    // for a large library that is nearly all a search costs: those payloads are verified up
    // front, side by side on a few threads, and readExtraction() takes each outcome from here.
    void verifyCachedExtractions(const std::vector<MaterialStep>& steps) {
        std::vector<const PayloadReference*> cachedTexts;
        for (const MaterialStep& step : steps) {
            if (!step.revision) continue;
            const PayloadReference& text = *step.revision->text;
            std::shared_ptr<const SearchablePassages> cached = cache_.find(extractionKey(text));
            if (cached && !needsTextsForCuts(*cached) &&
                verifiedAhead_.try_emplace(text.sha256.str()).second) {
                cachedTexts.push_back(&text);
            }
        }
        std::uint64_t bytes = 0;
        for (const PayloadReference* text : cachedTexts) bytes += text->byteCount;
        std::vector<std::exception_ptr> failures(cachedTexts.size());
        runInParallel(cachedTexts.size(),
                      std::min(kMostVerifyingThreads, bytes / kVerifiedBytesPerThread),
                      [&](std::size_t i) {
                          try {
                              check_(*cachedTexts[i]);
                          } catch (const std::bad_alloc&) {
                              throw;
                          } catch (...) {
                              failures[i] = std::current_exception();
                          }
                      });
        for (std::size_t i = 0; i < cachedTexts.size(); ++i) {
            verifiedAhead_[cachedTexts[i]->sha256.str()] = failures[i];
        }
    }

    // The passages of an extraction document. The payload is read and verified every time;
    // it is decoded only when the cache does not know its digest, or when the query spans a cut
    // and the two chunks' own texts are needed. Otherwise the read only verifies the bytes.
    void readExtraction(SearchSource& source, const PayloadReference& text) {
        source.extractionPayload = text;
        const std::string key = extractionKey(text);
        std::shared_ptr<const SearchablePassages> cached = cache_.find(key);
        if (cached && !needsTextsForCuts(*cached)) {
            const auto verified = verifiedAhead_.find(text.sha256.str());
            if (verified == verifiedAhead_.end()) {
                check_(text);
            } else if (verified->second) {
                std::rethrow_exception(verified->second);
            }
            source.passages = std::move(cached);
            return;
        }
        ExtractionDocument document = decodeExtractionDocument(payload_(text));
        source.passages =
            cached ? std::move(cached)
                   : cache_.insert(key, SearchablePassages::from(document.passages,
                                                                 std::move(document.warning)));
        source.texts =
            std::make_shared<const std::vector<ExtractedPassage>>(std::move(document.passages));
    }

    // A cut inside a character: the fold of the two chunks together is not their folds
    // joined, so the chunks' texts are folded again.
    bool needsTextsForCuts(const SearchablePassages& passages) const {
        if (tokens_.empty()) return false;
        return std::any_of(passages.cuts.begin(), passages.cuts.end(), [&](const BoundaryCut& cut) {
            return cut.cutInsideCharacter && tokenSpansCut(cut, tokens_);
        });
    }

    // -- History entries

    void searchHistory() {
        std::unordered_set<Uuid> superseded;
        for (const ActivityEntry& entry : state_.activities)
            if (entry.supersedesID) superseded.insert(*entry.supersedesID);
        std::unordered_map<Uuid, const ActivityRevision*> revisions;
        for (const ActivityRevision& revision : state_.activityRevisions)
            revisions.try_emplace(revision.id, &revision);

        for (const ActivityEntry& entry : state_.activities) {
            if (!classes_.contains(entry.classID) || superseded.contains(entry.id) ||
                !matchesTime(entry.eventAt)) {
                continue;
            }
            auto found = revisions.find(entry.revisionID);
            if (found == revisions.end()) continue;
            const ActivityRevision& revision = *found->second;
            std::shared_ptr<const SearchablePassages> passages;
            if (!readSucceeds([&] { passages = historyPassages(revision); }) || !passages) {
                omit("Activity " + entry.id.string() + ": exact revision payload unavailable.");
                continue;
            }
            SearchSource source = makeSource(entry.classID, kActivitySourceKind, entry.id,
                                             revision.id, revision.content.sha256);
            source.title = revision.title;
            source.provenance = entry.agentIdentity
                                    ? Text("Agent artifact: " + entry.agentIdentity->str())
                                    : Text("Student-authored " + entry.kind.str());
            source.extractionState = Text(kReadyState);
            source.labelStyle = LabelStyle::activity;
            source.labelPrefix = revision.title.str() + std::string(kSeparator) +
                                 "activity revision " + std::to_string(revision.version);
            source.passages = std::move(passages);
            source.activity = &revision;
            scan(std::move(source));
        }
    }

    // The body's chunks, or null when the stored body is not the revision's text. Chunks are
    // cut from the revision's body; only when the stored bytes are that body exactly are they
    // kept by digest.
    std::shared_ptr<const SearchablePassages> historyPassages(const ActivityRevision& revision) {
        const std::string bytes = payload_(revision.content);
        if (!isValidUTF8(bytes) || !canonicallyEquivalent(bytes, revision.body)) return nullptr;
        if (bytes != revision.body.str())
            return std::make_shared<const SearchablePassages>(
                SearchablePassages::from(textPassages(revision.body)));
        const std::string key = "history:" + revision.content.sha256.str();
        if (auto cached = cache_.find(key)) return cached;
        return cache_.insert(key, SearchablePassages::from(textPassages(revision.body)));
    }

    // -- Lecture transcripts

    void searchTranscripts() {
        for (const LectureRecording& recording : state_.recordings) {
            const bool searched =
                recording.classID && classes_.contains(*recording.classID) && !recording.retired &&
                recording.status.transcriptAvailable.str() == kTranscriptAvailable &&
                matchesTime(recording.capturedAt);
            if (!searched) continue;
            const TranscriptRevision* revision = currentTranscript(state_, recording.id);
            if (!revision) continue;
            if (!readSucceeds([&] { validateTranscript(*revision, recording, payload_); })) {
                omit("Recording " + recording.id.string() +
                     ": exact transcript payload unavailable or invalid.");
                continue;
            }
            SearchSource source = makeSource(*recording.classID, kTranscriptSourceKind,
                                             recording.id, revision->id, revision->content.sha256);
            source.title = recording.filename;
            source.provenance =
                Text("Accepted lecture transcript \u00B7 job " + revision->acceptedJobID.str());
            source.extractionState = Text(kReadyState);
            source.labelStyle = LabelStyle::transcript;
            source.labelPrefix = recording.filename.str();
            source.cues = &revision->cues;
            source.texts = cuePassages(revision->cues);
            source.passages =
                std::make_shared<const SearchablePassages>(SearchablePassages::from(*source.texts));
            scan(std::move(source));
        }
    }

    // -- Matching

    SearchSource makeSource(const Uuid& classID, std::string_view kind, const Uuid& sourceID,
                            const Uuid& revisionID, const Text& digest) {
        SearchSource source;
        source.base = SourceCitation{
            .id = {},
            .classID = classID,
            .sourceKind = Text(kind),
            .sourceID = sourceID,
            .revisionID = revisionID,
            .payloadSHA256 = digest,
            .locator = SourceLocator::whole(),
            .label = {},
        };
        source.identityPrefix = citationIdentityPrefix(classID, kind, sourceID, revisionID, digest);
        source.keyPrefix = classID.string() + "|" + std::string(kind) + "|" + sourceID.string() +
                           "|" + revisionID.string() + "|";
        return source;
    }

    static std::shared_ptr<const std::vector<ExtractedPassage>> cuePassages(
        const std::vector<TranscriptCue>& cues) {
        auto passages = std::make_shared<std::vector<ExtractedPassage>>();
        passages->reserve(cues.size());
        for (std::size_t n = 0; n < cues.size(); ++n)
            passages->push_back(
                {SourceLocator::cues(std::int64_t(n), std::int64_t(n)), cues[n].text});
        return passages;
    }

    // The passages of a source with their own texts, loaded when not at hand. Throws when the
    // extraction document cannot be read and decoded again.
    const std::vector<ExtractedPassage>& textsOf(SearchSource& source) const {
        if (!source.texts) {
            if (source.extractionPayload) {
                try {
                    source.texts = std::make_shared<const std::vector<ExtractedPassage>>(
                        decodeExtractionDocument(payload_(*source.extractionPayload)).passages);
                } catch (const std::bad_alloc&) {
                    throw;
                } catch (const std::exception&) {
                    throw PageSourceChanged();
                }
            } else if (source.activity) {
                source.texts = std::make_shared<const std::vector<ExtractedPassage>>(
                    textPassages(source.activity->body));
            } else {
                source.texts = cuePassages(*source.cues);
            }
            if (source.texts->size() != source.passages->size()) throw PageSourceChanged();
        }
        return *source.texts;
    }

    void scan(SearchSource source) {
        source.foldedTitle = searchFold(source.title);
        const std::size_t sourceIndex = sources_.size();
        sources_.push_back(std::move(source));
        SearchSource& added = sources_.back();
        const SearchablePassages& passages = *added.passages;
        for (std::size_t i = 0; i < passages.size(); ++i) {
            if (auto score = matchScore(added.foldedTitle, passages.folded[i], tokens_))
                addHit(*score, sourceIndex, i, 0);
        }
        joinAcrossCuts(added, sourceIndex);
        // Texts are kept only for the scan; the page reads the few it shows again.
        added.texts.reset();
    }

    void joinAcrossCuts(SearchSource& source, std::size_t sourceIndex) {
        if (tokens_.empty()) return;
        const SearchablePassages& passages = *source.passages;
        for (const BoundaryCut& cut : passages.cuts) {
            if (!tokenSpansCut(cut, tokens_)) continue;
            std::string folded;
            if (cut.cutInsideCharacter) {
                // At hand: such a cut makes readExtraction decode the document.
                const std::vector<ExtractedPassage>& texts = textsOf(source);
                folded = searchFold(texts[cut.first].text + texts[cut.first + 1].text);
            } else {
                // Cut on a character boundary, the fold of both chunks is their folds joined.
                folded = passages.folded[cut.first] + passages.folded[cut.first + 1];
            }
            if (auto score = matchScore(source.foldedTitle, folded, tokens_)) {
                const auto& first =
                    std::get<SourceLocator::TextRange>(passages.locators[cut.first].value);
                const auto& second =
                    std::get<SourceLocator::TextRange>(passages.locators[cut.first + 1].value);
                joined_.push_back(JoinedPassage{
                    .first = cut.first,
                    .locator =
                        SourceLocator::text(first.startUTF8, first.lengthUTF8 + second.lengthUTF8),
                    .folded = std::move(folded),
                    .passage = std::nullopt});
                addHit(*score, sourceIndex, kJoined, joined_.size() - 1);
            }
        }
    }

    void addHit(std::int64_t score, std::size_t source, std::size_t passage, std::size_t joined) {
        hits_.push_back(Hit{score, source, passage, joined, std::nullopt});
    }

    const SourceLocator& locatorOf(const Hit& hit) const {
        return hit.passage == kJoined ? joined_[hit.joined].locator
                                      : sources_[hit.source].passages->locators[hit.passage];
    }

    // The hit's passage with its own text; reads the source's texts when they are not at hand.
    const ExtractedPassage& passageOf(const Hit& hit) {
        const std::vector<ExtractedPassage>& texts = textsOf(sources_[hit.source]);
        if (hit.passage != kJoined) return texts[hit.passage];
        JoinedPassage& joined = joined_[hit.joined];
        if (!joined.passage) {
            joined.passage = boundaryPassage(texts[joined.first], texts[joined.first + 1]);
        }
        return *joined.passage;
    }

    const Uuid& idOf(Hit& hit) const {
        if (!hit.id) hit.id = citationIdentity(sources_[hit.source].identityPrefix, locatorOf(hit));
        return *hit.id;
    }

    // -- The page

    // Results go by score, then by the sort key "<classID>|<kind>|<sourceID>|<revisionID>|<id>".
    // The part before the id is the source's and never a prefix of another source's, so the
    // key is the source's rank followed by the id (whose upper-case text orders like its
    // bytes). Ids cost a SHA-256 each, so they are computed only for the runs of equal score
    // and source that reach into the page.
    std::vector<std::size_t> orderedHits() {
        std::vector<std::size_t> sourcesByKey(sources_.size());
        for (std::size_t i = 0; i < sourcesByKey.size(); ++i) sourcesByKey[i] = i;
        std::sort(sourcesByKey.begin(), sourcesByKey.end(), [&](std::size_t a, std::size_t b) {
            return sources_[a].keyPrefix < sources_[b].keyPrefix;
        });
        // Sources with equal key parts (not made by the library) share a rank, so their
        // results interleave by id as their whole keys would.
        std::vector<std::size_t> rank(sources_.size());
        for (std::size_t i = 0; i < sourcesByKey.size(); ++i) {
            const bool tied = i > 0 && sources_[sourcesByKey[i]].keyPrefix ==
                                           sources_[sourcesByKey[i - 1]].keyPrefix;
            rank[sourcesByKey[i]] = tied ? rank[sourcesByKey[i - 1]] : i;
        }

        std::vector<std::size_t> order(hits_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        auto sameRun = [&](std::size_t a, std::size_t b) {
            return hits_[a].score == hits_[b].score &&
                   rank[hits_[a].source] == rank[hits_[b].source];
        };
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (hits_[a].score != hits_[b].score) return hits_[a].score > hits_[b].score;
            return rank[hits_[a].source] < rank[hits_[b].source];
        });

        const std::size_t pageStart = std::size_t(query_.offset);
        const std::size_t pageEnd = std::min(order.size(), pageStart + std::size_t(query_.limit));
        for (std::size_t at = pageStart; at < pageEnd;) {
            std::size_t runStart = at;
            while (runStart > 0 && sameRun(order[runStart - 1], order[at])) --runStart;
            std::size_t runEnd = at + 1;
            while (runEnd < order.size() && sameRun(order[runEnd], order[at])) ++runEnd;
            std::stable_sort(order.begin() + std::ptrdiff_t(runStart),
                             order.begin() + std::ptrdiff_t(runEnd),
                             [&](std::size_t a, std::size_t b) {
                                 return idOf(hits_[a]).bytes() < idOf(hits_[b]).bytes();
                             });
            at = runEnd;
        }
        return order;
    }

    ContextSearchPage page() {
        ContextSearchPage page;
        page.total = std::int64_t(hits_.size());
        page.repositoryRevision = state_.revision;
        if (query_.offset < page.total) {
            const std::vector<std::size_t> order = orderedHits();
            const std::int64_t end = std::min(query_.offset + query_.limit, page.total);
            for (std::int64_t i = query_.offset; i < end; ++i)
                page.results.push_back(result(hits_[order[std::size_t(i)]]));
        }
        if (query_.offset + query_.limit < page.total)
            page.nextOffset = query_.offset + query_.limit;
        page.omissions = std::move(omissions_);
        return page;
    }

    ContextSearchResult result(Hit& hit) {
        const SearchSource& source = sources_[hit.source];
        const ExtractedPassage& passage = passageOf(hit);
        const std::string& folded = hit.passage == kJoined ? joined_[hit.joined].folded
                                                           : source.passages->folded[hit.passage];
        SourceCitation citation = source.base;
        citation.id = idOf(hit);
        citation.locator = passage.locator;
        citation.label = Text(
            prefixUTF8(label(source, passage.locator), std::int64_t(kMaximumCitationLabelBytes)));
        return ContextSearchResult{
            .citation = citation,
            .title = source.title,
            .excerpt = Text(excerpt(passage.text, tokens_, &folded)),
            .provenance = source.provenance,
            .sourceKind = citation.sourceKind,
            .extractionState = source.extractionState,
        };
    }

    static std::string label(const SearchSource& source, const SourceLocator& locator) {
        switch (source.labelStyle) {
            case LabelStyle::material:
                return source.labelPrefix + locatorLabel(locator);
            case LabelStyle::activity:
                return source.labelPrefix;
            case LabelStyle::transcript: {
                const auto& cues = std::get<SourceLocator::Cues>(locator.value);
                const TranscriptCue& cue = (*source.cues)[std::size_t(cues.start)];
                return source.labelPrefix + " [" + timestamp(cue.start) + std::string(kEnDash) +
                       timestamp(cue.end) + "]";
            }
        }
        return source.labelPrefix;
    }

    const ContextState& state_;
    const ContextQuery& query_;
    const std::optional<AgentGrant>& grant_;
    const QueryTokens& tokens_;
    const PayloadSource& payload_;
    const PayloadCheck& check_;
    SearchPassageCache& cache_;
    std::unordered_set<Uuid> classes_;
    // Cached extraction payloads verified up front, by digest: the failure, or null.
    std::unordered_map<std::string, std::exception_ptr> verifiedAhead_;

    std::deque<SearchSource> sources_;
    std::deque<JoinedPassage> joined_;
    mutable std::vector<Hit> hits_;
    std::vector<Text> omissions_;
};

}  // namespace

ContextSearchPage searchAuthorized(const ContextState& state, const ContextQuery& query,
                                   const std::optional<AgentGrant>& grant,
                                   const QueryTokens& tokens, const PayloadSource& payload,
                                   const PayloadCheck& check, SearchPassageCache& cache) {
    auto run = [&] { return Search(state, query, grant, tokens, payload, check, cache).run(); };
    try {
        return run();
    } catch (const PageSourceChanged&) {
        // A source verified for the scan could not be read again for the page: it changed
        // during the search. Searched once more, it is found unreadable and omitted.
    }
    try {
        return run();
    } catch (const PageSourceChanged&) {
        throw ContextServiceError::unavailablePayload();
    }
}

}  // namespace velto
