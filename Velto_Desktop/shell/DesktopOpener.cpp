/*
 * Starts the opener as a child process and judges it in two blocking waits of up to `wait` each,
 * one for its start and one for its end; an opener that outlasts both gets its verdict and
 * clean-up from a signal handler.
 */
#include "Velto_Desktop/shell/DesktopOpener.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

namespace velto {

bool openWithDesktopOpener(const QString& target, std::chrono::milliseconds wait,
                           std::function<void()> failedLater) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return false;

    // Owned by the application, so that an opener still running after the wait keeps running
    // (a QProcess ends its child when deleted) and is reaped once it ends.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    process->setArguments({target});
    // Without pipes to the child, nothing it prints has to be read here.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(int(wait.count()))) {
        delete process;
        return false;
    }
    if (process->waitForFinished(int(wait.count()))) {
        const bool opened =
            process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        delete process;
        return opened;
    }
    // Connected only once the wait has run out, so an end within it is told by the return value
    // alone.
    QObject::connect(process, &QProcess::finished, process,
                     [process, failedLater = std::move(failedLater)](
                         int exitCode, QProcess::ExitStatus exitStatus) {
                         if (failedLater && (exitStatus != QProcess::NormalExit || exitCode != 0))
                             failedLater();
                         // Deferred, since the process is still emitting the signal this runs in.
                         process->deleteLater();
                     });
    return true;
}

}  // namespace velto
