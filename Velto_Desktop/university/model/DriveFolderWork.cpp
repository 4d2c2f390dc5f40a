// The set-up of each class's Google Drive folder, run in the background by the workspace model:
// the status line, new requests, and the scheduling of attempts (one class at a time, a failed
// class waiting 300 s). The attempt itself is in DriveFolderLinking.cpp.

#include "Velto_Desktop/university/model/DriveFolderWork.h"

#include <QTimer>
#include <cmath>
#include <limits>
#include <set>

#include "Velto_Desktop/model/MainThreadTask.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/university/model/UniversityEnvironment.h"
#include "capture/CaptureConfiguration.h"
#include "core/ContextRepository.h"
#include "core/model/Lookups.h"
#include "platform/Error.h"

namespace velto {

// The running attempt, or the armed wake-up.
struct DriveFolderTask {
    // The attempt: its class and request, the repository it started on, its task.
    Uuid classID;
    ClassDriveFolder request;
    ContextRepository* repository = nullptr;
    TaskHandle handle;
    bool cancelled = false;
    // True while startTask() runs it up to its first wait: an attempt that ends there is
    // followed by the next class from processPendingDriveFolders()'s own loop, not from a
    // nested call.
    bool starting = true;

    // The wake-up; destroying the task disarms it.
    QTimer* timer = nullptr;

    DriveFolderTask() = default;
    DriveFolderTask(const DriveFolderTask&) = delete;
    DriveFolderTask& operator=(const DriveFolderTask&) = delete;
    ~DriveFolderTask() {
        // The wake-up may be firing right now (its own slot drops the task): deleted later.
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    }
};

namespace {

constexpr const char* kNoFolder = "No Google Drive folder linked.";

bool isPending(const ClassEnrollment& enrollment) {
    return enrollment.driveFolder && !enrollment.driveFolder->folderID;
}

Instant later(Instant moment, double seconds) {
    return Instant{moment.secondsSinceReferenceDate + seconds};
}

}  // namespace

std::chrono::milliseconds driveFolderRetryInterval(double remainingSeconds) {
    if (!(remainingSeconds > 0)) return std::chrono::milliseconds(0);
    // QTimer takes whole milliseconds in an int; a retry time that far ahead (the wall clock
    // was set back) is re-checked by the poll long before.
    constexpr double kLongest = double(std::numeric_limits<int>::max());
    return std::chrono::milliseconds(
        std::int64_t(std::min(std::ceil(remainingSeconds * 1000.0), kLongest)));
}

// ---------------------------------------------------------------------------------------------
// Status and requests

std::string WorkspaceModel::driveFolderStatus(const ClassEnrollment& enrollment) const {
    if (!enrollment.driveFolder) return kNoFolder;
    const ClassDriveFolder& request = *enrollment.driveFolder;
    if (request.folderID) return request.name.str();
    if (auto feedback = driveFolderFeedback_.find(enrollment.id);
        feedback != driveFolderFeedback_.end())
        return feedback->second;
    return "Waiting to set up " + request.name.str() + " on Google Drive.";
}

void WorkspaceModel::requestDriveFolder(const Uuid& classID) {
    const ClassEnrollment* published = findClass(state(), classID);
    if (!published) return;
    if (published->driveFolder && published->driveFolder->folderID) return;

    if (!published->driveFolder && repository_) {
        try {
            // The request is made from the class as stored now, and only when another writer
            // has not given it one meanwhile.
            repository_->update([&classID](ContextState& stored) {
                for (ClassEnrollment& enrollment : stored.classes) {
                    if (enrollment.id != classID) continue;
                    if (!enrollment.driveFolder)
                        enrollment.driveFolder = ClassDriveFolder::forClass(enrollment);
                    return;
                }
            });
            refresh();
        } catch (const std::exception& error) {
            setErrorMessage(userSentence(error));
        }
    }
    driveFolderRetryAfter_.erase(classID);
    processPendingDriveFolders();
}

// ---------------------------------------------------------------------------------------------
// Scheduling

void WorkspaceModel::processPendingDriveFolders() {
    // An attempt that fails before its first wait ends inside startDriveFolderAttempt(); the
    // loop then goes on with the next due class. Each class is started at most once per call.
    std::set<Uuid> started;
    while (isReady_ && !restorePending() && !driveFolderTask_ && repository_) {
        const ClassEnrollment* due = nullptr;
        for (const ClassEnrollment& enrollment : state().classes) {
            if (!isPending(enrollment) || started.contains(enrollment.id)) continue;
            auto retry = driveFolderRetryAfter_.find(enrollment.id);
            if (retry == driveFolderRetryAfter_.end() || retry->second <= driveFolderClock_()) {
                due = &enrollment;
                break;
            }
        }
        if (!due) {
            scheduleDriveFolderRetry();
            return;
        }
        started.insert(due->id);
        startDriveFolderAttempt(*due);
    }
}

void WorkspaceModel::startDriveFolderAttempt(const ClassEnrollment& enrollment) {
    auto task = std::make_shared<DriveFolderTask>();
    task->classID = enrollment.id;
    task->request = *enrollment.driveFolder;
    task->repository = repository_.get();
    driveFolderTask_ = task;

    std::map<Uuid, std::string> feedback = driveFolderFeedback_;
    feedback[task->classID] = "Checking Google Drive for " + task->request.name.str() + "…";
    setDriveFolderFeedback(std::move(feedback));

    task->handle = startTask(this, linkDriveFolder(task->classID, task->request, task->repository),
                             [this, task](TaskOutcome<void> outcome) {
                                 finishDriveFolderAttempt(task, outcome.error());
                             });
    task->starting = false;
}

void WorkspaceModel::finishDriveFolderAttempt(const std::shared_ptr<DriveFolderTask>& task,
                                              std::exception_ptr failure) {
    const Uuid classID = task->classID;
    // Another library opened meanwhile: nothing of this attempt concerns it.
    const bool sameLibrary = repository_.get() == task->repository;
    if (!failure) {
        std::map<Uuid, std::string> feedback = driveFolderFeedback_;
        feedback.erase(classID);
        setDriveFolderFeedback(std::move(feedback));
    } else {
        try {
            std::rethrow_exception(failure);
        } catch (const CancellationError& cancellation) {
            if (sameLibrary && !restorePending()) {
                // What the library now asks for decides at once whether to go on.
                refreshNow();
                // The library named another request than the attempt's, yet the mirror still
                // shows the attempt's (the refresh failed, or found nothing new): starting again
                // now would repeat the same attempt at once, over and over. The class waits
                // like a failed one, without a failure text.
                const bool requestChanged =
                    dynamic_cast<const DriveFolderRequestChanged*>(&cancellation) != nullptr;
                const ClassEnrollment* published = findClass(state(), classID);
                if (requestChanged && published && published->driveFolder == task->request) {
                    driveFolderRetryAfter_[classID] =
                        later(driveFolderClock_(), kDriveFolderRetrySeconds);
                    std::map<Uuid, std::string> feedback = driveFolderFeedback_;
                    feedback.erase(classID);
                    setDriveFolderFeedback(std::move(feedback));
                }
            }
        } catch (const std::exception& error) {
            if (!task->cancelled && sameLibrary) {
                std::map<Uuid, std::string> feedback = driveFolderFeedback_;
                feedback[classID] = userSentence(error);
                setDriveFolderFeedback(std::move(feedback));
                driveFolderRetryAfter_[classID] =
                    later(driveFolderClock_(), kDriveFolderRetrySeconds);
            }
        }
    }
    if (driveFolderTask_ == task) driveFolderTask_.reset();
    if (!task->starting) processPendingDriveFolders();
}

void WorkspaceModel::scheduleDriveFolderRetry() {
    if (driveFolderRetryTask_) return;
    std::optional<Instant> earliest;
    for (const ClassEnrollment& enrollment : state().classes) {
        if (!isPending(enrollment)) continue;
        auto retry = driveFolderRetryAfter_.find(enrollment.id);
        if (retry == driveFolderRetryAfter_.end()) continue;
        if (!earliest || retry->second < *earliest) earliest = retry->second;
    }
    if (!earliest) return;

    // A precise timer: a coarse one may fire up to 5 % early, find nothing due, and re-arm for
    // what is left again and again. Its clock stops while the computer sleeps; the retry time
    // is a wall-clock instant that the 5-second poll checks as well, so a late wake-up costs
    // nothing.
    auto task = std::make_shared<DriveFolderTask>();
    task->timer = new QTimer(this);
    task->timer->setObjectName("driveFolderRetryTimer");
    task->timer->setSingleShot(true);
    task->timer->setTimerType(Qt::PreciseTimer);
    const double remaining =
        earliest->secondsSinceReferenceDate - driveFolderClock_().secondsSinceReferenceDate;
    task->timer->setInterval(driveFolderRetryInterval(remaining));
    connect(task->timer, &QTimer::timeout, this, [this, fired = task.get()] {
        if (driveFolderRetryTask_.get() != fired) return;
        driveFolderRetryTask_.reset();
        processPendingDriveFolders();
    });
    driveFolderRetryTask_ = task;
    task->timer->start();
}

void WorkspaceModel::resetDriveFolderWork() {
    // The attempt ends on its own (silently) and then starts the work again.
    if (driveFolderTask_) {
        driveFolderTask_->cancelled = true;
        driveFolderTask_->handle.cancel();
    }
    driveFolderRetryTask_.reset();
    driveFolderRetryAfter_.clear();
    setDriveFolderFeedback({});
}

// ---------------------------------------------------------------------------------------------
// What the work reaches outside the process

std::shared_ptr<const UniversityEnvironment> WorkspaceModel::universityEnvironment() {
    if (!universityEnvironment_) universityEnvironment_ = UniversityEnvironment::live(host_);
    return universityEnvironment_;
}

void WorkspaceModel::setUniversityEnvironment(
    std::shared_ptr<const UniversityEnvironment> environment) {
    universityEnvironment_ = std::move(environment);
}

void WorkspaceModel::setPublishedDriveRootSource(
    std::function<std::optional<std::string>()> source) {
    publishedDriveRoot_ = std::move(source);
}

}  // namespace velto
