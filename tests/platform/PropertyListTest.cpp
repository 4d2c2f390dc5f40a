/*
 * Feeds small XML documents to parseXMLPropertyList and checks the tree of values that comes back,
 * or that nothing does. plist() wraps a fragment in the usual prolog and root element, so a test
 * spells out just the part it varies, and nestedArrays() makes input of a chosen depth. Accepted
 * and refused nesting meet at kMaximumPropertyListDepth, taken from the header so that the tests
 * follow a changed limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/PropertyList.h"

namespace velto {
namespace property_list_test {

using Kind = PropertyListValue::Kind;

std::string plist(const std::string& value) {
    // The DOCTYPE names an outside DTD but declares nothing itself, which is the form the parser
    // has to accept. The value is pasted in unescaped, so a caller can pass broken markup on
    // purpose.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">" +
           value + "</plist>\n";
}

std::string nestedArrays(int depth) {
    // A depth of 2 gives "<array><array></array></array>" and 0 gives an empty string. The plist
    // element around the arrays is not counted.
    std::string nested;
    for (int i = 0; i < depth; ++i) nested += "<array>";
    for (int i = 0; i < depth; ++i) nested += "</array>";
    return nested;
}

TEST(PropertyList, ReadsEveryKindOfValue) {
    // The entity and the CDATA section have to join into one text, and the blanks around 12 have
    // to be ignored.
    std::optional<PropertyListValue> value = parseXMLPropertyList(plist(R"(<dict>
        <key>Name</key><string>Velto &amp; <![CDATA[Recorder]]></string>
        <key>Version</key><integer> 12 </integer>
        <key>Negative</key><integer>-3</integer>
        <key>Ratio</key><real>1.5</real>
        <key>Enabled</key><true/>
        <key>Disabled</key><false/>
        <key>Built</key><date>2026-09-28T12:00:00Z</date>
        <key>Blob</key><data>AAEC</data>
        <key>List</key><array><string>a</string><dict/></array>
        <!-- a comment is no value -->
    </dict>)"));
    ASSERT_TRUE(value);
    ASSERT_EQ(value->kind, Kind::dictionary);
    EXPECT_EQ(value->keys.size(), 9u);
    // member() returns a pointer, null for an absent key, so these lines depend on the key being
    // there.
    EXPECT_EQ(value->member("Name")->text, "Velto & Recorder");
    EXPECT_EQ(value->member("Version")->integer, 12);
    // An integer fills the real number too, so a reader that wants a real can take either kind.
    EXPECT_EQ(value->member("Version")->real, 12.0);
    EXPECT_EQ(value->member("Negative")->integer, -3);
    EXPECT_EQ(value->member("Ratio")->kind, Kind::real);
    EXPECT_EQ(value->member("Ratio")->real, 1.5);
    EXPECT_TRUE(value->member("Enabled")->boolean);
    // A false flag alone would not show that a boolean was read, so the kind is checked as well.
    EXPECT_EQ(value->member("Disabled")->kind, Kind::boolean);
    EXPECT_FALSE(value->member("Disabled")->boolean);
    EXPECT_EQ(value->member("Built")->kind, Kind::date);
    EXPECT_EQ(value->member("Blob")->kind, Kind::data);
    // This has to stop the test when it fails, because elements[1] is read next.
    ASSERT_EQ(value->member("List")->elements.size(), 2u);
    EXPECT_EQ(value->member("List")->elements[1].kind, Kind::dictionary);
    EXPECT_EQ(value->member("Missing"), nullptr);
    EXPECT_EQ(value->member("List")->member("a"), nullptr) << "an array has no members";
}

TEST(PropertyList, ARepeatedKeyTakesItsLastValue) {
    auto value = parseXMLPropertyList(
        plist("<dict><key>A</key><integer>1</integer><key>A</key><integer>2</integer></dict>"));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->member("A")->integer, 2);
}

TEST(PropertyList, AnythingButAPlainXMLPropertyListIsRefused) {
    // Apart from the first four rows and "other root", these go through plist(), so the fault lies
    // in the fragment and not in the prolog. The integer 9223372036854775808 is 2^63, one more
    // than a signed 64-bit value holds.
    const std::pair<const char*, std::string> refused[] = {
        {"binary", std::string("bplist00\xd1\x01\x02", 11)},
        {"empty", ""},
        {"not XML", "VeltoCaptureProtocolVersion = 1;"},
        {"unclosed", plist("<dict><key>A</key><string>x</string>")},
        {"other root", "<dict><key>A</key><string>x</string></dict>"},
        {"two values", plist("<string>a</string><string>b</string>")},
        {"key without value", plist("<dict><key>A</key></dict>")},
        {"value without key", plist("<dict><string>a</string></dict>")},
        {"unknown element", plist("<dict><key>A</key><number>1</number></dict>")},
        {"text in a dictionary", plist("<dict>loose<key>A</key><true/></dict>")},
        {"element in a string", plist("<string>a<b/>c</string>")},
        {"integer with a fraction", plist("<integer>1.0</integer>")},
        {"integer past 64 bits", plist("<integer>9223372036854775808</integer>")},
        {"real that is no number", plist("<real>one</real>")},
        {"true with content", plist("<true>yes</true>")},
        {"nested too deep", plist(nestedArrays(kMaximumPropertyListDepth + 1))},
    };
    for (const auto& [description, bytes] : refused) {
        // Refusal is an empty optional, not an exception: a throw would end the loop and fail the
        // test.
        EXPECT_EQ(parseXMLPropertyList(bytes), std::nullopt) << description;
    }
}

// Entities could expand a small file enormously or pull in a local file; a document that
// declares anything of its own is refused before any of it is used.
TEST(PropertyList, DeclarationsAndEntitiesAreRefused) {
    // Expanded, b is ten times a, or 100 letters, and c is ten times b, or 1000; each further
    // level would multiply by ten again.
    std::string laughs = R"(<?xml version="1.0"?>
<!DOCTYPE plist [
  <!ENTITY a "aaaaaaaaaa">
  <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
  <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
]>
<plist version="1.0"><string>&c;</string></plist>)";
    std::string external = R"(<?xml version="1.0"?>
<!DOCTYPE plist [ <!ENTITY secret SYSTEM "file:///etc/passwd"> ]>
<plist version="1.0"><string>&secret;</string></plist>)";
    // The ordinary prolog declares no entity here, so the reference itself has to be enough for a
    // refusal.
    std::string undeclared = plist("<string>&secret;</string>");
    for (const std::string& bytes : {laughs, external, undeclared}) {
        EXPECT_EQ(parseXMLPropertyList(bytes), std::nullopt) << bytes;
    }
}

TEST(PropertyList, DepthUpToTheLimitIsRead) {
    // Exactly the limit is still read. With the refused case of one level more, this fixes the
    // boundary from both sides.
    EXPECT_TRUE(parseXMLPropertyList(plist(nestedArrays(kMaximumPropertyListDepth))));
}

}  // namespace property_list_test
}  // namespace velto
