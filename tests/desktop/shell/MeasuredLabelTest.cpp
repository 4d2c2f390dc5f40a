// A label that keeps the sizes it answered answers what Qt's label answers after every change
// that can move them: a kept size outliving its text, font, wrapping, margins or style would
// leave a row too short for what it shows, or a gap below it. Both are measured before the
// change, as a shown label is (Qt's label keeps its size hints across a few changes itself).

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <functional>
#include <memory>

#include "Velto_Desktop/common/MeasuredLabel.h"

namespace velto {
namespace measured_label_test {

const QString kSentence = QStringLiteral(
    "Entropy counts the microstates of a system; the second law says it never falls in an "
    "isolated one, which the lecture tied to the arrow of time and to heat engines.");

constexpr int kWidths[] = {0, 90, 180, 400};

struct Change {
    const char* what;
    std::function<void(QLabel&)> apply;
    // Qt's label answers the hints it measured before this change, the other way: the sizes
    // are those of a label in the new state from the start.
    bool qtKeepsFormerHints = false;
};

void setUp(QLabel& label, bool selectable) {
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(true);
    label.setText(kSentence);
    if (selectable)
        label.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void measure(const QLabel& label) {
    (void)label.sizeHint();
    (void)label.minimumSizeHint();
    for (const int width : kWidths) (void)label.heightForWidth(width);
}

void expectSameSizes(const QLabel& kept, const QLabel& asked, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(kept.sizeHint(), asked.sizeHint());
    EXPECT_EQ(kept.minimumSizeHint(), asked.minimumSizeHint());
    for (const int width : kWidths)
        EXPECT_EQ(kept.heightForWidth(width), asked.heightForWidth(width)) << "at " << width;
}

TEST(MeasuredLabelTest, AnswersWhatQtsLabelAnswersAfterEveryChangeOfItsSize) {
    const Change changes[] = {
        {"a longer text", [](QLabel& l) { l.setText(kSentence + u' ' + kSentence); }},
        {"a text of the same length",
         [](QLabel& l) { l.setText(QString(kSentence).replace(u' ', u'W')); }},
        {"a larger font",
         [](QLabel& l) {
             QFont font = l.font();
             font.setPixelSize(22);
             l.setFont(font);
         }},
        {"a style sheet's font and padding",
         [](QLabel& l) {
             l.setStyleSheet(QStringLiteral("QLabel { font-size: 20px; padding: 9px; }"));
         }},
        {"no wrapping", [](QLabel& l) { l.setWordWrap(false); }},
        {"contents margins", [](QLabel& l) { l.setContentsMargins(12, 7, 30, 5); }},
        {"a margin", [](QLabel& l) { l.setMargin(11); }},
        {"an indent", [](QLabel& l) { l.setIndent(40); }},
        {"a maximum width", [](QLabel& l) { l.setMaximumWidth(150); }},
        {"selectable text", [](QLabel& l) { l.setTextInteractionFlags(Qt::TextSelectableByMouse); },
         true},
        {"rich text",
         [](QLabel& l) {
             l.setTextFormat(Qt::RichText);
             l.setText(QStringLiteral("<h1>") + kSentence + QStringLiteral("</h1>"));
         }},
    };
    for (const bool selectable : {false, true}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(selectable ? "selectable" : "not selectable");
            MeasuredLabel kept;
            QLabel asked;
            setUp(kept, selectable);
            setUp(asked, selectable);
            measure(kept);
            if (!change.qtKeepsFormerHints) measure(asked);
            change.apply(kept);
            change.apply(asked);
            expectSameSizes(kept, asked, change.what);
        }
    }
}

// A selectable label measures its text in a document of its own making, set up as Qt's label
// sets up the document it shows: the sizes must be those of that document.
TEST(MeasuredLabelTest, ASelectableTextIsMeasuredAsQtsLabelMeasuresIt) {
    const QString texts[] = {
        kSentence,
        QStringLiteral("Lecture"),
        QStringLiteral("First line\nsecond, longer line of the same text\n\nafter an empty one"),
        QStringLiteral("https://example.edu/courses/cs101/materials/week-07/reading-entropy-and-"
                       "the-arrow-of-time.pdf and then a few words"),
        QStringLiteral("\u0627\u0644\u0625\u0646\u062a\u0631\u0648\u0628\u064a "
                       "\u062a\u0642\u064a\u0633 \u0627\u0644\u062d\u0627\u0644\u0627\u062a "
                       "entropy 42"),
        QStringLiteral("Tabs\tbetween\twords and  double  spaces "),
        QStringLiteral(" "),
    };
    const std::function<void(QLabel&)> settings[] = {
        [](QLabel&) {},
        [](QLabel& l) { l.setWordWrap(false); },
        [](QLabel& l) {
            QFont font = l.font();
            font.setPixelSize(17);
            font.setWeight(QFont::DemiBold);
            l.setFont(font);
        },
        [](QLabel& l) {
            l.setContentsMargins(6, 3, 10, 2);
            l.setMinimumWidth(120);
        },
        [](QLabel& l) { l.setAlignment(Qt::AlignCenter); },
    };
    for (const QString& text : texts) {
        for (std::size_t setting = 0; setting < std::size(settings); ++setting) {
            SCOPED_TRACE(text.toStdString() + ", setting " + std::to_string(setting));
            MeasuredLabel kept;
            QLabel asked;
            for (QLabel* label : {static_cast<QLabel*>(&kept), &asked}) {
                setUp(*label, true);
                label->setText(text);
                settings[setting](*label);
            }
            EXPECT_EQ(kept.sizeHint(), asked.sizeHint());
            EXPECT_EQ(kept.minimumSizeHint(), asked.minimumSizeHint());
            for (const int width : {0, 1, 37, 90, 250, 1000, QWIDGETSIZE_MAX})
                EXPECT_EQ(kept.heightForWidth(width), asked.heightForWidth(width))
                    << "at " << width;
        }
    }
}

TEST(MeasuredLabelTest, APictureIsMeasuredAsQtsLabelMeasuresIt) {
    MeasuredLabel kept;
    kept.setText(kSentence);
    measure(kept);
    QPixmap picture(64, 48);
    picture.fill(Qt::red);
    kept.setPixmap(picture);
    QLabel asked;
    asked.setPixmap(picture);
    expectSameSizes(kept, asked, "a picture after a text");
}

}  // namespace measured_label_test
}  // namespace velto
