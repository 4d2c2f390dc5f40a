/*
 * Brings a combo box's items in line with a list of entries, matched by position: the counts are
 * made equal first, then each item is written only where it differs from its entry.
 */
#include "Velto_Desktop/common/PickerEntries.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QStandardItemModel>

namespace velto {

namespace {

// A heading is bold and cannot be chosen; any other entry can.
void showKind(QStandardItem& item, bool isSection) {
    const Qt::ItemFlags choosable = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const Qt::ItemFlags flags = isSection ? item.flags() & ~choosable : item.flags() | choosable;
    if (item.flags() != flags) item.setFlags(flags);
    if (item.font().bold() != isSection) {
        QFont font = item.font();
        font.setBold(isSection);
        item.setFont(font);
    }
}

}  // namespace

void showPickerEntries(QComboBox& picker, const std::vector<PickerEntry>& entries,
                       std::optional<int> current) {
    // Holds until the function returns, so index changes caused by removing or adding items stay
    // as silent as the final setCurrentIndex.
    const QSignalBlocker quiet(&picker);
    // Items are added or taken away at the end only; the others change in place below.
    while (picker.count() > int(entries.size())) picker.removeItem(picker.count() - 1);
    // With 3 items and 5 entries, indices 3 and 4 are appended; the loop below gives them their
    // tooltip and kind.
    for (int index = picker.count(); index < int(entries.size()); ++index)
        picker.addItem(entries[std::size_t(index)].text, entries[std::size_t(index)].tag);
    // Null for a model of another kind: texts, tags and tooltips are still updated then, but
    // showKind is skipped.
    auto* items = qobject_cast<QStandardItemModel*>(picker.model());
    for (int index = 0; index < picker.count(); ++index) {
        const PickerEntry& entry = entries[std::size_t(index)];
        if (picker.itemText(index) != entry.text) picker.setItemText(index, entry.text);
        if (picker.itemData(index) != entry.tag) picker.setItemData(index, entry.tag);
        if (picker.itemData(index, Qt::ToolTipRole).toString() != entry.toolTip)
            picker.setItemData(index, entry.toolTip, Qt::ToolTipRole);
        if (QStandardItem* item = items ? items->item(index) : nullptr)
            showKind(*item, entry.isSection);
    }
    if (current && picker.currentIndex() != *current) picker.setCurrentIndex(*current);
}

}  // namespace velto
