#include "Velto_Desktop/common/KeyboardAfterSheets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <utility>
#include <vector>

#include "Velto_Desktop/common/KeyboardHandOff.h"

namespace velto {

namespace {

constexpr char kRecordProperty[] = "veltoRowRecord";
// The helpers below are found among a widget's children by name: without moc they have no type
// of their own that qobject_cast could tell apart from other objects.
const QString kShownPageName = QStringLiteral("veltoShownPage");
const QString kOpeningName = QStringLiteral("veltoSheetOpening");

template <class Helper>
Helper* helperOf(const QObject& owner, const QString& name, Qt::FindChildOptions options) {
    return dynamic_cast<Helper*>(owner.findChild<QObject*>(name, options));
}

// Shown, or about to be: a row a list has just put in its layout shows once the event loop
// next runs, unless it was hidden on purpose (as a row taken out is).
bool shownOrComing(const QWidget& widget) {
    for (const QWidget* each = &widget; each; each = each->parentWidget()) {
        if (each->isWindow()) return each->isVisible();
        if (each->isHidden() && each->testAttribute(Qt::WA_WState_ExplicitShowHide)) return false;
    }
    return false;
}

// Shows what is about to show, from the outside in, so that the control can take the keyboard.
void reveal(QWidget& control) {
    std::vector<QWidget*> outward;
    for (QWidget* each = &control; !each->isWindow(); each = each->parentWidget())
        outward.push_back(each);
    for (auto each = outward.rbegin(); each != outward.rend(); ++each)
        if (!(*each)->isVisible()) (*each)->show();
}

bool takesTabFocus(const QWidget& widget) {
    return shownOrComing(widget) && widget.isEnabled() &&
           (widget.focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

// The controls inside `area` (and `area` itself) that Tab reaches, in the order it reaches them.
std::vector<QWidget*> controlsIn(QWidget& area) {
    std::vector<QWidget*> controls;
    QWidget* window = area.window();
    for (QWidget* widget = window->nextInFocusChain(); widget && widget != window;
         widget = widget->nextInFocusChain()) {
        if ((widget == &area || area.isAncestorOf(widget)) && takesTabFocus(*widget))
            controls.push_back(widget);
    }
    return controls;
}

// How a control is told apart from the others of its row, across a rebuilt row: its object
// name, else the text of a button ("Edit", which the record's title does not change), else its
// accessible name.
QString nameInRow(const QWidget& control) {
    if (!control.objectName().isEmpty()) return QStringLiteral("object:") + control.objectName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&control);
        button && !button->text().isEmpty())
        return QStringLiteral("text:") + button->text();
    return QStringLiteral("accessible:") + control.accessibleName();
}

// What waits for the keyboard to be back in a window a dialog closed over: the window, while it
// is not in front yet, and what is to run once it is.
class KeyboardReturn {
  public:
    static KeyboardReturn& instance() {
        static KeyboardReturn theOne;
        return theOne;
    }

    bool awaited() const { return !window_.isNull(); }

    void await(QWidget& window) {
        window_ = &window;
        if (!fallback_) {
            fallback_ = new QTimer(qApp);
            fallback_->setSingleShot(true);
            fallback_->setInterval(kLongestWait);
            QObject::connect(fallback_, &QTimer::timeout, [this] { arrived(); });
        }
        fallback_->start();
    }

    void add(QObject& context, std::function<void()> then) {
        waiting_.emplace_back(&context, std::move(then));
    }

    // A window came to the front. Its focus is set after its activation, so what waits runs
    // once that is done.
    void windowActivated() {
        if (!awaited()) return;
        window_ = nullptr;
        QTimer::singleShot(0, qApp, [this] { arrived(); });
    }

  private:
    // Long enough for any window system to bring a window to the front.
    static constexpr int kLongestWait = 1'000;

    void arrived() {
        window_ = nullptr;
        if (fallback_) fallback_->stop();
        std::vector<std::pair<QPointer<QObject>, std::function<void()>>> ready;
        ready.swap(waiting_);
        for (auto& [context, then] : ready)
            if (context) then();
    }

    QPointer<QWidget> window_;
    QTimer* fallback_ = nullptr;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting_;
};

// The page a window shows now and the control that stands for it, as its page holder tells.
class ShownPage : public QObject {
  public:
    explicit ShownPage(QWidget& holder) : QObject(&holder) { setObjectName(kShownPageName); }
    QPointer<QWidget> page;
    QPointer<QWidget> entry;
};

// What a dialog's opening leaves to go back to. A child of the dialog, it goes with it.
class Opening : public QObject {
  public:
    explicit Opening(QDialog& dialog) : QObject(&dialog), window_(dialog.parentWidget()->window()) {
        setObjectName(kOpeningName);
        opener_ = window_->focusWidget();
        for (QWidget* widget = opener_; widget && !widget->isWindow();
             widget = widget->parentWidget()) {
            const QVariant record = widget->property(kRecordProperty);
            if (!record.isValid()) continue;
            rowRecord_ = record.toString();
            openerName_ = nameInRow(*opener_);
            break;
        }
        shownPage_ = helperOf<ShownPage>(*window_, kShownPageName, Qt::FindChildrenRecursively);
        if (shownPage_) pageAtOpening_ = shownPage_->page;
    }

    void giveKeyboardBack(const QDialog& dialog) {
        if (!window_ || !window_->isVisible()) return;
        QWidget* target = dialog.result() == QDialog::Accepted ? openedPagesControl() : nullptr;
        if (!target && opener_ && opener_->isVisible() && opener_->isEnabled()) target = opener_;
        if (!target) target = openersReplacement();
        if (target) {
            reveal(*target);
            // Silent while the window is behind: heard as it comes to the front.
            target->setFocus(Qt::OtherFocusReason);
        }
        // The window comes to the front again, also without a control to go back to; not when
        // the dialog was not in front itself (closed while the student works in another window).
        const QWidget* front = QApplication::activeWindow();
        if (front && front != &dialog) return;
        giveFocusBackTo(window_, target);
        QWidget* returningTo = target ? target->window() : window_.data();
        if (returningTo && !returningTo->isActiveWindow())
            KeyboardReturn::instance().await(*returningTo);
    }

  private:
    // The entry of the page shown in place of the one shown at the opening, else its first
    // control; none when the page stayed.
    QWidget* openedPagesControl() const {
        if (!shownPage_ || !shownPage_->page || shownPage_->page == pageAtOpening_) return nullptr;
        if (shownPage_->entry && takesTabFocus(*shownPage_->entry)) return shownPage_->entry;
        const std::vector<QWidget*> controls = controlsIn(*shownPage_->page);
        return controls.empty() ? nullptr : controls.front();
    }

    QWidget* openersReplacement() const {
        if (rowRecord_.isEmpty()) return nullptr;
        for (QWidget* row : window_->findChildren<QWidget*>()) {
            if (row->property(kRecordProperty).toString() != rowRecord_ || !shownOrComing(*row))
                continue;
            const std::vector<QWidget*> controls = controlsIn(*row);
            if (controls.empty()) continue;
            const auto same = std::find_if(controls.begin(), controls.end(), [this](QWidget* each) {
                return nameInRow(*each) == openerName_;
            });
            return same != controls.end() ? *same : controls.front();
        }
        return nullptr;
    }

    QPointer<QWidget> window_;
    QPointer<QWidget> opener_;
    QString rowRecord_;   // the record of the opener's row; empty when it is in no row
    QString openerName_;  // the opener among its row's controls
    QPointer<ShownPage> shownPage_;
    QPointer<QWidget> pageAtOpening_;
};

// Sees every dialog over a window come and go. The keyboard is handed back as the dialog hides,
// before its window comes to the front again.
class SheetWatcher : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* object, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::WindowActivate) {
            KeyboardReturn::instance().windowActivated();
            return false;
        }
        // A window shown or hidden by the window system (restored, minimised) stays open.
        if ((type != QEvent::Show && type != QEvent::Hide) || event->spontaneous()) return false;
        auto* dialog = qobject_cast<QDialog*>(object);
        if (!dialog || !dialog->isWindow() || !dialog->parentWidget()) return false;
        Opening* opening = helperOf<Opening>(*dialog, kOpeningName, Qt::FindDirectChildrenOnly);
        if (type == QEvent::Show) {
            delete opening;
            new Opening(*dialog);
        } else if (opening) {
            opening->giveKeyboardBack(*dialog);
            delete opening;
        }
        return false;
    }
};

}  // namespace

void installKeyboardAfterSheets() {
    static const bool installed = [] {
        qApp->installEventFilter(new SheetWatcher(qApp));
        return true;
    }();
    (void)installed;
}

void setRowRecord(QWidget& row, const QString& key) {
    row.setProperty(kRecordProperty, key);
}

void afterKeyboardIsBack(QObject& context, std::function<void()> then) {
    KeyboardReturn& keyboardReturn = KeyboardReturn::instance();
    if (!keyboardReturn.awaited()) {
        then();
        return;
    }
    keyboardReturn.add(context, std::move(then));
}

void setShownPage(QWidget& holder, QWidget* page, QWidget* entry) {
    auto* shown = helperOf<ShownPage>(holder, kShownPageName, Qt::FindDirectChildrenOnly);
    if (!shown) shown = new ShownPage(holder);
    shown->page = page;
    shown->entry = entry;
}

}  // namespace velto
