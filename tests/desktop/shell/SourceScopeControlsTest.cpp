// The source scope controls offscreen, over a sheet's draft and over the class search's filters
// of a real workspace model: the material rows' texts, what each control writes, the captions
// that say why a scope cannot be used yet, the list built near its view, and the pruning of the
// selection when the offered materials change.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "Velto_Desktop/agents/NewAgentGrantView.h"
#include "Velto_Desktop/agents/SourceScopeControls.h"
#include "Velto_Desktop/agents/model/ContextScopeDraft.h"
#include "Velto_Desktop/agents/model/SourceScopeBinding.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/model/WorkspaceSearch.h"
#include "core/ContextRepository.h"
#include "platform/TimeZones.h"
#include "tests/desktop/shell/EveryListTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace source_scope_controls_test {

using testing::EveryList;

const Uuid kTermID = fixtures::uuid(1);
const Uuid kFullClassID = fixtures::uuid(2);   // term and section
const Uuid kPlainClassID = fixtures::uuid(3);  // neither
// No class made here has this id, so a material filed under it is an orphan. Its first eight
// digits, ABCDEF12, are what the row's caption and accessible name show in place of a class.
const Uuid kGoneClassID = *Uuid::parse("ABCDEF12-0000-4000-8000-000000000009");

// A library of two classes; materials are added by each test.
ContextState twoClasses() {
    ContextState state;
    state.terms.push_back(fixtures::term(kTermID, "Spring 2025"));
    // The spaces and line break around the code must not reach the screen: the rows are expected
    // to read "CS 101". The "001" expected beside it comes from the fixture's own section.
    state.classes.push_back(fixtures::enrollment(kFullClassID, kTermID, "  CS 101\n"));
    // With a blank code, no term and an empty section, only the title is left to name the class,
    // so its rows read just "Linear Algebra" with no stray separators.
    ClassEnrollment plain = fixtures::enrollment(kPlainClassID, std::nullopt, " ");
    plain.title = "Linear Algebra";
    plain.section = "";
    state.classes.push_back(plain);
    return state;
}

// Adds a material to the state and returns a copy for use in an offer. Both ids come from n, so n
// must differ between the materials of one state: n = 3 gives material uuid 103 and revision uuid
// 203.
SourceMaterial addMaterial(ContextState& state, Uuid classID, std::uint64_t n,
                           const std::string& title, bool withRevision = true) {
    fixtures::MaterialWithRevision records =
        fixtures::material(classID, fixtures::uuid(100 + n), fixtures::uuid(200 + n), title);
    // The sequence is the number a row shows, so n = 5 reads "Current revision 5".
    records.revision.sequence = n;
    if (withRevision) {
        state.materialRevisions.push_back(records.revision);
    } else if (n % 2 == 0) {
        // Without a revision, the parity of n picks which way it is lacking: 6 has no current id
        // at all, while 7 keeps the id uuid 207 with no such record in the state. Both must read
        // the same to the user.
        records.material.currentRevisionID.reset();
    }  // otherwise the id names a revision the library does not have
    state.materials.push_back(records.material);
    return records.material;
}

// Matches the whole text exactly and searches nested children too. Hidden labels are found as
// well, so a match alone does not prove that the text is visible.
QLabel* labelWithText(QWidget* parent, const QString& text) {
    for (QLabel* label : parent->findChildren<QLabel*>())
        if (label->text() == text) return label;
    return nullptr;
}

// Controls over a draft that the test can read directly. The draft is declared first so that it
// outlives the controls, whose binding writes into it.
struct Shown {
    ContextScopeDraft draft{Instant{800'000'000}};
    std::unique_ptr<SourceScopeControls> controls;

    Shown(const ContextState& state, std::vector<SourceMaterial> materials) {
        // The state is copied into a snapshot here, so what a test adds to its own state
        // afterwards does not reach these controls.
        controls = std::make_unique<SourceScopeControls>(
            std::make_shared<const ContextState>(state), std::move(materials),
            std::make_unique<DraftScopeBinding>(draft));
        controls->resize(560, 600);
        controls->show();
    }
};

TEST(SourceScopeControlsTest, MaterialRowsNameTheirClassRevisionAndImport) {
    ContextState state = twoClasses();
    const SourceMaterial full = addMaterial(state, kFullClassID, 1, "Syllabus");
    const SourceMaterial plain = addMaterial(state, kPlainClassID, 3, "Problem Set <b>1</b>");
    const SourceMaterial orphan = addMaterial(state, kGoneClassID, 5, "Old Notes");
    const SourceMaterial unrevised = addMaterial(state, kFullClassID, 6, "Draft", false);
    const SourceMaterial dangling = addMaterial(state, kFullClassID, 7, "Dangling", false);
    Shown shown(state, {full, plain, orphan, unrevised, dangling});
    // Rows are built only in selected-materials mode, so the mode is switched before any row is
    // asked for.
    shown.controls->materialsOnlySegment()->click();
    testing::settleLists();
    ASSERT_EQ(shown.controls->builtRowCount(), 5);

    struct Expected {
        QString classIdentity;
        QString revision;
        QString tooltip;
    };
    // In the order of the offer. An empty tooltip means that the tooltip is not checked for that
    // row. The first row's hash is read from materialRevisions[0], which holds because "Syllabus"
    // is the first material added with a revision.
    const Expected expected[] = {
        {"CS 101 · Spring 2025 · 001", "Current revision 1",
         QString::fromStdString("SHA-256: " + state.materialRevisions[0].original.sha256 +
                                "\nSource: " + full.id.string())},
        {"Linear Algebra", "Current revision 3", {}},
        {"Class unavailable · ABCDEF12", "Current revision 5", {}},
        {"CS 101 · Spring 2025 · 001", "No current revision", "Current revision unavailable."},
        {"CS 101 · Spring 2025 · 001", "No current revision", "Current revision unavailable."},
    };
    for (int index = 0; index < 5; ++index) {
        QWidget* row = shown.controls->row(index);
        const Expected& want = expected[index];
        EXPECT_NE(labelWithText(row, want.classIdentity), nullptr) << index;
        QLabel* revision = labelWithText(row, want.revision);
        ASSERT_NE(revision, nullptr) << index;
        if (!want.tooltip.isEmpty()) {
            EXPECT_EQ(revision->toolTip(), escapedToolTip(want.tooltip)) << index;
        }
        bool imported = false;
        // Only the start of the text is matched; what follows "Imported " is left open.
        for (QLabel* label : row->findChildren<QLabel*>())
            imported = imported || label->text().startsWith("Imported ");
        EXPECT_TRUE(imported) << index;
    }
    // Finding the tags in the label's text is not enough, as Qt's automatic format could still
    // render them as bold. The plain text format is what keeps them literal.
    QLabel* markup = labelWithText(shown.controls->row(1), "Problem Set <b>1</b>");
    ASSERT_NE(markup, nullptr) << "a title is shown as stored";
    EXPECT_EQ(markup->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown.controls->rowCheckBox(2)->accessibleName(),
              "Include Old Notes, Class unavailable · ABCDEF12, Current revision 5");
    EXPECT_EQ(shown.controls->rowCheckBox(0)->accessibleDescription(),
              "Selects this material's current revision when the scope is used. Notes and lecture "
              "transcripts are excluded in selected-material mode.");
}

TEST(SourceScopeControlsTest, EachControlWritesItsValueAndTheCaptionsFollow) {
    ContextState state = twoClasses();
    const SourceMaterial a = addMaterial(state, kFullClassID, 1, "A");
    const SourceMaterial b = addMaterial(state, kFullClassID, 2, "B");
    Shown shown(state, {a, b});
    SourceScopeControls& controls = *shown.controls;
    int edits = 0;
    QObject::connect(&controls, &SourceScopeControls::edited, [&] { ++edits; });

    // The draft starts with all class context chosen, which is why the list is still empty though
    // two materials are offered.
    EXPECT_EQ(controls.builtRowCount(), 0) << "no rows while all class context is chosen";
    EXPECT_NE(labelWithText(&controls,
                            "Includes the chosen classes' materials, current notes, "
                            "and available lecture transcripts."),
              nullptr);
    EXPECT_FALSE(controls.fromPicker()->isVisible());

    controls.materialsOnlySegment()->click();
    EXPECT_TRUE(shown.draft.materialsOnly);
    EXPECT_TRUE(controls.chooseMaterialWarning()->isVisible());
    // Selected-materials mode with nothing selected is not a usable scope; the warning and the
    // draft's validity must agree on that.
    EXPECT_FALSE(shown.draft.isValid());
    QTest::mouseClick(controls.row(1), Qt::LeftButton);  // the row, not only its box, toggles
    EXPECT_EQ(shown.draft.materialIDs, std::set<Uuid>{b.id});
    EXPECT_FALSE(controls.chooseMaterialWarning()->isVisible());
    // The selection goes from {B} to {A, B} with this click, then to {A} with the next, so both
    // ticking and unticking are covered.
    controls.rowCheckBox(0)->click();
    controls.rowCheckBox(1)->click();
    EXPECT_EQ(shown.draft.materialIDs, std::set<Uuid>{a.id});

    controls.allContextSegment()->click();
    EXPECT_FALSE(shown.draft.materialsOnly);
    EXPECT_EQ(shown.draft.materialIDs, std::set<Uuid>{a.id}) << "switching off keeps the choice";
    controls.materialsOnlySegment()->click();
    EXPECT_TRUE(controls.rowCheckBox(0)->isChecked());

    // Kept to compare with after the pickers appear: a picker that wrote its displayed value back
    // on being shown could alter the stored instant without the user touching it.
    const Instant from = shown.draft.eventFrom;
    controls.timeLimitToggle()->click();
    EXPECT_TRUE(shown.draft.timeLimited);
    EXPECT_EQ(shown.draft.eventFrom, from) << "showing the pickers writes nothing";
    EXPECT_TRUE(controls.fromPicker()->isVisible());
    EXPECT_FALSE(controls.reversedWindowWarning()->isVisible());
    EXPECT_TRUE(controls.timeZoneCaption()->text().startsWith(
        QString::fromStdString("Times use " + currentTimeZoneIdentifier() + ". Materials use")));
    // Moving the start to one day after the end reverses the window whatever dates the draft began
    // with.
    controls.fromPicker()->setDateTime(controls.untilPicker()->dateTime().addDays(1));
    EXPECT_GT(shown.draft.eventFrom, shown.draft.eventUntil);
    EXPECT_TRUE(controls.reversedWindowWarning()->isVisible());
    EXPECT_FALSE(shown.draft.isValid());
    controls.timeLimitToggle()->click();
    EXPECT_TRUE(shown.draft.isValid()) << "a window switched off does not count";
    EXPECT_GT(shown.draft.eventFrom, shown.draft.eventUntil) << "and keeps its dates";
    // Nine actions above change the scope: three mode clicks, one row click, two box clicks, two
    // time limit clicks and one date change. It is a lower bound, so a control may report one
    // action more than once.
    EXPECT_GE(edits, 9);
}

TEST(SourceScopeControlsTest, AnEmptyOfferSaysSoAndALongOneIsBuiltAsItIsScrolled) {
    ContextState state = twoClasses();
    Shown empty(state, {});
    empty.controls->materialsOnlySegment()->click();
    EXPECT_TRUE(empty.controls->emptyListText()->isVisible());
    EXPECT_FALSE(empty.controls->materialList()->isVisible());

    std::vector<SourceMaterial> many;
    for (std::uint64_t n = 1; n <= 300; ++n)
        many.push_back(addMaterial(state, kFullClassID, n, "Handout " + std::to_string(n)));
    Shown shown(state, many);
    shown.controls->materialsOnlySegment()->click();
    QCoreApplication::processEvents();
    QScrollArea* list = shown.controls->materialList();
    EXPECT_LT(shown.controls->builtRowCount(), 40) << "the rows near the view";
    // The description counts the materials offered, not the rows built so far, so a screen reader
    // hears the full length of the list.
    EXPECT_EQ(shown.controls->rowList()->accessibleDescription(), "300 materials");
    EXPECT_EQ(list->height(), 170) << "the list stays within its height";
    // One jump to the end may not be enough, since the scroll range can change as rows are built.
    // Each turn goes to the new maximum until the last row exists, with 20 turns as the limit.
    for (int step = 0; step < 20 && !shown.controls->row(299); ++step) {
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
    }
    ASSERT_NE(shown.controls->row(299), nullptr) << "and those it is scrolled to";
    EXPECT_NE(labelWithText(shown.controls->row(299), "Handout 300"), nullptr);
    // Reaching the end must not have built all 300 rows on the way.
    EXPECT_LT(shown.controls->builtRowCount(), 80);

    ContextState one = twoClasses();
    // The first argument is only a reference to the state, and the constructor copies it after the
    // second argument has added the material. The snapshot therefore holds the material and its
    // revision.
    Shown short_(one, {addMaterial(one, kFullClassID, 1, "Only")});
    short_.controls->materialsOnlySegment()->click();
    EXPECT_GE(short_.controls->materialList()->height(), 80);
}

// The class search binds the same controls to the model's filters: a host that offers the
// materials of the classes it has chosen.
class ScopeOverSearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const fixtures::MaterialWithRevision kept =
            testing::storeTitledMaterial(library_.repository(), kFullClassID, 1, "Kept");
        const fixtures::MaterialWithRevision dropped =
            testing::storeTitledMaterial(library_.repository(), kPlainClassID, 2, "Dropped");
        // The lists are assigned, not appended to, so the order is fixed: "Kept" comes first and
        // "Dropped" second. The row indexes in the test below rest on this.
        library_.update([&](ContextState& state) {
            const ContextState classes = twoClasses();
            state.terms = classes.terms;
            state.classes = classes.classes;
            state.materials = {kept.material, dropped.material};
            state.materialRevisions = {kept.revision, dropped.revision};
        });
        kept_ = kept.material;
        dropped_ = dropped.material;
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
    }

    // Keeps the order of the library's materials, so with both classes chosen row 0 is the kept
    // material and row 1 the dropped one.
    std::vector<SourceMaterial> offeredFor(const std::set<Uuid>& classes) const {
        std::vector<SourceMaterial> offered;
        for (const SourceMaterial& material : model_->state().materials)
            if (classes.count(material.classID)) offered.push_back(material);
        return offered;
    }

    // The model is declared after the library and the host it was started with, so it is destroyed
    // before them.
    testing::TemporaryLibrary library_;
    testing::FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    SourceMaterial kept_, dropped_;
};

TEST_F(ScopeOverSearchTest, DeselectingAClassDropsItsMaterialsFromTheOfferAndTheSelection) {
    model_->search().setMaterialsOnly(true);
    // The third id belongs to no material. It shows that merely opening the controls leaves even
    // an unknown id alone, while the next offer removes it.
    model_->search().setSelectedMaterialIDs({kept_.id, dropped_.id, fixtures::uuid(999)});
    SourceScopeControls controls(model_->stateSnapshot(), offeredFor({kFullClassID, kPlainClassID}),
                                 std::make_unique<WorkspaceSearchScopeBinding>(model_->search()));
    controls.show();
    EXPECT_EQ(model_->search().selectedMaterialIDs().size(), 3u) << "no pruning when first shown";
    ASSERT_EQ(controls.builtRowCount(), 2);
    EXPECT_TRUE(controls.rowCheckBox(1)->isChecked());

    // The new offer lacks the plain class, so the selection shrinks from three ids to the kept
    // one, and this is written to the model's filters.
    controls.setOffer(model_->stateSnapshot(), offeredFor({kFullClassID}));
    EXPECT_EQ(model_->search().selectedMaterialIDs(), std::set<Uuid>{kept_.id});
    ASSERT_EQ(controls.builtRowCount(), 1);
    EXPECT_TRUE(controls.rowCheckBox(0)->isChecked());

    // Offering the material again brings back its row but not its tick, since its id has already
    // left the filters.
    controls.setOffer(model_->stateSnapshot(), offeredFor({kFullClassID, kPlainClassID}));
    EXPECT_FALSE(controls.rowCheckBox(1)->isChecked()) << "a dropped material stays dropped";
    controls.rowCheckBox(1)->click();
    EXPECT_EQ(model_->search().selectedMaterialIDs(), (std::set<Uuid>{kept_.id, dropped_.id}));
    controls.timeLimitToggle()->click();
    EXPECT_TRUE(model_->search().timeLimited());
}

// ---- The material rows as every list

// The new-grant sheet over a class of thirty materials, with "Selected Materials Only" chosen;
// the changes come from another writer, and the sheet follows each one with a new offer.
class MaterialRowsUnderTest : public testing::ListOnLibrary<> {
  public:
    MaterialRowsUnderTest() {
        std::vector<fixtures::MaterialWithRevision> stored;
        for (std::uint64_t n = 1; n <= 30; ++n)
            stored.push_back(testing::storeTitledMaterial(
                library_.repository(), kFullClassID, n,
                "Handout " + std::string(n < 10 ? "0" : "") + std::to_string(n)));
        // The leading zero makes "Handout 02" sort before "Handout 10", so order by title and
        // order by number agree.
        library_.update([&](ContextState& state) {
            const ContextState classes = twoClasses();
            state.terms = classes.terms;
            state.classes = classes.classes;
            for (const fixtures::MaterialWithRevision& each : stored) {
                state.materials.push_back(each.material);
                state.materialRevisions.push_back(each.revision);
            }
        });
        startModel();
        // The sheet is given nothing but the model, so the class is selected there before the
        // sheet is made.
        model_->setSelection(WorkspaceRoute::classDetail(kFullClassID));
        sheet_ = std::make_unique<NewAgentGrantView>(*model_);
        showActive(*sheet_);
        sheet_->controls().materialsOnlySegment()->click();
        QApplication::processEvents();
    }

    RowList& list() override { return *sheet_->controls().rowList(); }
    // A change to the library that touches no offered row: index 1 is the plain class, while all
    // thirty materials belong to the full one.
    void changeElsewhere() override {
        // The other class is renamed.
        write([](ContextState& state) { state.classes.at(1).title = "Linear Algebra II"; });
    }
    // Its material moves to the other class, which the sheet does not offer.
    void removeRecord(std::size_t index) override {
        // The id is read before the write, because the write changes the offer and with it what
        // the index refers to. The material stays in the library; only its class changes, which is
        // enough to take it out of the list.
        const Uuid moved = recordAt(index);
        write([&](ContextState& state) {
            for (SourceMaterial& material : state.materials)
                if (material.id == moved) material.classID = kPlainClassID;
        });
    }

  private:
    // As a member of the derived class, the sheet is destroyed before the model and library
    // inherited from the base, which it refers to.
    std::unique_ptr<NewAgentGrantView> sheet_;
};

// Runs the shared list tests on these rows. The case holds a factory rather than an object, so
// each call builds a new library, model and sheet.
INSTANTIATE_TEST_SUITE_P(MaterialRows, EveryList,
                         ::testing::Values(testing::ListCase{
                             "ScopeMaterialRows",
                             [] { return std::make_unique<MaterialRowsUnderTest>(); }}),
                         testing::listCaseName);

}  // namespace source_scope_controls_test
}  // namespace velto
