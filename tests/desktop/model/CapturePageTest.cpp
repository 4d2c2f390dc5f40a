// The capture page derived from the model: which class is shown, the class row, the body and
// the picker's sections and entries.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Velto_Desktop/capture/model/CapturePage.h"
#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace capture_page_test {

const Uuid kSpring = fixtures::uuid(10);
const Uuid kFall = fixtures::uuid(11);     // archived
const Uuid kSummer = fixtures::uuid(12);   // only an archived class
const Uuid kCS = fixtures::uuid(1);        // Spring
const Uuid kBio = fixtures::uuid(2);       // Spring, no section
const Uuid kOldMath = fixtures::uuid(3);   // Fall (archived term)
const Uuid kHistory = fixtures::uuid(4);   // no term
const Uuid kArchived = fixtures::uuid(5);  // Summer, archived class
const Uuid kMissing = fixtures::uuid(99);  // no class of the library

ClassEnrollment classOf(Uuid id, std::optional<Uuid> term, const std::string& code,
                        const std::string& title, const std::string& section) {
    ClassEnrollment enrollment = fixtures::enrollment(id, term, code);
    enrollment.title = title;
    enrollment.section = section;
    return enrollment;
}

// The page as lines: the class row, the body, then the picker with its current entry marked.
std::vector<std::string> describe(const CapturePage& page) {
    std::vector<std::string> lines;
    switch (page.classRow) {
        case CapturePage::ClassRow::none:
            lines.push_back("row: none");
            break;
        case CapturePage::ClassRow::readOnly:
            lines.push_back("row: Class = " + page.selected->displayLabel());
            break;
        case CapturePage::ClassRow::picker:
            lines.push_back("row: picker");
            break;
    }
    switch (page.body) {
        case CapturePage::Body::classCapture:
            lines.push_back("body: capture of " + page.selected->displayLabel());
            break;
        case CapturePage::Body::captureBlock:
            lines.push_back("body: capture block");
            break;
        case CapturePage::Body::chooseClass:
            lines.push_back("body: Choose a class to record");
            break;
        case CapturePage::Body::noClasses:
            lines.push_back("body: No classes to record");
            break;
    }
    if (page.classRow != CapturePage::ClassRow::picker) return lines;
    const std::optional<std::size_t> current = page.currentEntry();
    for (std::size_t i = 0; i < page.pickerEntries.size(); ++i) {
        const CaptureClassEntry& entry = page.pickerEntries[i];
        std::string mark = current == i ? "* " : "  ";
        if (entry.kind == CaptureClassEntry::Kind::section) {
            lines.push_back("# " + entry.text);
        } else {
            lines.push_back(mark + entry.text);
        }
    }
    return lines;
}

class CapturePageTest : public ::testing::Test {
  protected:
    testing::TemporaryLibrary library_;
    testing::FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;

    void start(const std::vector<ClassEnrollment>& classes) {
        library_.update([&](ContextState& state) {
            AcademicTerm spring = fixtures::term(kSpring, "Spring 2026");
            AcademicTerm fall = fixtures::term(kFall, "Fall 2025");
            fall.archived = true;
            AcademicTerm summer = fixtures::term(kSummer, "Summer 2025");
            state.terms = {spring, fall, summer};
            state.classes = classes;
        });
        model_ = library_.startModel(host_);
    }
    std::vector<std::string> page(const std::function<void(CapturePageInputs&)>& adjust = {}) {
        CapturePageInputs inputs = CapturePageInputs::of(*model_);
        if (adjust) adjust(inputs);
        return describe(CapturePage::of(inputs));
    }
};

const ClassEnrollment kCSClass = classOf(kCS, kSpring, "CS 101", "Data Structures", "001");
const ClassEnrollment kBioClass = classOf(kBio, kSpring, "BIO 210", "Cell Biology", "");
const ClassEnrollment kOldMathClass = classOf(kOldMath, kFall, "MATH 54", "Linear Algebra", "2");
const ClassEnrollment kHistoryClass = classOf(kHistory, std::nullopt, "HIST 7", "hist 7", "B");
ClassEnrollment archivedClass() {
    ClassEnrollment enrollment = classOf(kArchived, kSummer, "ART 1", "Drawing", "");
    enrollment.archived = true;
    return enrollment;
}

TEST_F(CapturePageTest, OneVisibleClassIsShownWithoutAChoice) {
    start({kCSClass, archivedClass()});
    EXPECT_EQ(page(), (std::vector<std::string>{
                          "row: picker", "body: capture of CS 101 \u00b7 Data Structures",
                          "# Spring 2026", "* CS 101 \u00b7 Data Structures \u00b7 001"}));
}

TEST_F(CapturePageTest, TheChoiceAmongSeveralClassesFollowsCaptureClassID) {
    start({kCSClass, kBioClass, kOldMathClass, kHistoryClass, archivedClass()});
    // Each term's classes in the sidebar's order, by class label.
    const std::vector<std::string> picker{"# Spring 2026", "  BIO 210 \u00b7 Cell Biology",
                                          "  CS 101 \u00b7 Data Structures \u00b7 001", "# No term",
                                          "  hist 7 \u00b7 B"};
    auto with = [&](std::vector<std::string> head, std::vector<std::string> tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // Nothing chosen: "Choose a class"; the archived term and the term of a hidden class
    // contribute no section while archived classes are hidden; classes without a term last.
    EXPECT_EQ(page(),
              with({"row: picker", "body: Choose a class to record", "* Choose a class"}, picker));

    model_->captureHandOff().setClassID(kBio);
    EXPECT_EQ(
        page(),
        with({"row: picker", "body: capture of BIO 210 \u00b7 Cell Biology", "  Choose a class"},
             {"# Spring 2026", "* BIO 210 \u00b7 Cell Biology",
              "  CS 101 \u00b7 Data Structures \u00b7 001", "# No term", "  hist 7 \u00b7 B"}));

    // An archived class named while archived ones are hidden matches nothing.
    model_->captureHandOff().setClassID(kArchived);
    EXPECT_EQ(page()[1], "body: Choose a class to record");

    // Shown, the archived term is headed as such.
    model_->setShowArchived(true);
    model_->captureHandOff().setClassID(kOldMath);
    std::vector<std::string> shown = page();
    EXPECT_EQ(shown[1], "body: capture of MATH 54 \u00b7 Linear Algebra");
    EXPECT_NE(std::find(shown.begin(), shown.end(), "# Fall 2025 \u00b7 Archived"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "# Summer 2025"), shown.end());
}

TEST_F(CapturePageTest, WithoutClassesThePageOffersANewClass) {
    start({archivedClass()});
    EXPECT_EQ(page(), (std::vector<std::string>{"row: none", "body: No classes to record"}));
}

TEST_F(CapturePageTest, ACaptureInProgressPinsThePageToTheRecordedClass) {
    start({kCSClass, kBioClass, archivedClass()});
    model_->captureHandOff().setClassID(kCS);
    struct Case {
        std::string name;
        std::optional<Uuid> sessionClass;
        std::optional<Uuid> captureClass;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"the session's class wins over the choice",
         kBio,
         kCS,
         {"row: Class = BIO 210 \u00b7 Cell Biology",
          "body: capture of BIO 210 \u00b7 Cell Biology"}},
        {"a recorded archived class is shown though hidden",
         kArchived,
         kCS,
         {"row: Class = ART 1 \u00b7 Drawing", "body: capture of ART 1 \u00b7 Drawing"}},
        {"a synced session without a class follows the choice",
         std::nullopt,
         kCS,
         {"row: Class = CS 101 \u00b7 Data Structures",
          "body: capture of CS 101 \u00b7 Data Structures"}},
        {"a class the library lacks shows the capture block",
         kMissing,
         kCS,
         {"row: none", "body: capture block"}},
        {"neither names a class", std::nullopt, kMissing, {"row: none", "body: capture block"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(page([&](CapturePageInputs& inputs) {
                      inputs.captureInProgress = true;
                      inputs.captureExists = true;
                      inputs.sessionClassID = c.sessionClass;
                      inputs.captureClassID = c.captureClass;
                  }),
                  c.expected);
    }
}

TEST(CaptureEntryTextTest, EmptyPartsAreLeftOut) {
    EXPECT_EQ(captureEntryText(classOf(kCS, {}, "CS 101", "Data Structures", "001")),
              "CS 101 \u00b7 Data Structures \u00b7 001");
    EXPECT_EQ(captureEntryText(classOf(kCS, {}, "CS 101", "cs 101", "")), "cs 101");
    EXPECT_EQ(captureEntryText(classOf(kCS, {}, "  ", "Drawing", "A")), "Drawing \u00b7 A");
}

}  // namespace capture_page_test
}  // namespace velto
