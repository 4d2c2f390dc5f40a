#include "Velto_Desktop/shell/StartRefusal.h"

#include <signal.h>

#include <QApplication>
#include <QMessageBox>
#include <iostream>

#include "Velto_Desktop/common/DialogAccessible.h"
#include "Velto_Desktop/model/DisplayText.h"

namespace velto {

int refuseToStart(const std::string& reason) {
    const std::string sentence = std::string(kCannotCheckSingleInstanceSentence) + " " + reason;
    std::cerr << sentence << std::endl;
    // Nothing is open that a quit would have to save: a termination signal ends the refusal
    // at once instead of waiting in the quit controller's pipe, which nobody reads here.
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) ::signal(signalNumber, SIG_DFL);

    // Heard as the app's alerts are: modal, its icon named.
    installDialogAccessible();
    QMessageBox alert(QMessageBox::Critical, QStringLiteral("Velto Desktop"), qt(sentence),
                      QMessageBox::Ok);
    // The reason names folders from the environment: shown as the text it is.
    alert.setTextFormat(Qt::PlainText);
    QObject::connect(&alert, &QDialog::finished, qApp, &QCoreApplication::quit);
    alert.open();
    QApplication::exec();
    return 1;
}

}  // namespace velto
