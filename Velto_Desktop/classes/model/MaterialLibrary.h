#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Velto_Desktop/model/MirrorIndex.h"
#include "core/model/Citations.h"
#include "core/model/Materials.h"
#include "platform/Uuid.h"

namespace velto {

class WorkspaceModel;
struct ClassEnrollment;
class ContextState;
struct CourseworkImportReview;

// What one drawing of the Materials tab reads from the library document. The pointers point
// into that document and are good only while it is the model's published one.
struct MaterialListing {
    // Every material of the class, newest first (equal creation times keep library order),
    // each with its current revision: shared by every listing of one revision.
    std::shared_ptr<const MirrorIndex::ClassMaterialList> all;
    // The class materials that pass the filter, in the same order: without a filter, the list
    // of `all` itself, which a list of 80,000 shown again after another class changed shares
    // rather than copies.
    std::shared_ptr<const std::vector<ListedMaterial>> shown;

    const std::vector<ListedMaterial>& materials() const { return all->newestFirst; }
    const std::vector<ListedMaterial>& visible() const;
};

// The listing of a class's materials under a filter text. A filter that is blank once trimmed
// shows every material; otherwise a material shows when its title, its origin or its current
// original's file name contains the trimmed text, ignoring letter case and diacritics. Older
// revisions, the kind, the provider and the extraction state are never searched.
MaterialListing listMaterials(const ContextState& state, const Uuid& classID,
                              std::string_view filter);
// The same from the index's revision, whose class list is made once and shared.
MaterialListing listMaterials(const MirrorIndex& index, const Uuid& classID,
                              std::string_view filter);

// The entries of a material's actions menu, in the order shown.
enum class MaterialAction {
    openWebsite,
    openOriginal,
    reviewCoursework,
    divider,
    editWebLink,
    reimport,
    addRevisedFile,
    toggleHistory,
};

// The Materials tab of one class without its widgets: what the list and each row show, and
// every action of the page and its rows. The expanded material and the filter text belong to
// the class page; this object reads and writes them where the page keeps them.
class MaterialLibrary {
  public:
    MaterialLibrary(WorkspaceModel& model, Uuid classID, std::optional<Uuid>& expandedMaterial,
                    std::string& filter);

    WorkspaceModel& model() const { return model_; }
    const Uuid& classID() const { return classID_; }

    // -- The list

    MaterialListing listing() const;
    // The class as the library has it now; none once it was removed.
    std::optional<ClassEnrollment> enrollment() const;
    // The revisions of a material, highest sequence first.
    std::vector<MaterialRevision> revisions(const Uuid& materialID) const;

    const std::string& filter() const { return filter_; }
    void setFilter(std::string text) { filter_ = std::move(text); }
    // The clear button shows while the text is not empty, blanks included.
    bool offersClearFilter() const { return !filter_.empty(); }

    const std::optional<Uuid>& expandedMaterial() const { return expandedMaterial_; }
    bool isExpanded(const Uuid& materialID) const { return expandedMaterial_ == materialID; }
    // Opens this material's history, closing any other; closes it when it was open.
    void toggleHistory(const Uuid& materialID);

    // -- What a row shows

    static bool isWebLink(const SourceMaterial& material);
    static bool isUniversityMaterial(const SourceMaterial& material);
    // "PDF  ·  Gmail  ·  Revision 2  ·  unsupported": the file's extension (else the kind in
    // capitalised words, or "Web link"), then for a current revision its provider, its sequence
    // and an extraction state other than "ready".
    static QString sourceDetails(const SourceMaterial& material, const MaterialRevision* current);
    // "Revision 3 · <created>" and the first 12 digits of the original's digest.
    static QString revisionHeading(const MaterialRevision& revision);
    static QString shortDigest(const MaterialRevision& revision);
    static std::vector<MaterialAction> actions(const SourceMaterial& material,
                                               const MaterialRevision* current);
    // The whole-revision citation the reader opens, with a new id each time.
    SourceCitation citation(const SourceMaterial& material, const MaterialRevision& revision) const;

    // The names screen readers say.
    static QString readName(const SourceMaterial& material, const MaterialRevision& revision);
    static QString actionsName(const SourceMaterial& material);
    static QString openOriginalName(const SourceMaterial& material,
                                    const MaterialRevision& revision);
    static QString addRevisedFileName(const SourceMaterial& material);
    static QString readExactName(const SourceMaterial& material, const MaterialRevision& revision);
    static QString relinkName(const SourceMaterial& material, const MaterialRevision& revision);

    // -- The page's actions

    // "Import Files…": the model's import into its selected class.
    void importFiles() const;
    void addWebLink() const;
    // "University Services…" and "Reimport from University Services…": opened on Canvas.
    void openUniversityServices() const;

    // -- A row's actions

    // "Read" and "Read Exact Revision".
    void read(const SourceMaterial& material, const MaterialRevision& revision) const;
    void openOriginal(const MaterialRevision& revision) const;
    void editWebLink(const SourceMaterial& material) const;
    // The review of the current revision's Canvas facts; none without a library or when the
    // service refuses (its sentence then is in the model's alert).
    std::optional<CourseworkImportReview> reviewCoursework(const SourceMaterial& material) const;

    // Revise and relink ask for a file in a modal panel, during which the window keeps
    // running: the poll may replace the library document, and the page that asked may be gone
    // when the panel returns. So they take what they need by value and, once a file is chosen,
    // go on only while `pageShown` says the page still exists and the library still holds the
    // material (or revision) in this class. A cancelled panel changes nothing.
    static void revise(WorkspaceModel& model, Uuid classID, Uuid materialID,
                       const std::function<bool()>& pageShown);
    static void relink(WorkspaceModel& model, Uuid classID, Uuid revisionID,
                       const std::function<bool()>& pageShown);

  private:
    WorkspaceModel& model_;
    Uuid classID_;
    std::optional<Uuid>& expandedMaterial_;
    std::string& filter_;
};

}  // namespace velto
