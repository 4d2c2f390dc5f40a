#pragma once

#include <QAbstractButton>
#include <QToolButton>
#include <QWidget>

#include "Velto_Desktop/common/ListPlace.h"

namespace velto {

// How assistive technology hears a list of entries that each open a page.
enum class NavigationStyle {
    list,      // a list of items, such as the sidebar
    pageTabs,  // a row of page tabs, such as the settings window's
};

// The holder of the entries of one navigation list. To screen readers, voice control and test
// tools it is one list (or one row of page tabs) whose entries are selected one at a time;
// other widgets inside it, such as section headings, stay what they are.
class NavigationList : public QWidget {
    Q_OBJECT

  public:
    explicit NavigationList(NavigationStyle style, QWidget* parent = nullptr);

    NavigationStyle style() const { return style_; }

  private:
    NavigationStyle style_;
};

// One entry of a navigation list, painted by its subclass: a click, Space, Return or the
// default action of assistive technology opens its page. It is selected while its page is
// shown, and heard as such: it is never a check box, and nothing toggles it. An entry of a list
// is heard with its place in it ("3 of 12") once the list has told it.
class NavigationEntry : public QAbstractButton, public ListPlace {
    Q_OBJECT

  public:
    explicit NavigationEntry(NavigationStyle style, QWidget* parent = nullptr);

    NavigationStyle style() const { return style_; }
    bool isCurrent() const { return current_; }
    // Marks the entry whose page is shown; the list's owner keeps exactly one marked.
    void setCurrent(bool current);
    // Whether the entry, at its size now, paints the whole of its text (what it shortens on
    // purpose aside). A painted entry is no label the layout check could measure, so it says.
    virtual bool showsWholeText() const { return true; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    NavigationStyle style_;
    bool current_ = false;
};

// A page tab drawn as a tool button (symbol over title), for a tab row in an exclusive button
// group: it is checked while its page is shown, which assistive technology hears as selected,
// and its default action opens the page.
class NavigationTabButton : public QToolButton {
    Q_OBJECT

  public:
    explicit NavigationTabButton(QWidget* parent = nullptr);
};

}  // namespace velto
