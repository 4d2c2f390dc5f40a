// Text from the library shown as written: escaped tooltips, doubled mnemonics marks, and the
// capitalisation of kinds that breaks words at white space only.

#include <gtest/gtest.h>

#include "Velto_Desktop/model/DisplayText.h"

namespace velto {
namespace display_text_test {

TEST(DisplayTextTest, MarkupAndMnemonicsOfDataStayLiteral) {
    const QString title = QStringLiteral("<b>Q&A</b> <img src=x>");
    const QString tip = escapedToolTip(title);
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>")));
    EXPECT_FALSE(tip.contains(QStringLiteral("<img")));
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;Q&amp;A&lt;/b&gt;")));
    EXPECT_EQ(escapedToolTip(QString()), QString()) << "no tooltip stays none";
    EXPECT_EQ(doubledAmpersands(QStringLiteral("Q&A && R&&D")), QStringLiteral("Q&&A &&&& R&&&&D"));
}

TEST(DisplayTextTest, CapitalizedWordsBreakOnlyAtWhiteSpace) {
    struct Case {
        const char* text;
        const char* capitalized;
    };
    const Case cases[] = {
        {"transcript", "Transcript"},
        {"web link", "Web Link"},
        {"lecture-notes PDF", "Lecture-notes Pdf"},
        {"o'neill\tMCDONALD\nélan", "O'neill\tMcdonald\nÉlan"},
        {"  two  blanks ", "  Two  Blanks "},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(capitalizedWords(QString::fromUtf8(c.text)).toStdString(), c.capitalized)
            << c.text;
    }
}

}  // namespace display_text_test
}  // namespace velto
