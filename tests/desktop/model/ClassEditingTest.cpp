// The class sheet's state and its write on a real library: what a new class is stored as and
// where it is shown, what the form accepts, the changes another writer makes while the sheet
// is open, a write that fails, and Save pressed again while the write runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Velto_Desktop/editors/model/ClassEditing.h"
#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace class_editing_test {

using testing::FakeHost;
using testing::TemporaryLibrary;

// Drives a ClassEditing sheet against a WorkspaceModel and a temporary library on disk, then
// compares the stored classes, the page the model selects and the error it shows. The usual path
// is to build a sheet from a stored class or from nullopt, change its draft, save through a helper
// that waits for the answer, and read the classes back after a refresh. A change made through
// library_.update bypasses the model, which lets a test play another writer behind an open sheet;
// refreshAndWait follows where the model has to see that change first.
const Uuid kClassID = fixtures::uuid(7);
const Uuid kActiveTermID = fixtures::uuid(1);
const Uuid kArchivedTermID = fixtures::uuid(2);
// Compared word for word with the model's error, so rewording the sentence in the library has to
// be followed here.
const char* const kLockFailed = "The library transaction lock could not be acquired.";

// A library with an active term followed by an archived one, and one class.
class ClassEditingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Filled before the model starts, so the model has the terms and the class from its first
        // load. The archived term comes last on purpose: a default that simply took the last term
        // would pick it and fail.
        library_.update([](ContextState& state) {
            state.terms.push_back(fixtures::term(kActiveTermID, "Fall 2026"));
            AcademicTerm archived = fixtures::term(kArchivedTermID, "Spring 2026");
            archived.archived = true;
            state.terms.push_back(archived);
            ClassEnrollment enrollment = fixtures::enrollment(kClassID, kActiveTermID);
            enrollment.sessionDetails = "Tue/Thu 9:30";
            state.classes.push_back(enrollment);
        });
        model_ = library_.startModel(host_);
        // A fatal failure in SetUp keeps the test body from running, so no test works on a model
        // that did not load.
        ASSERT_TRUE(model_->isReady());
    }

    // Refreshes first, because the repository under test is read apart from the model that did the
    // writing. The result is a copy, so a test can hold it across later writes.
    std::vector<ClassEnrollment> storedClasses() {
        library_.repository().refresh();
        return library_.repository().state().classes;
    }
    // Built from the model's state, not from the repository: after library_.update the sheet
    // starts from the new class only once the model has refreshed.
    ClassEditing editingStored() { return ClassEditing(*model_, model_->state().classes.at(0)); }
    // The title is filled in because a new class without one cannot be saved.
    ClassEditing editingNew(const char* title) {
        ClassEditing editing(*model_, std::nullopt);
        editing.draft.title = title;
        return editing;
    }

    // A folder where the lock file belongs: the library can be neither read nor written.
    void breakLock() {
        // The file has to go first, since a directory cannot be created where a file of that name
        // exists.
        std::filesystem::remove(library_.root() / "transaction.lock");
        std::filesystem::create_directory(library_.root() / "transaction.lock");
    }
    // remove also deletes an empty directory, which frees the path for the lock file again.
    void mendLock() { std::filesystem::remove(library_.root() / "transaction.lock"); }

    // Members are destroyed in reverse order, so the model goes first, while the host and the
    // library it was started with still exist.
    TemporaryLibrary library_;
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
};

TEST_F(ClassEditingTest, ANewClassIsStoredTrimmedWithAFolderRequestAndItsPageOpens) {
    ClassEditing editing(*model_, std::nullopt);
    EXPECT_TRUE(editing.isNew());
    EXPECT_EQ(editing.draft.termID, kActiveTermID) << "the last term that is not archived";
    EXPECT_FALSE(editing.draft.showsDetails);
    EXPECT_FALSE(editing.canSave()) << "no name yet";

    editing.draft.title = "  Comparative Literature \n";
    editing.draft.code = " COMLIT 9\t";
    ASSERT_TRUE(testing::saveAndWait(editing));
    const std::vector<ClassEnrollment> classes = storedClasses();
    ASSERT_EQ(classes.size(), 2u);
    const ClassEnrollment& stored = classes[1];
    // The sheet fixes the id before the write, so the page to open can be named from classID().
    EXPECT_EQ(stored.id, editing.classID());
    EXPECT_EQ(stored.title, "Comparative Literature");
    EXPECT_EQ(stored.courseCode, "COMLIT 9");
    EXPECT_EQ(stored.termID, kActiveTermID);
    EXPECT_EQ(stored.courseID, std::nullopt);
    EXPECT_EQ(stored.credits, std::nullopt);
    // No Google account is connected here: the request is stored all the same.
    ASSERT_TRUE(stored.driveFolder.has_value());
    EXPECT_EQ(stored.driveFolder->folderID, std::nullopt);
    // The folder is named after the trimmed code, not the title, when both were typed.
    EXPECT_EQ(stored.driveFolder->name, "COMLIT 9");
    EXPECT_EQ(model_->state().classes.size(), 2u) << "the model refreshed";
    EXPECT_EQ(model_->selection(), WorkspaceRoute::classDetail(stored.id));
}

TEST_F(ClassEditingTest, ANewClassTakesNoTermWhenEveryTermIsArchivedOrThereIsNone) {
    // Fall is the only term still open; archiving it leaves two terms and none to offer.
    library_.update([](ContextState& state) { state.terms.at(0).archived = true; });
    testing::refreshAndWait(*model_);
    EXPECT_EQ(ClassEditing(*model_, std::nullopt).draft.termID, std::nullopt);

    library_.update([](ContextState& state) {
        // The class lets go of its term before the terms are cleared, so it does not name one that
        // is gone.
        state.classes.at(0).termID = std::nullopt;
        state.terms.clear();
    });
    testing::refreshAndWait(*model_);
    ClassEditing editing = editingNew("Reading group");
    EXPECT_EQ(editing.draft.termID, std::nullopt);
    ASSERT_TRUE(testing::saveAndWait(editing));
    EXPECT_EQ(storedClasses().at(1).termID, std::nullopt);
}

TEST_F(ClassEditingTest, FromTheCapturePageANewClassIsChosenThereUnlessARecordingRuns) {
    // Here the page shown at the time of saving decides where a new class goes: from capture it is
    // handed to that page and the selection stays.
    model_->setSelection(WorkspaceRoute::capture());
    ClassEditing idle = editingNew("Idle");
    ASSERT_TRUE(testing::saveAndWait(idle));
    EXPECT_EQ(model_->selection(), WorkspaceRoute::capture());
    EXPECT_EQ(model_->captureHandOff().classID(), idle.classID());

    model_->captureHandOff().setRecording(true);
    ClassEditing recording = editingNew("While recording");
    ASSERT_TRUE(testing::saveAndWait(recording));
    // With a recording running the new class opens its own page instead, and the hand-off still
    // names the class chosen before it.
    EXPECT_EQ(model_->selection(), WorkspaceRoute::classDetail(recording.classID()));
    EXPECT_EQ(model_->captureHandOff().classID(), idle.classID())
        << "the recording keeps its class";

    // A corrected class always opens its page, also from the capture page.
    model_->captureHandOff().setRecording(false);
    model_->setSelection(WorkspaceRoute::capture());
    ClassEditing stored = editingStored();
    ASSERT_TRUE(testing::saveAndWait(stored));
    EXPECT_EQ(model_->selection(), WorkspaceRoute::classDetail(kClassID));
}

TEST_F(ClassEditingTest, AStoredClassLoadsEveryFieldWithTheDetailsOpen) {
    ClassEditing editing = editingStored();
    EXPECT_FALSE(editing.isNew());
    EXPECT_EQ(editing.draft.termID, kActiveTermID);
    EXPECT_EQ(editing.draft.code, "CS 101");
    EXPECT_EQ(editing.draft.title, "Introduction to Computer Science");
    EXPECT_EQ(editing.draft.section, "001");
    EXPECT_EQ(editing.draft.instructor, "Ada Lovelace");
    // The draft holds credits as text, and a whole number is shown with its \".0\".
    EXPECT_EQ(editing.draft.credits, "4.0");
    EXPECT_EQ(editing.draft.sessionDetails, "Tue/Thu 9:30");
    EXPECT_EQ(editing.draft.location, "");
    EXPECT_FALSE(editing.draft.archived);
    EXPECT_TRUE(editing.draft.showsDetails);
}

// Each row types into one field of the stored class and saves.
TEST_F(ClassEditingTest, WhatTheFormAcceptsAndHowItIsStored) {
    // One row of the table. The lambdas capture nothing, which is what lets them convert to plain
    // function pointers. check is null in a row that cannot be saved, so it must not be called
    // there.
    struct Case {
        const char* what;
        void (*type)(ClassDraft&);
        bool canSave;
        void (*check)(const ClassEnrollment&);
    };
    const Case cases[] = {
        {"blank title", [](ClassDraft& d) { d.title = " \t\n"; }, false, nullptr},
        {"spaced title and code trimmed",
         [](ClassDraft& d) {
             d.title = "  Algorithms ";
             d.code = "\nCS 161  ";
         },
         true,
         [](const ClassEnrollment& c) {
             EXPECT_EQ(c.title, "Algorithms");
             EXPECT_EQ(c.courseCode, "CS 161");
         }},
        {"section and instructor as typed",
         [](ClassDraft& d) {
             d.section = "  002 ";
             d.instructor = " Dr. Hopper, Fri 2pm ";
         },
         true,
         [](const ClassEnrollment& c) {
             EXPECT_EQ(c.section, "  002 ");
             EXPECT_EQ(c.instructor, " Dr. Hopper, Fri 2pm ");
         }},
        {"blank session details absent",
         [](ClassDraft& d) {
             d.sessionDetails = "   ";
             d.location = "\t";
         },
         true,
         [](const ClassEnrollment& c) {
             EXPECT_EQ(c.sessionDetails, std::nullopt);
             EXPECT_EQ(c.location, std::nullopt);
         }},
        {"session details with text kept with their blanks",
         [](ClassDraft& d) {
             d.sessionDetails = " Mon 10:00 ";
             d.location = " Room 4 ";
         },
         true,
         [](const ClassEnrollment& c) {
             EXPECT_EQ(c.sessionDetails, Text(" Mon 10:00 "));
             EXPECT_EQ(c.location, Text(" Room 4 "));
         }},
        {"term, archived",
         [](ClassDraft& d) {
             // An archived term is not offered as the default, yet it can be chosen and stored.
             d.termID = kArchivedTermID;
             d.archived = true;
         },
         true,
         [](const ClassEnrollment& c) {
             EXPECT_EQ(c.termID, kArchivedTermID);
             EXPECT_TRUE(c.archived);
         }},
    };
    // The rows share one library, so each saved row leaves its values for the next: after the
    // second row the title stays \"Algorithms\". A check therefore looks only at the fields its
    // own row typed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClassEditing editing = editingStored();
        c.type(editing.draft);
        EXPECT_EQ(editing.canSave(), c.canSave);
        if (!c.canSave) {
            // Save is tried even though canSave says no, to show that saving refuses by itself and
            // does not rely on a disabled button.
            EXPECT_FALSE(testing::saveAndWait(editing));
            continue;
        }
        ASSERT_TRUE(testing::saveAndWait(editing));
        const ClassEnrollment stored = storedClasses().at(0);
        c.check(stored);
        EXPECT_EQ(stored.id, kClassID);
        EXPECT_EQ(model_->errorMessage(), std::nullopt);
    }
}

TEST_F(ClassEditingTest, CreditsAreANonnegativeNumberWithAPointOrNothing) {
    // stored counts only where valid is true; there, nullopt means the credits were left empty.
    struct Case {
        const char* typed;
        bool valid;
        std::optional<double> stored;
    };
    // The refused rows include forms that strtod would read: \"inf\", \"nan\", \"0x10\", and the
    // leading part of \"4 credits\" or \"1e\". \"1e400\" is well formed but exceeds the largest
    // double, about 1.8e308. \"-0\" passes where \"-1\" does not, because negative zero is not
    // below zero.
    const Case cases[] = {
        {" 4 ", true, 4},     {"", true, std::nullopt}, {" \t", true, std::nullopt},
        {"0", true, 0},       {"-0", true, 0},          {"1e2", true, 100},
        {"2.5", true, 2.5},   {"+3", true, 3},          {"4,5", false, {}},
        {"-1", false, {}},    {"inf", false, {}},       {"nan", false, {}},
        {"1e400", false, {}}, {"4 credits", false, {}}, {"0x10", false, {}},
        {"four", false, {}},  {"+-1", false, {}},       {"1e", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ClassEditing editing = editingStored();
        editing.draft.credits = c.typed;
        EXPECT_EQ(editing.validCredits(), c.valid);
        EXPECT_EQ(editing.canSave(), c.valid);
        if (!c.valid) continue;
        ASSERT_TRUE(testing::saveAndWait(editing));
        const std::optional<double> stored = storedClasses().at(0).credits;
        // Compared as numbers, so a stored -0.0 would also match the 0 expected for \"-0\".
        EXPECT_EQ(stored, c.stored);
    }

    // Saved from " 4 ", shown again as the number it is.
    ClassEditing four = editingStored();
    four.draft.credits = " 4 ";
    ASSERT_TRUE(testing::saveAndWait(four));
    // The second sheet is built from the model's state, so this also needs the model to carry the
    // saved value: \" 4 \" is read as 4 and shown as \"4.0\".
    EXPECT_EQ(editingStored().draft.credits, "4.0");
}

TEST(ClassCreditsTextTest, TheShortestDecimalWithAPointForWholeNumbers) {
    // The pairs mark where the notation changes: 1e15 is still written out and 1e16 takes an
    // exponent; 0.0001 is written out and 0.00001 becomes \"1e-05\". Exponents have at least two
    // digits, and only the forms without one gain \".0\".
    const std::pair<double, const char*> cases[] = {
        {4, "4.0"},
        {0, "0.0"},
        {-0.0, "-0.0"},
        {4.5, "4.5"},
        {0.1, "0.1"},
        {100000, "100000.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {0.0001, "0.0001"},
        {1e-05, "1e-05"},
        {3.25e-7, "3.25e-07"},
    };
    for (const auto& [credits, text] : cases) EXPECT_EQ(creditsText(credits), text) << text;
    // What is shown reads back as the very number stored.
    for (double credits : {0.1 + 0.2, 1.0 / 3, 123456.789, 1e300})
        EXPECT_EQ(parsedCredits(creditsText(credits)), credits) << creditsText(credits);
}

TEST_F(ClassEditingTest, AChangeByAnotherWriterRefusesEverySaveButALinkedFolderDoesNot) {
    ClassEditing editing = editingStored();
    // The other writer changes the section and the sheet the instructor. The save is refused even
    // though the two fields do not overlap.
    library_.update([](ContextState& state) { state.classes.at(0).section = "Other writer's"; });
    editing.draft.instructor = "Mine";
    // The second attempt shows that a refusal does not make the sheet adopt the newer class and
    // overwrite it on the next press.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(testing::saveAndWait(editing));
        EXPECT_EQ(model_->errorMessage(),
                  "This class changed while the editor was open. Reopen it before applying these "
                  "changes.");
        // Cleared so that the next round proves the message is set again, not left over.
        model_->setErrorMessage(std::nullopt);
    }
    EXPECT_EQ(storedClasses().at(0).section, "Other writer's");
    EXPECT_EQ(storedClasses().at(0).instructor, "Ada Lovelace");

    // The Drive-folder work links the folder while the next sheet is open.
    testing::refreshAndWait(*model_);
    // Opened after the refresh, so it starts from the other writer's section; a sheet from before
    // would be refused again.
    ClassEditing next = editingStored();
    ClassDriveFolder linked = ClassDriveFolder::forClass(model_->state().classes.at(0));
    linked.folderID = "drive-folder-1";
    library_.update([&](ContextState& state) { state.classes.at(0).driveFolder = linked; });
    next.draft.instructor = "Mine";
    ASSERT_TRUE(testing::saveAndWait(next));
    EXPECT_EQ(storedClasses().at(0).instructor, "Mine");
    // The sheet was opened before the link existed, so the save has to keep the library's folder
    // instead of putting back its own older one.
    EXPECT_EQ(storedClasses().at(0).driveFolder, linked);
}

TEST_F(ClassEditingTest, AClassRemovedMeanwhileIsNotWrittenBack) {
    ClassEditing editing = editingStored();
    // Noted before the save, to show that a refused save does not move the user to another page.
    const std::optional<WorkspaceRoute> page = model_->selection();
    library_.update([](ContextState& state) { state.classes.clear(); });
    editing.draft.title = "Back again?";
    EXPECT_FALSE(testing::saveAndWait(editing));
    EXPECT_EQ(model_->errorMessage(), "This class is no longer in the library.");
    EXPECT_TRUE(storedClasses().empty());
    EXPECT_EQ(model_->selection(), page);
}

// A write that fails (no lock can be taken) shows its sentence, stores nothing and shows no
// page; the sheet stays, and Save pressed again once the library answers stores the class.
TEST_F(ClassEditingTest, AFailedWriteShowsItsSentenceAndChangesNothing) {
    ClassEditing editing = editingNew("Linear Algebra");
    const std::optional<WorkspaceRoute> page = model_->selection();
    // A copy taken before the failure, against which both the library and the model are compared.
    const ContextState before = library_.repository().state();
    breakLock();
    EXPECT_FALSE(testing::saveAndWait(editing));
    EXPECT_EQ(model_->errorMessage(), kLockFailed);
    EXPECT_EQ(model_->selection(), page);
    // Mended before reading back, because storedClasses refreshes the repository and needs the
    // lock path free.
    mendLock();
    EXPECT_EQ(storedClasses(), before.classes);
    EXPECT_EQ(model_->state().classes, before.classes);

    model_->setErrorMessage(std::nullopt);
    ASSERT_TRUE(testing::saveAndWait(editing));
    EXPECT_EQ(storedClasses().size(), 2u);
    EXPECT_EQ(model_->selection(), WorkspaceRoute::classDetail(editing.classID()));
}

// Save pressed again while the write runs on the worker (Return, then a click) starts
// nothing: one class with one Drive-folder request, and the sheet hears one answer. A later
// correction from the same sheet keeps that request.
TEST_F(ClassEditingTest, SavingAgainWhileTheWriteRunsStoresOneClass) {
    ClassEditing editing = editingNew("Linear Algebra");
    // Brings the repository up to date so the revision counted from is the library's latest.
    library_.repository().refresh();
    const std::uint64_t revision = library_.repository().state().revision;
    // One element means one answer, although Save was pressed twice.
    EXPECT_EQ(testing::saveTwiceAndWait(editing, *model_), std::vector<bool>{true});
    EXPECT_FALSE(editing.saving());
    std::vector<ClassEnrollment> classes = storedClasses();
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(library_.repository().state().revision, revision + 1) << "one write";
    const ClassDriveFolder request = *classes[1].driveFolder;

    editing.draft.title = "Linear Algebra II";
    // The sheet that created the class now corrects it: the count stays at two instead of a third
    // class being added.
    ASSERT_TRUE(testing::saveAndWait(editing));
    classes = storedClasses();
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[1].title, "Linear Algebra II");
    EXPECT_EQ(classes[1].driveFolder, request) << "still the first request";
}

// The title corrected while the write runs: the write lands as pressed, and the sheet stays
// open with the correction, which the next save stores over it.
TEST_F(ClassEditingTest, AnEditWhileTheWriteRunsWaitsInTheOpenSheetForTheNextSave) {
    ClassEditing editing = editingNew("Linear Algebra");
    // The answer is false although the write succeeded, because the draft no longer matches what
    // was written; the missing error message tells this apart from a failure.
    EXPECT_EQ(testing::saveThenEditAndWait(editing, *model_,
                                           [&] { editing.draft.title = "Linear Algebra II"; }),
              false);
    EXPECT_FALSE(model_->errorMessage());
    ASSERT_EQ(storedClasses().size(), 2u);
    EXPECT_EQ(storedClasses()[1].title, "Linear Algebra");
    EXPECT_TRUE(testing::saveAndWait(editing));
    ASSERT_EQ(storedClasses().size(), 2u);
    EXPECT_EQ(storedClasses()[1].title, "Linear Algebra II");
}

TEST(ClassEditingWithoutLibraryTest, SavingRefusesAndShowsNothing) {
    FakeHost host;
    // Launched without a library, so there is nothing to write to and Save must answer without
    // waiting for a write.
    WorkspaceModel model(host, testing::testLaunch({}));
    const std::optional<WorkspaceRoute> page = model.selection();
    ClassEditing editing(model, std::nullopt);
    editing.draft.title = "Algorithms";
    EXPECT_FALSE(testing::saveAndWait(editing));
    EXPECT_EQ(model.errorMessage(), "The library is unavailable.");
    EXPECT_EQ(model.selection(), page) << "no page for a class that was never stored";
}

}  // namespace class_editing_test
}  // namespace velto
