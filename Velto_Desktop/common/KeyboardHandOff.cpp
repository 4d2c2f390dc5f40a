#include "Velto_Desktop/common/KeyboardHandOff.h"

#include <QApplication>
#include <QPointer>
#include <QStackedWidget>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <vector>

#include "Velto_Desktop/common/ShownOrder.h"

namespace velto {

namespace {

// Found among a control's children by name: without moc it has no type qobject_cast could tell.
const QString kStandInName = QStringLiteral("veltoKeyboardStandIn");

// What a control disabled with the keyboard remembers: the control that had the keyboard (it, or
// one inside it) and the neighbour that took it. A child of the disabled control, it goes with it.
class KeyboardStandIn : public QObject {
  public:
    KeyboardStandIn(QWidget& control, QWidget& holder, QWidget& standIn)
        : QObject(&control), holder(&holder), standIn(&standIn) {
        setObjectName(kStandInName);
    }
    QPointer<QWidget> holder;
    QPointer<QWidget> standIn;
};

// The page the student is on around `widget`: the outermost page of a stack of pages it is in
// (the page the window shows beside its sidebar, a tab of the settings), else its window.
QWidget& pageOf(QWidget& widget) {
    QWidget* page = widget.window();
    for (QWidget* each = &widget; each && !each->isWindow(); each = each->parentWidget()) {
        if (qobject_cast<QStackedWidget*>(each->parentWidget())) page = each;
    }
    return *page;
}

bool within(const QWidget& widget, const std::vector<QWidget*>& boxes) {
    return std::any_of(boxes.begin(), boxes.end(), [&](const QWidget* box) {
        return box == &widget || box->isAncestorOf(&widget);
    });
}

QWidget* holdingKeyboard(const std::vector<QWidget*>& widgets) {
    const auto holding = std::find_if(widgets.begin(), widgets.end(),
                                      [](const QWidget* each) { return holdsKeyboard(*each); });
    return holding == widgets.end() ? nullptr : *holding;
}

bool takesTab(const QWidget& widget) {
    return (widget.focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget.isEnabled() &&
           !widget.focusProxy();
}

}  // namespace

bool holdsKeyboard(const QWidget& widget) {
    // A window keeps its focused control while it is in the background: that is the one asked.
    const QWidget* focused = widget.window()->focusWidget();
    return focused && (focused == &widget || widget.isAncestorOf(focused));
}

bool handKeyboardOver(const QWidget& leaving, QWidget& successor) {
    if (!holdsKeyboard(leaving)) return false;
    successor.setFocus(Qt::OtherFocusReason);
    return true;
}

QWidget* handKeyboardToNeighbour(const std::vector<QWidget*>& leaving, QWidget* lookIn) {
    QWidget* holding = holdingKeyboard(leaving);
    if (!holding) return nullptr;
    QWidget* focused = holding->window()->focusWidget();
    const std::vector<QWidget*> shown = widgetsAsShown(lookIn ? *lookIn : pageOf(*focused));
    auto at = std::find(shown.begin(), shown.end(), focused);
    if (at == shown.end()) at = std::find(shown.begin(), shown.end(), holding);
    if (at == shown.end()) return nullptr;
    const auto takes = [&](const QWidget* each) {
        return takesTab(*each) && !within(*each, leaving);
    };
    QWidget* neighbour = nullptr;
    if (const auto after = std::find_if(at, shown.end(), takes); after != shown.end()) {
        neighbour = *after;
    } else if (const auto before =
                   std::find_if(std::make_reverse_iterator(at), shown.rend(), takes);
               before != shown.rend()) {
        neighbour = *before;
    }
    if (neighbour) neighbour->setFocus(Qt::OtherFocusReason);
    return neighbour;
}

void setEnabledKeepingKeyboard(const std::vector<std::pair<QWidget*, bool>>& controls,
                               KeyboardAfterwards afterwards) {
    // Those enabled first, so that they can take the keyboard from those disabled.
    std::vector<QWidget*> disabled;
    for (const auto& [control, enabled] : controls) {
        if (!enabled) {
            disabled.push_back(control);
            continue;
        }
        control->setEnabled(true);
        auto* memory = dynamic_cast<KeyboardStandIn*>(
            control->findChild<QObject*>(kStandInName, Qt::FindDirectChildrenOnly));
        if (!memory) continue;
        // Only while the keyboard is where the control left it: the student may have moved it.
        if (afterwards == KeyboardAfterwards::comesBack && memory->holder && memory->standIn &&
            memory->holder->isVisible() && memory->holder->isEnabled() &&
            control->window()->focusWidget() == memory->standIn)
            memory->holder->setFocus(Qt::OtherFocusReason);
        delete memory;
    }
    if (QWidget* holding = holdingKeyboard(disabled)) {
        QWidget* holder = holding->window()->focusWidget();
        if (QWidget* standIn = handKeyboardToNeighbour(disabled))
            new KeyboardStandIn(*holding, *holder, *standIn);
    }
    for (QWidget* control : disabled) control->setEnabled(false);
}

void setEnabledKeepingKeyboard(const std::vector<QWidget*>& controls, bool enabled,
                               KeyboardAfterwards afterwards) {
    std::vector<std::pair<QWidget*, bool>> each;
    each.reserve(controls.size());
    for (QWidget* control : controls) each.emplace_back(control, enabled);
    setEnabledKeepingKeyboard(each, afterwards);
}

void giveFocusBackTo(QWidget* window, QWidget* opener) {
    if (opener && opener->isVisible() && opener->isEnabled()) {
        window = opener->window();
        opener->setFocus(Qt::OtherFocusReason);
    }
    if (!window || !window->isVisible()) return;
    window->activateWindow();
    // A window manager may have given the window the focus already, while a popup of the panel
    // was still open (the completions of a typed file name): Qt lets an activation pass while a
    // popup is open, and the window would take no keys until the student switched windows.
    if (QApplication::activeWindow() != window && !QApplication::activePopupWidget() &&
        QGuiApplication::focusWindow() == window->windowHandle()) {
        QApplication::setActiveWindow(window);
    }
}

}  // namespace velto
