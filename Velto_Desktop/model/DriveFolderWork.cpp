// The set-up of each class's Google Drive folder, run in the background (DriveFolders.h): the
// status line, new requests, and the scheduling of attempts (one class at a time, a failed
// class waiting 300 s). The attempt itself is in DriveFolderLinking.cpp.

#include "Velto_Desktop/model/DriveFolderWork.h"

#include <QTimer>
#include <cmath>
#include <limits>
#include <set>

#include "Velto_Desktop/model/DriveFolders.h"
#include "Velto_Desktop/model/MainThreadTask.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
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
    // followed by the next class from the loop of processPendingDriveFolders(), not from a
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

DriveFolders::DriveFolders(WorkspaceModel& model) : model_(model) {}

DriveFolders::~DriveFolders() = default;

void DriveFolders::setFeedback(std::map<Uuid, std::string> feedback) {
    model_.assign(feedback_, std::move(feedback), WorkspaceModel::Field::driveFolderFeedback);
}

// ---------------------------------------------------------------------------------------------
// Status and requests

std::string DriveFolders::driveFolderStatus(const ClassEnrollment& enrollment) const {
    if (!enrollment.driveFolder) return kNoFolder;
    const ClassDriveFolder& request = *enrollment.driveFolder;
    if (request.folderID) return request.name.str();
    if (auto feedback = feedback_.find(enrollment.id); feedback != feedback_.end())
        return feedback->second;
    return "Waiting to set up " + request.name.str() + " on Google Drive.";
}

void DriveFolders::requestDriveFolder(const Uuid& classID) {
    const ClassEnrollment* published = findClass(model_.state(), classID);
    if (!published) return;
    if (published->driveFolder && published->driveFolder->folderID) return;

    if (!published->driveFolder && model_.repository()) {
        try {
            // The request is made from the class as stored now, and only when another writer
            // has not given it one meanwhile.
            model_.repository()->update([&classID](ContextState& stored) {
                ClassEnrollment* enrollment = findByID(stored.classes, classID);
                if (enrollment && !enrollment->driveFolder)
                    enrollment->driveFolder = ClassDriveFolder::forClass(*enrollment);
            });
            model_.refresh();
        } catch (const std::exception& error) {
            model_.setErrorMessage(userSentence(error));
        }
    }
    retryAfter_.erase(classID);
    processPendingDriveFolders();
}

// ---------------------------------------------------------------------------------------------
// Scheduling

void DriveFolders::processPendingDriveFolders() {
    // An attempt that fails before its first wait ends inside startAttempt(); the loop then
    // goes on with the next due class. Each class is started at most once per call.
    std::set<Uuid> started;
    while (model_.isReady() && !model_.restorePending() && !task_ && model_.repository()) {
        const ClassEnrollment* due = nullptr;
        for (const ClassEnrollment& enrollment : model_.state().classes) {
            if (!isPending(enrollment) || started.contains(enrollment.id)) continue;
            auto retry = retryAfter_.find(enrollment.id);
            if (retry == retryAfter_.end() || retry->second <= clock_()) {
                due = &enrollment;
                break;
            }
        }
        if (!due) {
            scheduleRetry();
            return;
        }
        started.insert(due->id);
        startAttempt(*due);
    }
}

void DriveFolders::startAttempt(const ClassEnrollment& enrollment) {
    auto task = std::make_shared<DriveFolderTask>();
    task->classID = enrollment.id;
    task->request = *enrollment.driveFolder;
    task->repository = model_.repository();
    task_ = task;

    std::map<Uuid, std::string> feedback = feedback_;
    feedback[task->classID] = "Checking Google Drive for " + task->request.name.str() + "…";
    setFeedback(std::move(feedback));

    // The model owns the attempt: it ends with the model.
    task->handle = startTask(
        &model_, linkDriveFolder(task->classID, task->request, task->repository),
        [this, task](TaskOutcome<void> outcome) { finishAttempt(task, outcome.error()); });
    task->starting = false;
}

void DriveFolders::finishAttempt(const std::shared_ptr<DriveFolderTask>& task,
                                 std::exception_ptr failure) {
    const Uuid classID = task->classID;
    // Another library opened meanwhile: nothing of this attempt concerns it.
    const bool sameLibrary = model_.repository() == task->repository;
    if (!failure) {
        std::map<Uuid, std::string> feedback = feedback_;
        feedback.erase(classID);
        setFeedback(std::move(feedback));
    } else {
        try {
            std::rethrow_exception(failure);
        } catch (const CancellationError& cancellation) {
            if (sameLibrary && !model_.restorePending()) {
                // What the library now asks for decides at once whether to go on.
                model_.refreshNow();
                // The library named another request than the attempt's, yet the mirror still
                // shows the attempt's (the refresh failed, or found nothing new): starting again
                // now would repeat the same attempt at once, over and over. The class waits
                // like a failed one, without a failure text.
                const bool requestChanged =
                    dynamic_cast<const DriveFolderRequestChanged*>(&cancellation) != nullptr;
                const ClassEnrollment* published = findClass(model_.state(), classID);
                if (requestChanged && published && published->driveFolder == task->request) {
                    retryAfter_[classID] = later(clock_(), kDriveFolderRetrySeconds);
                    std::map<Uuid, std::string> feedback = feedback_;
                    feedback.erase(classID);
                    setFeedback(std::move(feedback));
                }
            }
        } catch (const std::exception& error) {
            if (!task->cancelled && sameLibrary) {
                std::map<Uuid, std::string> feedback = feedback_;
                feedback[classID] = userSentence(error);
                setFeedback(std::move(feedback));
                retryAfter_[classID] = later(clock_(), kDriveFolderRetrySeconds);
            }
        }
    }
    if (task_ == task) task_.reset();
    if (!task->starting) processPendingDriveFolders();
}

void DriveFolders::scheduleRetry() {
    if (retryTask_) return;
    std::optional<Instant> earliest;
    for (const ClassEnrollment& enrollment : model_.state().classes) {
        if (!isPending(enrollment)) continue;
        auto retry = retryAfter_.find(enrollment.id);
        if (retry == retryAfter_.end()) continue;
        if (!earliest || retry->second < *earliest) earliest = retry->second;
    }
    if (!earliest) return;

    // A precise timer: a coarse one may fire up to 5 % early, find nothing due, and re-arm for
    // what is left again and again. Its clock stops while the computer sleeps; the retry time
    // is a wall-clock instant that the 5-second poll checks as well, so a late wake-up costs
    // nothing.
    auto task = std::make_shared<DriveFolderTask>();
    task->timer = new QTimer(&model_);
    task->timer->setObjectName("driveFolderRetryTimer");
    task->timer->setSingleShot(true);
    task->timer->setTimerType(Qt::PreciseTimer);
    const double remaining =
        earliest->secondsSinceReferenceDate - clock_().secondsSinceReferenceDate;
    task->timer->setInterval(driveFolderRetryInterval(remaining));
    QObject::connect(task->timer, &QTimer::timeout, &model_, [this, fired = task.get()] {
        if (retryTask_.get() != fired) return;
        retryTask_.reset();
        processPendingDriveFolders();
    });
    retryTask_ = task;
    task->timer->start();
}

void DriveFolders::resetDriveFolderWork() {
    // The attempt ends on its own (silently) and then starts the work again.
    if (task_) {
        task_->cancelled = true;
        task_->handle.cancel();
    }
    retryTask_.reset();
    retryAfter_.clear();
    setFeedback({});
}

// ---------------------------------------------------------------------------------------------
// What the work reaches outside the process

void DriveFolders::setPublishedDriveRootSource(std::function<std::optional<std::string>()> source) {
    publishedDriveRoot_ = std::move(source);
}

}  // namespace velto
