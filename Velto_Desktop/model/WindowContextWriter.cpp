/*
 * Hands pages from the caller to a detached worker through a one-page slot guarded by a mutex. A
 * request overwrites the slot and starts a worker only if none runs; the worker empties the slot
 * until it finds nothing, then wakes whoever waits.
 */
#include "Velto_Desktop/model/WindowContextWriter.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "Velto_Desktop/model/MainThreadTask.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/BackgroundFileWork.h"
#include "core/LibraryFolder.h"
#include "platform/Files.h"

namespace velto {

struct WindowContextWriterSide {
    struct Page {
        std::filesystem::path root;
        std::string encodedRoute;
    };

    std::mutex mutex;
    std::condition_variable idle;
    std::optional<Page> waiting;  // the newest page asked for and not yet taken
    bool writing = false;         // a worker runs
};

namespace {

void writePage(const WindowContextWriterSide::Page& page) {
    try {
        Folder library = Folder::openFollowingLinks(page.root);
        if (!LibraryFolder::holdsLibrary(library)) return;
        writeFileAtomically(library, WorkspaceModel::kWindowContextFileName, page.encodedRoute,
                            std::nullopt);
    } catch (const std::exception&) {
        // Let go, as remember() says.
    }
}

// Writes the pages asked for until none waits.
void writeWhileAsked(const std::shared_ptr<WindowContextWriterSide>& side) {
    detail::lowerThreadPriority();
    std::unique_lock lock(side->mutex);
    // Taking the page empties the slot. If A is being written when B and then C are asked for, C
    // replaces B and is written next.
    while (std::optional<WindowContextWriterSide::Page> page = std::exchange(side->waiting, {})) {
        // Unlocked during the write, so remember() never waits for the disk.
        lock.unlock();
        writePage(*page);
        lock.lock();
    }
    // Cleared under the same lock that found the slot empty, so no page can slip in unseen.
    side->writing = false;
    side->idle.notify_all();
}

}  // namespace

WindowContextWriter::WindowContextWriter() : side_(std::make_shared<WindowContextWriterSide>()) {}

WindowContextWriter::~WindowContextWriter() {
    waitUntilWritten();
}

void WindowContextWriter::remember(std::filesystem::path root, std::string encodedRoute) {
    std::lock_guard lock(side_->mutex);
    side_->waiting = WindowContextWriterSide::Page{std::move(root), std::move(encodedRoute)};
    if (side_->writing) return;  // the running worker takes it next
    side_->writing = true;
    task_detail::workerStarted();
    // The worker shares ownership of the state, because it still uses the mutex after waking a
    // destructor's wait.
    std::thread([side = side_] {
        writeWhileAsked(side);
        task_detail::workerEnded();
    }).detach();
}

void WindowContextWriter::waitUntilWritten() {
    std::unique_lock lock(side_->mutex);
    side_->idle.wait(lock, [&] { return !side_->writing; });
}

}  // namespace velto
