// The frame of every editor sheet: its fixed size, its two keys and buttons, and that it never
// closes itself after saving.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/editors/EditorFrame.h"
#include "tests/support/DesktopTesting.h"

namespace velto {
namespace editor_frame_test {

// A window with an open sheet whose save presses are counted.
struct OpenSheet {
    explicit OpenSheet(bool canSave, const QString& title = QStringLiteral("New Academic Term"),
                       int height = 580) {
        window.setPalette(WorkspacePalette::qtPalette(Appearance::light));
        window.resize(900, 700);
        window.show();
        auto* form = new QWidget;
        auto* fields = new QFormLayout(form);
        field = new QLineEdit;
        field->setPlaceholderText(QStringLiteral("Autumn 2026"));
        fields->addRow(QStringLiteral("Term Name"), field);
        fields->addRow(QStringLiteral("University Time Zone"),
                       new QLineEdit(QStringLiteral("America/Los_Angeles")));
        frame = new EditorFrame(
            title, canSave, QStringLiteral("Save"), height, [this] { ++saves; }, form, &window);
        frame->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
        field->setFocus();
    }

    QWidget window;
    EditorFrame* frame = nullptr;
    QLineEdit* field = nullptr;
    int saves = 0;
};

TEST(EditorFrameTest, EscapeAndCancelCloseWithoutSaving) {
    for (bool canSave : {false, true}) {
        OpenSheet escaped(canSave);
        QTest::keyClick(escaped.field, Qt::Key_Escape);
        EXPECT_FALSE(escaped.frame->isVisible()) << canSave;
        EXPECT_EQ(escaped.saves, 0);

        OpenSheet cancelled(canSave);
        QTest::mouseClick(cancelled.frame->cancelButton(), Qt::LeftButton);
        EXPECT_FALSE(cancelled.frame->isVisible()) << canSave;
        EXPECT_EQ(cancelled.saves, 0);
        EXPECT_EQ(cancelled.frame->result(), QDialog::Rejected);
    }
}

TEST(EditorFrameTest, ReturnSavesOnlyWhileAllowedAndTheSheetStaysOpen) {
    OpenSheet sheet(false);
    EXPECT_FALSE(sheet.frame->saveButton()->isEnabled());
    QTest::keyClick(sheet.field, Qt::Key_Return);
    EXPECT_EQ(sheet.saves, 0);
    EXPECT_TRUE(sheet.frame->isVisible());

    sheet.frame->setCanSave(true);
    QTest::keyClick(sheet.field, Qt::Key_Return);
    EXPECT_EQ(sheet.saves, 1);
    EXPECT_TRUE(sheet.frame->isVisible()) << "saving never closes the sheet by itself";
    QTest::mouseClick(sheet.frame->saveButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.saves, 2);
}

// A sheet whose form has a field, a check box, a button of its own and a multi-line text, as
// the history entry editor's has; presses of the button are counted too.
struct FormSheet {
    FormSheet() {
        window.resize(900, 700);
        window.show();
        auto* form = new QWidget;
        auto* fields = new QFormLayout(form);
        field = new QLineEdit(QStringLiteral("Week 3 notes"));
        fields->addRow(QStringLiteral("Title"), field);
        checkBox = new QCheckBox(QStringLiteral("Archived"));
        fields->addRow(checkBox);
        attach = new QPushButton(QStringLiteral("Attach"));
        QObject::connect(attach, &QPushButton::clicked, [this] { ++attached; });
        fields->addRow(attach);
        body = new QPlainTextEdit(QStringLiteral("First line"));
        body->setAccessibleName(QStringLiteral("Entry text"));
        fields->addRow(body);
        frame = new EditorFrame(
            QStringLiteral("Log Class Context"), true, QStringLiteral("Save"), 580,
            [this] { ++saves; }, form, &window);
        frame->open();
        EXPECT_TRUE(QTest::qWaitForWindowActive(frame));
    }

    QWidget window;
    EditorFrame* frame = nullptr;
    QLineEdit* field = nullptr;
    QCheckBox* checkBox = nullptr;
    QPushButton* attach = nullptr;
    QPlainTextEdit* body = nullptr;
    int saves = 0;
    int attached = 0;
};

// Return and Enter press the button with the keyboard, "Cancel" included (it closed the sheet
// saved before), and are the sheet's save only from a field: a text field or a check box. In a
// multi-line text Return is a new line.
TEST(EditorFrameTest, ReturnPressesTheFocusedButtonAndSavesOnlyFromAField) {
    enum class Focus { field, checkBox, attach, body, cancel, save };
    const struct {
        const char* name;
        Focus focus;
        int saves;
        int attached;
        bool closed;
    } cases[] = {
        {"a text field", Focus::field, 1, 0, false},
        {"a check box", Focus::checkBox, 1, 0, false},
        {"a button of the form", Focus::attach, 0, 1, false},
        {"the multi-line text", Focus::body, 0, 0, false},
        {"Cancel", Focus::cancel, 0, 0, true},
        {"Save", Focus::save, 1, 0, false},
    };
    for (const auto& each : cases) {
        for (const auto& [key, modifiers] : {std::pair{Qt::Key_Return, Qt::NoModifier},
                                             std::pair{Qt::Key_Enter, Qt::KeypadModifier}}) {
            SCOPED_TRACE(std::string(each.name) + (key == Qt::Key_Enter ? ", Enter" : ", Return"));
            FormSheet sheet;
            QWidget* const focused[] = {sheet.field,
                                        sheet.checkBox,
                                        sheet.attach,
                                        sheet.body,
                                        sheet.frame->cancelButton(),
                                        sheet.frame->saveButton()};
            QWidget* control = focused[static_cast<int>(each.focus)];
            control->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), control);
            QTest::keyClick(control, key, modifiers);
            EXPECT_EQ(sheet.saves, each.saves);
            EXPECT_EQ(sheet.attached, each.attached);
            EXPECT_EQ(!sheet.frame->isVisible(), each.closed);
            if (each.closed) {
                EXPECT_EQ(sheet.frame->result(), QDialog::Rejected);
            }
            EXPECT_FALSE(sheet.checkBox->isChecked()) << "a check box is set by Space alone";
            EXPECT_EQ(sheet.body->toPlainText(), each.focus == Focus::body
                                                     ? QStringLiteral("\nFirst line")
                                                     : QStringLiteral("First line"));
        }
    }
}

// The button Return presses is the one drawn as the default: "Cancel" while it has the keyboard,
// the save button from a field.
TEST(EditorFrameTest, TheButtonReturnPressesIsDrawnAsTheDefault) {
    FormSheet sheet;
    sheet.frame->cancelButton()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(sheet.frame->cancelButton()->isDefault());
    EXPECT_FALSE(sheet.frame->saveButton()->isDefault());
    sheet.field->setFocus(Qt::BacktabFocusReason);
    EXPECT_FALSE(sheet.frame->cancelButton()->isDefault());
    EXPECT_TRUE(sheet.frame->saveButton()->isDefault());
}

// Opened as the app opens it, without a focus chosen by the test: the keyboard is in the first
// text field (not on a button that comes first, nor on "Cancel"), so typing fills it, Return
// saves only once saving is allowed, and Tab reaches the footer after the fields.
TEST(EditorFrameTest, TheKeyboardStartsInTheFirstTextField) {
    QWidget window;
    window.resize(900, 700);
    window.show();
    auto* form = new QWidget;
    auto* fields = new QFormLayout(form);
    auto* details = new QPushButton(QStringLiteral("Optional details"));
    auto* name = new QLineEdit;
    auto* zone = new QLineEdit;
    fields->addRow(details);
    fields->addRow(QStringLiteral("Term Name"), name);
    fields->addRow(QStringLiteral("Time Zone"), zone);
    int saves = 0;
    auto* frame = new EditorFrame(
        QStringLiteral("New Academic Term"), false, QStringLiteral("Save"), 580, [&] { ++saves; },
        form, &window);
    QObject::connect(name, &QLineEdit::textChanged, frame,
                     [&](const QString& text) { frame->setCanSave(!text.isEmpty()); });
    frame->open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    // Keys go to the sheet's focus widget, as the window system delivers them.
    ASSERT_EQ(frame->focusWidget(), name);

    QTest::keyClick(frame->focusWidget(), Qt::Key_Return);
    EXPECT_EQ(saves, 0) << "Return does nothing while saving is not allowed";
    EXPECT_TRUE(frame->isVisible());
    QTest::keyClicks(frame->focusWidget(), QStringLiteral("Fall 2026"));
    EXPECT_EQ(name->text(), QStringLiteral("Fall 2026"));
    QTest::keyClick(frame->focusWidget(), Qt::Key_Return);
    EXPECT_EQ(saves, 1);

    QTest::keyClick(frame->focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(frame->focusWidget(), zone);
    QTest::keyClick(frame->focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(frame->focusWidget(), frame->cancelButton()) << "the footer comes after the fields";
    QTest::keyClick(frame->focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(saves, 1);
}

// The sheet's parts as assistive technology lists them, each with where it is drawn.
struct HeardPart {
    QString name;
    QPoint at;
};

std::vector<HeardPart> heardParts(EditorFrame& frame) {
    std::vector<HeardPart> parts;
    QAccessibleInterface* sheet = QAccessible::queryAccessibleInterface(&frame);
    for (int index = 0; index < sheet->childCount(); ++index) {
        QAccessibleInterface* part = sheet->child(index);
        auto* widget = qobject_cast<QWidget*>(part->object());
        if (!widget || !widget->isVisible()) continue;
        parts.push_back({part->text(QAccessible::Name), widget->mapTo(&frame, QPoint(0, 0))});
    }
    return parts;
}

// The sheet is heard as it is drawn, top to bottom: its title, the form, then "Cancel" and the
// save button of its footer; Tab goes through the form before the footer, from the first field
// the sheet opens in. A form of its own and a scrolling form alike.
TEST(EditorFrameTest, ItsPartsAreHeardAndTabbedInTheOrderTheyAreDrawn) {
    for (const bool scrolling : {false, true}) {
        SCOPED_TRACE(scrolling ? "a scrolling form" : "a form");
        QWidget window;
        window.resize(900, 700);
        window.show();
        auto* form = new QWidget;
        auto* fields = new QFormLayout(form);
        auto* name = new QLineEdit;
        auto* zone = new QLineEdit;
        fields->addRow(QStringLiteral("Term Name"), name);
        fields->addRow(QStringLiteral("Time Zone"), zone);
        auto* frame =
            new EditorFrame(QStringLiteral("New Academic Term"), true, QStringLiteral("Save"), 580,
                            {}, scrolling ? new QWidget : form, &window);
        if (scrolling) frame->setScrollingForm(form);
        frame->open();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
        ASSERT_EQ(frame->focusWidget(), name) << "the sheet opens in its first field";

        const std::vector<HeardPart> parts = heardParts(*frame);
        ASSERT_GE(parts.size(), 4u);
        EXPECT_EQ(parts.front().name, "New Academic Term");
        EXPECT_EQ(parts[parts.size() - 2].name, "Cancel");
        EXPECT_EQ(parts.back().name, "Save");
        for (std::size_t index = 1; index < parts.size(); ++index) {
            const QPoint above = parts[index - 1].at;
            const QPoint below = parts[index].at;
            EXPECT_TRUE(above.y() < below.y() || (above.y() == below.y() && above.x() < below.x()))
                << parts[index - 1].name.toStdString() << " is heard before "
                << parts[index].name.toStdString() << " but drawn after it";
        }

        std::vector<QWidget*> tabbed{frame->focusWidget()};
        for (int step = 0; step < 3; ++step) {
            QTest::keyClick(frame->focusWidget(), Qt::Key_Tab);
            tabbed.push_back(frame->focusWidget());
        }
        EXPECT_EQ(tabbed,
                  (std::vector<QWidget*>{name, zone, frame->cancelButton(), frame->saveButton()}));
        frame->close();
    }
}

TEST(EditorFrameTest, TheSheetIsWindowModalAndNamedByItsTitle) {
    OpenSheet sheet(true);
    EXPECT_EQ(sheet.frame->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet.frame->accessibleName(), QStringLiteral("New Academic Term"));
    EXPECT_TRUE(sheet.frame->saveButton()->isDefault());
    EXPECT_EQ(sheet.frame->titleLabel()->textFormat(), Qt::PlainText);
}

TEST(EditorFrameTest, SizeIsFixedWhateverTheTitle) {
    const QString longTitle = QStringLiteral("Edit Class <b>Q&A</b> ") +
                              QString(QStringLiteral("Comparative Literature ")).repeated(8);
    for (const QString& title : {QStringLiteral("Add Web Link"), longTitle}) {
        for (int height : {276, 580}) {
            OpenSheet sheet(true, title, height);
            EXPECT_EQ(sheet.frame->size(), QSize(620, height)) << title.toStdString();
            const QRect header = sheet.frame->titleLabel()->geometry();
            EXPECT_EQ(header.left(), 24);
            EXPECT_LE(header.right(), 620 - 24) << "the title stays on its row";
            EXPECT_EQ(sheet.frame->content()->geometry().left(), 24);
            EXPECT_EQ(sheet.frame->content()->geometry().right(), 620 - 24 - 1);
        }
    }
    OpenSheet sheet(false, longTitle, 276);
    EXPECT_TRUE(
        sheet.frame->titleLabel()->text().startsWith(QStringLiteral("Edit Class <b>Q&A</b>")))
        << "shown as typed, not as markup";
    EXPECT_TRUE(sheet.frame->titleLabel()->text().endsWith(QChar(0x2026)));
    sheet.frame->setSheetHeight(580);
    EXPECT_EQ(sheet.frame->size(), QSize(620, 580));
    EXPECT_FALSE(testing::saveScreen(*sheet.frame, "editor-frame-long-title").empty());
}

}  // namespace editor_frame_test
}  // namespace velto
