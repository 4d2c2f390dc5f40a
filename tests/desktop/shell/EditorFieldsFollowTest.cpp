// Every editor sheet saves what its fields hold, however the text got there: typed, set by the
// program, or written through the accessibility interface as a screen reader, voice control or
// a GUI test tool writes it. And a sheet that fills its fields from a stored record changes
// nothing by doing so.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "Velto_Desktop/agents/NewAgentGrantView.h"
#include "Velto_Desktop/editors/ActivityEditor.h"
#include "Velto_Desktop/editors/ClassEditor.h"
#include "Velto_Desktop/editors/CourseworkEditor.h"
#include "Velto_Desktop/editors/TermEditor.h"
#include "Velto_Desktop/editors/WebLinkEditor.h"
#include "Velto_Desktop/editors/model/WebLinkEditing.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "services/library/MaterialService.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/HistoryTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace editor_fields_follow_test {

// Runs a table of editor fields against four ways of writing text, and compares what the library
// holds after saving with what was put in the field. Each row brings its own functions to open a
// sheet, find the field, fill in what else is needed and read the result back. The order is fixed:
// the other fields first, then the field under test, then Save, then a wait for the library before
// reading. A second test goes the other way and saves a loaded entry untouched.
const Uuid kClassID = fixtures::uuid(7);

// How a field gets its text.
enum class Way {
    program,           // setText / setPlainText
    accessibleText,    // the accessibility interface replaces the whole text
    accessibleInsert,  // the accessibility interface inserts into the emptied field
    typedThenReplaced  // typed by the student, then replaced through the accessibility interface
};

const char* nameOf(Way way) {
    switch (way) {
        case Way::program:
            return "set by the program";
        case Way::accessibleText:
            return "replaced through the accessibility interface";
        case Way::accessibleInsert:
            return "inserted through the accessibility interface";
        case Way::typedThenReplaced:
            return "typed, then replaced through the accessibility interface";
    }
    // The switch handles all four enumerators, so this serves only a value outside the enum.
    return "";
}

// The field must be a QLineEdit or a QPlainTextEdit, as the second cast is used without a check.
QString textOf(QWidget* field) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) return line->text();
    return qobject_cast<QPlainTextEdit*>(field)->toPlainText();
}

// Null both when the widget has no accessible interface and when that interface offers no editing.
// Qt keeps ownership of the interface, so callers must not delete it.
QAccessibleEditableTextInterface* editableText(QWidget* field) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
    return accessible ? accessible->editableTextInterface() : nullptr;
}

// Puts `text` into the field the given way; false when the field offers no such way.
bool putText(QWidget* field, const QString& text, Way way) {
    // For the two supported field types exactly one of these is set, and the program's way writes
    // through that one.
    auto* line = qobject_cast<QLineEdit*>(field);
    auto* area = qobject_cast<QPlainTextEdit*>(field);
    switch (way) {
        case Way::program:
            if (line) line->setText(text);
            if (area) area->setPlainText(text);
            return true;
        case Way::typedThenReplaced:
            QTest::keyClicks(field, "World Fiction");
            // Confirms that the keys arrived before going on. A field that already held text may
            // keep it in front of the typed words, so a matching ending is enough.
            if (textOf(field) != QStringLiteral("World Fiction") &&
                !textOf(field).endsWith(QStringLiteral("World Fiction")))
                return false;
            // Goes on to replace the typed words, so the accessible write meets a field that the
            // keyboard has already edited.
            [[fallthrough]];
        case Way::accessibleText: {
            QAccessibleEditableTextInterface* editable = editableText(field);
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
            // A non-null editable means that the interface exists, so accessible can be used on
            // the right of the "||".
            if (!editable || !accessible->textInterface()) return false;
            // The range covers everything the field holds: with "World Fiction" typed into an
            // empty field it runs from 0 to 13.
            editable->replaceText(0, accessible->textInterface()->characterCount(), text);
            return true;
        }
        case Way::accessibleInsert: {
            QAccessibleEditableTextInterface* editable = editableText(field);
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
            if (!editable || !accessible->textInterface()) return false;
            // Deleting and inserting are two separate edits, so the field passes through the empty
            // text before it gets the new one.
            editable->deleteText(0, accessible->textInterface()->characterCount());
            editable->insertText(0, text);
            return true;
        }
    }
    return false;
}

// Gives each test a temporary library with one term and one class, a model started on it, and a
// shown window to parent the sheets.
class EditorFieldsFollowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Stored before the model starts, so the class selected below is already in the library by
        // then.
        library_.update([](ContextState& state) {
            state.terms.push_back(fixtures::term(fixtures::uuid(1), "Fall 2026"));
            state.classes.push_back(fixtures::enrollment(kClassID, fixtures::uuid(1), "COMLIT 9"));
        });
        model_ = library_.startModel(host_);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no sheet opens on a
        // model that is not ready.
        ASSERT_TRUE(model_->isReady());
        // The helpers that open coursework and history entry sheets pass no class, so the class
        // page is selected beforehand.
        model_->setSelection(WorkspaceRoute::classDetail(kClassID));
        parent_.resize(1100, 760);
        parent_.show();
    }
    // Ends the model ahead of the other members. The tests' sheets, which hold a reference to it,
    // are gone by then because they live inside the test bodies.
    void TearDown() override { model_.reset(); }

    // Refreshes before reading, so saves made since the last read are included, and returns a copy
    // that later refreshes cannot change.
    ContextState stored() {
        library_.repository().refresh();
        return library_.repository().state();
    }

    // The model is started from the library and the host, so both are declared before it and are
    // destroyed after it.
    testing::TemporaryLibrary library_;
    testing::FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    QWidget parent_;
};

// One field of one editor: how the sheet opens, the field, what else a save needs (typed, so
// it works whatever the field under test does), and where the saved text is found.
struct FieldCase {
    const char* name;
    std::function<EditorFrame*(WorkspaceModel&, QWidget&)> open;
    std::function<QWidget*(EditorFrame&)> field;
    // Runs before the field under test is written.
    std::function<void(EditorFrame&)> complete;
    // The model is used only by the web link address row, which loads the saved link through it;
    // the other rows read the state alone.
    std::function<std::string(const ContextState&, WorkspaceModel&)> saved;
    QString text;
};

// The cast is not checked, so Sheet must be the type that the same row's open function creates.
template <class Sheet>
Sheet& as(EditorFrame& frame) {
    return *qobject_cast<Sheet*>(&frame);
}

// For rows whose own field is all that has to be filled in before saving.
void nothingElse(EditorFrame&) {}

// std::nullopt stands where an existing record would go, so the sheet starts a new one. The caller
// takes ownership of the returned sheet, although it also has a parent; deleting it first removes
// it from that parent.
EditorFrame* newClass(WorkspaceModel& model, QWidget& parent) {
    return new ClassEditor(model, std::nullopt, &parent);
}
void nameTheClass(EditorFrame& sheet) {
    QTest::keyClicks(as<ClassEditor>(sheet).titleField(), "World Fiction");
}
EditorFrame* newTerm(WorkspaceModel& model, QWidget& parent) {
    return new TermEditor(model, std::nullopt, &parent);
}
EditorFrame* newEntry(WorkspaceModel& model, QWidget& parent) {
    return new ActivityEditor(model, std::nullopt, &parent);
}
EditorFrame* newCoursework(WorkspaceModel& model, QWidget& parent) {
    return new CourseworkEditor(model, std::nullopt, &parent);
}
EditorFrame* newWebLink(WorkspaceModel& model, QWidget& parent) {
    // Unlike the other helpers, this one names the class directly.
    return new WebLinkEditor(model, kClassID, std::nullopt, &parent);
}
EditorFrame* newGrant(WorkspaceModel& model, QWidget& parent) {
    return new NewAgentGrantView(model, &parent);
}

// The field of the record saved last, or a text no case expects when the list is empty.
template <class Record, class Read>
std::string lastSaved(const std::vector<Record>& records, Read read) {
    // Calling back() on an empty vector is undefined. Taking the last element as the newest relies
    // on saved records being appended.
    if (records.empty()) return "(nothing saved)";
    return read(records.back());
}

// Each row follows the member order of FieldCase: name, open, field, complete, saved, text. The
// field functions return different widget types, which std::function converts to QWidget*.
std::vector<FieldCase> fieldCases() {
    return {
        {"class name", newClass,
         [](EditorFrame& sheet) { return as<ClassEditor>(sheet).titleField(); }, nothingElse,
         [](const ContextState& state, WorkspaceModel&) {
             return lastSaved(state.classes, [](const auto& c) { return c.title.str(); });
         },
         QStringLiteral("Other Title")},
        {"class course code", newClass,
         [](EditorFrame& sheet) { return as<ClassEditor>(sheet).codeField(); }, nameTheClass,
         [](const ContextState& state, WorkspaceModel&) {
             return lastSaved(state.classes, [](const auto& c) { return c.courseCode.str(); });
         },
         QStringLiteral("COMLIT 10")},
        {"class section", newClass,
         [](EditorFrame& sheet) { return as<ClassEditor>(sheet).sectionField(); }, nameTheClass,
         [](const ContextState& state, WorkspaceModel&) {
             // The expected text has a space at each end, so this row also fails if the section is
             // trimmed on its way to the library.
             return lastSaved(state.classes, [](const auto& c) { return c.section.str(); });
         },
         QStringLiteral(" 002 ")},
        {"class instructor", newClass,
         [](EditorFrame& sheet) { return as<ClassEditor>(sheet).instructorField(); }, nameTheClass,
         [](const ContextState& state, WorkspaceModel&) {
             return lastSaved(state.classes, [](const auto& c) { return c.instructor.str(); });
         },
         QStringLiteral("Prof. Ana Ruiz")},
        {"class location", newClass,
         [](EditorFrame& sheet) { return as<ClassEditor>(sheet).locationField(); }, nameTheClass,
         [](const ContextState& state, WorkspaceModel&) {
             // A location that was never stored reads as empty text, which differs from the
             // expected one and fails the comparison.
             return lastSaved(state.classes,
                              [](const auto& c) { return c.location.value_or(Text()).str(); });
         },
         QStringLiteral("Wheeler 150")},
        {"term name", newTerm, [](EditorFrame& sheet) { return as<TermEditor>(sheet).nameField(); },
         nothingElse,
         [](const ContextState& state, WorkspaceModel&) {
             return lastSaved(state.terms, [](const auto& t) { return t.name.str(); });
         },
         QStringLiteral("Winter 2027")},
        {"term time zone", newTerm,
         [](EditorFrame& sheet) { return as<TermEditor>(sheet).zoneField(); },
         [](EditorFrame& sheet) { QTest::keyClicks(as<TermEditor>(sheet).nameField(), "Winter"); },
         [](const ContextState& state, WorkspaceModel&) {
             return lastSaved(state.terms, [](const auto& t) { return t.timeZoneID.str(); });
         },
         QStringLiteral("Europe/Paris")},
        {"history entry title", newEntry,
         [](EditorFrame& sheet) { return as<ActivityEditor>(sheet).titleField(); }, nothingElse,
         [](const ContextState& state, WorkspaceModel&) {
             return lastSaved(state.activities, [](const auto& a) { return a.title.str(); });
         },
         QStringLiteral("Seminar notes")},
        {"history entry text", newEntry,
         [](EditorFrame& sheet) { return as<ActivityEditor>(sheet).bodyField(); },
         [](EditorFrame& sheet) {
             QTest::keyClicks(as<ActivityEditor>(sheet).titleField(), "Seminar");
         },
         [](const ContextState& state, WorkspaceModel&) {
             // The expected text has two lines, so this row also checks that the line break is
             // stored as a single "\n".
             return lastSaved(state.activities, [](const auto& a) { return a.body.str(); });
         },
         QStringLiteral("Narrators can be unreliable.\nSo can their readers.")},
        {"coursework title", newCoursework,
         [](EditorFrame& sheet) { return as<CourseworkEditor>(sheet).titleField(); }, nothingElse,
         [](const ContextState& state, WorkspaceModel&) {
             return lastSaved(state.coursework, [](const auto& c) { return c.title.str(); });
         },
         QStringLiteral("Problem Set 4")},
        {"coursework submission link", newCoursework,
         [](EditorFrame& sheet) { return as<CourseworkEditor>(sheet).linkField(); },
         [](EditorFrame& sheet) {
             QTest::keyClicks(as<CourseworkEditor>(sheet).titleField(), "Essay");
         },
         [](const ContextState& state, WorkspaceModel&) {
             return lastSaved(state.coursework,
                              [](const auto& c) { return c.submissionURL.value_or(""); });
         },
         QStringLiteral("https://example.edu/submit")},
        {"web link title", newWebLink,
         [](EditorFrame& sheet) { return as<WebLinkEditor>(sheet).titleField(); },
         [](EditorFrame& sheet) {
             QTest::keyClicks(as<WebLinkEditor>(sheet).addressField(), "https://example.edu/a");
         },
         [](const ContextState& state, WorkspaceModel&) {
             return lastSaved(state.materials, [](const auto& m) { return m.title.str(); });
         },
         QStringLiteral("Reading list")},
        {"web link address", newWebLink,
         [](EditorFrame& sheet) { return as<WebLinkEditor>(sheet).addressField(); },
         [](EditorFrame& sheet) {
             QTest::keyClicks(as<WebLinkEditor>(sheet).titleField(), "Reading list");
         },
         // Read back as the sheet reads a saved link.
         [](const ContextState& state, WorkspaceModel& model) {
             // Checked first because the loader below needs a revision of an existing material.
             // The explicit std::string gives both returns the same type, as the lambda's deduced
             // return type requires.
             if (state.materials.empty()) return std::string("(nothing saved)");
             WebLinkEditing saved(model, kClassID, state.materials.back().currentRevisionID);
             saved.load();
             return saved.address.str();
         },
         QStringLiteral("https://example.edu/readings")},
        {"agent grant client name", newGrant,
         [](EditorFrame& sheet) { return as<NewAgentGrantView>(sheet).nameField(); }, nothingElse,
         [](const ContextState& state, WorkspaceModel&) {
             return lastSaved(state.connections, [](const auto& c) { return c.name.str(); });
         },
         QStringLiteral("Claude Duet")},
    };
}

// Fourteen rows and four ways make 56 sheets, all saving into the same library, so records
// accumulate and the last one is compared. A failed EXPECT lets the loop continue, while a failed
// ASSERT ends the test.
TEST_F(EditorFieldsFollowTest, EveryFieldSavesWhatItHoldsHoweverTheTextGotThere) {
    for (const FieldCase& each : fieldCases()) {
        for (Way way :
             {Way::program, Way::accessibleText, Way::accessibleInsert, Way::typedThenReplaced}) {
            SCOPED_TRACE(std::string(each.name) + ", " + nameOf(way));
            // Owned inside the loop, so each sheet is destroyed before the next one opens on the
            // same parent.
            std::unique_ptr<EditorFrame> sheet(each.open(*model_, parent_));
            sheet->open();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
            // Done before the field under test is written, so that no later typing can bring the
            // draft up to date and hide a missed change.
            each.complete(*sheet);
            QWidget* field = each.field(*sheet);
            ASSERT_TRUE(putText(field, each.text, way));
            // Separates the two halves of the check: if this holds and the saved text differs, the
            // widget took the text but the draft did not follow.
            ASSERT_EQ(textOf(field), each.text) << "the field shows the text";

            // Clicking a disabled button does nothing in Qt, so this failure would explain the
            // ones that follow it.
            EXPECT_TRUE(sheet->saveButton()->isEnabled()) << "Save follows the field";
            sheet->saveButton()->click();
            // The sheet's closing and the stored record are checked only once the library's work
            // is done.
            testing::waitForLibraryWork(*model_);
            EXPECT_FALSE(model_->errorMessage()) << model_->errorMessage().value_or("");
            EXPECT_FALSE(sheet->isVisible()) << "the sheet closed on saving";
            EXPECT_EQ(each.saved(stored(), *model_), each.text.toStdString());
            // The model is shared by all passes, so an error left from this one would be reported
            // again in the next.
            model_->setErrorMessage(std::nullopt);
        }
    }
}

// Showing a stored entry is the sheet's own write: the fields show what the widgets can show,
// but the draft keeps the record as stored, so a correction saved untouched keeps its text
// (a text area turns the stored line breaks "\r\n" into "\n" for display).
TEST_F(EditorFieldsFollowTest, FillingTheFieldsFromAStoredEntryChangesNothing) {
    // Each value is one that a round trip through widgets could alter: a "\r\n" break in the body
    // and two spaces on either side of the title.
    ActivityEntry entry =
        fixtures::activity(kClassID, fixtures::uuid(20), fixtures::uuid(21), "One\r\nTwo").entry;
    entry.title = Text("  Seminar  ");
    entry.agentIdentity = Text("Claude");
    entry.kind = Text("agent_artifact");
    // The returned copy carries the stored id and version, which the checks after saving build on.
    const ActivityEntry stored = testing::storeEntry(library_.repository(), entry);
    // The entry went straight into the repository, so the model has to catch up before a sheet
    // edits it.
    testing::refreshAndWait(*model_);

    ActivityEditor sheet(*model_, stored, &parent_);
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // Checked before Save, so a change made by filling the fields shows up here. The text area
    // would give back "One\nTwo", 7 characters, where the draft must still have all 8.
    EXPECT_EQ(sheet.editing().draft.bodyText.str(), "One\r\nTwo");
    EXPECT_EQ(sheet.editing().draft.title.str(), "  Seminar  ");
    EXPECT_EQ(sheet.editing().draft.agentIdentity.str(), "Claude");

    sheet.saveButton()->click();
    testing::waitForLibraryWork(*model_);
    EXPECT_FALSE(model_->errorMessage()) << model_->errorMessage().value_or("");
    const ActivityEntry saved = testing::storedEntry(library_.repository(), stored.id);
    // Shows that a save really took place; without this, the unchanged texts below would also
    // match if nothing had been written.
    EXPECT_EQ(saved.version, stored.version + 1);
    EXPECT_EQ(saved.body.str(), "One\r\nTwo");
    EXPECT_EQ(saved.title.str(), "  Seminar  ");
    EXPECT_EQ(saved.agentIdentity, stored.agentIdentity);
}

}  // namespace editor_fields_follow_test
}  // namespace velto
