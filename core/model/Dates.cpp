/*
 * Reads and writes calendar days and due dates as JSON, and hashes days. A due date becomes an
 * object with a single member, whose key names the kind and whose value holds that kind's fields;
 * reading picks the kind from that key.
 */
#include "core/model/Dates.h"

#include "core/model/Hashing.h"
#include "platform/Json.h"

namespace velto {

void JsonCoder<LocalDate>::write(JsonWriter& w, const LocalDate& v) {
    w.beginObject();
    w.field("day", v.day);
    w.field("month", v.month);
    w.field("year", v.year);
    w.endObject();
}

LocalDate JsonCoder<LocalDate>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return LocalDate{
        .year = o.required<std::int64_t>("year"),
        .month = o.required<std::int64_t>("month"),
        .day = o.required<std::int64_t>("day"),
    };
}

void JsonCoder<AcademicDeadline>::write(JsonWriter& w, const AcademicDeadline& v) {
    w.beginObject();
    if (const auto* dateOnly = std::get_if<AcademicDeadline::DateOnly>(&v.value)) {
        w.key("dateOnly");
        w.beginObject();
        w.field("_0", dateOnly->date);
        w.endObject();
    } else {
        // With two alternatives, whatever is not a plain day must be timed. A third would need its
        // own branch, as `std::get` would throw for it.
        const auto& timed = std::get<AcademicDeadline::Timed>(v.value);
        w.key("timed");
        w.beginObject();
        w.field("instant", timed.instant);
        w.field("timeZoneID", timed.timeZoneID);
        w.endObject();
    }
    w.endObject();
}

AcademicDeadline JsonCoder<AcademicDeadline>::read(const JsonValue& v) {
    // The index is the key's position in this list, so the order of the keys and the test for 0
    // must change together.
    return v.object().choice({"dateOnly", "timed"}, [](std::size_t index, const JsonObject& c) {
        if (index == 0) return AcademicDeadline::dateOnly(c.required<LocalDate>("_0"));
        return AcademicDeadline::timed(c.required<Instant>("instant"),
                                       c.required<Text>("timeZoneID"));
    });
}

}  // namespace velto

std::size_t std::hash<velto::LocalDate>::operator()(const velto::LocalDate& date) const noexcept {
    // Covers the same three fields as equality, so equal days hash alike.
    return velto::hashFields(date.year, date.month, date.day);
}
