#include "Velto_Desktop/model/FeedImportJob.h"

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "Velto_Desktop/model/FeedRetry.h"
#include "Velto_Desktop/model/MainThreadTask.h"
#include "platform/Error.h"

namespace velto {

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

bool stopped(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The transcripts this import wrote and no one has stored since, one per digest, from the
// retained stores of earlier attempts and this attempt's stores in order. A blob an earlier
// attempt wrote is still this import's when this attempt found it as that attempt left it; any
// other store in between marked it (PayloadStore.h), and it is someone else's from then on.
std::vector<TentativePayload> ownStores(const std::vector<TentativePayload>& earlier,
                                        const std::vector<TentativePayload>& now) {
    std::vector<TentativePayload> own;
    std::unordered_map<std::string, std::size_t> byDigest;
    auto keep = [&](TentativePayload store) {
        auto [position, added] = byDigest.try_emplace(store.reference.sha256.str(), own.size());
        if (added) {
            own.push_back(std::move(store));
        } else {
            own[position->second] = std::move(store);
        }
    };
    for (const TentativePayload& store : earlier) {
        if (store.written) keep(store);
    }
    for (const TentativePayload& store : now) {
        auto before = byDigest.find(store.reference.sha256.str());
        const bool ownBefore = before != byDigest.end() && own[before->second].written &&
                               own[before->second].identity == store.found;
        if (store.written || ownBefore) {
            keep({.reference = store.reference,
                  .identity = store.identity,
                  .written = true,
                  .found = {}});
        } else if (before != byDigest.end()) {
            own[before->second].written = false;  // dropped below
        }
    }
    std::erase_if(own, [](const TentativePayload& store) { return !store.written; });
    return own;
}

}  // namespace

// What one import reported and the main thread has not taken yet: the newest report of each
// step, in step order, so that a main thread that falls behind still shows every step.
struct FeedProgressRelay::Slot {
    std::mutex mutex;
    std::deque<FeedImportProgress> pending;
    std::optional<FeedImportProgress::Step> lastStep;
    // The main thread was told of what is pending, or holds it back until it is due.
    bool told = false;

    // Keeps the report; true when the main thread must be told of it.
    bool put(const FeedImportProgress& progress) {
        std::lock_guard lock(mutex);
        const bool newStep = lastStep != progress.step;
        if (newStep || pending.empty()) {
            pending.push_back(progress);
        } else {
            pending.back() = progress;
        }
        lastStep = progress.step;
        const bool tell = !told || newStep;
        told = true;
        return tell;
    }
    // The earliest pending report, and whether it is the last one pending (a later step's
    // report behind it means its step has ended).
    std::optional<std::pair<FeedImportProgress, bool>> next() {
        std::lock_guard lock(mutex);
        if (pending.empty()) return std::nullopt;
        return std::pair(pending.front(), pending.size() == 1);
    }
    void taken() {
        std::lock_guard lock(mutex);
        pending.pop_front();
        if (pending.empty()) told = false;
    }
};

FeedProgressRelay::FeedProgressRelay(Show show) : show_(std::move(show)) {
    due_.setSingleShot(true);
    QObject::connect(&due_, &QTimer::timeout, [this] { showPending(true); });
}

FeedProgressRelay::~FeedProgressRelay() = default;

FeedProgressRelay::Reporter FeedProgressRelay::begin() {
    end();
    auto slot = std::make_shared<Slot>();
    slot_ = slot;
    // The worker touches only the slot; the relay is reached on the main thread, through the
    // worker's task, which drops what it was told once the task or its owner is gone.
    return [this, slot](const WorkerContext& worker, const FeedImportProgress& progress) {
        if (slot->put(progress)) {
            worker.tell([this, slot] {
                if (slot == slot_) showPending(false);  // else an import that has ended
            });
        }
    };
}

void FeedProgressRelay::end() {
    due_.stop();
    slot_.reset();
    shown_.reset();
}

void FeedProgressRelay::showPending(bool due) {
    due_.stop();
    while (slot_) {
        const auto next = slot_->next();
        if (!next) return;
        const auto& [progress, last] = *next;
        if (!due && last && shown_ && shown_->step == progress.step) {
            const auto since = std::chrono::steady_clock::now() - shownAt_;
            if (since < kProgressInterval) {
                due_.start(std::chrono::ceil<std::chrono::milliseconds>(kProgressInterval - since));
                return;
            }
        }
        due = false;
        slot_->taken();
        shown_ = progress;
        shownAt_ = std::chrono::steady_clock::now();
        show_(progress);
    }
}

FeedImportOutcome importFeedOnWorker(ContextRepository& repository, const WorkerContext& worker,
                                     const FeedImportJob& job) {
    FeedImportOutcome outcome;
    FeedImporter importer(repository, job.clock);
    importer.onProgress([&](const FeedImportProgress& progress) {
        if (job.progress) job.progress(worker, progress);
    });
    try {
        outcome.result = importer.importGeneration(job.folder);
    } catch (...) {
        outcome.failure = std::current_exception();
    }

    std::vector<TentativePayload> own = ownStores(
        job.automatic ? job.retained : std::vector<TentativePayload>{}, importer.storedPayloads());
    // A stopped import (the app quits) is never tried by this poll again.
    const bool keepForRetry = outcome.failure && job.automatic && !stopped(outcome.failure) &&
                              classifyFeedFailure(outcome.failure) == FeedFailure::passing;
    if (keepForRetry) {
        outcome.retained = std::move(own);
        return outcome;
    }
    try {
        repository.removeUnreferencedPayloads(own);
    } catch (...) {
        // The library could not be locked to check them now: a later import's end tries again.
        if (job.automatic) outcome.retained = std::move(own);
    }
    return outcome;
}

}  // namespace velto
