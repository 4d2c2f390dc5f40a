#pragma once

#include <QFrame>
#include <QLineEdit>
#include <QString>

class QLabel;
class QLayout;
class QVBoxLayout;

namespace velto {

// The pieces the settings tabs are built from: titled sections holding a rounded card of rows,
// labelled values, and notes, in the app's palette. Text in them is always plain.

// A rounded card on the window's canvas; its rows are divided by thin lines.
class SettingsCard : public QFrame {
  public:
    explicit SettingsCard(QWidget* parent = nullptr);

    void addRow(QWidget* row);
    void addRow(QLayout* row);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void addDivider();
    QVBoxLayout* rows_;
    bool empty_ = true;
};

// A value the student can select and copy but not edit, such as a folder's path: it keeps its
// one line and scrolls within it rather than pushing the window wider; the tooltip shows it
// whole.
class SelectableValue : public QLineEdit {
  public:
    explicit SelectableValue(QWidget* parent = nullptr);
    void setValue(const QString& text);
};

// Gives a widget's text the secondary (muted) colour of the appearance shown now; the window
// calls recolourSecondaryText when the desktop switches between light and dark.
void makeSecondary(QWidget* widget);
// Again, for every such widget of the window, after a switch of appearance.
void recolourSecondaryText(QWidget& window);

// A section's title above its card.
QLabel* settingsSectionTitle(const QString& text);
// A small note in the secondary colour, wrapping over as many lines as it needs.
QLabel* settingsNote(const QString& text);
// A plain value in the secondary colour, for a labelled row.
QLabel* settingsValue();
// One row of a card: the title on the left, the value on the right, labelled by the title.
QWidget* labelledRow(const QString& title, QWidget* value);
// The font of a card row's main text, and of its captions.
QFont settingsBodyFont();
QFont settingsCaptionFont();
QFont settingsHeadlineFont();

// A tab's page: the sections stacked from the top in a scroll area on the canvas. Add
// sections with addSettingsSection; the page ends in a stretch.
QWidget* settingsPage(QWidget* content);
void addSettingsSection(QVBoxLayout& page, const QString& title, SettingsCard* card);

}  // namespace velto
