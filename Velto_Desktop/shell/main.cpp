// Velto Desktop. For now the program opens the library through the workspace model and shows
// the workspace window with a placeholder page; the pages come with the shell.

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/PlaceholderPage.h"
#include "Velto_Desktop/shell/QtDesktopHost.h"

int main(int argc, char** argv) {
    // Read before QApplication, which takes its own options out of argv.
    velto::LaunchEnvironment launch = velto::LaunchEnvironment::fromProcess(argc, argv);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velto Desktop"));

    bool launched = false;
    velto::QtDesktopHost host;
    velto::WorkspaceModel model(host, std::move(launch));
    model.init();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Velto"));
    window.resize(1260, 820);
    window.setCentralWidget(new velto::PlaceholderPage(QStringLiteral("Workspace")));
    host.setWindow(&window);
    host.setActive([&launched] { return launched; });
    host.setShowWorkspace([&window] {
        window.show();
        window.raise();
        window.activateWindow();
    });
    window.show();

    // A library that could not be opened says so (the library folder was left as it was).
    if (const std::optional<std::string>& message = model.errorMessage()) {
        auto* alert = new QMessageBox(QMessageBox::Warning,
                                      QStringLiteral("Velto Could Not Complete This Action"),
                                      QString::fromStdString(*message), QMessageBox::Ok, &window);
        alert->setTextFormat(Qt::PlainText);
        alert->setWindowModality(Qt::WindowModal);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->open();
    }

    // Launching has finished once the event loop turns.
    QTimer::singleShot(0, &window, [&launched] { launched = true; });
    return application.exec();
}
