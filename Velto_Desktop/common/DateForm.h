#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace velto {

// The numbers a text spells in a date field's form; the hour and minute are -1 in a form
// without them.
struct TypedNumbers {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = -1;
    int minute = -1;
};

// The form of digits a date field shows, "yyyy-MM-dd" or "yyyy-MM-dd HH:mm": its parts (the
// numbers, each written with all its digits) between fixed characters, and how a text typed in
// it reads. Every part is as wide as its code, so a date shown in the form has its parts where
// the form has them.
class DateForm {
  public:
    enum class PartKind { year, month, day, hour, minute };
    struct Part {
        PartKind kind;
        int index = 0;  // its place among the parts, from 0
        int start = 0;  // where the part is in the form, and in a date shown in it
        int end = 0;
    };

    // `form` is made of "yyyy", "MM", "dd", "HH" and "mm" between fixed characters.
    explicit DateForm(const QString& form);

    const std::vector<Part>& parts() const { return parts_; }
    bool hasTimeOfDay() const;
    // The form as the student reads it: "YYYY-MM-DD HH:MM".
    QString spelled() const { return spelled_; }

    // The numbers of a text that is the form's shape exactly: its digits where the form has
    // parts, its fixed characters where it has them. None for anything else.
    std::optional<TypedNumbers> numbersOf(const QString& text) const;

    // The part that holds the character at `at` of a text in the form; none at a fixed
    // character or past the end.
    std::optional<Part> partHolding(int at) const;

    // Where typing that began at `start` and ended at `end` leaves off in the text shown: at
    // `end` when that is the end of a part or a fixed character, else at the end of the part it
    // ended in, whose digits after the typed ones are the typed part's own, never kept.
    int typedPartEnd(int end) const;

    // For a text the student has not finished: the first part it lacks or types short, in
    // words ("The day is unfinished.", "The hour is missing."). A text is taken as unfinished
    // when it has the form's fixed characters where it has any, each part it has at most as
    // wide as the form's and cut short only before its fixed character or at the end. Empty
    // for a text of any other shape, or one with every part whole.
    QString unfinishedPartOf(const QString& text) const;

  private:
    QString form_;
    QString spelled_;
    std::vector<Part> parts_;
};

}  // namespace velto
