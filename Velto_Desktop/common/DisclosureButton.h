#pragma once

#include <QPushButton>
#include <QToolButton>

namespace velto {

// A button that shows or hides a part of its window: a section, a command, a list of earlier
// versions. Its owner says with setExpanded whether the part is shown now. Screen readers hear
// an expandable button and whether it is expanded (the state a disclosure is known by, not a
// word in its name or description); the change is announced too, for the platform bridges that
// pass it on (Qt 6.4's AT-SPI bridge does not: there the state is read when asked for).
class DisclosureButton : public QToolButton {
    Q_OBJECT

  public:
    // A flat button with a chevron that points right while collapsed and down while expanded,
    // then its text.
    explicit DisclosureButton(QWidget* parent = nullptr);

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);

  private:
    bool expanded_ = false;
};

// The same in the look of a push button with a border; its text says what it shows or hides.
class DisclosurePushButton : public QPushButton {
    Q_OBJECT

  public:
    explicit DisclosurePushButton(QWidget* parent = nullptr);

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);

  private:
    bool expanded_ = false;
};

// Tells assistive technology that what `button` shows or hides (a part, a menu) has just been
// shown or hidden.
void announceExpansion(QAbstractButton* button);

}  // namespace velto
