// The commands that move files across the library's edge: local files added as materials of a
// class, a reviewed snapshot of a class's context written out as a bundle for an agent, and a
// stored original handed to another application.

#include <algorithm>
#include <string>

#include "Velto_Desktop/model/ClassLabel.h"
#include "Velto_Desktop/model/DesktopHost.h"
#include "Velto_Desktop/model/ExternalOpening.h"
#include "Velto_Desktop/model/ProgramFileTypes.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "core/model/Lookups.h"
#include "platform/Error.h"
#include "services/bundles/ContextBundleExport.h"
#include "services/library/MaterialService.h"
#include "services/retrieval/RetrievalService.h"

namespace velto {

namespace {

const std::string kImportMessage =
    "Velto keeps an immutable copy of each original. Text, Markdown, PDF, and RTF can be "
    "searched.";
const std::string kExportMessage =
    "A snapshot of the scope you reviewed. Choose a new folder name. Review its manifest and "
    "omissions before sending it to an agent.";
const std::string kChooseApplicationNotice =
    "Choose an application in the file manager to open this material.";
// What the system could not open, in "The system could not open <…>.".
constexpr std::string_view kThisMaterial = "this material";
constexpr std::string_view kExportedFolder = "the exported folder";

// What file imports record as the material's kind.
constexpr std::string_view kDocumentKind = "document";

// The class label as a folder name: a "/" would make it a path.
std::string proposedBundleName(const ClassEnrollment& enrollment) {
    std::string name = classLabel(enrollment);
    std::replace(name.begin(), name.end(), '/', '-');
    return name + "-Context";
}

}  // namespace

void WorkspaceModel::importMaterials(std::optional<Uuid> classID) {
    if (!classID) classID = selectedClassID();
    if (!classID) return;
    inWorkspace("Import Material", [this, classID = *classID] {
        const ClassEnrollment* enrollment = findClass(state(), classID);
        if (!enrollment || !repository_) return;
        const std::string label = classLabel(*enrollment);

        std::vector<std::filesystem::path> files =
            host_.chooseFiles("Add Materials to " + label, kImportMessage, true, {});
        if (files.empty() || !repository_) return;

        // Each file is its own library update, in the panel's order; the first failure stops
        // the rest and keeps those already added.
        MaterialService materials(*repository_);
        std::size_t added = 0;
        for (const std::filesystem::path& file : files) {
            try {
                materials.importMaterial(file, classID, std::nullopt, kDocumentKind);
                ++added;
            } catch (const std::exception& error) {
                // Show what did arrive before the alert explains what did not.
                if (added > 0) refresh();
                setErrorMessage(userSentence(error));
                return;
            }
        }
        setNotice("Added " + std::to_string(added) + " material" + (added == 1 ? "" : "s") +
                      " to " + label + ".",
                  NoticeKind::result);
        refresh();
    });
}

void WorkspaceModel::exportContextBundle(std::optional<Uuid> classID) {
    if (!classID) classID = selectedClassID();
    if (!classID) return;
    inWorkspace("Export Class Context", [this, classID = *classID] {
        // The review that follows lets the student choose the materials and the time window.
        if (repository_ && findClass(state(), classID)) setPresentedContextExportClassID(classID);
    });
}

bool WorkspaceModel::exportSelectedContext(Uuid classID,
                                           std::optional<std::vector<Uuid>> materialIDs,
                                           std::optional<Instant> eventFrom,
                                           std::optional<Instant> eventUntil) {
    if (!repository_) return false;
    const ClassEnrollment* enrollment = findClass(state(), classID);
    if (!enrollment) return false;

    std::optional<DesktopHost::SaveChoice> choice =
        host_.chooseSaveLocation("Export Selected Class Context", proposedBundleName(*enrollment),
                                 kExportMessage, std::nullopt);
    if (!choice || choice->path.empty() || !repository_) return false;

    ContextBundleManifest manifest;
    try {
        RetrievalService retrieval(*repository_);
        manifest = buildContextBundle(retrieval, {classID}, choice->path, std::nullopt,
                                      kDesktopBundleBytes, materialIDs, eventFrom, eventUntil);
    } catch (const std::exception& error) {
        setErrorMessage(userSentence(error));
        return false;
    }
    std::string notice = "Exported " + std::to_string(manifest.sources.size()) +
                         " source(s) in the reviewed scope. Sending the snapshot to an agent is "
                         "a separate step.";
    // The bundle is written either way; the notice, which outlives the review that closes
    // now, also says when the file manager could not show it.
    if (!host_.revealInFileManager(choice->path))
        notice += " " + notOpenedSentence(kExportedFolder);
    setNotice(std::move(notice), NoticeKind::result);
    refresh();
    return true;
}

void WorkspaceModel::openOriginal(const MaterialRevision& revision) {
    if (!repository_) return;
    std::filesystem::path copy;
    try {
        copy = MaterialService(*repository_).originalForOpening(revision);
    } catch (const std::exception& error) {
        setErrorMessage(userSentence(error));
        return;
    }
    // A program is never started from here, whatever its name or content: the file manager
    // shows it, and the student picks the application that reads it. Only a file manager
    // that opened can be pointed to.
    if (mayRunAsProgram(copy) || !host_.openFile(copy)) {
        if (host_.revealInFileManager(copy)) {
            setNotice(kChooseApplicationNotice, NoticeKind::result);
        } else {
            setErrorMessage(notOpenedSentence(kThisMaterial));
        }
    }
    refresh();
}

}  // namespace velto
