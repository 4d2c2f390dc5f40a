// The row that becomes a column: which arrangement each width gets, exactly at the boundary,
// and where the items then stand.

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <string>

#include "Velto_Desktop/common/FirstFittingLayout.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "tests/support/DesktopTesting.h"

namespace velto {
namespace first_fitting_layout_test {

// A row of a 120 × 20 label and a 100 × 30 action, 12 apart side by side, 6 apart stacked: it
// fits on one line from 120 + 12 + 100 = 232 pixels.
struct Row {
    Row() {
        label = new QWidget(&row);
        label->setFixedSize(120, 20);
        action = new QWidget(&row);
        action->setFixedSize(100, 30);
        layout = new FirstFittingLayout(&row);
        layout->addWidget(label);
        layout->addWidget(action);
    }
    void showAt(int width) {
        row.resize(width, layout->heightForWidth(width));
        row.show();
        layout->activate();
        layout->setGeometry(QRect(0, 0, width, row.height()));
    }
    QWidget row;
    QWidget* label;
    QWidget* action;
    FirstFittingLayout* layout;
};

TEST(FirstFittingLayoutTest, SideBySideWhileBothFitElseStacked) {
    struct Case {
        int width;
        int arrangement;
        int height;
        QPoint label;
        QPoint action;
    };
    const Case cases[] = {
        {400, 0, 30, {0, 5}, {300, 0}},  // spare width before the last item
        {232, 0, 30, {0, 5}, {132, 0}},  // exactly fits
        {231, 1, 56, {0, 0}, {0, 26}},   // one pixel short: stacked
        {90, 1, 56, {0, 0}, {0, 26}},    // narrower than an item: still stacked
    };
    Row row;
    EXPECT_EQ(row.layout->sizeHint(), QSize(232, 30));
    for (const Case& c : cases) {
        row.showAt(c.width);
        EXPECT_EQ(row.layout->arrangementFor(c.width), c.arrangement) << c.width;
        EXPECT_EQ(row.layout->currentArrangement(), c.arrangement) << c.width;
        EXPECT_EQ(row.layout->heightForWidth(c.width), c.height) << c.width;
        EXPECT_EQ(row.label->pos(), c.label) << c.width;
        EXPECT_EQ(row.action->pos(), c.action) << c.width;
    }
    // Back to wide: the row returns.
    row.showAt(500);
    EXPECT_EQ(row.layout->currentArrangement(), 0);
    EXPECT_EQ(row.action->pos(), QPoint(400, 0));
}

TEST(FirstFittingLayoutTest, GrowingItemsTakeSpareWidthAndHiddenItemsNoRoom) {
    // A filter field 150 to 340 wide before a 100 × 30 action.
    QWidget row;
    auto* field = new QWidget(&row);
    field->setMinimumWidth(150);
    field->setMaximumWidth(340);
    field->setFixedHeight(24);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* action = new QWidget(&row);
    action->setFixedSize(100, 30);
    auto* layout = new FirstFittingLayout(
        {FirstFittingLayout::sideBySide(4), FirstFittingLayout::stacked(8)}, &row);
    layout->addWidget(field);
    layout->addWidget(action);
    row.show();
    const auto placeAt = [&](int width) {
        row.resize(width, layout->heightForWidth(width));
        layout->setGeometry(QRect(0, 0, width, row.height()));
    };

    placeAt(600);  // the field grows to its maximum, the rest stays before the action
    EXPECT_EQ(layout->currentArrangement(), 0);
    EXPECT_EQ(field->geometry(), QRect(0, 3, 340, 24));
    EXPECT_EQ(action->geometry(), QRect(500, 0, 100, 30));

    placeAt(254);  // 150 + 4 + 100
    EXPECT_EQ(layout->currentArrangement(), 0);
    EXPECT_EQ(field->width(), 150);

    placeAt(253);  // stacked: the field as wide as the row, the action at its own width
    EXPECT_EQ(layout->currentArrangement(), 1);
    EXPECT_EQ(field->geometry(), QRect(0, 0, 253, 24));
    EXPECT_EQ(action->geometry(), QRect(0, 32, 100, 30));

    action->hide();  // alone, the field fits on the line again
    placeAt(200);
    EXPECT_EQ(layout->currentArrangement(), 0);
    EXPECT_EQ(layout->heightForWidth(200), 24);
    EXPECT_EQ(field->geometry(), QRect(0, 0, 200, 24));
}

// A revision line as a page shows it, wide and narrow, to look at.
TEST(FirstFittingLayoutTest, RenderWideAndNarrow) {
    QWidget row;
    row.setPalette(WorkspacePalette::qtPalette(Appearance::light));
    row.setAutoFillBackground(true);
    auto* layout = new FirstFittingLayout(&row);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->addWidget(
        plainTextLabel(QStringLiteral("Revision 3 \u00B7 Mar 5, 2026, 2:30 PM"), &row));
    auto* actions = new QWidget(&row);
    auto* buttons = new QHBoxLayout(actions);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(new QPushButton(QStringLiteral("Read"), actions));
    buttons->addWidget(new QPushButton(QStringLiteral("Open Original"), actions));
    layout->addWidget(actions);
    row.show();
    for (const int width : {520, 300}) {
        row.resize(width, layout->heightForWidth(width));
        layout->activate();
        EXPECT_EQ(layout->currentArrangement(), width == 520 ? 0 : 1);
        EXPECT_FALSE(
            testing::saveScreen(row, "first-fitting-row-" + std::to_string(width)).empty());
    }
}

}  // namespace first_fitting_layout_test
}  // namespace velto
