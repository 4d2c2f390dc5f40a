// The two small views that list citations: the column of citation links and an agent answer's
// reviewed input context. Both show library text literally and hand a pressed citation back.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/classes/InputContextManifestView.h"
#include "Velto_Desktop/common/DisclosureGroup.h"
#include "Velto_Desktop/common/FlowCitationLinks.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace citation_lists_test {

// Every id is computed from n, so two citations with different numbers differ even when kind and
// label agree: citation(3, ...) gets id uuid(3), source uuid(103) and revision uuid(203). The
// class and the payload hash are the same for all of them; the hash is 64 hex digits long, as a
// SHA-256 is.
SourceCitation citation(int n, std::string_view kind, std::string label) {
    return SourceCitation{
        .id = fixtures::uuid(n),
        .classID = fixtures::uuid(1),
        .sourceKind = Text(kind),
        .sourceID = fixtures::uuid(100 + n),
        .revisionID = fixtures::uuid(200 + n),
        .payloadSHA256 = Text(std::string(64, 'a')),
        .locator = SourceLocator::whole(),
        .label = Text(std::move(label)),
    };
}

// Finds the links by exclusion: every button below the view that is not a QToolButton. The search
// is recursive and includes hidden children, so links inside a collapsed group are returned too.
// The tests index the result, so they rely on children being listed in the order they were
// created.
std::vector<QAbstractButton*> linkButtons(const QWidget& view) {
    std::vector<QAbstractButton*> buttons;
    for (QAbstractButton* button : view.findChildren<QAbstractButton*>()) {
        if (!qobject_cast<QToolButton*>(button)) buttons.push_back(button);
    }
    return buttons;
}

// A panel in the app's palette holding the view, as a page would.
struct Panel {
    // Adding the view to the layout makes the panel its parent, so the view must come from new and
    // is destroyed with the panel. The stretch below it takes the spare height and keeps the view
    // at the top. The exposure check is an EXPECT because a constructor cannot use ASSERT, which
    // returns from the function.
    Panel(QWidget* view, Appearance appearance, int width = 360) {
        panel.setPalette(WorkspacePalette::qtPalette(appearance));
        panel.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&panel);
        column->setContentsMargins(16, 16, 16, 16);
        column->addWidget(view);
        column->addStretch(1);
        panel.resize(width, 180);
        panel.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&panel));
    }
    QWidget panel;
};

TEST(FlowCitationLinksTest, AnEmptyLabelIsNamedAfterTheKindAsStored) {
    struct Case {
        std::string_view kind;
        const char* label;
        QString shown;
    };
    const std::vector<Case> cases = {
        {kMaterialSourceKind, "", QStringLiteral("Exact material Source")},
        {kActivitySourceKind, "", QStringLiteral("Exact activity Source")},
        {kTranscriptSourceKind, "", QStringLiteral("Exact transcript Source")},
        {kTranscriptSourceKind, "Lecture, 12:04", QStringLiteral("Lecture, 12:04")},
        // A label of blanks is a label: shown as stored, not replaced.
        {kMaterialSourceKind, " ", QStringLiteral(" ")},
    };
    for (const Case& example : cases) {
        // The text is checked through the free function, without a widget; the failure message
        // names the kind and the quoted label, so the blank label can be told from the empty one.
        EXPECT_EQ(citationLinkText(citation(1, example.kind, example.label)), example.shown)
            << example.kind << " '" << example.label << "'";
    }

    // One case is repeated on a real view, to tie the button's name to the same rule. No callback
    // is needed, since nothing is pressed, and the accessible name can be read without showing the
    // view.
    FlowCitationLinks view({citation(1, kTranscriptSourceKind, "")}, nullptr);
    const std::vector<QAbstractButton*> buttons = linkButtons(view);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->accessibleName(), QStringLiteral("Exact transcript Source"));
}

TEST(FlowCitationLinksTest, OneLinkPerCitationInOrderHandingItsCitationBack) {
    const std::vector<SourceCitation> citations = {
        citation(1, kMaterialSourceKind, "Syllabus, p. 1"), citation(2, kActivitySourceKind, ""),
        citation(3, kMaterialSourceKind, "Syllabus, p. 1"),  // same label, other citation
    };
    // Declared before the panel and so destroyed after it: the callback held by the view refers to
    // this vector.
    std::vector<SourceCitation> opened;
    auto* view = new FlowCitationLinks(
        citations, [&opened](const SourceCitation& chosen) { opened.push_back(chosen); });
    // The view has to be shown before its buttons are compared, because the layout gives them
    // their positions only then.
    Panel shown(view, Appearance::light);

    const std::vector<QAbstractButton*> buttons = linkButtons(*view);
    ASSERT_EQ(buttons.size(), 3u);
    for (std::size_t index = 1; index < buttons.size(); ++index) {
        EXPECT_GT(buttons[index]->y(), buttons[index - 1]->y()) << "one under the other";
        EXPECT_EQ(buttons[index]->x(), buttons[0]->x()) << "leading-aligned";
    }
    // The last link is pressed before the first, so the recorded order can only come from the
    // presses. Links 1 and 3 carry the same label, and a lookup by label would hand back the wrong
    // citation for one of them.
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], citations[2]);
    EXPECT_EQ(opened[1], citations[0]);
    EXPECT_EQ(buttons[0]->font().pixelSize(), 11) << "caption size";
}

TEST(FlowCitationLinksTest, LabelsAreShownLiterally) {
    const std::vector<SourceCitation> citations = {
        citation(1, kMaterialSourceKind, "<b>Q&A</b>"),
        citation(2, kActivitySourceKind, "<img src=x>"),
    };
    auto* view = new FlowCitationLinks(citations, nullptr);
    Panel shown(view, Appearance::light);
    const std::vector<QAbstractButton*> buttons = linkButtons(*view);
    ASSERT_EQ(buttons.size(), 2u);
    // "&" doubled in the button's text, so it is no mnemonic; the name read out is the label.
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("<b>Q&&A</b>"));
    EXPECT_EQ(buttons[0]->accessibleName(), QStringLiteral("<b>Q&A</b>"));
    EXPECT_EQ(buttons[1]->accessibleName(), QStringLiteral("<img src=x>"));
    // Qt guesses whether a tooltip is rich text, so an unescaped label could be rendered as markup
    // instead of being read as typed.
    EXPECT_FALSE(buttons[1]->toolTip().contains(QStringLiteral("<img")))
        << "the tooltip is escaped";
    // Drawn as typed: each link is as wide as its literal text needs.
    const QFontMetrics metrics(buttons[0]->font());
    // Measured with a single "&", because the doubled one in the button's text is drawn as one
    // character.
    EXPECT_GE(buttons[0]->width(), metrics.horizontalAdvance(QStringLiteral("<b>Q&A</b>")));
    EXPECT_FALSE(testing::saveScreen(shown.panel, "citation-links-literal").empty());
}

TEST(InputContextManifestViewTest, ShowsOneOfThreeForms) {
    const QString unknown = QStringLiteral(
        "Agent input context unknown. Answer citations do not establish every source the agent "
        "used.");
    const QString none = QStringLiteral("Input context reviewed: no source citations recorded.");

    // No value and an empty list are different answers: nullopt means the context is not known,
    // while an empty vector means it was reviewed and held no citations. Neither form has a group
    // to expand.
    InputContextManifestView missing(std::nullopt, nullptr);
    EXPECT_EQ(missing.group(), nullptr);
    ASSERT_EQ(missing.findChildren<QLabel*>().size(), 1);
    EXPECT_EQ(missing.findChildren<QLabel*>()[0]->text(), unknown);
    EXPECT_EQ(missing.findChildren<QLabel*>()[0]->textFormat(), Qt::PlainText);

    InputContextManifestView empty(std::vector<SourceCitation>{}, nullptr);
    EXPECT_EQ(empty.group(), nullptr);
    ASSERT_EQ(empty.findChildren<QLabel*>().size(), 1);
    EXPECT_EQ(empty.findChildren<QLabel*>()[0]->text(), none);
    EXPECT_TRUE(linkButtons(empty).empty());

    std::vector<SourceCitation> opened;
    auto* reviewed = new InputContextManifestView(
        std::vector<SourceCitation>{citation(1, kMaterialSourceKind, "Syllabus, p. 1")},
        [&opened](const SourceCitation& chosen) { opened.push_back(chosen); });
    Panel shown(reviewed, Appearance::light);
    ASSERT_NE(reviewed->group(), nullptr);
    EXPECT_EQ(reviewed->group()->title(),
              QStringLiteral("Reviewed input context · 1 exact source(s)"));
    EXPECT_FALSE(reviewed->group()->isExpanded()) << "collapsed when first shown";
    // The link already exists while the group is collapsed; it is only hidden, so the same pointer
    // can be pressed after expanding.
    const std::vector<QAbstractButton*> links = linkButtons(*reviewed);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_FALSE(links[0]->isVisible());

    QTest::mouseClick(reviewed->group()->header(), Qt::LeftButton);
    EXPECT_TRUE(reviewed->group()->isExpanded());
    // Fatal, because the click that follows needs a button that is on screen.
    ASSERT_TRUE(links[0]->isVisible());
    QTest::mouseClick(links[0], Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].id, fixtures::uuid(1));

    // The title is made from the count alone, and the "(s)" stays the same for 1 and for 12.
    EXPECT_EQ(reviewedInputContextTitle(12),
              QStringLiteral("Reviewed input context · 12 exact source(s)"));
}

// The views as a page shows them, in the light and the dark palette.
class CitationListScreens : public ::testing::TestWithParam<Appearance> {};

TEST_P(CitationListScreens, RenderTheListsAndTheThreeManifestForms) {
    const Appearance appearance = GetParam();
    const std::string look = appearance == Appearance::dark ? "dark" : "light";
    // One label of each sort: plain, empty and so named after its kind, markup to be shown
    // literally, and one far too long for a single line in the 360 pixel panel.
    const std::vector<SourceCitation> citations = {
        citation(1, kMaterialSourceKind, "Syllabus, p. 1"),
        citation(2, kTranscriptSourceKind, ""),
        citation(3, kActivitySourceKind, "<b>Q&A</b> session notes"),
        citation(4, kMaterialSourceKind,
                 "Reading 4: Comparative Literature and the Novel, chapter 3, pages 41 to 58 of "
                 "the course reader"),
    };
    {
        // The braces close each panel before the next picture is set up.
        Panel links(new FlowCitationLinks(citations, nullptr), appearance);
        EXPECT_FALSE(testing::saveScreen(links.panel, "citation-links-" + look).empty());
    }
    {
        Panel missing(new InputContextManifestView(std::nullopt, nullptr), appearance);
        EXPECT_FALSE(testing::saveScreen(missing.panel, "manifest-unknown-" + look).empty());
        Panel empty(new InputContextManifestView(std::vector<SourceCitation>{}, nullptr),
                    appearance);
        EXPECT_FALSE(testing::saveScreen(empty.panel, "manifest-empty-" + look).empty());
    }
    auto* reviewed = new InputContextManifestView(citations, nullptr);
    Panel panel(reviewed, appearance);
    // Taken before expanding, since the same widget serves both pictures. The group exists because
    // the list is not empty.
    EXPECT_FALSE(testing::saveScreen(panel.panel, "manifest-collapsed-" + look).empty());
    reviewed->group()->setExpanded(true);
    EXPECT_FALSE(testing::saveScreen(panel.panel, "manifest-expanded-" + look).empty());
}

// The generator gives the runs readable names in place of the indexes 0 and 1. GoogleTest accepts
// only letters, digits and underscores in such a name, and each must be unique.
INSTANTIATE_TEST_SUITE_P(Looks, CitationListScreens,
                         ::testing::Values(Appearance::light, Appearance::dark),
                         [](const ::testing::TestParamInfo<Appearance>& info) {
                             return std::string(info.param == Appearance::dark ? "dark" : "light");
                         });

}  // namespace citation_lists_test
}  // namespace velto
