#include "Velto_Desktop/common/DialogAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>

namespace velto {

namespace {

class DialogAccessible : public QAccessibleWidget {
  public:
    DialogAccessible(QWidget* dialog, QAccessible::Role role) : QAccessibleWidget(dialog, role) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.modal = widget()->isModal();
        return state;
    }
};

class MessageBoxAccessible : public DialogAccessible {
  public:
    explicit MessageBoxAccessible(QMessageBox* box)
        : DialogAccessible(box, QAccessible::AlertMessage), box_(box) {}

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
            case QAccessible::Name: {
                const QString title = DialogAccessible::text(kind);
                return title.isEmpty() ? box_->text() : title;
            }
            case QAccessible::Value:
                return box_->text();
            case QAccessible::Help:
                return box_->informativeText();
            default:
                return DialogAccessible::text(kind);
        }
    }

  private:
    QMessageBox* box_;
};

// The picture of an alert's kind, named by that kind: Qt's face of it is an image without a
// name, which a screen reader announces as nothing but "image".
class AlertIconAccessible : public QAccessibleWidget {
  public:
    AlertIconAccessible(QLabel* icon, const QMessageBox* box)
        : QAccessibleWidget(icon, QAccessible::Graphic), box_(box) {}

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name) return QAccessibleWidget::text(kind);
        switch (box_->icon()) {
            case QMessageBox::Information:
                return QStringLiteral("Information");
            case QMessageBox::Warning:
                return QStringLiteral("Warning");
            case QMessageBox::Critical:
                return QStringLiteral("Error");
            case QMessageBox::Question:
                return QStringLiteral("Question");
            case QMessageBox::NoIcon:
                break;
        }
        return {};
    }

  private:
    const QMessageBox* box_;
};

// The label that holds a message box's icon, as Qt names it inside the box.
const QMessageBox* alertOfIcon(QObject* object) {
    if (object->objectName() != QLatin1String("qt_msgboxex_icon_label")) return nullptr;
    return qobject_cast<const QMessageBox*>(object->parent());
}

// Asked for a dialog's class before Qt's own factory (a factory installed later comes first),
// and for the dialogs Qt has no face of their own for (a file panel), through their base class.
QAccessibleInterface* dialogAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("QMessageBox"))
        return new MessageBoxAccessible(static_cast<QMessageBox*>(object));
    if (className == QLatin1String("QDialog"))
        return new DialogAccessible(static_cast<QDialog*>(object), QAccessible::Dialog);
    if (className == QLatin1String("QLabel")) {
        if (const QMessageBox* box = alertOfIcon(object))
            return new AlertIconAccessible(static_cast<QLabel*>(object), box);
    }
    return nullptr;
}

}  // namespace

void installDialogAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory(dialogAccessible);
        return true;
    }();
    (void)installed;
}

}  // namespace velto
