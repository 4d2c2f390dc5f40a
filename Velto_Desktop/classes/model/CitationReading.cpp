/*
 * Resolves one citation to its passage and works out what a reader of it can show and do. Until
 * resolve() has succeeded, title() falls back to the citation's label and a web link offers no
 * action. The newer-transcript answer and the material actions are computed from the model's
 * current state on each call, and changed() tells listeners to ask again. The open methods call
 * materialActions() themselves instead of relying on what was drawn earlier, so an action whose
 * material has since gone does nothing.
 */
#include "Velto_Desktop/classes/model/CitationReading.h"

#include <algorithm>
#include <exception>

#include "Velto_Desktop/classes/model/ActivityHistory.h"
#include "Velto_Desktop/classes/model/WebsiteOpening.h"
#include "Velto_Desktop/model/DesktopHost.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/ExternalOpening.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "platform/Error.h"
#include "platform/Url.h"
#include "services/extraction/WebLinks.h"
#include "services/library/MaterialService.h"
#include "services/retrieval/CitationLink.h"
#include "services/retrieval/RetrievalService.h"

namespace velto {

namespace {

const char* const kRetainedNotice = "Exact source retained in portable backups.";
// Starts with a space because unavailableDescription() joins it straight onto the failure
// sentence.
const char* const kNotRedirected = " The citation has not been redirected to a newer revision.";
constexpr std::size_t kShownDigestLength = 16;

// Gives the first match in stored order, or null; the pointer leads into `records` and is good
// only until that vector changes.
template <class Record, class Matches>
const Record* firstWhere(const std::vector<Record>& records, Matches matches) {
    auto found = std::find_if(records.begin(), records.end(), matches);
    return found == records.end() ? nullptr : &*found;
}

// An imported revision's service page, when its address is https and passes the address rule;
// a plain http address is not offered.
std::optional<CitationMaterialActions::ServicePage> servicePage(const MaterialRevision& revision) {
    if (!revision.importedSource) return std::nullopt;
    const std::optional<Url> parsed = Url::parse(revision.importedSource->url.absoluteString);
    if (!parsed || parsed->scheme() != "https") return std::nullopt;
    try {
        return CitationMaterialActions::ServicePage{
            validatedWebURL(revision.importedSource->url.absoluteString),
            revision.importedSource->title};
    } catch (const std::exception&) {
        // An exception costs only the service page: materialActions() still offers the original.
        return std::nullopt;
    }
}

}  // namespace

CitationReading::CitationReading(WorkspaceModel& model, SourceCitation citation, QObject* parent)
    : QObject(parent), model_(model), citation_(std::move(citation)) {
    // Passing `this` as the context ends the connection with this object, so the lambda cannot run
    // on a destroyed reader.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state) emit changed();
    });
}

QString CitationReading::title() const {
    if (!passage_) return agentText(citation_.label.str());
    return historyText(passage_->title, citesAgentOrFeedText(model_.state(), citation_));
}

QString CitationReading::shownPassage() const {
    if (!passage_) return {};
    // The text is fixed at resolution, while the question whether to mark it is put to the current
    // state on each call.
    return historyText(passage_->text, citesAgentOrFeedText(model_.state(), citation_));
}

std::string CitationReading::subtitle() const {
    return "Exact " + citation_.sourceKind.str() + " revision · " +
           citation_.payloadSHA256.str().substr(0, kShownDigestLength);
}

std::optional<std::string> CitationReading::unavailableDescription() const {
    if (!failure_) return std::nullopt;
    return *failure_ + kNotRedirected;
}

bool CitationReading::hasNewerTranscript() const {
    if (citation_.sourceKind.str() != kTranscriptSourceKind) return false;
    const LectureRecording* recording =
        firstWhere(model_.state().recordings, [&](const LectureRecording& each) {
            return each.id == citation_.sourceID && each.classID == citation_.classID;
        });
    if (!recording || !recording->currentTranscriptRevisionID) return false;
    // Compares ids only, not versions or dates: whichever other transcript is current counts as
    // newer.
    return *recording->currentTranscriptRevisionID != citation_.revisionID;
}

CitationMaterialActions CitationReading::materialActions() const {
    CitationMaterialActions actions;
    if (citation_.sourceKind.str() != kMaterialSourceKind) return actions;
    const ContextState& state = model_.state();
    // Both ids must agree, so a revision that belongs to another material is treated as missing.
    // The material found through it must then be in the cited class; a break anywhere in this
    // chain returns the default actions, with kind none.
    const MaterialRevision* revision =
        firstWhere(state.materialRevisions, [&](const MaterialRevision& each) {
            return each.id == citation_.revisionID && each.materialID == citation_.sourceID;
        });
    if (!revision) return actions;
    const SourceMaterial* material = firstWhere(state.materials, [&](const SourceMaterial& each) {
        return each.id == revision->materialID && each.classID == citation_.classID;
    });
    if (!material) return actions;
    if (material->kind.str() == MaterialService::webLinkKind) {
        // The button is named after the passage, so it waits for the resolution.
        if (!passage_) return actions;
        actions.kind = CitationMaterialActions::Kind::website;
        actions.websiteTitle = passage_->title;
    } else {
        actions.kind = CitationMaterialActions::Kind::original;
        actions.servicePage = servicePage(*revision);
    }
    // Website and original both arrive here with no return in between, so a kind other than none
    // comes with a revision. openOriginal() and openWebsite() dereference it on the strength of
    // that. It is a copy, so it outlives changes to the state's vectors.
    actions.revision = *revision;
    return actions;
}

void CitationReading::resolve() {
    if (resolutionStarted_) return;
    // Set before any work, so a call from a slot connected to changed(), or one after a failure,
    // does not resolve again.
    resolutionStarted_ = true;
    ContextRepository* repository = model_.repository();
    if (!repository) return;
    // An exception leaves passage_ empty and fills failure_, which the reader shows in its body;
    // the model's error message is not used here, unlike in retain().
    try {
        passage_ = RetrievalService(*repository).resolve(citation_, std::nullopt, kPassageBytes);
    } catch (const std::exception& error) {
        failure_ = userSentence(error);
    }
    emit changed();
}

void CitationReading::copyCitationLink() {
    model_.host().setClipboardText(CitationLink::url(citation_));
}

void CitationReading::retain() {
    ContextRepository* repository = model_.repository();
    if (!repository) return;
    try {
        RetrievalService(*repository).pin(citation_);
    } catch (const std::exception& error) {
        model_.setErrorMessage(userSentence(error));
        return;
    }
    // The catch above returns, so this notice appears only when pin() came back without an
    // exception.
    model_.setNotice(kRetainedNotice, WorkspaceModel::NoticeKind::result);
    model_.refresh();
}

void CitationReading::openOriginal() {
    const CitationMaterialActions actions = materialActions();
    if (actions.kind != CitationMaterialActions::Kind::original) return;
    model_.openOriginal(*actions.revision);
}

void CitationReading::openServicePage() {
    const CitationMaterialActions actions = materialActions();
    // Only an original can carry a service page, so this one test also rules out websites and
    // missing materials.
    if (!actions.servicePage) return;
    // Refers into the local `actions`, so the address stays valid through both calls below even if
    // the model's state changes meanwhile.
    const WebAddress& address = actions.servicePage->address;
    if (!openWebAddress(model_.host(), address))
        model_.setErrorMessage(notOpenedLinkSentence(address.absoluteString));
}

void CitationReading::openWebsite() {
    const CitationMaterialActions actions = materialActions();
    if (actions.kind != CitationMaterialActions::Kind::website) return;
    openSavedWebsite(model_, *actions.revision);
}

}  // namespace velto
