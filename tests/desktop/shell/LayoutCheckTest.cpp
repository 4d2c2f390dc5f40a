// The layout check every screen render runs (tests/support/LayoutCheck.h): it names each fault
// of a deliberately broken window (texts cut off, siblings over each other, buttons side by side
// that touch, a part outside the window or out of its view's reach), passes what is laid out that
// way on purpose, and measures
// a window only once it has finished laying itself out.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Velto_Desktop/common/ElidedLabel.h"
#include "tests/support/LayoutCheck.h"

namespace velto {
namespace layout_check_test {

using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

TEST(LayoutCheckTest, NamesEachFaultOfABrokenWindow) {
    QWidget window;
    window.resize(300, 200);
    auto* narrow = new QLabel(QStringLiteral("A caption far wider than its place"), &window);
    narrow->setObjectName(QStringLiteral("narrowCaption"));
    narrow->setGeometry(10, 10, 60, 20);
    auto* wrapped =
        new QLabel(QStringLiteral("A note that wraps onto several lines here"), &window);
    wrapped->setObjectName(QStringLiteral("shortNote"));
    wrapped->setWordWrap(true);
    wrapped->setGeometry(80, 10, 120, 20);
    auto* button = new QPushButton(QStringLiteral("Import Everything Now"), &window);
    button->setGeometry(210, 10, 50, 30);
    auto* save = new QPushButton(QStringLiteral("Save"), &window);
    save->setGeometry(10, 100, 100, 30);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &window);
    cancel->setGeometry(90, 110, 100, 30);
    auto* back = new QPushButton(QStringLiteral("Back"), &window);
    back->setGeometry(10, 150, 60, 30);
    auto* next = new QPushButton(QStringLiteral("Next"), &window);
    next->setGeometry(72, 155, 60, 30);
    auto* unscrolled = new QScrollArea(&window);
    unscrolled->setObjectName(QStringLiteral("unscrolled"));
    unscrolled->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* wide = new QWidget;
    wide->setFixedSize(200, 20);
    unscrolled->setWidget(wide);
    unscrolled->setGeometry(200, 100, 60, 50);
    auto* outside = new QLabel(QStringLiteral("Off"), &window);
    outside->setObjectName(QStringLiteral("pastTheEdge"));
    outside->setGeometry(270, 160, 60, 20);
    window.show();

    EXPECT_THAT(
        testing::layoutFaults(window),
        UnorderedElementsAre(
            HasSubstr("QLabel #narrowCaption \"A caption far wider than its place\" cuts its text"),
            HasSubstr("QLabel #shortNote \"A note that wraps onto several lines here\" cuts"),
            HasSubstr("QPushButton \"Import Everything Now\" cuts its text"),
            HasSubstr("QPushButton \"Save\" overlaps QPushButton \"Cancel\""),
            HasSubstr("QPushButton \"Back\" and QPushButton \"Next\" are 2 px apart"),
            HasSubstr("QScrollArea #unscrolled cuts its contents at the side: 200 wide"),
            HasSubstr("QLabel #pastTheEdge \"Off\" lies outside the window: at 270,160 60x20")));
}

// An elided label, the pages of a stacked widget, a scroll area's contents larger than the
// window and a hidden control over a shown one are each laid out so on purpose.
TEST(LayoutCheckTest, PassesWhatIsLaidOutSoOnPurpose) {
    QWidget window;
    window.resize(300, 400);
    auto* column = new QVBoxLayout(&window);
    auto* elided = new ElidedLabel(QStringLiteral("A title that ends in an ellipsis here"));
    elided->setFixedWidth(80);
    column->addWidget(elided);
    auto* pages = new QStackedWidget;
    pages->addWidget(new QLabel(QStringLiteral("First page")));
    pages->addWidget(new QLabel(QStringLiteral("Second page")));
    column->addWidget(pages);
    auto* scroll = new QScrollArea;
    auto* tall = new QLabel(QStringLiteral("Long contents"));
    tall->setMinimumSize(600, 900);
    scroll->setWidget(tall);
    column->addWidget(scroll);
    auto* row = new QWidget;
    auto* shown = new QPushButton(QStringLiteral("Shown"), row);
    shown->setGeometry(0, 0, 100, 30);
    auto* hidden = new QPushButton(QStringLiteral("Hidden"), row);
    hidden->setGeometry(0, 0, 100, 30);
    hidden->hide();
    row->setFixedHeight(30);
    column->addWidget(row);
    // Buttons a style's spacing apart, buttons above each other, and the joined segments of one
    // choice.
    auto* buttons = new QWidget;
    auto* spaced = new QHBoxLayout(buttons);
    spaced->addWidget(new QPushButton(QStringLiteral("Cancel")));
    spaced->addWidget(new QPushButton(QStringLiteral("Save")));
    column->addWidget(buttons);
    auto* stacked = new QWidget;
    auto* above = new QPushButton(QStringLiteral("Above"), stacked);
    above->setGeometry(0, 0, 100, 30);
    auto* below = new QPushButton(QStringLiteral("Below"), stacked);
    below->setGeometry(0, 30, 100, 30);
    stacked->setFixedHeight(60);
    column->addWidget(stacked);
    auto* choice = new QWidget;
    auto* segments = new QHBoxLayout(choice);
    segments->setSpacing(0);
    for (const char* text : {"All", "Some"}) {
        auto* segment = new QPushButton(QString::fromLatin1(text));
        segment->setCheckable(true);
        segment->setAutoExclusive(true);
        segments->addWidget(segment);
    }
    column->addWidget(choice);
    window.show();

    EXPECT_THAT(testing::layoutFaults(window), ::testing::IsEmpty());
}

// An alert over a window, whose sentence comes after it was shown (as the window's error alert
// gets its message): the box grows to the sentence only after the window system has answered
// its first new size, a round later than the layout that asked for it. A machine too busy to
// run both rounds before the check must not see the sentence cut to one line.
TEST(LayoutCheckTest, MeasuresAnAlertOnlyOnceItHasGrownToItsSentence) {
    QWidget window;
    window.resize(600, 400);
    window.show();
    QMessageBox alert(&window);
    alert.setWindowModality(Qt::WindowModal);
    alert.setText(QStringLiteral("Velto Could Not Complete This Action"));
    alert.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    alert.open();
    alert.setInformativeText(
        QStringLiteral("A class with the course code BIO 110 already exists in Fall 2026."));
    QCoreApplication::processEvents();  // one round, all a busy machine may have had time for

    testing::expectSoundLayout(alert, "alert-after-one-round");
}

}  // namespace layout_check_test
}  // namespace velto
