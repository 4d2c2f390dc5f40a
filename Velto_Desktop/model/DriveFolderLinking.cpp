// One attempt to link a class to its Google Drive folder: find the parent folder (the synced
// class list's root, or "School Lectures" in the student's Drive), find the class's folder by
// name or create it under an identifier reserved in the library first, and record it with the
// class. Runs on the main thread; only the Drive requests wait on worker threads.
//
// Nothing is held across a wait. Every library write re-checks, on the document as stored at
// that moment, that the class still carries the very request this attempt works for, so a
// change by the student, a restore or another process is never overwritten: the attempt then
// ends as a cancellation instead.

#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "Velto_Desktop/model/DesktopUIError.h"
#include "Velto_Desktop/model/DriveFolderWork.h"
#include "Velto_Desktop/model/DriveFolders.h"
#include "Velto_Desktop/model/MainThreadTask.h"
#include "Velto_Desktop/model/UniversityCredentialError.h"
#include "Velto_Desktop/model/UniversityCredentials.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "capture/CaptureConfiguration.h"
#include "core/ContextRepository.h"

namespace velto {
namespace {

constexpr const char* kParentFolderName = "School Lectures";

// What one attempt works with, and its Drive and library steps.
class FolderAttempt {
  public:
    FolderAttempt(WorkspaceModel& model, Uuid classID, ClassDriveFolder request,
                  ContextRepository* repository, UniversityCredentials& credentials,
                  std::string token, std::stop_token stop)
        : model_(model),
          classID_(classID),
          request_(std::move(request)),
          repository_(repository),
          credentials_(credentials),
          token_(std::move(token)),
          client_(token_, credentials.environment().transport()),
          stop_(std::move(stop)) {}

    const std::string& token() const { return token_; }

    // The index of the class in `state`, when the attempt still applies to it; a cancellation
    // otherwise.
    std::size_t verifyRequest(const ContextState& state) const {
        if (stop_.stop_requested()) throw CancellationError();
        if (!stillCurrent()) throw CancellationError();
        for (std::size_t index = 0; index < state.classes.size(); ++index) {
            if (state.classes[index].id != classID_) continue;
            if (state.classes[index].driveFolder != request_) throw DriveFolderRequestChanged();
            return index;
        }
        throw DriveFolderRequestChanged();
    }

    // The attempt's repository, as long as it is still the model's open one and no restore
    // is pending (after a wait the model may have let it go).
    ContextRepository& library() const {
        if (!stillCurrent()) throw CancellationError();
        return *repository_;
    }

    // The folder `name` inside `under`: found, or created with the identifier the library
    // reserves for it.
    MainTask<GoogleClassFolder> resolve(std::string name, std::string under) {
        if (std::optional<GoogleClassFolder> found = co_await find(name, under)) co_return *found;
        if (!credentials_.canCreateDriveFolders()) {
            throw DesktopUIError::message(
                "In Connections, open Google Drive → Manage… → Enable Folder Creation… to "
                "create " +
                name + ".");
        }

        std::optional<std::string> held = library().state().reservedDriveFolder(name, under);
        if (!held) {
            const std::string proposed = co_await generateID();
            std::string reserved;
            library().update([&](ContextState& stored) {
                verifyRequest(stored);
                // Another writer may have reserved this folder meanwhile: its identifier wins.
                reserved = stored.reserveDriveFolder(name, under, proposed);
            });
            held = reserved;
            model_.publishState(library().snapshot());
        }

        const std::string folderToken = co_await credentials_.driveFolderToken();
        if (folderToken != token_)
            throw UniversityCredentialError(UniversityCredentialError::Kind::changed);
        library().refresh();
        verifyRequest(library().state());
        if (library().state().reservedDriveFolder(name, under) != held) throw CancellationError();
        co_return co_await create(name, under, *held);
    }

    // ---- Drive requests, each on a worker thread ----

    MainTask<GoogleClassFolder> get(std::string id) {
        auto read = [client = client_, id](std::stop_token stop) {
            return client.getClassFolder(id, stop);
        };
        co_return co_await onWorker(read);
    }
    MainTask<std::optional<GoogleClassFolder>> find(std::string name, std::string under) {
        auto search = [client = client_, name, under](std::stop_token stop) {
            return client.findClassFolder(name, under, stop);
        };
        co_return co_await onWorker(search);
    }
    MainTask<std::string> generateID() {
        auto reserve = [client = client_](std::stop_token stop) {
            return client.generateDriveFolderID(stop);
        };
        co_return co_await onWorker(reserve);
    }
    MainTask<GoogleClassFolder> create(std::string name, std::string under, std::string id) {
        auto make = [client = client_, name, under, id](std::stop_token stop) {
            return client.createClassFolder(name, under, id, stop);
        };
        co_return co_await onWorker(make);
    }

  private:
    bool stillCurrent() const {
        return model_.repository() == repository_ && !model_.restorePending();
    }

    WorkspaceModel& model_;
    Uuid classID_;
    ClassDriveFolder request_;
    ContextRepository* repository_;
    UniversityCredentials& credentials_;
    std::string token_;
    GoogleUniversityClient client_;
    std::stop_token stop_;
};

}  // namespace

MainTask<void> DriveFolders::linkDriveFolder(Uuid classID, ClassDriveFolder request,
                                             ContextRepository* repository) {
    const std::stop_token stop = co_await taskStopToken();
    UniversityCredentials& credentials =
        UniversityCredentials::forLibrary(repository->rootURL(), model_.universityEnvironment());
    const std::string name = request.name.str();
    if (!credentials.isGoogleConnected(GoogleUniversityKind::drive))
        throw DesktopUIError::message("Connect Google Drive in Connections to set up " + name +
                                      ".");
    const GoogleDesktopGrant grant = co_await credentials.googleGrant(GoogleUniversityKind::drive);
    FolderAttempt attempt(model_, classID, request, repository, credentials,
                          grant.accessToken.str(), stop);

    if (!publishedDriveRoot_)
        publishedDriveRoot_ = [] { return CaptureConfiguration::live().publishedDriveRootID(); };
    const std::optional<std::string> publishedRoot = publishedDriveRoot_();
    GoogleClassFolder parent;
    if (publishedRoot) {
        parent = co_await attempt.get(*publishedRoot);
    } else {
        const GoogleClassFolder driveRoot = co_await attempt.get("root");
        parent = co_await attempt.resolve(kParentFolderName, driveRoot.id.str());
    }

    std::optional<GoogleClassFolder> folder;
    if (request.preferredExistingName)
        folder = co_await attempt.find(request.preferredExistingName->str(), parent.id.str());
    if (!folder) folder = co_await attempt.resolve(name, parent.id.str());

    // The folder is recorded only under the grant that found it.
    const GoogleDesktopGrant current =
        co_await credentials.googleGrant(GoogleUniversityKind::drive);
    if (current.accessToken.str() != attempt.token())
        throw UniversityCredentialError(UniversityCredentialError::Kind::changed);
    attempt.library().update([&](ContextState& stored) {
        ClassDriveFolder& linked = *stored.classes[attempt.verifyRequest(stored)].driveFolder;
        linked.folderID = folder->id;
        linked.name = folder->name;
    });
    model_.publishState(attempt.library().snapshot());
}

}  // namespace velto
