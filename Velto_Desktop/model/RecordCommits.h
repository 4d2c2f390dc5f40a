#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "platform/Uuid.h"

namespace velto {

// The commits a command's object started (a sheet's editing, the proposal review, a grant's
// card), by the record each decides, while they run on the worker
// (WorkspaceModel::commitInBackground). A decision or a save takes one commit of its record at
// a time: a second press on its control while the first runs (a double click, Return pressed
// again) starts nothing, so nothing is committed twice. A switch's writes queue instead, each
// after the one before, so the last one flipped is the one stored. Commits of other records wait
// their turn on the worker. A commit's end reaches its object only while the object exists: a
// sheet closed meanwhile is not called back, though its commit lands and shows all the same.
//
// Main thread only. Moved only while nothing runs: a running commit's end calls back into the
// object that started it.
class RecordCommits {
  public:
    RecordCommits() = default;
    RecordCommits(const RecordCommits&) = delete;
    RecordCommits& operator=(const RecordCommits&) = delete;
    RecordCommits(RecordCommits&&) noexcept = default;
    RecordCommits& operator=(RecordCommits&&) noexcept = default;

    // A commit of `record` started here has not ended yet.
    bool running(const Uuid& record) const { return running_->contains(record); }
    // Any commit started here has not ended yet.
    bool running() const { return !running_->empty(); }

    // Starts `work` on the worker for `record`, unless a commit of it started here still runs:
    // false then, and nothing starts. `done` runs once the model shows what the commit left.
    bool start(WorkspaceModel& model, const Uuid& record, WorkspaceModel::CommitWork work,
               WorkspaceModel::CommitDone done) {
        if (running(record)) return false;
        queue(model, record, std::move(work), std::move(done));
        return true;
    }

    // start() for a sheet's save: once the commit ends, a failure goes to the model's alert and
    // `saved` gets false; otherwise `landed` runs (the sheet notes what it wrote), then `saved`
    // gets true.
    bool startSave(WorkspaceModel& model, const Uuid& record, WorkspaceModel::CommitWork work,
                   std::function<void()> landed, std::function<void(bool saved)> saved) {
        return start(model, record, std::move(work),
                     [&model, landed = std::move(landed),
                      saved = std::move(saved)](std::exception_ptr failure) {
                         model.showFailure(failure);
                         if (!failure && landed) landed();
                         if (saved) saved(!failure);
                     });
    }

    // Starts `work` on the worker for `record` after the commits already asked for.
    void queue(WorkspaceModel& model, const Uuid& record, WorkspaceModel::CommitWork work,
               WorkspaceModel::CommitDone done) {
        ++(*running_)[record];
        std::weak_ptr<Counts> keeper = running_;
        model.commitInBackground(
            std::move(work), [keeper, record, done = std::move(done)](std::exception_ptr failure) {
                const std::shared_ptr<Counts> running = keeper.lock();
                if (!running) return;
                if (--(*running)[record] == 0) running->erase(record);
                if (done) done(failure);
            });
    }

  private:
    // How many commits of each record run or wait.
    using Counts = std::map<Uuid, int>;
    // Shared with the running commits' ends, which find it gone once this object is.
    std::shared_ptr<Counts> running_ = std::make_shared<Counts>();
};

}  // namespace velto
