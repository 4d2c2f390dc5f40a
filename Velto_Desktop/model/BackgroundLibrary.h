#pragma once

#include <QObject>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Velto_Desktop/model/MainThreadTask.h"
#include "core/ContextRepository.h"

namespace velto {

struct BackgroundLibrarySide;

// The open library as the app's worker threads use it: a second repository object over the
// library folder, and the jobs that run on it one at a time (refreshes of what other programs
// wrote, lecture feed imports). A job reads, decodes, validates and writes there, so the main
// thread's repository object is never held up by it; the main thread gets the document the
// job ended with and decides whether to take it over (WorkspaceModel, LibraryRefresh.cpp).
//
// The worker's object is made on the first job from the main object's document and catches up
// with each later job's starting document, so neither decodes what the other already has. A
// job that arrives while one runs waits its turn. Main thread only, apart from the jobs.
//
// Going away, it drops the jobs still waiting, and the one running is asked to stop
// (platform/Cancellation.h) and left to end on its own; neither reports to anyone.
class BackgroundLibrary : public QObject {
  public:
    // Runs on a worker thread over the worker's repository object.
    using Job = std::function<void(ContextRepository& repository, const WorkerContext& worker)>;
    // Main thread: how the job ended (null: it did not throw), and the document the worker's
    // object held then (none when the object could not be opened).
    using Done = std::function<void(std::exception_ptr failure,
                                    std::optional<ContextRepository::HeldDocument> document)>;

    // The main object's document, as it is when a job starts.
    using MainDocument = std::function<ContextRepository::HeldDocument()>;

    BackgroundLibrary(std::filesystem::path root, MainDocument mainDocument,
                      QObject* parent = nullptr);
    ~BackgroundLibrary() override;

    // Runs `job` once the jobs before it have ended, after bringing the worker's object up to
    // the main object's document when it holds another. That document is read as the job
    // starts, not as it is queued: by then the main thread may have taken over what the job
    // before it wrote.
    void run(Job job, Done done);

    // A job runs or waits.
    bool busy() const { return running_ || !waiting_.empty(); }

  private:
    struct Request {
        Job job;
        Done done;
    };

    void startNext();

    std::shared_ptr<BackgroundLibrarySide> side_;
    MainDocument mainDocument_;
    std::deque<Request> waiting_;
    bool running_ = false;
};

}  // namespace velto
