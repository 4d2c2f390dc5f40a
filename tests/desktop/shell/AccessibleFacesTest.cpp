// What the app's own widgets tell assistive technology, read in the process through Qt's
// accessibility interfaces: an announced label is a notification named by its text; a
// disclosure says it is expandable and whether it is expanded; a heading is a heading; a tooltip
// is plain text, and so is the description it becomes. What a screen reader hears of them (the
// events, over AT-SPI) is tested in tests/desktop/accessibility, since Qt sends no accessibility
// events to a process without a platform bridge.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QVBoxLayout>
#include <utility>

#include "Velto_Desktop/common/AnnouncedLabel.h"
#include "Velto_Desktop/common/DialogAccessible.h"
#include "Velto_Desktop/common/DisclosureButton.h"
#include "Velto_Desktop/common/HeadingLabel.h"
#include "Velto_Desktop/common/PlainTextLabel.h"

namespace velto {
namespace accessible_faces_test {

QAccessibleInterface* faceOf(QWidget& widget) {
    return QAccessible::queryAccessibleInterface(&widget);
}

TEST(AccessibleFacesTest, AnAnnouncedLabelIsANotificationNamedByItsText) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* label = new AnnouncedLabel;
    column->addWidget(label);
    label->setMessage(QStringLiteral("Backup saved."));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(faceOf(*label)->role(), QAccessible::Notification);
    EXPECT_EQ(faceOf(*label)->text(QAccessible::Name), "Backup saved.");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);

    label->setMessage(QStringLiteral("<b>Could not reach the service.</b>"));
    EXPECT_EQ(faceOf(*label)->text(QAccessible::Name), "<b>Could not reach the service.</b>");
    EXPECT_EQ(label->text(), "<b>Could not reach the service.</b>");
}

// A label with nothing to say stays off the screen, where it would be a notification without a
// name; the page still decides whether it shows once it speaks.
TEST(AccessibleFacesTest, AnAnnouncedLabelWithNothingToSayIsNotShown) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* label = new AnnouncedLabel;
    column->addWidget(label);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(label->isVisible()) << "shown with the page, empty";

    label->setMessage(QStringLiteral("Backup saved."));
    EXPECT_TRUE(label->isVisible());
    label->setMessage(QString());
    EXPECT_FALSE(label->isVisible());

    label->hide();
    label->setMessage(QStringLiteral("Backup saved."));
    EXPECT_FALSE(label->isVisible()) << "hidden by the page";
    label->show();
    EXPECT_TRUE(label->isVisible());
}

// An alert's icon is a picture named by the alert's kind: left to Qt, it is an image without a
// name among the alert's parts.
TEST(AccessibleFacesTest, AnAlertsIconIsNamedByItsKind) {
    installDialogAccessible();
    const std::pair<QMessageBox::Icon, QString> kinds[] = {
        {QMessageBox::Information, QStringLiteral("Information")},
        {QMessageBox::Warning, QStringLiteral("Warning")},
        {QMessageBox::Critical, QStringLiteral("Error")},
        {QMessageBox::Question, QStringLiteral("Question")},
    };
    for (const auto& [kind, name] : kinds) {
        SCOPED_TRACE(name.toStdString());
        QMessageBox box;
        box.setIcon(kind);
        box.setText(QStringLiteral("The backup could not be read."));
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        QAccessibleInterface* alert = faceOf(box);
        ASSERT_EQ(alert->role(), QAccessible::AlertMessage);
        QStringList pictures;
        for (int index = 0; index < alert->childCount(); ++index) {
            QAccessibleInterface* part = alert->child(index);
            if (part->role() == QAccessible::Graphic) pictures << part->text(QAccessible::Name);
        }
        EXPECT_EQ(pictures, QStringList{name});
    }
}

TEST(AccessibleFacesTest, ADisclosureSaysItIsExpandableAndWhetherItIsOpen) {
    DisclosureButton button;
    button.setText(QStringLiteral("Optional details"));
    QAccessibleInterface* face = faceOf(button);
    ASSERT_EQ(face->role(), QAccessible::Button);
    EXPECT_EQ(face->text(QAccessible::Name), "Optional details");
    EXPECT_TRUE(face->state().expandable);
    EXPECT_TRUE(face->state().collapsed);
    EXPECT_FALSE(face->state().expanded);
    EXPECT_EQ(button.arrowType(), Qt::RightArrow);

    button.setExpanded(true);
    EXPECT_TRUE(face->state().expanded);
    EXPECT_FALSE(face->state().collapsed);
    EXPECT_EQ(button.arrowType(), Qt::DownArrow);

    // Its action presses it, as a click does.
    int presses = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++presses; });
    ASSERT_TRUE(face->actionInterface());
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(presses, 1);

    DisclosurePushButton push;
    push.setText(QStringLiteral("Setup Command"));
    push.setAccessibleName(QStringLiteral("Show setup command for Claude, grant 00000001"));
    EXPECT_EQ(faceOf(push)->text(QAccessible::Name),
              "Show setup command for Claude, grant 00000001");
    EXPECT_TRUE(faceOf(push)->state().expandable);
}

TEST(AccessibleFacesTest, HeadingsAndPlainToolTips) {
    HeadingLabel title(QStringLiteral("Class library"));
    ASSERT_EQ(faceOf(title)->role(), QAccessible::Heading);
    EXPECT_EQ(faceOf(title)->text(QAccessible::Name), "Class library");
    ElidedHeadingLabel group(QStringLiteral("Spring 2025 · Archived"));
    EXPECT_EQ(faceOf(group)->role(), QAccessible::Heading);
    EXPECT_EQ(faceOf(group)->text(QAccessible::Name), "Spring 2025 · Archived");

    // A tooltip is plain text; one Qt would take for markup shows its characters, and either
    // way the description is the text itself, never markup.
    const QString cases[] = {QStringLiteral("CS-201-Handout-1"), QStringLiteral("Q&A notes"),
                             QStringLiteral("<b>Lab</b> & Field")};
    for (const QString& text : cases) {
        QLabel label;
        setPlainToolTip(label, text);
        EXPECT_EQ(faceOf(label)->text(QAccessible::Description), text);
        if (!text.contains(QLatin1Char('<'))) {
            EXPECT_EQ(label.toolTip(), text);
        }
        EXPECT_FALSE(label.toolTip().contains(QStringLiteral("<b>")));
    }
}

}  // namespace accessible_faces_test
}  // namespace velto
