#pragma once

#include <QClipboard>
#include <QDateTimeEdit>
#include <QString>
#include <functional>
#include <optional>

#include "Velto_Desktop/common/AnnouncedLabel.h"
#include "Velto_Desktop/common/DateForm.h"

class QLineEdit;

namespace velto {

// The picker of every date and time field of the app. It shows one form of digits, the year
// whole: "yyyy-MM-dd", or "yyyy-MM-dd HH:mm" with a 24-hour clock; a calendar drops down from
// its button.
//
// A field's text is only what the student typed or pasted. The keyboard arriving (Tab,
// Shift+Tab, a mnemonic, the window's first field) selects the whole text, and what is typed
// from the field's start replaces the whole of it: an unfinished date stays as typed, never
// completed from the digits shown before. One part reached by the arrow keys (or by a click
// inside the text) and typed over changes that part alone; the other parts keep what they
// show, and typing that runs past the end of the field is a whole text of its own. Once the
// student is done (Enter, Tab, a click, an arrow key, the keyboard going elsewhere) the text is
// read whole. A date in the field's form is taken; anything else is refused with a sentence
// saying what is wrong with it (refusal()), quoting it, and stays in the field until the student
// types a date, gives the text up with Escape or opens the calendar. While the field shows text
// that is no date (being typed, or refused), showsDate() is false and Return goes no further
// than the field: a sheet saves what its fields show. A paste (Ctrl+V, Shift+Insert, the
// context menu, the middle button) is typing, the blanks and line breaks around a copied date
// aside: the same reading, the same refusals. Qt's own
// picker reads every keystroke and every paste part by part and clamps, drops or shifts what
// does not fit, so a date typed or pasted over it came out as another date, without a word;
// it reads no text of this field but the dates the field takes.
//
// Tab and Shift+Tab leave the field, as they leave any other control. Left and Right move
// between its parts (year, month, day, hour, minute), Up and Down change the part, passing over
// the readings the field's clocks skip.
//
// What assistive technology reads of it is its date as text (a spin box's number would be 0),
// and, as its description, the part the arrow keys change ("Month 09"), said again whenever the
// student moves to another part or changes it: Qt's own picker does neither.
class DatePicker : public QDateTimeEdit {
    Q_OBJECT

  public:
    // `form` is made of "yyyy", "MM", "dd", "HH" and "mm" between fixed characters.
    explicit DatePicker(const QString& form, QWidget* parent = nullptr);

    // The part the arrow keys change, in words, with what it shows: "Year 2026".
    QString currentPartText() const;
    QLineEdit* textEditor() const { return lineEdit(); }

    // Why the text the field shows was not taken; empty while there is nothing to say.
    const QString& refusal() const { return refusal_; }
    // Says why again, for a Return or a search that did nothing because of it (a second
    // refusal of the same text is still news).
    void sayRefusalAgain();

    // Sets the date from outside (a bound value, a refresh). Text the student typed that the
    // field has not taken stays shown over it: a refresh does not take away what is being fixed.
    void showDateTime(const QDateTime& dateTime);
    void showDate(QDate date);

    // True while the field takes a date typed or pasted whole, for those told of the change: all
    // of it is what the student meant, so nothing of the value before (its seconds, say) is
    // carried over, as it is for a part changed alone.
    bool takingWholeEntry() const { return takingWholeEntry_; }

    // Whether the field shows a date it takes: not while it shows typed text that is no date
    // (yet), nor a refused text.
    bool showsDate() const;
    // Reads what was typed, as leaving the field does (for a save pressed while the keyboard
    // is still here); whether the field then shows a date.
    bool finishTyping();

    // For a field whose readings are another zone's clocks (its own time spec is then UTC,
    // which skips nothing): true for a reading those clocks skip, which the field refuses as it
    // refuses a local time the system's clocks skip.
    using ClocksSkip = std::function<bool(QDate date, QTime time)>;
    void setClocksSkip(ClocksSkip skips) { clocksSkip_ = std::move(skips); }

    // Qt's reading of the text, which a line edit and Qt's own picker run on every change: only
    // a date the field takes is acceptable, read as the field reads it, and nothing is ever
    // fixed up into one.
    QValidator::State validate(QString& input, int& position) const override;
    void fixup(QString& input) const override;
    QDateTime dateTimeFromText(const QString& text) const override;
    void stepBy(int steps) override;

  signals:
    void refusalChanged(const QString& sentence);
    void showsDateChanged(bool showsDate);

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    // What the student is typing: the text shown when it began (empty when it replaces the
    // whole field), where it began (the start of a part), and the characters typed since.
    struct Entry {
        QString shown;
        int start = 0;
        QString typed;

        // Typing past the end of the shown text: what is typed is the whole text.
        bool replacesWhole() const;
        QString text(const DateForm& form) const;
        int cursor() const;
    };

    // The entry typing begins here: the whole field, or the part the keyboard is on.
    Entry entryHere() const;
    void type(const QString& characters);
    // What the clipboard (or the selection a middle click pastes) holds, typed.
    void paste(QClipboard::Mode mode);
    void showText(const QString& text);
    void showEntry();
    void showRefused();
    // Shows again what the student typed and the field has not taken, where Qt's picker wrote
    // its date over it.
    void showTypedAgain();
    // Reads what was typed: takes it, or refuses it and keeps it shown with the reason.
    void finishEntry();
    // Gives up what was typed and not taken: the field shows its date again.
    void giveUpTyped();
    // The date and time `text` spells in the field's form, within the field's range; none
    // unless the text is that form exactly and names a real day (and a time its clocks show).
    std::optional<QDateTime> takeable(const QString& text) const;
    // The moment the numbers name: a day at the time of day the field keeps (its first moment
    // where the clocks skip that time), or a day and time; none for a day or time of day that
    // does not exist, or a reading the clocks skip.
    std::optional<QDateTime> momentOf(const TypedNumbers& numbers) const;
    bool skips(QDate date, QTime time) const;
    // What is wrong with the numbers, said plainly, the first fault first; empty when they
    // name a moment.
    QString faultOf(const TypedNumbers& numbers) const;
    // Why `text` was not taken, in a sentence that quotes it.
    QString refusalOf(const QString& text) const;
    void setRefusal(const QString& sentence);
    void followShownDate();
    // All of the text selected, the cursor on its first part, so that what is typed next
    // replaces it.
    void selectWhole();
    void selectPart(int index);
    void movePart(int step);
    // Tells assistive technology when the part the student is on, or what it shows, changed.
    void followPart();

    DateForm form_;
    ClocksSkip clocksSkip_;
    std::optional<Entry> entry_;
    // The refused text the field shows while nothing new is typed over it.
    std::optional<QString> refused_;
    bool takingWholeEntry_ = false;
    QString refusal_;
    bool toldShowsDate_ = true;
    QString toldPart_;
    bool hadKeyboard_ = false;
};

// Beside a date picker (or under its row): why the text it shows was not taken, in the warning
// colour, heard as it comes (and again on a Return that did nothing); gone, taking no room,
// once the student types anew or the picker shows a date again.
class DateRefusalLabel : public AnnouncedLabel {
  public:
    explicit DateRefusalLabel(DatePicker* picker, QWidget* parent = nullptr);
};

}  // namespace velto
