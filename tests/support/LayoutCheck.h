#pragma once

// The layout check every screen render runs: what a person would see wrong in the picture,
// found from the widgets instead of the pixels (font hinting differs between machines, the
// widgets' own measures do not). Four kinds of fault, each named with the widget it concerns:
//   - a visible label or button that does not show its whole text (labels that end in "…" on
//     purpose, ElidedLabel, are left alone; an entry of a navigation list, which paints its own
//     text, says whether it shows it whole);
//   - two visible sibling controls whose rectangles overlap;
//   - two visible sibling push buttons side by side closer than the style spaces buttons (they
//     read as one control, or as touching), unless they are segments of one choice;
//   - a visible widget lying outside the rendered window (a scroll area's contents excepted:
//     they are clipped to its viewport by design, as long as the area can scroll to them; one
//     that never scrolls sideways must hold contents no wider than its view).
// Programs that link Qt Widgets only.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusFrame>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSizeGrip>
#include <QStackedLayout>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/common/ElidedLabel.h"
#include "Velto_Desktop/common/NavigationList.h"

namespace velto::testing {

namespace layout_check {

// The widget as a person finding it in the code would name it: its class, then its object
// name, accessible name and text where it has them.
inline std::string describe(const QWidget& widget) {
    std::string description = widget.metaObject()->className();
    if (!widget.objectName().isEmpty()) description += " #" + widget.objectName().toStdString();
    if (!widget.accessibleName().isEmpty())
        description += " named \"" + widget.accessibleName().toStdString() + "\"";
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(&widget)) text = label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(&widget)) text = button->text();
    if (!text.isEmpty() && text != widget.accessibleName())
        description += " \"" + text.toStdString() + "\"";
    return description;
}

// The gap Qt's styles leave between a button's icon and its text.
inline constexpr int kIconTextGap = 4;

inline std::string sizeText(QSize size) {
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// A label's fault when its text needs more room than it has: its width against the widest
// unbreakable part of the text (the whole line when it does not wrap), its height against the
// height the text takes at its width.
inline std::optional<std::string> labelFault(const QLabel& label) {
    if (label.text().isEmpty() || dynamic_cast<const ElidedLabel*>(&label)) return std::nullopt;
    const QSize needed(label.minimumSizeHint().width(), label.heightForWidth(label.width()));
    if (label.width() >= needed.width() && label.height() >= needed.height()) return std::nullopt;
    return describe(label) + " cuts its text: it needs " + sizeText(needed) + " and has " +
           sizeText(label.size());
}

// The rectangle in which the style draws a standard button's text and icon; none for a button
// that paints itself (it draws, and shortens, its own text).
inline std::optional<QRect> buttonContents(const QAbstractButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    const QStyle& style = *button.style();
    if (auto* push = qobject_cast<const QPushButton*>(&button)) {
        if (push->isFlat()) option.features |= QStyleOptionButton::Flat;
        QRect contents = style.subElementRect(QStyle::SE_PushButtonContents, &option, &button);
        if (push->menu())
            contents.setRight(contents.right() -
                              style.pixelMetric(QStyle::PM_MenuButtonIndicator, &option, &button));
        return contents;
    }
    if (qobject_cast<const QCheckBox*>(&button))
        return style.subElementRect(QStyle::SE_CheckBoxContents, &option, &button);
    if (qobject_cast<const QRadioButton*>(&button))
        return style.subElementRect(QStyle::SE_RadioButtonContents, &option, &button);
    if (auto* tool = qobject_cast<const QToolButton*>(&button)) {
        const int frame = style.pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &button);
        QRect contents = button.rect().adjusted(frame, frame, -frame, -frame);
        if (tool->popupMode() == QToolButton::MenuButtonPopup)
            contents.setRight(contents.right() -
                              style.pixelMetric(QStyle::PM_MenuButtonIndicator, &option, &button));
        return contents;
    }
    return std::nullopt;
}

// A standard button's fault when its text (with its icon, where the icon sits beside it) is
// wider or taller than the room the style gives it.
inline std::optional<std::string> buttonFault(const QAbstractButton& button) {
    if (button.text().isEmpty()) return std::nullopt;
    const std::optional<QRect> contents = buttonContents(button);
    if (!contents) return std::nullopt;
    Qt::ToolButtonStyle shown = Qt::ToolButtonTextBesideIcon;
    if (auto* tool = qobject_cast<const QToolButton*>(&button)) {
        shown = tool->toolButtonStyle();
        if (shown == Qt::ToolButtonFollowStyle)
            shown = Qt::ToolButtonStyle(
                button.style()->styleHint(QStyle::SH_ToolButtonStyle, nullptr, &button));
        // A tool button without an icon or arrow shows its text whatever its style says.
        if (button.icon().isNull() && tool->arrowType() == Qt::NoArrow)
            shown = Qt::ToolButtonTextOnly;
    }
    if (shown == Qt::ToolButtonIconOnly) return std::nullopt;

    QSize needed = button.fontMetrics().size(Qt::TextShowMnemonic, button.text());
    const bool withIcon = !button.icon().isNull() && shown != Qt::ToolButtonTextOnly;
    if (withIcon && shown == Qt::ToolButtonTextUnderIcon) {
        needed = {std::max(needed.width(), button.iconSize().width()),
                  needed.height() + button.iconSize().height()};
    } else if (withIcon) {
        needed = {needed.width() + button.iconSize().width() + kIconTextGap,
                  std::max(needed.height(), button.iconSize().height())};
    }
    if (contents->width() >= needed.width() && contents->height() >= needed.height())
        return std::nullopt;
    return describe(button) + " cuts its text: it needs " + sizeText(needed) + " and has " +
           sizeText(contents->size());
}

// Whether the children of `parent` are laid over each other on purpose, so that overlapping
// siblings are no fault: the pages of a stacked layout shown all at once, and the parts of
// Qt's own composite controls (a spin box's editor and arrows, a combo box's editor).
inline bool stacksItsChildren(const QWidget& parent) {
    auto* stacked = qobject_cast<QStackedLayout*>(parent.layout());
    if (stacked && stacked->stackingMode() == QStackedLayout::StackAll) return true;
    return qobject_cast<const QAbstractSpinBox*>(&parent) ||
           qobject_cast<const QComboBox*>(&parent);
}

// Whether `child` is one of Qt's own helpers inside a widget (a scroll area's viewport and scroll
// bar frames, a tab widget's bar and stack, a focus frame, a dialog's size grip): Qt places them,
// and some lie over their neighbours by design (the grip sits in the corner, over the buttons'
// row).
inline bool qtPart(const QWidget& child) {
    return child.objectName().startsWith(QLatin1String("qt_")) ||
           qobject_cast<const QFocusFrame*>(&child) || qobject_cast<const QSizeGrip*>(&child);
}

// The visible children of `parent` that are part of its window (a dialog parented to it is a
// window of its own, rendered on its own).
inline std::vector<const QWidget*> shownChildren(const QWidget& parent) {
    std::vector<const QWidget*> children;
    for (QObject* object : parent.children()) {
        auto* child = qobject_cast<const QWidget*>(object);
        if (child && !child->isHidden() && !child->isWindow() && !child->size().isEmpty())
            children.push_back(child);
    }
    return children;
}

// The room the style leaves between two push buttons side by side.
inline int buttonSpacing(const QWidget& widget) {
    const QStyle* style = widget.style();
    const int spacing =
        style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
    return spacing >= 0 ? spacing : style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
}

// A segment of a segmented control: one of the checkable buttons that make one choice, drawn
// joined to the others on purpose.
inline bool isSegment(const QPushButton& button) {
    return button.isCheckable() && button.autoExclusive();
}

// Two sibling push buttons' fault when they stand side by side (their rows meet) with less room
// between them than the style leaves.
inline std::optional<std::string> buttonsTooClose(const QWidget& first, const QWidget& second) {
    auto* left = qobject_cast<const QPushButton*>(&first);
    auto* right = qobject_cast<const QPushButton*>(&second);
    if (!left || !right || (isSegment(*left) && isSegment(*right))) return std::nullopt;
    const QRect a = first.geometry();
    const QRect b = second.geometry();
    if (a.intersects(b) || a.bottom() < b.top() || b.bottom() < a.top()) return std::nullopt;
    const int gap = std::max(a.left(), b.left()) - std::min(a.right(), b.right()) - 1;
    const int wanted = buttonSpacing(first);
    if (gap >= wanted) return std::nullopt;
    return describe(first) + " and " + describe(second) + " are " + std::to_string(gap) +
           " px apart, closer than the style's " + std::to_string(wanted);
}

// A scroll area's fault when it never scrolls sideways yet holds contents wider than its view:
// their right side is cut off with no way to reach it.
inline std::optional<std::string> widerThanItsView(const QWidget& widget) {
    auto* scrollArea = qobject_cast<const QScrollArea*>(&widget);
    if (!scrollArea || !scrollArea->widget() ||
        scrollArea->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        return std::nullopt;
    const int contents = scrollArea->widget()->width();
    const int view = scrollArea->viewport()->width();
    if (contents <= view) return std::nullopt;
    return describe(widget) + " cuts its contents at the side: " + std::to_string(contents) +
           " wide in a view of " + std::to_string(view) + " that does not scroll sideways";
}

// Finds the faults of `widget` and everything inside it, `window` being the rendered widget;
// `clipped` once inside a scroll area's viewport.
inline void collectFaults(const QWidget& window, const QWidget& widget, bool clipped,
                          std::vector<std::string>& faults) {
    if (auto* label = qobject_cast<const QLabel*>(&widget)) {
        if (auto fault = labelFault(*label)) faults.push_back(*fault);
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        if (auto fault = buttonFault(*button)) faults.push_back(*fault);
    }
    if (auto* entry = qobject_cast<const NavigationEntry*>(&widget)) {
        if (!entry->showsWholeText())
            faults.push_back(describe(*entry) + " cuts its text at " + sizeText(entry->size()));
    }
    if (!clipped && &widget != &window) {
        const QRect inWindow(widget.mapTo(&window, QPoint(0, 0)), widget.size());
        if (!window.rect().contains(inWindow)) {
            faults.push_back(describe(widget) + " lies outside the window: at " +
                             std::to_string(inWindow.x()) + "," + std::to_string(inWindow.y()) +
                             " " + sizeText(inWindow.size()) + " in " + sizeText(window.size()));
        }
    }

    const std::vector<const QWidget*> children = shownChildren(widget);
    if (!stacksItsChildren(widget)) {
        for (std::size_t i = 0; i < children.size(); ++i) {
            for (std::size_t j = i + 1; j < children.size(); ++j) {
                if (qtPart(*children[i]) || qtPart(*children[j])) continue;
                if (children[i]->geometry().intersects(children[j]->geometry()))
                    faults.push_back(describe(*children[i]) + " overlaps " +
                                     describe(*children[j]));
                if (auto fault = buttonsTooClose(*children[i], *children[j]))
                    faults.push_back(*fault);
            }
        }
    }
    auto* scrollArea = qobject_cast<const QAbstractScrollArea*>(&widget);
    if (auto fault = widerThanItsView(widget)) faults.push_back(*fault);
    for (const QWidget* child : children) {
        const bool inViewport = scrollArea && child == scrollArea->viewport();
        collectFaults(window, *child, clipped || inViewport, faults);
    }
}

// Where every widget of the windows is now, to tell whether a round of layout moved any.
inline std::vector<QRect> geometries(const std::vector<QWidget*>& windows) {
    std::vector<QRect> all;
    for (const QWidget* window : windows) {
        all.push_back(window->geometry());
        for (const QWidget* each : window->findChildren<QWidget*>())
            all.push_back(each->geometry());
    }
    return all;
}

// A bound on the rounds, which a sound layout needs two or three of.
inline constexpr int kMaximumLayoutRounds = 20;

}  // namespace layout_check

// Lets the windows' layouts finish what they have to do, as the event loop of a shown window
// does, until a round of it moves and resizes nothing; false when they never settle. A layout
// that runs may change a size hint or a window's size and so ask for another round: a message
// box that gets its text after it was shown grows to fit it, and its labels get their room
// only when the window system has answered with the new size.
inline bool settleLayouts(const std::vector<QWidget*>& windows) {
    std::vector<QRect> before = layout_check::geometries(windows);
    for (int round = 0; round < layout_check::kMaximumLayoutRounds; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The window system's answers (a window's new size) come as events of their own.
        QCoreApplication::processEvents();
        for (QWidget* window : windows)
            if (QLayout* layout = window->layout()) layout->activate();
        std::vector<QRect> after = layout_check::geometries(windows);
        if (after == before) return true;
        before = std::move(after);
    }
    return false;
}

// Every layout fault of `window` (a window, a page or a sheet as rendered on its own), one
// sentence each; none when the layout is sound. Lay the window out first (saveScreen does).
inline std::vector<std::string> layoutFaults(const QWidget& window) {
    std::vector<std::string> faults;
    layout_check::collectFaults(window, window, false, faults);
    return faults;
}

// Fails the running test once for each layout fault of `window`, naming the picture it shows,
// once its layout has settled: a window measured halfway through laying itself out would show
// faults no one ever sees.
inline void expectSoundLayout(QWidget& window, const std::string& picture) {
    if (!settleLayouts({&window})) ADD_FAILURE() << picture << ": the layout never settles";
    for (const std::string& fault : layoutFaults(window)) ADD_FAILURE() << picture << ": " << fault;
}

}  // namespace velto::testing
