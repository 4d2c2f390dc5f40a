// The History tab over a real library: the road of one cited entry from a pasted citation link
// to the reader, the rows' attribution and correction history, and its screens.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <fstream>
#include <memory>
#include <optional>

#include "Velto_Desktop/classes/ActivityHistoryView.h"
#include "Velto_Desktop/classes/InputContextManifestView.h"
#include "Velto_Desktop/classes/model/ActivityHistory.h"
#include "Velto_Desktop/common/DisclosureGroup.h"
#include "Velto_Desktop/common/FlowCitationLinks.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/editors/ActivityEditor.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "core/ContextRepository.h"
#include "services/retrieval/CitationLink.h"
#include "tests/desktop/shell/EveryListTesting.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/HistoryTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace activity_history_view_test {

using testing::EveryList;
using testing::nextTabStop;

const Uuid kClassID = fixtures::uuid(1);
const Uuid kOtherClassID = fixtures::uuid(2);

QStringList labelTexts(QWidget* widget) {
    QStringList texts;
    for (QLabel* label : widget->findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts << label->text();
    return texts;
}

// The input-context panels inside a widget (a class Qt's casts do not know).
std::vector<InputContextManifestView*> manifestViewsIn(QWidget* widget) {
    std::vector<InputContextManifestView*> views;
    for (QWidget* child : widget->findChildren<QWidget*>())
        if (auto* view = dynamic_cast<InputContextManifestView*>(child)) views.push_back(view);
    return views;
}

int manifestViews(QWidget* widget) {
    return int(manifestViewsIn(widget).size());
}

QPushButton* buttonNamed(QWidget* widget, const QString& text) {
    for (QPushButton* button : widget->findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

class ActivityHistoryViewTest : public testing::WorkspaceWindowFixture<>,
                                public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        testing::addClass(library_.repository(), kClassID);
        testing::addClass(library_.repository(), kOtherClassID);
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
        model_->setSelection(WorkspaceRoute::classDetail(kClassID));
        ASSERT_TRUE(showWindow());
        view_ = std::make_unique<ActivityHistoryView>(*model_, kClassID);
        // The palette the workspace view gives every page.
        view_->setPalette(WorkspacePalette::qtPalette(currentAppearance()));
        view_->resize(760, 640);
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    }
    void TearDown() override {
        view_.reset();
        window_.reset();
        model_.reset();
    }

    std::string screen(const std::string& name) const {
        return name + (GetParam() ? "-dark" : "-light");
    }

    // Stores an entry of the class and lets the model catch up.
    ActivityEntry add(std::uint64_t n, const std::function<void(ActivityEntry&)>& adjust = {}) {
        ActivityEntry entry =
            fixtures::activity(kClassID, fixtures::uuid(100 + n), fixtures::uuid(200 + n)).entry;
        entry.eventAt = Instant{fixtures::kSampleInstant.secondsSinceReferenceDate + 3600.0 * n};
        if (adjust) adjust(entry);
        ActivityEntry stored = testing::storeEntry(library_.repository(), entry);
        testing::refreshAndWait(*model_);
        return stored;
    }

    // The controls of the view's window that got the keyboard while `change` ran, by name.
    std::vector<std::string> keyboardMovesWhile(const std::function<void()>& change) {
        std::vector<std::string> moves;
        const QMetaObject::Connection watch =
            QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* to) {
                if (to && to->window() == view_.get())
                    moves.push_back(to->accessibleName().toStdString());
            });
        change();
        QObject::disconnect(watch);
        return moves;
    }

    void activateView() {
        view_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    }

    // Where a row's top is in the list's view.
    int topInView(const QWidget* row) const {
        return row->mapTo(view_->scrollArea()->viewport(), QPoint()).y();
    }

    Presenter& presenter() {
        return qobject_cast<WorkspaceView*>(window_->centralWidget())->presenter();
    }

    std::unique_ptr<ActivityHistoryView> view_;
    testing::ScopedLook desktop_{GetParam()};
};

TEST_P(ActivityHistoryViewTest, ACitedEntryGoesFromAPastedLinkToTheReader) {
    EXPECT_TRUE(view_->emptyState()->isVisible());
    EXPECT_TRUE(labelTexts(view_->emptyState()).contains("Build Your Class History"));
    QApplication::processEvents();
    testing::saveScreen(*view_, screen("activity-history-empty"));

    // An imported handout, and its citation link as the reader's "Copy Citation Link" leaves it.
    const std::filesystem::path handout = library_.folder() / "Thermodynamics.txt";
    std::ofstream(handout) << "Entropy of an isolated system never decreases.";
    host_.fileChoices.push_back({handout});
    model_->importMaterials(kClassID);
    ASSERT_TRUE(testing::pumpUntil([&] { return !model_->state().materialRevisions.empty(); }));
    ASSERT_EQ(model_->errorMessage(), std::nullopt);
    const MaterialRevision& revision = model_->state().materialRevisions.at(0);
    const SourceCitation copied =
        makeCitation(kClassID, kMaterialSourceKind, revision.materialID, revision.id,
                     revision.text ? revision.text->sha256 : revision.original.sha256,
                     SourceLocator::whole(), "Thermodynamics");
    host_.setClipboardText(CitationLink::url(copied));

    QTest::mouseClick(view_->logButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::pumpUntil([&] { return presenter().editorSheet() != nullptr; }));
    auto* sheet = qobject_cast<ActivityEditor*>(presenter().editorSheet());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    QTest::keyClicks(sheet->citationField(), QString::fromStdString(host_.clipboardText()));
    QTest::mouseClick(sheet->attachButton(), Qt::LeftButton);
    ASSERT_EQ(model_->errorMessage(), std::nullopt);
    QTest::keyClicks(sheet->titleField(), "Second law");
    QPointer<ActivityEditor> open = sheet;
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::pumpUntil([&] { return open.isNull() || !open->isVisible(); }));

    ASSERT_EQ(view_->entries().size(), 1u);
    const ActivityEntry entry = view_->entries().at(0);
    QWidget* row = view_->row(entry.id);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(view_->emptyState()->isVisible());
    QAbstractButton* source = nullptr;
    for (QAbstractButton* button : row->findChildren<QAbstractButton*>())
        if (button->accessibleName() == "Thermodynamics") source = button;
    ASSERT_NE(source, nullptr);
    QTest::mouseClick(source, Qt::LeftButton);
    EXPECT_EQ(model_->presentedCitation(), copied) << "the cited source opens the reader";
}

// An entry of hundreds of kilobytes shows a bounded preview and its whole text only on request,
// and a refresh that changed one entry rebuilds that entry's row alone.
TEST_P(ActivityHistoryViewTest, AHugeEntryShowsAPreviewAndARefreshRebuildsOnlyChangedRows) {
    std::string huge;
    while (huge.size() < 578'000) huge += "Lagrangian mechanics in generalised coordinates. ";
    const ActivityEntry bulky = add(1, [&](ActivityEntry& entry) {
        entry.title = "Imported notes";
        entry.body = huge;
    });
    const ActivityEntry changing = add(2, [](ActivityEntry& entry) {
        entry.title = "Short";
        entry.body = "Two lines.";
    });
    const ActivityEntry steady = add(3, [](ActivityEntry& entry) { entry.title = "Steady"; });

    QWidget* bulkyRow = view_->row(bulky.id);
    ASSERT_NE(bulkyRow, nullptr);
    auto* preview = bulkyRow->findChild<QLabel*>("bodyPreview");
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->text().endsWith("…"));
    EXPECT_TRUE(QString::fromStdString(huge).startsWith(preview->text().chopped(1)));
    for (QLabel* label : bulkyRow->findChildren<QLabel*>())
        EXPECT_LE(label->text().size(), kHistoryBodyPreviewLength + 1) << "no label holds it all";
    EXPECT_EQ(view_->row(changing.id)->findChild<QLabel*>("bodyPreview"), nullptr);
    EXPECT_TRUE(labelTexts(view_->row(changing.id)).contains("Two lines.")) << "short: in full";

    QWidget* changingRow = view_->row(changing.id);
    QWidget* steadyRow = view_->row(steady.id);
    library_.update([&](ContextState& state) {
        for (ActivityEntry& entry : state.activities)
            if (entry.id == changing.id) entry.title = "Short, corrected";
    });
    testing::refreshAndWait(*model_);
    EXPECT_EQ(view_->row(bulky.id), bulkyRow);
    EXPECT_EQ(view_->row(steady.id), steadyRow);
    ASSERT_NE(view_->row(changing.id), nullptr);
    EXPECT_NE(view_->row(changing.id), changingRow);
    EXPECT_TRUE(labelTexts(view_->row(changing.id)).contains("Short, corrected"));
    QApplication::processEvents();
    // Still newest first after the refill.
    EXPECT_LT(topInView(view_->row(steady.id)), topInView(view_->row(changing.id)));
    EXPECT_LT(topInView(view_->row(changing.id)), topInView(view_->row(bulky.id)));

    QTest::qWait(50);
    testing::saveScreen(*view_, screen("activity-history-long-entry-preview"));
    QPushButton* more = buttonNamed(bulkyRow, "Show Full Text");
    ASSERT_NE(more, nullptr);
    QTest::mouseClick(more, Qt::LeftButton);
    auto* full = bulkyRow->findChild<QPlainTextEdit*>("fullText");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->toPlainText(), QString::fromStdString(huge));
    QTest::qWait(50);
    testing::saveScreen(*view_, screen("activity-history-long-entry"));
}

// Text from outside the student (an accepted agent note, an agent answer kept, a bookmarked
// lecture cue) shows its invisible characters as marks, in an entry's title and body alike; the
// student's own note shows as written.
TEST_P(ActivityHistoryViewTest, OutsideTextShowsItsInvisibleCharactersAsMarks) {
    const testing::HiddenCharacterSample sample;
    std::uint64_t next = 700;
    for (const testing::AgentEntryCase& c : testing::agentEntryCases(Text("Claude"))) {
        SCOPED_TRACE(c.what);
        const ActivityEntry entry = testing::storeAgentEntryCase(
            library_.repository(), kClassID, next, c, sample.title, sample.body);
        next += 2;
        testing::refreshAndWait(*model_);
        const std::optional<std::size_t> index =
            view_->list()->indexOf(QString::fromStdString(entry.id.string()));
        ASSERT_TRUE(index);
        QWidget* row = view_->list()->reveal(*index);
        ASSERT_NE(row, nullptr);
        const QStringList texts = labelTexts(row);
        for (const std::string& text : {c.marked ? sample.markedTitle : sample.title,
                                        c.marked ? sample.markedBody : sample.body})
            EXPECT_TRUE(texts.contains(QString::fromStdString(text)))
                << text << " in " << texts.join(" | ").toStdString();
    }
}

TEST_P(ActivityHistoryViewTest, RowsShowWhoWroteThemAndTheirCorrectionHistory) {
    const SourceCitation input = testing::wholeCitation(
        kClassID,
        testing::addTextMaterial(library_.repository(), kClassID, fixtures::uuid(30),
                                 fixtures::uuid(31), "Lecture 4 slides", "Carnot cycles"),
        "Lecture 4 slides · revision 1");
    const ActivityEntry plain = add(1, [](ActivityEntry& entry) {
        entry.kind = "study_log";
        entry.title = "Problem set <b>3</b> & review";
        entry.body = "Worked through Carnot efficiency.";
    });
    const ActivityEntry artifact = add(2, [](ActivityEntry& entry) {
        entry.kind = "agent_artifact";
        entry.title = "Pasted answer";
    });
    const ActivityEntry emptyIdentity = add(3, [](ActivityEntry& entry) {
        entry.agentIdentity = Text("");
        entry.title = "Unnamed agent";
    });
    ActivityEntry answer = add(4, [&](ActivityEntry& entry) {
        entry.kind = "agent_note";
        entry.agentIdentity = Text("Claude");
        entry.title = "Entropy explained";
        entry.body = "Entropy counts the microstates compatible with a macrostate.";
        entry.citations = {input};
        entry.inputContextManifest = std::vector<SourceCitation>{input};
    });
    // Two corrections: versions 2 and 3, each kept as a revision.
    for (const char* title : {"Entropy explained (2)", "Entropy explained (3)"}) {
        library_.update([&](ContextState& state) {
            for (ActivityEntry& entry : state.activities)
                if (entry.id == answer.id) entry.title = title;
        });
    }
    testing::refreshAndWait(*model_);
    const ActivityEntry big = add(0, [](ActivityEntry& entry) {
        entry.version = 12345;
        entry.title = "Old import";
    });
    ActivityEntry foreign =
        fixtures::activity(kOtherClassID, fixtures::uuid(150), fixtures::uuid(250)).entry;
    foreign.eventAt = Instant{fixtures::kSampleInstant.secondsSinceReferenceDate + 1e6};
    testing::storeEntry(library_.repository(), foreign);
    testing::refreshAndWait(*model_);

    std::vector<Uuid> order;
    for (const ActivityEntry& each : view_->entries()) order.push_back(each.id);
    EXPECT_EQ(order,
              (std::vector<Uuid>{answer.id, emptyIdentity.id, artifact.id, plain.id, big.id}))
        << "newest first, and never another class's";

    struct Case {
        const char* name;
        Uuid id;
        const char* kindLabel;
        bool manifest;
    };
    const Case cases[] = {
        {"a study log", plain.id, "Study Log", false},
        {"an agent artifact without identity", artifact.id, "Agent Artifact", true},
        {"an empty identity", emptyIdentity.id, "Note", true},
        {"an accepted proposal", answer.id, "Agent Note", true},
    };
    for (const Case& c : cases) {
        QWidget* row = view_->row(c.id);
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_TRUE(labelTexts(row).contains(c.kindLabel)) << c.name;
        EXPECT_EQ(manifestViews(row), c.manifest ? 1 : 0) << c.name;
    }
    EXPECT_TRUE(labelTexts(view_->row(plain.id)).contains("Problem set <b>3</b> & review"))
        << "titles are plain text";
    EXPECT_TRUE(labelTexts(view_->row(answer.id)).contains("Claude"));

    // Versions are written without grouping wherever they appear.
    QWidget* bigRow = view_->row(big.id);
    EXPECT_NE(buttonNamed(bigRow, "Correct"), nullptr);
    EXPECT_EQ(buttonNamed(bigRow, "Correct")->accessibleName(),
              "Correct history entry Old import, revision 12345");
    bool footShown = false;
    for (const QString& text : labelTexts(bigRow))
        footShown |= text.startsWith("Recorded ") && text.endsWith(" · revision 12345");
    EXPECT_TRUE(footShown);

    // One entry's history at a time.
    QPushButton* bigHistory = buttonNamed(bigRow, "Correction History");
    ASSERT_NE(bigHistory, nullptr);
    EXPECT_EQ(bigHistory->accessibleName(), "Show correction history for Old import");
    QTest::mouseClick(bigHistory, Qt::LeftButton);
    EXPECT_TRUE(labelTexts(view_->row(big.id)).filter("Revision 12345 · ").size() == 1);
    QTest::mouseClick(buttonNamed(view_->row(answer.id), "Correction History"), Qt::LeftButton);
    EXPECT_EQ(view_->expandedEntry(), answer.id);
    // The open history pushes the last row out of view: it is built again when scrolled to.
    EXPECT_TRUE(labelTexts(view_->revealRow(big.id)).filter("Revision ").isEmpty());
    QWidget* answerRow = view_->revealRow(answer.id);
    QStringList cards = labelTexts(answerRow).filter(QRegularExpression("^Revision \\d+ · "));
    ASSERT_EQ(cards.size(), 3);
    EXPECT_TRUE(cards[0].startsWith("Revision 3 · "));
    EXPECT_TRUE(cards[2].startsWith("Revision 1 · "));
    EXPECT_EQ(labelTexts(answerRow).filter("Sources cited in revision ").size(), 3);
    QPushButton* hide = buttonNamed(answerRow, "Hide Corrections");
    ASSERT_NE(hide, nullptr);
    EXPECT_EQ(hide->accessibleName(), "Hide correction history for Entropy explained (3)");
    // The entry's manifest view and one per card (the entry has an identity).
    EXPECT_EQ(manifestViews(answerRow), 4);
    QTest::qWait(50);
    testing::saveScreen(*view_, screen("activity-history-agent-answer"));

    // An agent artifact without identity: its cards show no input context.
    QTest::mouseClick(buttonNamed(view_->row(artifact.id), "Correction History"), Qt::LeftButton);
    EXPECT_EQ(manifestViews(view_->row(artifact.id)), 1);
    QTest::mouseClick(buttonNamed(view_->row(artifact.id), "Hide Corrections"), Qt::LeftButton);
    EXPECT_EQ(view_->expandedEntry(), std::nullopt);

    // "Correct" opens the correction sheet with that entry; cancelling it changes nothing.
    QTest::mouseClick(buttonNamed(view_->row(plain.id), "Correct"), Qt::LeftButton);
    ActivityEditor* sheet = view_->correctionSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->editing().existing(), plain);
    sheet->reject();
    ASSERT_TRUE(testing::pumpUntil([&] { return view_->correctionSheet() == nullptr; }));
    EXPECT_EQ(view_->entries().size(), 5u);

    // A refused correction is reported over its sheet, which stays open (the page inside the
    // window, as the class page holds it).
    auto* inWindow = new ActivityHistoryView(*model_, kClassID, window_->centralWidget());
    inWindow->correct(view_->entries().at(3));
    sheet = inWindow->correctionSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    library_.update([&](ContextState& state) {
        for (ActivityEntry& entry : state.activities)
            if (entry.id == plain.id) entry.title = "Changed elsewhere";
    });
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::pumpUntil([&] { return presenter().errorAlert() != nullptr; }));
    EXPECT_EQ(presenter().errorAlert()->parentWidget(), sheet);
    EXPECT_TRUE(sheet->isVisible());
    presenter().errorAlert()->accept();
    sheet->reject();
}

// A long history builds only the rows in and near view. A refresh that adds an entry above and
// retitles a row in view rebuilds only the retitled row: every other built row stays (its
// widget, and the keyboard focus in it) where it was on screen. (Entries are never removed.)
TEST_P(ActivityHistoryViewTest, ALongHistoryKeepsTheRowsInViewAcrossARefresh) {
    constexpr int kEntries = 200;
    const auto entryID = [](int n) { return fixtures::uuid(1'000 + std::uint64_t(n)); };
    library_.update([&](ContextState& state) {
        for (int n = 0; n < kEntries; ++n) {
            ActivityEntry entry =
                fixtures::activity(kClassID, entryID(n), fixtures::uuid(5'000 + std::uint64_t(n)))
                    .entry;
            entry.content = std::nullopt;  // the repository stores the body and the revision
            entry.title = Text("Entry " + std::to_string(n));
            entry.eventAt = Instant{fixtures::kSampleInstant.secondsSinceReferenceDate + 60.0 * n};
            state.activities.push_back(entry);
        }
    });
    testing::refreshAndWait(*model_);
    ASSERT_EQ(view_->entries().size(), std::size_t(kEntries));
    EXPECT_LT(view_->list()->builtCount(), 40u) << "only the rows in and near view";
    EXPECT_EQ(view_->list()->accessibleDescription(), "200 entries") << "built or not";
    // Heard as a list of entries, each named by its title.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view_->list());
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), "History entries");
    ASSERT_GT(list->childCount(), 0);
    EXPECT_EQ(list->child(0)->role(), QAccessible::ListItem);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), "Entry 199");

    // Newest first: entry 99 is the 101st row.
    QWidget* focused = view_->revealRow(entryID(99));
    ASSERT_NE(focused, nullptr);
    QWidget* retitled = view_->row(entryID(98));
    ASSERT_NE(retitled, nullptr);
    QWidget* retainedBelow = view_->row(entryID(97));
    ASSERT_NE(retainedBelow, nullptr);
    QPushButton* correct = buttonNamed(focused, "Correct");
    ASSERT_NE(correct, nullptr);
    correct->setFocus();
    const int top = topInView(focused);

    library_.update([&](ContextState& state) {
        ActivityEntry newest =
            fixtures::activity(kClassID, entryID(500), fixtures::uuid(5'500)).entry;
        newest.content = std::nullopt;
        newest.title = "Newest";
        newest.eventAt = Instant{fixtures::kSampleInstant.secondsSinceReferenceDate + 1e6};
        state.activities.push_back(newest);
        for (ActivityEntry& entry : state.activities)
            if (entry.id == entryID(98)) entry.title = "Entry 98, corrected";
    });
    testing::refreshAndWait(*model_);

    const std::vector<ActivityEntry> shown = view_->entries();
    ASSERT_EQ(shown.size(), std::size_t(kEntries + 1));
    EXPECT_EQ(shown.front().id, entryID(500));
    EXPECT_EQ(view_->row(entryID(99)), focused) << "an unchanged row is kept";
    EXPECT_EQ(view_->focusWidget(), correct) << "with the focus in it";
    EXPECT_EQ(topInView(focused), top) << "and where it was on screen";
    ASSERT_NE(view_->row(entryID(98)), nullptr);
    EXPECT_NE(view_->row(entryID(98)), retitled) << "the changed row is built again";
    EXPECT_TRUE(labelTexts(view_->row(entryID(98))).contains("Entry 98, corrected"));
    EXPECT_EQ(shown[101].id, entryID(99));
    EXPECT_EQ(view_->row(entryID(97)), retainedBelow) << "a row below it stays too";
    EXPECT_LT(view_->list()->builtCount(), 40u);
}

// Opening an entry's correction history or its whole text from the keyboard leaves the keyboard
// in the entry: on the button, now "Hide Corrections", of its row built again, and in the text
// it opened; nothing else has it on the way.
TEST_P(ActivityHistoryViewTest, TheKeyboardStaysInAnEntryWhoseHistoryOrTextOpens) {
    std::string longBody;
    while (longBody.size() < 4 * kHistoryBodyPreviewLength) longBody += "Hamiltonian flow. ";
    const ActivityEntry entry = add(1, [&](ActivityEntry& each) {
        each.title = "Phase space";
        each.body = Text(longBody);
    });
    add(2);
    activateView();

    QPushButton* toggle = buttonNamed(view_->row(entry.id), "Correction History");
    ASSERT_NE(toggle, nullptr);
    toggle->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(keyboardMovesWhile([&] { QTest::keyClick(toggle, Qt::Key_Space); }),
              std::vector<std::string>{"Hide correction history for Phase space"});
    EXPECT_EQ(view_->expandedEntry(), entry.id);
    EXPECT_EQ(QApplication::focusWidget(), buttonNamed(view_->row(entry.id), "Hide Corrections"));

    QPushButton* more = buttonNamed(view_->row(entry.id), "Show Full Text");
    ASSERT_NE(more, nullptr);
    more->setFocus(Qt::TabFocusReason);
    QWidget* afterMore = nextTabStop(more);
    EXPECT_EQ(keyboardMovesWhile([&] { QTest::keyClick(more, Qt::Key_Space); }),
              std::vector<std::string>{"Full entry text"});
    QWidget* full = view_->row(entry.id)->findChild<QPlainTextEdit*>("fullText");
    EXPECT_EQ(QApplication::focusWidget(), full);
    // Tab goes on from the text to where it went on from the button, not to the window's end.
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(nextTabStop(full), afterMore);
}

// A note saved while the list is seen from the top shows there, from its title, however long.
TEST_P(ActivityHistoryViewTest, ANewLongEntryIsSeenFromItsTitleAtTheTopOfTheList) {
    add(1);
    add(2);
    QApplication::processEvents();
    std::string huge;
    while (huge.size() < 600'000) huge += "Hamiltonian mechanics in phase space. ";
    const ActivityEntry newest = add(3, [&](ActivityEntry& entry) {
        entry.title = "Whole lecture notes";
        entry.body = huge;
    });
    QApplication::processEvents();

    QScrollArea* list = view_->scrollArea();
    EXPECT_EQ(list->verticalScrollBar()->value(), 0) << "still at the top";
    QWidget* row = view_->row(newest.id);
    ASSERT_NE(row, nullptr);
    QLabel* title = nullptr;
    for (QLabel* label : row->findChildren<QLabel*>())
        if (label->text() == "Whole lecture notes") title = label;
    ASSERT_NE(title, nullptr);
    const QRect shown(title->mapTo(list->viewport(), QPoint()), title->size());
    EXPECT_TRUE(list->viewport()->rect().contains(shown)) << "its title in view";
}

// A row scrolled far out of view is let go; built again, it shows its text as it was left.
TEST_P(ActivityHistoryViewTest, AWholeTextShownStaysShownWhenItsRowIsBuiltAgain) {
    const SourceCitation input = testing::wholeCitation(
        kClassID,
        testing::addTextMaterial(library_.repository(), kClassID, fixtures::uuid(30),
                                 fixtures::uuid(31), "Lecture 4 slides", "Carnot cycles"),
        "Lecture 4 slides · revision 1");
    constexpr int kEntries = 200;
    const auto entryID = [](int n) { return fixtures::uuid(1'000 + std::uint64_t(n)); };
    std::string longBody;
    while (longBody.size() < 4 * kHistoryBodyPreviewLength) longBody += "Hamiltonian flow. ";
    library_.update([&](ContextState& state) {
        for (int n = 0; n < kEntries; ++n) {
            ActivityEntry entry =
                fixtures::activity(kClassID, entryID(n), fixtures::uuid(5'000 + std::uint64_t(n)))
                    .entry;
            entry.content = std::nullopt;
            entry.title = Text("Entry " + std::to_string(n));
            // The two newest have long bodies and are an agent's, with the input it reviewed.
            if (n >= kEntries - 2) {
                entry.body = Text(longBody);
                entry.agentIdentity = Text("Claude");
                entry.inputContextManifest = std::vector<SourceCitation>{input};
            }
            entry.eventAt = Instant{fixtures::kSampleInstant.secondsSinceReferenceDate + 60.0 * n};
            state.activities.push_back(entry);
        }
    });
    testing::refreshAndWait(*model_);
    // The second row, as the first stays built (for Tab into the list from above).
    const Uuid opened = entryID(kEntries - 2);
    const Uuid leftShort = entryID(kEntries - 1);
    QWidget* row = view_->revealRow(opened);
    ASSERT_NE(row, nullptr);
    QPushButton* more = buttonNamed(row, "Show Full Text");
    ASSERT_NE(more, nullptr);
    QTest::mouseClick(more, Qt::LeftButton);
    ASSERT_NE(row->findChild<QPlainTextEdit*>("fullText"), nullptr);
    // Its reviewed input context opened too.
    ASSERT_EQ(manifestViewsIn(row).size(), 1u);
    InputContextManifestView* context = manifestViewsIn(row).front();
    ASSERT_NE(context->group(), nullptr);
    QTest::mouseClick(context->group()->header(), Qt::LeftButton);
    ASSERT_TRUE(context->group()->isExpanded());

    // The keyboard, which went on from the button into the text, leaves the row: a row with
    // the keyboard is never let go.
    EXPECT_TRUE(row->findChild<QPlainTextEdit*>("fullText")->hasFocus());
    view_->logButton()->setFocus();
    ASSERT_NE(view_->revealRow(entryID(0)), nullptr);
    QApplication::processEvents();
    ASSERT_EQ(view_->row(opened), nullptr) << "the row far above was let go";

    QWidget* again = view_->revealRow(opened);
    ASSERT_NE(again, nullptr);
    auto* full = again->findChild<QPlainTextEdit*>("fullText");
    ASSERT_NE(full, nullptr) << "still shown in full";
    EXPECT_EQ(full->toPlainText(), QString::fromStdString(longBody));
    EXPECT_EQ(buttonNamed(again, "Show Full Text"), nullptr);
    EXPECT_EQ(again->findChild<QLabel*>("bodyPreview"), nullptr);
    ASSERT_EQ(manifestViewsIn(again).size(), 1u);
    EXPECT_TRUE(manifestViewsIn(again).front()->group()->isExpanded())
        << "its input context still open";
    QWidget* other = view_->row(leftShort);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(buttonNamed(other, "Show Full Text"), nullptr) << "the other one was not opened";
    EXPECT_EQ(other->findChild<QPlainTextEdit*>("fullText"), nullptr);
    ASSERT_EQ(manifestViewsIn(other).size(), 1u);
    EXPECT_FALSE(manifestViewsIn(other).front()->group()->isExpanded());
    QTest::qWait(50);
    testing::saveScreen(*view_, screen("activity-history-full-text-rebuilt"));
}

// A pasted citation link is one long word: the body takes the row's width and breaks the link
// where a line ends, so nothing runs past the row's right edge, and the link stays whole.
TEST_P(ActivityHistoryViewTest, ALongLinkInABodyWrapsWithinItsRow) {
    const SourceCitation cited = testing::wholeCitation(
        kClassID,
        testing::addTextMaterial(library_.repository(), kClassID, fixtures::uuid(30),
                                 fixtures::uuid(31), "Lecture 4 slides", "Carnot cycles"),
        "Lecture 4 slides · revision 1");
    const std::string link = CitationLink::url(cited);
    ASSERT_GT(link.size(), 200u);
    const std::string body = "Read the Carnot derivation first: " + link + " (slides 4-9).";
    const ActivityEntry entry = add(1, [&](ActivityEntry& each) {
        each.title = "Reading for week 3";
        each.body = body;
    });
    QApplication::processEvents();
    QWidget* row = view_->row(entry.id);
    ASSERT_NE(row, nullptr);
    for (const QWidget* each : row->findChildren<QWidget*>()) {
        if (!each->isVisibleTo(row)) continue;
        const QRect inRow(each->mapTo(row, QPoint()), each->size());
        EXPECT_TRUE(row->rect().contains(inRow))
            << each->metaObject()->className() << " at " << inRow.x() << "," << inRow.y() << " "
            << inRow.width() << "x" << inRow.height() << " runs out of its row of " << row->width()
            << " pixels";
    }
    QTest::qWait(50);
    testing::saveScreen(*view_, screen("activity-history-long-link"));

    // Copied, the body is the text as stored: the link unbroken.
    QLabel* shown = nullptr;
    for (QLabel* label : row->findChildren<QLabel*>())
        if (label->text().endsWith("(slides 4-9).")) shown = label;
    ASSERT_NE(shown, nullptr);
    shown->setSelection(0, int(shown->text().size()));
    QTest::keyClick(shown, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), body);
}

INSTANTIATE_TEST_SUITE_P(Looks, ActivityHistoryViewTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "dark" : "light");
                         });

// ---- The list as every list

// Seventy entries, "History 00" the oldest, more than the page shows; the changes come from
// another writer.
class HistoryUnderTest : public testing::ListOnLibrary<> {
  public:
    HistoryUnderTest() {
        fill(library_.repository(), std::nullopt);
        startModel();
        model_->setSelection(WorkspaceRoute::classDetail(kClassID));
        page_ = std::make_unique<ActivityHistoryView>(*model_, kClassID);
        showActive(*page_, QSize(760, 640));
    }

    RowList& list() override { return *page_->list(); }
    void changeElsewhere() override { proposeInto(kOtherClassID); }
    void removeRecord(std::size_t index) override {
        // An entry and its revisions stay in their class for good, but for a restore: of a
        // backup of the same library made without it.
        const Uuid gone = recordAt(index);
        testing::TemporaryLibrary without;
        fill(without.repository(), gone);
        const std::filesystem::path backup = without.folder() / "Backup";
        without.repository().exportBackup(backup, false);
        library_.repository().restoreBackup(backup);
        follow();
    }

  private:
    static void fill(ContextRepository& repository, const std::optional<Uuid>& leftOut) {
        testing::addClass(repository, kClassID);
        testing::addClass(repository, kOtherClassID);
        repository.update([&](ContextState& state) {
            for (int n = 0; n < 70; ++n) {
                ActivityEntry entry =
                    fixtures::activity(kClassID, fixtures::uuid(1'000 + std::uint64_t(n)),
                                       fixtures::uuid(5'000 + std::uint64_t(n)))
                        .entry;
                if (entry.id == leftOut) continue;
                entry.content = std::nullopt;  // the repository stores the body and the revision
                entry.title = Text("History " + std::string(n < 10 ? "0" : "") + std::to_string(n));
                entry.eventAt =
                    Instant{fixtures::kSampleInstant.secondsSinceReferenceDate + 60.0 * n};
                state.activities.push_back(entry);
            }
        });
    }

    std::unique_ptr<ActivityHistoryView> page_;
};

INSTANTIATE_TEST_SUITE_P(History, EveryList,
                         ::testing::Values(testing::ListCase{
                             "History", [] { return std::make_unique<HistoryUnderTest>(); }}),
                         testing::listCaseName);

}  // namespace activity_history_view_test
}  // namespace velto
