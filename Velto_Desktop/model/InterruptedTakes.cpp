// Takes cut short by the end of a recording process (a crash, a kill, a power cut): at start-up
// each is finalized as far as it was written, filed like any finished take, and named in one
// notice so the student knows which lecture came back and how much of it.

#include <QString>
#include <QStringList>
#include <exception>
#include <vector>

#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/DurationLabel.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "capture/CaptureConfiguration.h"
#include "capture/TakeJournal.h"
#include "capture/TakeRecovery.h"

namespace velto {

namespace {

QString recoveredTakeLabel(const RecoveredTake& take) {
    const CaptureSession& session = take.capture.session;
    return QString::fromStdString(session.destination.name.str()) + " from " +
           dateLabel(session.startedAt) + " (" + formatDuration(take.durationSeconds) +
           " recorded)";
}

}  // namespace

QString WorkspaceModel::recoveredTakesNotice(const std::vector<RecoveredTake>& takes) {
    if (takes.size() == 1) {
        return "Recovered an interrupted recording of " + recoveredTakeLabel(takes.front()) +
               ". It is saved with your lectures.";
    }
    QStringList labels;
    for (const RecoveredTake& take : takes) labels << recoveredTakeLabel(take);
    return "Recovered " + QString::number(takes.size()) +
           " interrupted recordings: " + labels.join("; ") + ". They are saved with your lectures.";
}

void WorkspaceModel::recoverInterruptedTakes() {
    // The demo library is thrown away: a real lecture waits for the student's own library.
    if (!repository_ || options_.isDemo()) return;
    const std::filesystem::path leaseURL =
        captureLeaseURL_.empty() ? CaptureConfiguration::live().leaseURL : captureLeaseURL_;
    std::vector<RecoveredTake> filed;
    for (const RecoveredTake& take : TakeRecovery::recoverInterrupted(leaseURL)) {
        // Left in the journal when the library cannot take it now: the next start tries again.
        if (!fileCapture(take.capture)) continue;
        TakeJournal(leaseURL).remove(take.capture.session.id);
        filed.push_back(take);
    }
    if (!filed.empty()) setNotice(recoveredTakesNotice(filed).toStdString());
}

void WorkspaceModel::setCaptureLeaseURL(std::filesystem::path leaseURL) {
    captureLeaseURL_ = std::move(leaseURL);
}

}  // namespace velto
