#include <gtest/gtest.h>

#include <string>

#include "services/library/MaterialService.h"

namespace velto {
namespace import_filename_test {

TEST(ImportFilename, MakesOneSafeComponent) {
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"Week 1.pdf", "Week 1.pdf"},
        {"a/b:c.txt", "a-b-c.txt"},
        {"a//b", "a--b"},  // one hyphen per character
        {"back\\slash", "back-slash"},
        {std::string("tab\there"), "tab-here"},
        {"bidi\xE2\x80\xAE"
         "fdp.exe",
         "bidi-fdp.exe"},  // U+202E is a format character
        {"...", "Material"},
        {"", "Material"},
        {"   ", "Material"},
        {" \n ", "-"},  // the line feed is a control character, replaced before trimming
        {".bashrc", "bashrc"},
        {" . notes.txt . ", "notes.txt"},
        {"../secret", "-secret"},
        {"caf\xC3\xA9.md", "caf\xC3\xA9.md"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaterialService::importFilename(c.name), c.expected) << c.name;
}

TEST(ImportFilename, LongNamesKeepAShortExtensionAndWholeCharacters) {
    // 296 bytes of stem and ".pdf": the stem is cut to fit 180 bytes with the extension.
    std::string result = MaterialService::importFilename(std::string(296, 'a') + ".pdf");
    EXPECT_EQ(result, std::string(176, 'a') + ".pdf");

    // Exactly 180 bytes is left alone; 181 is cut.
    EXPECT_EQ(MaterialService::importFilename(std::string(180, 'b')), std::string(180, 'b'));
    EXPECT_EQ(MaterialService::importFilename(std::string(181, 'b')), std::string(180, 'b'));

    // A 24-byte extension is kept, a 25-byte one dropped.
    const std::string ext24(24, 'e'), ext25(25, 'e');
    EXPECT_EQ(MaterialService::importFilename(std::string(200, 'c') + "." + ext24),
              std::string(155, 'c') + "." + ext24);
    EXPECT_EQ(MaterialService::importFilename(std::string(200, 'c') + "." + ext25),
              std::string(180, 'c'));

    // "é" written as e + combining acute is one character of 3 bytes: never split.
    std::string decomposed;
    for (int i = 0; i < 70; ++i) decomposed += "e\xCC\x81";
    std::string cut = MaterialService::importFilename(decomposed + ".txt");
    EXPECT_EQ(cut, decomposed.substr(0, 58 * 3) + ".txt");
    EXPECT_LE(cut.size(), 180u);

    // A stem of which not even one character fits falls back to "Material": here one "e"
    // carrying 100 combining marks, a single character of 201 bytes.
    std::string oneCharacter = "e";
    for (int i = 0; i < 100; ++i) oneCharacter += "\xCC\x81";
    EXPECT_EQ(MaterialService::importFilename(oneCharacter + ".txt"), "Material.txt");
}

}  // namespace import_filename_test
}  // namespace velto
