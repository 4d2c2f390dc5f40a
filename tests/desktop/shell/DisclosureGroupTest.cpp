// The disclosure group: collapsed at first, the header toggles it, and its title is plain text.

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "Velto_Desktop/common/DisclosureGroup.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "tests/support/DesktopTesting.h"

namespace velto {
namespace disclosure_group_test {

// Puts one group through a mouse click, a key press and direct calls, checking its state, content
// and arrow along the way. The signal spy is attached before the first toggle, so its record
// covers the whole sequence. A second test compares the title as given with the form the header
// needs to display it.
TEST(DisclosureGroupTest, TheHeaderShowsAndHidesTheContent) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    QLabel* details = plainTextLabel(QStringLiteral("Section, instructor, credits"));
    auto* group = new DisclosureGroup(QStringLiteral("Optional details"), details);
    column->addWidget(group);
    column->addStretch(1);
    window.resize(320, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy changes(group, &DisclosureGroup::expandedChanged);

    EXPECT_FALSE(group->isExpanded());
    EXPECT_FALSE(details->isVisible());
    EXPECT_EQ(group->header()->arrowType(), Qt::RightArrow);
    // Measured while still collapsed, as the baseline for the comparison after the click.
    const int collapsedHeight = group->sizeHint().height();

    QTest::mouseClick(group->header(), Qt::LeftButton);
    EXPECT_TRUE(group->isExpanded());
    EXPECT_TRUE(details->isVisible());
    EXPECT_EQ(group->header()->arrowType(), Qt::DownArrow);
    EXPECT_GT(group->sizeHint().height(), collapsedHeight) << "a sheet can grow with it";
    EXPECT_GT(details->x(), group->header()->x()) << "the content is indented";

    QTest::keyClick(group->header(), Qt::Key_Space);  // the keyboard toggles it too
    EXPECT_FALSE(group->isExpanded());
    EXPECT_FALSE(details->isVisible());

    group->setExpanded(true);
    group->setExpanded(true);  // no change, no signal
    // The click gives true, Space gives false and the first setExpanded gives true. It is an
    // ASSERT because at(2) below needs three records.
    ASSERT_EQ(changes.size(), 3);
    EXPECT_EQ(changes.at(0).at(0).toBool(), true);
    EXPECT_EQ(changes.at(1).at(0).toBool(), false);
    EXPECT_EQ(changes.at(2).at(0).toBool(), true);
}

TEST(DisclosureGroupTest, TheTitleIsPlainText) {
    DisclosureGroup group(QStringLiteral("Q&A <b>notes</b>"), new QLabel);
    EXPECT_EQ(group.title(), QStringLiteral("Q&A <b>notes</b>"));
    // A tool button reads a single "&" as a shortcut marker, so the header holds it doubled, while
    // title() and the accessible name keep one.
    EXPECT_EQ(group.header()->text(), QStringLiteral("Q&&A <b>notes</b>"));
    EXPECT_EQ(group.header()->accessibleName(), QStringLiteral("Q&A <b>notes</b>"));

    QLabel* selectable =
        plainTextLabel(QStringLiteral("<img src=x>"), nullptr, TextSelection::selectable);
    EXPECT_EQ(selectable->textFormat(), Qt::PlainText);
    EXPECT_TRUE(selectable->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The label was given no parent or layout, so the test deletes it.
    delete selectable;
}

}  // namespace disclosure_group_test
}  // namespace velto
