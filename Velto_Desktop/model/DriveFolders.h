#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/Instant.h"
#include "platform/Uuid.h"

namespace velto {

class ContextRepository;
class WorkspaceModel;
struct ClassDriveFolder;
struct ClassEnrollment;
struct DriveFolderTask;  // an attempt or the armed wake-up (DriveFolderWork.cpp)
template <class T>
class MainTask;

// Each class's own Google Drive folder. A class may carry a request for one; pending requests
// are set up in the background, one class at a time, and a class whose attempt failed waits
// 300 s before its next automatic attempt. The workspace model owns one. The scheduling is in
// DriveFolderWork.cpp, the attempt for one class, through the student's university
// credentials (UniversityCredentials.h), in DriveFolderLinking.cpp.
//
// Main thread only, like its owner: an attempt is one main-thread task whose requests to
// Google run on workers and come back to the main thread, and the wake-up for the earliest
// retry is a timer of the model's. Publishes through the workspace model's changed():
// Field::driveFolderFeedback, only when it changed. A class's running attempt and its last
// failure are its status line; storing a new request that fails is the alert.
class DriveFolders {
  public:
    explicit DriveFolders(WorkspaceModel& model);
    ~DriveFolders();

    // Per class: "Checking Google Drive for <name>…" while its attempt runs, then the text of
    // its last failure; no entry after a success.
    const std::map<Uuid, std::string>& feedback() const { return feedback_; }
    void setFeedback(std::map<Uuid, std::string> feedback);

    // The one-line status of a class's folder: none, the linked folder's name, the running or
    // last failed attempt's text, or waiting.
    std::string driveFolderStatus(const ClassEnrollment& enrollment) const;
    // Stores a new request for a class without one and starts its set-up at once, also when
    // it waited after a failure. A linked or unknown class: nothing.
    void requestDriveFolder(const Uuid& classID);
    // Starts the next due attempt, or arms the one wake-up for the earliest retry time.
    void processPendingDriveFolders();
    // Cancels the attempt and the wake-up and forgets every failure and retry time.
    void resetDriveFolderWork();

    // What the work reaches outside the process besides the university environment: the Drive
    // root the synced class list publishes (CaptureConfiguration::live() by default) and the
    // clock of retry times. Tests set their own before init().
    void setPublishedDriveRootSource(std::function<std::optional<std::string>()> source);
    void setClock(std::function<Instant()> clock) { clock_ = std::move(clock); }

  private:
    void startAttempt(const ClassEnrollment& enrollment);
    void finishAttempt(const std::shared_ptr<DriveFolderTask>& task, std::exception_ptr failure);
    void scheduleRetry();
    // One attempt for one class: finds the class's folder in Drive or creates it under an
    // identifier reserved in the library, and links it to the request.
    MainTask<void> linkDriveFolder(Uuid classID, ClassDriveFolder request,
                                   ContextRepository* repository);

    WorkspaceModel& model_;
    std::shared_ptr<DriveFolderTask> task_;
    std::shared_ptr<DriveFolderTask> retryTask_;
    std::map<Uuid, std::string> feedback_;  // published
    std::map<Uuid, Instant> retryAfter_;    // earliest retry per class
    std::function<std::optional<std::string>()> publishedDriveRoot_;
    std::function<Instant()> clock_ = &Instant::now;
};

}  // namespace velto
