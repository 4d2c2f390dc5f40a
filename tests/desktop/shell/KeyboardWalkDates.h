#pragma once

// What the keyboard walk types and pastes into date fields, and what it checks of them after
// every key, beside the promises of KeyboardWalkInvariants.h:
//
//   dateShowsWhatWasTyped   a date field typed (or pasted) into from its start shows exactly the
//                           text typed so far, nothing of the date it showed before, and still
//                           shows it once read (taken or refused)
//
// The dates are prefixes of whole dates and times, impossible ones, and the days and hours the
// clocks of the walk's zones skip; the walk runs each seed in one of those zones.

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/common/DatePicker.h"
#include "tests/desktop/shell/KeyboardWalkInvariants.h"

namespace velto::keyboard_walk {

// The zones the walk's seeds run in, in turn: clocks that skip midnight on a day of 2026
// (Santiago, Cairo, Beirut, Havana) and an hour (Los Angeles, 2027-03-14 02:00 to 03:00).
inline const std::vector<const char*> kWalkZones = {
    "America/Los_Angeles", "America/Santiago", "Africa/Cairo", "Asia/Beirut", "America/Havana",
};

// Whole dates and times the walk types a prefix of, or whole: ordinary ones, the days whose
// midnight the zones above skip, the hour Los Angeles skips, and dates that are none.
inline const std::vector<const char*> kWalkDates = {
    "2027-03-18", "2027-01-20 23:58", "2026-09-06",       "2026-04-24",       "2026-03-29",
    "2026-03-08", "2027-03-14 02:30", "2027-03-14 03:30", "2026-09-06 00:30", "2027-02-30",
    "2031-13-45", "2027-01-20 24:30", "2026-02-30 10:00", "2031-12-28",
};

// What the walk pastes: dates, with the blanks and line breaks a copied date brings, and texts
// that are none.
inline const std::vector<const char*> kWalkPastes = {
    "2027-02-30",       "2031-13-45",          " 2026-09-06\n",    "2027-03-14 02:30",
    "2027-01-20 24:30", "\t2031-07-04 09:15 ", "2026-02-30 10:00", "2031-1",
    "  2027-03-18  \n", "2027-02-29 10:00",    "next Tuesday",
};

inline bool isPaste(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    return QKeySequence(key | modifiers) == QKeySequence(Qt::CTRL | Qt::Key_V) ||
           QKeySequence(key | modifiers) == QKeySequence(Qt::SHIFT | Qt::Key_Insert);
}

// The date field with the keyboard, if one has it.
inline DatePicker* datePickerWithKeyboard() {
    QWidget* focus = QApplication::focusWidget();
    for (QWidget* up = focus; up; up = up->parentWidget())
        if (auto* picker = qobject_cast<DatePicker*>(up)) return picker;
    return nullptr;
}

// Follows what the student types into a date field from its start, key by key, as the text
// the field must show.
class DateTyping {
  public:
    // Before a key: `typed` is the text it types (a paste: what the clipboard holds), or none.
    void beforeKey(const std::optional<QString>& typed) {
        finished_ = std::nullopt;
        DatePicker* picker = datePickerWithKeyboard();
        if (!typed || !picker || !picker->isVisible()) {
            // Any other key reads what was typed: a key that leaves it as typed is checked.
            if (picker_ && picker == picker_) finished_ = typed_;
            if (picker_ && !picker) finished_ = typed_;
            picker_ = nullptr;
            return;
        }
        if (picker != picker_) {
            // A new entry replaces the whole field when typed over all of its text.
            QLineEdit* text = picker->textEditor();
            const bool whole = text->selectedText() == text->text() ||
                               (!text->hasSelectedText() && text->cursorPosition() == 0);
            picker_ = whole ? picker : nullptr;
            typed_.clear();
        }
        if (picker_) typed_ += *typed;
    }

    // After the key.
    Broken dateShowsWhatWasTyped(bool keyReadsAsTyped) const {
        if (picker_ && picker_->isVisible() && picker_->textEditor()->text() != typed_)
            return describe(picker_) + " was typed \"" + str(typed_) +
                   "\" from its start and shows \"" + str(picker_->textEditor()->text()) + "\"";
        if (keyReadsAsTyped && finished_ && lastPicker_ && lastPicker_->isVisible() &&
            lastPicker_->textEditor()->text() != *finished_)
            return describe(lastPicker_) + " was typed \"" + str(*finished_) + "\" and shows \"" +
                   str(lastPicker_->textEditor()->text()) + "\" once it was read";
        return std::nullopt;
    }

    // Remembers the field typed into, for the key that reads it.
    void afterKey() {
        if (picker_) lastPicker_ = picker_;
    }

  private:
    QPointer<DatePicker> picker_;      // the field typed into from its start, while it is
    QPointer<DatePicker> lastPicker_;  // the field last typed into, for the key that reads it
    QString typed_;
    std::optional<QString> finished_;  // what was typed, for the key that reads it
};

// The text a key types into a date field: its characters, or the clipboard's for a paste.
inline std::optional<QString> textTyped(const char* typed, Qt::Key key,
                                        Qt::KeyboardModifiers modifiers) {
    if (typed) return QString::fromUtf8(typed);
    if (isPaste(key, modifiers)) return QGuiApplication::clipboard()->text().trimmed();
    return std::nullopt;
}

}  // namespace velto::keyboard_walk
