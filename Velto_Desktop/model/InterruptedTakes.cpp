// Takes cut short by the end of a recording process (a crash, a kill, a power cut): at start-up
// each is finalized as far as it was written, filed like any finished take, and named in one
// notice so the student knows which lecture came back and how much of it. A take whose disk
// was too full to finalize it when its session ended waits in the take journal the same way,
// and so does a take whose folder is away: besides the next start, every poll looks whether its
// disk has room again or its folder is back.

#include <QString>
#include <QStringList>
#include <algorithm>
#include <exception>
#include <vector>

#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/DurationLabel.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "capture/CaptureConfiguration.h"
#include "capture/CaptureCoordinator.h"
#include "capture/TakeJournal.h"
#include "capture/TakeRecovery.h"
#include "core/model/Lookups.h"

namespace velto {

namespace {

QString recoveredTakeLabel(const RecoveredTake& take) {
    const CaptureSession& session = take.capture.session;
    return QString::fromStdString(session.destination.name.str()) + " from " +
           dateLabel(session.startedAt) + " (" + formatDuration(take.durationSeconds) +
           " recorded)";
}

}  // namespace

QString CaptureHandOff::recoveredTakesNotice(const std::vector<RecoveredTake>& takes) {
    if (takes.size() == 1) {
        return "Recovered an interrupted recording of " + recoveredTakeLabel(takes.front()) +
               ". It is saved with your lectures.";
    }
    QStringList labels;
    for (const RecoveredTake& take : takes) labels << recoveredTakeLabel(take);
    return "Recovered " + QString::number(takes.size()) +
           " interrupted recordings: " + labels.join("; ") + ". They are saved with your lectures.";
}

void CaptureHandOff::recoverInterruptedTakes() {
    // The demo library is thrown away: a real lecture waits for the student's own library.
    if (!model_.repository() || model_.launchOptions().isDemo()) return;
    fileRecoveredTakes(recoverTakesOfThisLibrary(leaseURL()), true);
}

void CaptureHandOff::finalizeWaitingTakes() {
    if (!model_.repository() || model_.launchOptions().isDemo()) return;
    // The take being recorded here is not waiting; another recorder's is under its lease, which
    // the recovery leaves alone.
    if (coordinator_ && (coordinator_->activeSession() || requestingPermission())) return;
    const std::filesystem::path lease = leaseURL();
    if (!TakeRecovery::hasTakesToRecover(lease, takesHandedOver_)) return;
    fileRecoveredTakes(recoverTakesOfThisLibrary(lease), false);
}

std::vector<RecoveredTake> CaptureHandOff::recoverTakesOfThisLibrary(
    const std::filesystem::path& lease) {
    return TakeRecovery::recoverInterrupted(
        lease, TakeRecovery::checkStoppedTake, lookAtFolder,
        [this](const CaptureSession& session) { return takesOver(session); });
}

bool CaptureHandOff::takesOver(const CaptureSession& session) {
    if (takesHandedOver_.contains(session.id)) return false;
    // A take of a class this library does not hold was recorded for another library: it stays
    // in the journal for that one, untouched, and is not looked at again.
    const std::optional<Uuid>& classID = session.academicClassID;
    if (classID && !hasClass(model_.state(), *classID)) {
        takesHandedOver_.insert(session.id);
        return false;
    }
    return true;
}

void CaptureHandOff::fileRecoveredTakes(const std::vector<RecoveredTake>& takes,
                                        bool reportsFailure) {
    std::vector<RecoveredTake> filed;
    for (const RecoveredTake& take : takes) {
        takesHandedOver_.insert(take.capture.session.id);
        if (file(take.capture, reportsFailure)) {
            filed.push_back(take);
        } else {
            keepUnfiled(take.capture);  // the poll files it once the library can take it
        }
    }
    if (!filed.empty()) model_.setNotice(recoveredTakesNotice(filed).toStdString());
}

void CaptureHandOff::setLeaseURL(std::filesystem::path leaseURL) {
    leaseURL_ = std::move(leaseURL);
}

std::filesystem::path CaptureHandOff::leaseURL() const {
    return leaseURL_.empty() ? CaptureConfiguration::live().leaseURL : leaseURL_;
}

}  // namespace velto
