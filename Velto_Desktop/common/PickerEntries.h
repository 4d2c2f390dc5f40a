#pragma once

#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

class QComboBox;

namespace velto {

// One entry of a picker: its text, what it picks (an invalid value for an entry such as
// "Choose a class"), and whether it is a heading of the entries below it, shown in bold and not
// choosable. A tooltip, when given, names an entry too long to read in full.
struct PickerEntry {
    QString text;
    QVariant tag;
    bool isSection = false;
    QString toolTip = {};  // empty for none

    bool operator==(const PickerEntry&) const = default;
};

// Shows `entries` in `picker` as a refresh does, keeping its items: an entry that changed is
// changed in place, and items are only added or taken away at the end, so a refresh that changes
// nothing the picker shows touches nothing (a picker filled again would be heard again, its open
// list would lose its place). The current entry becomes `current` when given and differs. Writes
// with the picker's signals blocked: showing a choice is not making one.
void showPickerEntries(QComboBox& picker, const std::vector<PickerEntry>& entries,
                       std::optional<int> current);

}  // namespace velto
