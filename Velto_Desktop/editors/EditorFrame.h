#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

namespace velto {

// The outer shape of every editor sheet: the title, the editor's own fields, a divider, and a
// footer with "Cancel" and one save button. A window-modal dialog of a fixed 620 points wide
// and `height` high, opened with open(). Escape and "Cancel" close it without saving; the save
// button, and Return in a field (a check box or a choice included), run `save` while saving is
// allowed, and Return on a button presses that button, "Cancel" too (ReturnPressesButtons); in
// a multi-line text Return is a new line. The sheet opens with the keyboard in
// its first text field; the footer follows the fields in tab order. The frame never closes after
// `save`: each editor closes its sheet itself once its write succeeded, and keeps it open
// otherwise. A sheet saves what its fields show: while a date field in view shows text that is
// no date (being typed, or refused), the save button is off, and a save pressed while a date is
// still being typed reads it first.
class EditorFrame : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kWidth = 620;

    EditorFrame(const QString& title, bool canSave, const QString& saveLabel, int height,
                std::function<void()> save, QWidget* content, QWidget* parent = nullptr);

    // The editor calls this whenever its validation may have changed.
    void setCanSave(bool canSave);
    // Whether the save button is on: the editor allows it, and every date field shows a date.
    bool canSave() const;

    // A new fixed height, for editors whose form grows when a section opens; no taller than
    // the screen's free area holds (a form taller than that scrolls, see setScrollingForm).
    void setSheetHeight(int height);

    QWidget* content() const { return content_; }

    // Fills the content area with `form` in a frameless vertical scroll area, for forms taller
    // than the sheet.
    void setScrollingForm(QWidget* form);
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QLabel* titleLabel() const { return titleLabel_; }

  protected:
    // On first showing, the keyboard starts in the first field and the footer comes last.
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // The height the screen's free area holds for the sheet, frame included.
    int tallestOnScreen() const;
    void showSaveState();
    // Whether every date field in view shows a date; with `finishTyping`, each reads what was
    // typed in it first.
    bool dateFieldsShowDates(bool finishTyping) const;
    void save();

    std::function<void()> save_;
    bool editorAllowsSave_;
    bool focusPlaced_ = false;
    QWidget* content_;
    QLabel* titleLabel_;
    QPushButton* cancelButton_;
    QPushButton* saveButton_;
};

}  // namespace velto
