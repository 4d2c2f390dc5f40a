/*
 * Checks JSON writing, both through JsonWriter step by step and through encodeJson in one call,
 * and reading through decodeJson and JsonDocument. The writer tests fix the exact bytes: member
 * order, escapes and the shape of numbers. The reader tests fix what is refused and what the error
 * says about it. Several tests send a value through both directions, so a change on one side can
 * fail them.
 */
#include "platform/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velto {
namespace json_test {

TEST(JsonWriterTest, WritesCanonicalCompactForm) {
    // With this option "/" is written as "\/"; encodeJson, used further down, leaves it plain.
    JsonWriter writer({.escapeSlashes = true});
    writer.beginObject();
    writer.field("a", std::string("x/y\"\\\n\x01é"));
    writer.field("b", std::uint64_t(18446744073709551615ULL));
    // The smallest 64-bit value is built by subtraction, as 9223372036854775808 does not fit a
    // signed literal.
    writer.field("c", std::int64_t(-9223372036854775807LL - 1));
    writer.field("d", 0.1);
    writer.field("e", 1e21);
    writer.key("f");
    writer.beginArray();
    writer.boolean(true);
    writer.null();
    writer.endArray();
    writer.endObject();
    EXPECT_EQ(writer.take(),
              "{\"a\":\"x\\/y\\\"\\\\\\n\\u0001é\",\"b\":18446744073709551615,"
              "\"c\":-9223372036854775808,\"d\":0.1,\"e\":1e+21,\"f\":[true,null]}");
}

TEST(JsonWriterTest, RefusesWhatJsonCannotHold) {
    EXPECT_THROW(encodeJson(std::numeric_limits<double>::quiet_NaN()), JsonEncodeError);
    EXPECT_THROW(encodeJson(std::numeric_limits<double>::infinity()), JsonEncodeError);
    EXPECT_THROW(encodeJson(std::string("\xff")), JsonEncodeError);
    // Members out of order are a mistake in the calling code, hence a logic_error instead of the
    // JsonEncodeError that bad values give.
    JsonWriter writer;
    writer.beginObject();
    writer.field("b", true);
    EXPECT_THROW(writer.key("a"), std::logic_error);  // members must ascend
}

TEST(JsonWriterTest, GeneralValuesAreSortedByCodePoint) {
    // UTF-8 bytes sort in the same order as code points: Z is 0x5A, a is 0x61, b is 0x62 and é
    // starts with 0xC3.
    auto value = nlohmann::json::parse(R"({"é":1,"b":[1.5,-2],"Z":null,"a/b":"c/d"})");
    EXPECT_EQ(encodeJson(value), R"({"Z":null,"a/b":"c/d","b":[1.5,-2],"é":1})");
}

TEST(JsonWriterTest, DoublesRoundTripExactly) {
    EXPECT_EQ(encodeJson(700000000.0), "700000000");
    EXPECT_EQ(encodeJson(-2.0), "-2");
    EXPECT_EQ(encodeJson(-0.0), "-0");
    EXPECT_EQ(encodeJson(18446744073709551616.0), "1.8446744073709552e+19");
    for (double value : {0.1, 0.10000000000000002, 700000000.0, -0.0, 1e300, 18446744073709551616.0, 9007199254740993.0 * 4, 763714740.25, -1e-300, 5e-324, 123456789012.5,
                         std::nextafter(1.0, 2.0)}) {
        // Since 0.0 == -0.0, this comparison would miss a lost sign; the "-0" text above is what
        // checks it.
        EXPECT_EQ(decodeJson<double>(encodeJson(value)), value);
    }
}

struct CounterCase {
    const char* json;
    bool reads;
};

TEST(JsonReaderTest, CountersAreExactOverUnsigned64Bits) {
    for (auto [json, reads] : std::initializer_list<CounterCase>{
             {"0", true},
             {"18446744073709551615", true},
             {"18446744073709551616", false},
             {"-1", false},
             {"1.5", false},
             {"\"1\"", false},
         }) {
        SCOPED_TRACE(json);
        if (reads) {
            // Writing the number again shows that no digit was lost: by way of a double,
            // 18446744073709551615 would become 18446744073709551616.
            EXPECT_EQ(encodeJson(decodeJson<std::uint64_t>(json)), json);
        } else {
            EXPECT_THROW(decodeJson<std::uint64_t>(json), JsonDecodeError);
        }
    }
    // One more than the largest signed 64-bit value.
    EXPECT_THROW(decodeJson<std::int64_t>("9223372036854775808"), JsonDecodeError);
}

TEST(JsonReaderTest, FailuresNameTheMember) {
    JsonDocument document(R"({"list":[{"n":1},{"n":"x"}]})");
    try {
        document.root().object().requiredWith("list", [](const JsonValue& list) {
            // Element 0 reads as 1; element 1 holds a string and throws. Each level adds its part
            // to the path: list, then [1], then .n.
            list.forEachElement([](const JsonValue& e) { e.object().required<std::int64_t>("n"); });
            return 0;
        });
        // Without this the test would pass when nothing is thrown.
        FAIL();
    } catch (const JsonDecodeError& error) {
        EXPECT_EQ(error.path(), "list[1].n");
        EXPECT_EQ(error.kind(), JsonDecodeError::Kind::typeMismatch);
    }
}

TEST(JsonReaderTest, NestingIsBounded) {
    // The text is well formed and 200 arrays deep, so only the limit decides: 64 refuses it, 256
    // lets it through.
    std::string deep(200, '[');
    deep += std::string(200, ']');
    EXPECT_THROW(parseJsonValue(deep, 64), JsonDecodeError);
    EXPECT_NO_THROW(parseJsonValue(deep, 256));
    EXPECT_THROW(parseJsonValue("{\"a\":"), JsonDecodeError);
}

TEST(JsonReaderTest, UuidsReadInEitherCaseAndWriteUpperCase) {
    auto uuid = decodeJson<Uuid>("\"0f8fad5b-d9cb-469f-a165-70867728950e\"");
    EXPECT_EQ(encodeJson(uuid), "\"0F8FAD5B-D9CB-469F-A165-70867728950E\"");
    // The same digits without hyphens are refused.
    EXPECT_THROW(decodeJson<Uuid>("\"0F8FAD5BD9CB469FA16570867728950E\""), JsonDecodeError);
}

}  // namespace json_test
}  // namespace velto
