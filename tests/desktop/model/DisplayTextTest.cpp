// Text from the library shown as written: escaped tooltips, doubled mnemonics marks, an agent's
// invisible characters as marks, and the capitalisation of kinds that breaks words at white
// space only.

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

// An id is one text however it is made into a QString: lists find rows by either.
TEST(DisplayTextTest, AnIdReadsAsItsOwnText) {
    for (const Uuid& id : {Uuid(), Uuid::random(), Uuid::random(),
                           *Uuid::parse("00000000-0000-4000-8000-00000000ABCD")})
        EXPECT_EQ(qt(id).toStdString(), id.string());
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

// What an agent wrote reaches Qt with its invisible characters as marks, text of ASCII alone
// included (it takes a shorter road), and with nothing else changed.
TEST(DisplayTextTest, AgentTextShowsItsInvisibleCharactersAsMarks) {
    struct Case {
        const char* what;
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"an override", "Invoice \u202Egnp.exe\u202C", "Invoice ⟨U+202E⟩gnp.exe⟨U+202C⟩"},
        {"a delete in ASCII text",
         "a\x7F"
         "b",
         "a⟨U+007F⟩b"},
        {"an ASCII terminal escape sequence", "x\x1B[31my", "x⟨U+001B⟩[31my"},
        {"ASCII text laid out with a tab and line breaks", "a\tb\r\nc <b>&amp;</b>",
         "a\tb\r\nc <b>&amp;</b>"},
    };
    for (const Case& c : cases) EXPECT_EQ(agentText(c.text).toStdString(), c.shown) << c.what;
}

}  // namespace display_text_test
}  // namespace velto
