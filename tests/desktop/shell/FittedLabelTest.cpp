// Labels that fit their text to their width fit it again when their font changes, also at the
// width they had: the lines of a larger font hold fewer letters.

#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "Velto_Desktop/common/FittedLabel.h"
#include "Velto_Desktop/common/LineLimitedLabel.h"
#include "Velto_Desktop/common/WrappedTextLabel.h"

namespace velto {
namespace fitted_label_test {

constexpr int kWidth = 180;

const QString kSentence = QStringLiteral(
    "Entropy counts the microstates of a system; the second law says it never falls in an "
    "isolated one, which the lecture tied to the arrow of time and to heat engines.");
const QString kLink =
    QStringLiteral("https://canvas.example.edu/courses/4021/files/98765/download?verifier=abcdef");

struct Case {
    const char* what;
    std::function<FittedLabel*()> make;
};

// The label in a window of its own at a fixed width, shown, so that it has fitted its text.
std::unique_ptr<QWidget> shownAtWidth(FittedLabel* label, const QFont& font) {
    auto window = std::make_unique<QWidget>();
    window->setFont(font);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(label);
    label->setFixedWidth(kWidth);
    window->show();
    QApplication::processEvents();
    return window;
}

TEST(FittedLabelTest, AFontChangeFitsTheTextAgainAtTheSameWidth) {
    const Case cases[] = {
        {"two lines at most", [] { return new LineLimitedLabel(kSentence, 2); }},
        {"a long word broken", [] { return new WrappedTextLabel(kLink); }},
    };
    QFont small = QApplication::font();
    small.setPixelSize(11);
    QFont large = small;
    large.setPixelSize(22);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FittedLabel* label = c.make();
        const std::unique_ptr<QWidget> window = shownAtWidth(label, small);
        const QString fittedSmall = label->text();

        // The window's font changes (the desktop's text size, say); the label keeps its width.
        window->setFont(large);
        QApplication::processEvents();
        ASSERT_EQ(label->width(), kWidth);

        FittedLabel* fresh = c.make();
        const std::unique_ptr<QWidget> freshWindow = shownAtWidth(fresh, large);
        EXPECT_NE(fresh->text(), fittedSmall) << "the larger font fits less on a line";
        EXPECT_EQ(label->text(), fresh->text());
        EXPECT_EQ(label->fullText(), fresh->fullText());
    }
}

}  // namespace fitted_label_test
}  // namespace velto
