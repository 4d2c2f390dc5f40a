/*
 * Lists a class's materials under a filter and supplies the labels, menu entries and actions of
 * each row. A listing starts from the class list of the index or of a state, then either shares
 * that list or collects the entries that pass. Rows derive their texts and citations from a
 * material and one of its revisions, and actions go to the model or to a service made for that one
 * call. Revising and relinking wait for a file choice, so they check the library again afterwards
 * and refresh the model once the service has succeeded.
 */
#include "Velto_Desktop/classes/model/MaterialLibrary.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/DesktopHost.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/MirrorIndex.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/model/ContextState.h"
#include "core/model/Lookups.h"
#include "platform/Error.h"
#include "platform/Text.h"
#include "services/library/CourseworkService.h"
#include "services/library/MaterialService.h"

namespace velto {

namespace {

const QString kSeparator = QStringLiteral("  \u00B7  ");
const std::string kRelinkMessage =
    "The selected file must match this revision's original digest. A changed document belongs "
    "in a new revision.";

QString decimal(std::uint64_t number) {
    return QString::number(number);
}

// Whether the text, folded for the filter (letter case and diacritics dropped), contains the
// query folded the same way. Plain ASCII text folds to its lower-case letters, so it is searched
// in place: a list of thousands of titles is spared the Unicode work and the copies.
bool contains(std::string_view text, const std::string& foldedQuery) {
    // Text with other characters needs the full folding, because an accented letter can match a
    // plain one: "Résumé" folds to "resume" and is found by that query.
    if (!isASCII(text)) return foldCaseAndDiacritics(text).find(foldedQuery) != std::string::npos;
    // Only the text's letters are lowered here, so the query must arrive folded: "PDF" passed as
    // it stands would match nothing. An empty pattern is found at the start, which in an empty
    // text is also the end, hence the separate test for an empty query.
    return std::search(text.begin(), text.end(), foldedQuery.begin(), foldedQuery.end(),
                       [](char a, char b) { return asciiLowercase(a) == b; }) != text.end() ||
           foldedQuery.empty();
}

// The extension of the last path component: what follows its last dot, when the dot does not
// start the name (".profile" has none).
QString extensionOf(const std::string& filename) {
    // The path's extension includes its dot, which is cut off: "notes.tar.gz" gives ".gz" and then
    // "gz". A name ending in a dot gives just ".", which the size test turns into no extension.
    const std::string extension = std::filesystem::path(filename).filename().extension().string();
    return extension.size() > 1 ? qt(extension.substr(1)) : QString();
}

// Whether the library still holds the material, as a material of the class.
bool holdsMaterial(const ContextState& state, const Uuid& classID, const Uuid& materialID) {
    // A material that exists under another class counts as not held, so a removal and a change of
    // class both stop the caller.
    const SourceMaterial* material = findMaterial(state, materialID);
    return material && material->classID == classID;
}

}  // namespace

const std::vector<ListedMaterial>& MaterialListing::visible() const {
    // The function returns a reference, so a listing without a shown list needs an empty vector
    // that outlives the call. materials() has no such fallback and needs `all` to be set.
    static const std::vector<ListedMaterial> none;
    return shown ? *shown : none;
}

namespace {

MaterialListing filteredListing(std::shared_ptr<const MirrorIndex::ClassMaterialList> all,
                                std::string_view filter) {
    MaterialListing listing;
    listing.all = std::move(all);
    // Trimming comes before folding, so " Lab " searches for "lab".
    const std::string query = trimWhitespace(filter);
    const std::string foldedQuery = query.empty() ? std::string() : foldCaseAndDiacritics(query);
    if (query.empty()) {
        // This pointer leads to the vector inside `all` but shares ownership of the whole class
        // list. The vector therefore stays alive as long as `shown` does, even if `all` is
        // dropped, and nothing is copied.
        listing.shown = std::shared_ptr<const std::vector<ListedMaterial>>(
            listing.all, &listing.all->newestFirst);
        return listing;
    }
    std::vector<ListedMaterial> passing;
    for (const ListedMaterial& listed : listing.materials()) {
        // A material may have no current revision; it is then searched by title and origin alone,
        // and the null test keeps the file name from being read.
        const bool shown =
            contains(listed.material->title, foldedQuery) ||
            contains(listed.material->origin, foldedQuery) ||
            (listed.current && contains(listed.current->originalFilename, foldedQuery));
        if (shown) passing.push_back(listed);
    }
    listing.shown = std::make_shared<const std::vector<ListedMaterial>>(std::move(passing));
    return listing;
}

}  // namespace

MaterialListing listMaterials(const ContextState& state, const Uuid& classID,
                              std::string_view filter) {
    // The class list is built anew on each call and belongs to the returned listing, but its
    // pointers lead into `state`, which must outlive the listing's use.
    return filteredListing(std::make_shared<const MirrorIndex::ClassMaterialList>(
                               MirrorIndex::listClassMaterials(state, classID)),
                           filter);
}

MaterialListing listMaterials(const MirrorIndex& index, const Uuid& classID,
                              std::string_view filter) {
    return filteredListing(index.materialListOf(classID), filter);
}

// The model, the expanded material and the filter are held by reference, so all three must outlive
// this object. A change made through it is seen at once by their owner.
MaterialLibrary::MaterialLibrary(WorkspaceModel& model, Uuid classID,
                                 std::optional<Uuid>& expandedMaterial, std::string& filter)
    : model_(model), classID_(classID), expandedMaterial_(expandedMaterial), filter_(filter) {}

MaterialListing MaterialLibrary::listing() const {
    return listMaterials(model_.index(), classID_, filter_);
}

std::optional<ClassEnrollment> MaterialLibrary::enrollment() const {
    // The found class is copied, so the result stays usable after the model's document is
    // replaced.
    const ClassEnrollment* found = findClass(model_.state(), classID_);
    return found ? std::optional<ClassEnrollment>(*found) : std::nullopt;
}

std::vector<MaterialRevision> MaterialLibrary::revisions(const Uuid& materialID) const {
    std::vector<MaterialRevision> found;
    for (const MaterialRevision& revision : model_.state().materialRevisions)
        if (revision.materialID == materialID) found.push_back(revision);
    // Sequences 1, 3, 2 come out as 3, 2, 1; revisions with equal sequences keep their library
    // order.
    std::stable_sort(found.begin(), found.end(),
                     [](const MaterialRevision& a, const MaterialRevision& b) {
                         return a.sequence > b.sequence;
                     });
    return found;
}

void MaterialLibrary::toggleHistory(const Uuid& materialID) {
    // One optional holds the open material, so storing a new id closes the previous one: with A
    // open, toggling B leaves B open, and toggling B again leaves none.
    if (isExpanded(materialID)) {
        expandedMaterial_.reset();
    } else {
        expandedMaterial_ = materialID;
    }
}

bool MaterialLibrary::isWebLink(const SourceMaterial& material) {
    return material.kind.str() == MaterialService::webLinkKind;
}

bool MaterialLibrary::isUniversityMaterial(const SourceMaterial& material) {
    return MaterialService::isUniversityKind(material.kind.str());
}

QString MaterialLibrary::sourceDetails(const SourceMaterial& material,
                                       const MaterialRevision* current) {
    QStringList parts;
    if (isWebLink(material)) {
        parts.push_back(QStringLiteral("Web link"));
    } else {
        // "syllabus.pdf" gives "PDF". A material without a current revision, or whose file name
        // has no extension, falls back to its kind.
        const QString extension = current ? extensionOf(current->originalFilename) : QString();
        parts.push_back(extension.isEmpty() ? capitalizedWords(qt(material.kind.str()))
                                            : extension.toUpper());
    }
    if (current) {
        if (current->importedSource) parts.push_back(qt(current->importedSource->provider.str()));
        parts.push_back(QStringLiteral("Revision ") + decimal(current->sequence));
        if (current->extractionState.str() != "ready") {
            QString state = qt(current->extractionState.str());
            // replace() edits `state` in place and returns it, so the text with blanks is what
            // gets added.
            parts.push_back(state.replace(QLatin1Char('_'), QLatin1Char(' ')));
        }
    }
    return parts.join(kSeparator);
}

QString MaterialLibrary::revisionHeading(const MaterialRevision& revision) {
    return QStringLiteral("Revision ") + decimal(revision.sequence) + QStringLiteral(" \u00B7 ") +
           dateLabel(revision.createdAt, DateLabelStyle::abbreviated, TimeLabelStyle::shortened);
}

QString MaterialLibrary::shortDigest(const MaterialRevision& revision) {
    // substr clamps its count, so a digest shorter than 12 characters would come back whole.
    return qt(revision.original.sha256.str().substr(0, 12));
}

std::vector<MaterialAction> MaterialLibrary::actions(const SourceMaterial& material,
                                                     const MaterialRevision* current) {
    std::vector<MaterialAction> entries;
    const bool webLink = isWebLink(material);
    // The divider is added only together with an entry above it, so a menu without a current
    // revision does not begin with one. A web link with a current revision and no coursework
    // context gets openWebsite, divider, editWebLink and toggleHistory.
    if (current) {
        entries.push_back(webLink ? MaterialAction::openWebsite : MaterialAction::openOriginal);
        if (current->courseworkContext) entries.push_back(MaterialAction::reviewCoursework);
        entries.push_back(MaterialAction::divider);
    }
    if (webLink) {
        // The same condition guards editWebLink, which does nothing without a current revision id.
        if (material.currentRevisionID) entries.push_back(MaterialAction::editWebLink);
    } else if (isUniversityMaterial(material)) {
        entries.push_back(MaterialAction::reimport);
    } else {
        entries.push_back(MaterialAction::addRevisedFile);
    }
    entries.push_back(MaterialAction::toggleHistory);
    return entries;
}

SourceCitation MaterialLibrary::citation(const SourceMaterial& material,
                                         const MaterialRevision& revision) const {
    // The payload digest is that of the revision's text when it has one, otherwise that of the
    // original file, so a revision without text can still be cited.
    return SourceCitation{
        .id = Uuid::random(),
        .classID = classID_,
        .sourceKind = Text(kMaterialSourceKind),
        .sourceID = material.id,
        .revisionID = revision.id,
        .payloadSHA256 = revision.text ? revision.text->sha256 : revision.original.sha256,
        .locator = SourceLocator::whole(),
        .label = Text(material.title.str() + " · revision " + std::to_string(revision.sequence)),
    };
}

QString MaterialLibrary::readName(const SourceMaterial& material,
                                  const MaterialRevision& revision) {
    return QStringLiteral("Read ") + qt(material.title.str()) + QStringLiteral(", revision ") +
           decimal(revision.sequence);
}

QString MaterialLibrary::actionsName(const SourceMaterial& material) {
    return QStringLiteral("Actions for material ") + qt(material.title.str());
}

QString MaterialLibrary::openOriginalName(const SourceMaterial& material,
                                          const MaterialRevision& revision) {
    return QStringLiteral("Open original of ") + qt(material.title.str()) +
           QStringLiteral(", revision ") + decimal(revision.sequence);
}

QString MaterialLibrary::addRevisedFileName(const SourceMaterial& material) {
    return QStringLiteral("Add revised file for ") + qt(material.title.str());
}

QString MaterialLibrary::readExactName(const SourceMaterial& material,
                                       const MaterialRevision& revision) {
    // The short digest is part of this name, unlike readName, so the two reading buttons of one
    // revision sound different.
    return QStringLiteral("Read ") + qt(material.title.str()) +
           QStringLiteral(", exact revision ") + decimal(revision.sequence) +
           QStringLiteral(", digest ") + shortDigest(revision);
}

QString MaterialLibrary::relinkName(const SourceMaterial& material,
                                    const MaterialRevision& revision) {
    return QStringLiteral("Relink original of ") + qt(material.title.str()) +
           QStringLiteral(", revision ") + decimal(revision.sequence);
}

void MaterialLibrary::importFiles() const {
    model_.importMaterials();
}

void MaterialLibrary::addWebLink() const {
    // The empty revision marks a new link; editWebLink opens the same editor with the current
    // revision's id.
    model_.setPresentedEditor(WorkspaceEditor::WebLink{classID_, std::nullopt});
}

void MaterialLibrary::openUniversityServices() const {
    model_.setPresentedEditor(
        WorkspaceEditor::UniversityServices{classID_, UniversitySource::canvas});
}

void MaterialLibrary::read(const SourceMaterial& material, const MaterialRevision& revision) const {
    // Reading the same revision twice presents two citations that differ in their id.
    model_.setPresentedCitation(citation(material, revision));
}

void MaterialLibrary::openOriginal(const MaterialRevision& revision) const {
    model_.openOriginal(revision);
}

void MaterialLibrary::editWebLink(const SourceMaterial& material) const {
    // Without this test an empty id would be passed on, which is the very request addWebLink makes
    // for a new link.
    if (!material.currentRevisionID) return;
    model_.setPresentedEditor(WorkspaceEditor::WebLink{classID_, material.currentRevisionID});
}

std::optional<CourseworkImportReview> MaterialLibrary::reviewCoursework(
    const SourceMaterial& material) const {
    ContextRepository* repository = model_.repository();
    if (!repository) return std::nullopt;
    try {
        // A failure gives the caller the same empty result as a missing library; only the error
        // message tells them apart.
        return CourseworkService(*repository).reviewCanvasMaterial(material.id);
    } catch (const std::exception& error) {
        model_.setErrorMessage(userSentence(error));
        return std::nullopt;
    }
}

void MaterialLibrary::revise(WorkspaceModel& model, Uuid classID, Uuid materialID,
                             const std::function<bool()>& pageShown) {
    // Tested before the panel opens, so the user is not asked for a file that could not be stored.
    if (!model.repository()) return;
    const std::vector<std::filesystem::path> files =
        model.host().chooseFiles("Add Revised Material", std::string(), false, {});
    if (files.empty()) return;
    // The answers from before the panel may no longer hold, so the page, the library and the
    // material are all checked again. The page comes first: once it is gone, nothing else is
    // looked at.
    if (!pageShown() || !model.repository() || !holdsMaterial(model.state(), classID, materialID))
        return;
    try {
        // The repository is fetched from the model again, never kept across the panel. Only the
        // first chosen file is used.
        MaterialService(*model.repository()).reviseMaterial(materialID, files.front());
    } catch (const std::exception& error) {
        model.setErrorMessage(userSentence(error));
        return;
    }
    // A failure returns before this point, so the refresh follows only a revision the service
    // accepted.
    model.refresh();
}

void MaterialLibrary::relink(WorkspaceModel& model, Uuid classID, Uuid revisionID,
                             const std::function<bool()>& pageShown) {
    if (!model.repository()) return;
    const std::vector<std::filesystem::path> files =
        model.host().chooseFiles("Relink Exact Original", kRelinkMessage, false, {});
    if (files.empty()) return;
    if (!pageShown() || !model.repository()) return;
    // Looked up only after the panel has closed, because the pointer leads into the document,
    // which may have been replaced meanwhile. The caller hands over an id for the same reason.
    const MaterialRevision* revision = findRevision(model.state(), revisionID);
    // A revision does not get compared with the class directly; its material is looked up and must
    // belong to the class.
    if (!revision || !holdsMaterial(model.state(), classID, revision->materialID)) return;
    try {
        MaterialService(*model.repository()).relinkOriginal(revisionID, files.front());
    } catch (const std::exception& error) {
        model.setErrorMessage(userSentence(error));
        return;
    }
    model.refresh();
}

}  // namespace velto
