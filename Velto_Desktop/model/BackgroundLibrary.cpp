#include "Velto_Desktop/model/BackgroundLibrary.h"

#include <utility>

#include "core/BackgroundFileWork.h"
#include "platform/Cancellation.h"

namespace velto {

// What the jobs share: the worker's repository object. Jobs run one after another, each started
// on the main thread only after the one before had handed its end back there, so they touch it
// in turn. A job still running when its BackgroundLibrary goes away keeps it alive until it ends.
struct BackgroundLibrarySide {
    std::filesystem::path root;
    std::unique_ptr<ContextRepository> repository;
};

namespace {

struct JobEnd {
    std::exception_ptr failure;
    std::optional<ContextRepository::HeldDocument> document;
};

MainTask<JobEnd> runJob(std::shared_ptr<BackgroundLibrarySide> side,
                        ContextRepository::HeldDocument start, BackgroundLibrary::Job job) {
    // Handed over whole to the worker, which lets go of it there: held in the job's frame, the
    // app's document of the job's start would be freed on the main thread as the job ends, once
    // the app moved on to the job's own document.
    auto handedOver =
        std::make_shared<std::optional<ContextRepository::HeldDocument>>(std::move(start));
    auto work = [side, handedOver, job](const WorkerContext& worker) {
        // Background work: the window's thread comes first.
        detail::lowerThreadPriority();
        CancellationScope scope(worker.stop());
        const ContextRepository::HeldDocument start = std::move(handedOver->value());
        handedOver->reset();
        JobEnd end;
        try {
            if (!side->repository) {
                side->repository = std::make_unique<ContextRepository>(side->root, start);
            } else if (start.readAt > side->repository->stateReadAt()) {
                // The app's document is taken whenever the app read or committed after the
                // worker last did, whatever revision it carries. It never hides the store from
                // the job: the next read after adoptDocument() compares the stored bytes with
                // it.
                side->repository->adoptDocument(start);
            }
            job(*side->repository, worker);
        } catch (...) {
            end.failure = std::current_exception();
        }
        if (side->repository) end.document = side->repository->heldDocument();
        return end;
    };
    co_return co_await onWorker(work);
}

}  // namespace

BackgroundLibrary::BackgroundLibrary(std::filesystem::path root, MainDocument mainDocument,
                                     QObject* parent)
    : QObject(parent),
      side_(std::make_shared<BackgroundLibrarySide>(
          BackgroundLibrarySide{.root = std::move(root), .repository = nullptr})),
      mainDocument_(std::move(mainDocument)) {}

BackgroundLibrary::~BackgroundLibrary() = default;

void BackgroundLibrary::run(Job job, Done done) {
    waiting_.push_back({std::move(job), std::move(done)});
    if (!running_) startNext();
}

void BackgroundLibrary::startNext() {
    Request request = std::move(waiting_.front());
    waiting_.pop_front();
    running_ = true;
    startTask(this, runJob(side_, mainDocument_(), std::move(request.job)),
              [this, done = std::move(request.done)](TaskOutcome<JobEnd> outcome) {
                  running_ = false;
                  JobEnd end;
                  try {
                      end = outcome.get();
                  } catch (...) {
                      end.failure = std::current_exception();
                  }
                  if (done) done(end.failure, std::move(end.document));
                  // `done` may have started the next job itself.
                  if (!running_ && !waiting_.empty()) startNext();
              });
}

}  // namespace velto
