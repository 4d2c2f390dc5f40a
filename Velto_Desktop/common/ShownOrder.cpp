#include "Velto_Desktop/common/ShownOrder.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QWidget>
#include <algorithm>

namespace velto {

namespace {

// A part of `parent` that shows with it: not hidden, and not a window of its own.
bool shownPartOf(const QWidget& child, const QWidget& parent) {
    return child.parentWidget() == &parent && !child.isWindow() && child.isVisibleTo(&parent);
}

// The widgets `layout` places, in the order it shows them: a box's in its direction, a grid's
// and a form's row by row (a form's label before its field), nested layouts in their place.
void appendLaidOut(const QLayout& layout, std::vector<QWidget*>& widgets) {
    struct Placed {
        int row;
        int column;
        QLayoutItem* item;
    };
    std::vector<Placed> items;
    items.reserve(std::size_t(layout.count()));
    const auto* grid = qobject_cast<const QGridLayout*>(&layout);
    const auto* form = qobject_cast<const QFormLayout*>(&layout);
    for (int index = 0; index < layout.count(); ++index) {
        int row = index;
        int column = 0;
        if (grid) {
            int rowSpan = 0;
            int columnSpan = 0;
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        } else if (form) {
            QFormLayout::ItemRole role = QFormLayout::LabelRole;
            form->getItemPosition(index, &row, &role);
            column = int(role);
        }
        items.push_back({row, column, layout.itemAt(index)});
    }
    std::stable_sort(items.begin(), items.end(), [](const Placed& a, const Placed& b) {
        return std::pair(a.row, a.column) < std::pair(b.row, b.column);
    });
    if (const auto* box = qobject_cast<const QBoxLayout*>(&layout);
        box && (box->direction() == QBoxLayout::BottomToTop ||
                box->direction() == QBoxLayout::RightToLeft))
        std::reverse(items.begin(), items.end());
    for (const Placed& placed : items) {
        if (!placed.item) continue;
        if (QWidget* widget = placed.item->widget()) {
            widgets.push_back(widget);
        } else if (QLayout* nested = placed.item->layout()) {
            appendLaidOut(*nested, widgets);
        }
    }
}

// Whether `a` reads before `b`, two parts of one parent: above it, or beside it on the same
// line and nearer the line's start.
bool readsBefore(const QWidget& a, const QWidget& b, bool rightToLeft) {
    const QRect first = a.geometry();
    const QRect second = b.geometry();
    if (first.bottom() < second.top()) return true;
    if (second.bottom() < first.top()) return false;
    return rightToLeft ? first.right() > second.right() : first.left() < second.left();
}

// The shown parts of `parent` in the order they show. Its layout gives the order of those it
// places, as they show whatever order they were added in; the parts a widget places itself (the
// rows of a list, the tabs of a row, a scroll area's view) go by where they are, each before
// the first laid-out part it reads before.
std::vector<QWidget*> partsAsShown(const QWidget& parent) {
    std::vector<QWidget*> laidOut;
    if (const QLayout* layout = parent.layout()) appendLaidOut(*layout, laidOut);
    std::erase_if(laidOut, [&](const QWidget* each) { return !shownPartOf(*each, parent); });
    std::vector<QWidget*> sortedLaidOut = laidOut;
    std::sort(sortedLaidOut.begin(), sortedLaidOut.end());

    std::vector<QWidget*> placed;
    for (QObject* object : parent.children()) {
        if (!object->isWidgetType()) continue;
        auto* child = static_cast<QWidget*>(object);
        if (!shownPartOf(*child, parent) ||
            std::binary_search(sortedLaidOut.begin(), sortedLaidOut.end(), child))
            continue;
        placed.push_back(child);
    }
    if (placed.empty()) return laidOut;

    const bool rightToLeft = parent.layoutDirection() == Qt::RightToLeft;
    std::stable_sort(
        placed.begin(), placed.end(), [rightToLeft](const QWidget* a, const QWidget* b) {
            const QRect first = a->geometry();
            const QRect second = b->geometry();
            if (first.top() != second.top()) return first.top() < second.top();
            return rightToLeft ? first.right() > second.right() : first.left() < second.left();
        });
    if (laidOut.empty()) return placed;

    std::vector<QWidget*> parts;
    parts.reserve(laidOut.size() + placed.size());
    auto next = laidOut.begin();
    for (QWidget* each : placed) {
        while (next != laidOut.end() && !readsBefore(*each, **next, rightToLeft))
            parts.push_back(*next++);
        parts.push_back(each);
    }
    parts.insert(parts.end(), next, laidOut.end());
    return parts;
}

void appendAsShown(QWidget& widget, std::vector<QWidget*>& widgets) {
    widgets.push_back(&widget);
    for (QWidget* part : partsAsShown(widget)) appendAsShown(*part, widgets);
}

// The widget Tab would consider after `widget` in its window's Tab order, passing over those
// that stand in for another (their focus proxy), which take no place of their own.
QWidget* nextLinked(const QWidget& widget) {
    QWidget* next = widget.nextInFocusChain();
    while (next && next != &widget && next->focusProxy()) next = next->nextInFocusChain();
    return next;
}

// Orders a window's Tab stops as they show before Tab or Shift+Tab moves its keyboard.
class TabOrderWatcher : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (!tab || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) return false;
        // Once, where the key arrives: the control with the keyboard, or the window without one.
        auto* widget = static_cast<QWidget*>(watched);
        if (widget != QApplication::focusWidget() && !widget->isWindow()) return false;
        QWidget* window = widget->window();
        if (window->windowType() != Qt::Popup) orderTabStopsAsShown(*window);
        return false;
    }
};

}  // namespace

std::vector<QWidget*> widgetsAsShown(QWidget& root) {
    std::vector<QWidget*> widgets;
    appendAsShown(root, widgets);
    return widgets;
}

void orderTabStopsAsShown(QWidget& window) {
    if (!window.isVisible()) return;
    // A widget that stands in for another takes no place: Tab passes it by, as Qt's order does.
    std::vector<QWidget*> links = widgetsAsShown(window);
    std::erase_if(links, [](const QWidget* each) { return each->focusProxy() != nullptr; });
    std::size_t from = 1;
    while (from < links.size() && nextLinked(*links[from - 1]) == links[from]) ++from;
    if (from >= links.size()) return;
    // Qt links only widgets that take the keyboard: the others (the boxes that hold the
    // controls, the window itself) do while they are linked, so that each stands where it
    // shows, before what it holds, and what a list builds later right after it joins it there.
    std::vector<QWidget*> lent;
    for (std::size_t index = from - 1; index < links.size(); ++index) {
        if (links[index]->focusPolicy() != Qt::NoFocus) continue;
        links[index]->setFocusPolicy(Qt::TabFocus);
        lent.push_back(links[index]);
    }
    for (std::size_t index = from; index < links.size(); ++index)
        QWidget::setTabOrder(links[index - 1], links[index]);
    for (QWidget* each : lent) each->setFocusPolicy(Qt::NoFocus);
}

void installTabOrderAsShown() {
    static const bool installed = [] {
        qApp->installEventFilter(new TabOrderWatcher(qApp));
        return true;
    }();
    (void)installed;
}

}  // namespace velto
