/*
 * Splits a date form into number parts and fixed characters once, in the constructor, and reads
 * typed texts against that list. numbersOf() takes only a text of the form's exact shape, while
 * unfinishedPartOf() walks text and form side by side to name the first part that is short or left
 * out. Neither checks that the numbers make a real date.
 */
#include "Velto_Desktop/common/DateForm.h"

#include <QLatin1StringView>
#include <array>

namespace velto {

namespace {

struct PartCode {
    QLatin1StringView code;
    DateForm::PartKind kind;
    QLatin1StringView spelled;  // how the refusal writes it
    QLatin1StringView word;     // how a sentence names it
};
// The match is case-sensitive, which alone tells the month's "MM" from the minute's "mm"; both are
// spelled "MM" to the reader.
constexpr std::array<PartCode, 5> kPartCodes = {{
    {QLatin1StringView("yyyy"), DateForm::PartKind::year, QLatin1StringView("YYYY"),
     QLatin1StringView("year")},
    {QLatin1StringView("MM"), DateForm::PartKind::month, QLatin1StringView("MM"),
     QLatin1StringView("month")},
    {QLatin1StringView("dd"), DateForm::PartKind::day, QLatin1StringView("DD"),
     QLatin1StringView("day")},
    {QLatin1StringView("HH"), DateForm::PartKind::hour, QLatin1StringView("HH"),
     QLatin1StringView("hour")},
    {QLatin1StringView("mm"), DateForm::PartKind::minute, QLatin1StringView("MM"),
     QLatin1StringView("minute")},
}};

const PartCode* partCodeAt(const QString& form, qsizetype at) {
    for (const PartCode& code : kPartCodes)
        if (QStringView(form).sliced(at).startsWith(code.code)) return &code;
    return nullptr;
}

const PartCode& partCodeOf(DateForm::PartKind kind) {
    for (const PartCode& code : kPartCodes)
        if (code.kind == kind) return code;
    // Not reached while the table has a row for every PartKind; a new kind needs one too.
    return kPartCodes.front();
}

// QChar::isDigit() would also accept the digits of other scripts.
bool isAsciiDigit(QChar character) {
    return character >= QLatin1Char('0') && character <= QLatin1Char('9');
}

// How many ASCII digits the text has from `at` on, counting no further than `most`.
int digitsFrom(const QString& text, int at, int most) {
    int count = 0;
    while (count < most && at + count < text.size() && isAsciiDigit(text[at + count])) ++count;
    return count;
}

// A part the student left out, or typed short: the sentence that says so.
QString lackingPart(DateForm::PartKind kind, bool begun) {
    // A date-and-time field typed with its date alone lacks its time, not an hour.
    if (kind == DateForm::PartKind::hour && !begun)
        return QStringLiteral("The time of day is missing.");
    return QStringLiteral("The ") + partCodeOf(kind).word +
           (begun ? QStringLiteral(" is unfinished.") : QStringLiteral(" is missing."));
}

}  // namespace

// "yyyy-MM-dd" gives the year 0 to 4, the month 5 to 7 and the day 8 to 10, each end being one
// past the part's last character. A character that starts no code is kept as a fixed one.
DateForm::DateForm(const QString& form) : form_(form) {
    for (qsizetype at = 0; at < form.size();) {
        if (const PartCode* code = partCodeAt(form, at)) {
            const int start = int(at);
            at += code->code.size();
            parts_.push_back({code->kind, int(parts_.size()), start, int(at)});
            spelled_ += code->spelled;
        } else {
            spelled_ += form[at++];
        }
    }
}

bool DateForm::hasTimeOfDay() const {
    for (const Part& part : parts_)
        if (part.kind == PartKind::hour) return true;
    return false;
}

std::optional<TypedNumbers> DateForm::numbersOf(const QString& text) const {
    // The equal length also keeps text[at] within range in the loop below.
    if (text.size() != form_.size()) return std::nullopt;
    TypedNumbers numbers;
    for (int at = 0; at < form_.size(); ++at) {
        const std::optional<Part> part = partHolding(at);
        if (!part && text[at] != form_[at]) return std::nullopt;
        if (part && !isAsciiDigit(text[at])) return std::nullopt;
    }
    for (const Part& part : parts_) {
        // All digits by now, so toInt() reads them, but the value may be out of range:
        // "2027-13-40" gives month 13 and day 40.
        const int value = text.mid(part.start, part.end - part.start).toInt();
        switch (part.kind) {
            case PartKind::year:
                numbers.year = value;
                break;
            case PartKind::month:
                numbers.month = value;
                break;
            case PartKind::day:
                numbers.day = value;
                break;
            case PartKind::hour:
                numbers.hour = value;
                break;
            case PartKind::minute:
                numbers.minute = value;
                break;
        }
    }
    return numbers;
}

std::optional<DateForm::Part> DateForm::partHolding(int at) const {
    for (const Part& part : parts_)
        if (part.start <= at && at < part.end) return part;
    return std::nullopt;
}

int DateForm::typedPartEnd(int end) const {
    const std::optional<Part> part = partHolding(end);
    // In "yyyy-MM-dd", typing that ends at 6, inside the month, gives 7. Typing that ends at 5 has
    // not entered the month and stays at 5, so the shown month is kept.
    return part && part->start < end ? part->end : end;
}

// Keeps two positions, since a short part puts the text behind the form. In "2027-3-14" the month
// has one digit of two: the text stands at 6 and the form at 7, both on a hyphen, and the walk
// goes on to check the rest before it answers "The month is unfinished."
QString DateForm::unfinishedPartOf(const QString& text) const {
    std::optional<QString> lacking;  // the first part typed short or left out
    int at = 0;                      // in the text
    for (int in = 0; in < form_.size();) {
        if (at == text.size()) {
            // The text ends here: the part here (or after the fixed character here) is missing.
            if (lacking) return *lacking;
            // "2027-03" ends at 7, so the next part is the day, which is missing. An empty text
            // lacks the year.
            for (const Part& part : parts_)
                if (part.start >= in) return lackingPart(part.kind, false);
            return {};
        }
        const std::optional<Part> part = partHolding(in);
        if (!part) {
            if (text[at] != form_[in]) return {};
            ++at;
            ++in;
            continue;
        }
        const int width = part->end - part->start;
        const int digits = digitsFrom(text, at, width);
        at += digits;
        in = part->end;
        if (digits == width) continue;
        // Cut short only at the end of the text or before its fixed character.
        if (at < text.size() && (in == form_.size() || text[at] != form_[in])) return {};
        // Only the first lack is kept; later parts are still walked, as a wrong shape further on
        // makes the answer empty.
        if (!lacking) lacking = lackingPart(part->kind, digits > 0);
    }
    // Characters left over after the form's last part make it another shape, as in "2027-3-145".
    if (at != text.size()) return {};
    return lacking.value_or(QString());
}

}  // namespace velto
