#include "core/model/DriveFolders.h"

#include <utility>

#include "core/model/Classes.h"
#include "platform/Json.h"
#include "platform/Sha256.h"

namespace velto {
namespace {

// Longest text taken as the folder name unaltered.
constexpr std::size_t kMaxPlainNameBytes = 180;
// Longest base of a built name, leaving room for "-" and the suffix within the plain limit.
constexpr std::size_t kMaxBaseBytes = 160;
// Bytes of the key's digest that make the suffix (10 hexadecimal digits).
constexpr std::size_t kSuffixDigestBytes = 5;

constexpr std::string_view kEmptyBase = "Class";
// A name no class takes unaltered, in any letter case or accenting.
constexpr std::string_view kTestName = "Velto Test";

bool isAllowedInName(char32_t c) {
    return isLetterMarkOrNumber(c) || c == U' ' || c == U'_' || c == U'-';
}

bool allAllowedInName(std::u32string_view codePoints) {
    for (char32_t c : codePoints)
        if (!isAllowedInName(c)) return false;
    return true;
}

// The runs of allowed characters, joined by "-", with spaces at both ends removed.
std::string joinAllowedRuns(std::u32string_view codePoints) {
    std::u32string joined;
    std::u32string run;
    auto endRun = [&] {
        if (run.empty()) return;
        if (!joined.empty()) joined.push_back(U'-');
        joined += run;
        run.clear();
    };
    for (char32_t c : codePoints) {
        if (isAllowedInName(c))
            run.push_back(c);
        else
            endRun();
    }
    endRun();
    std::size_t start = joined.find_first_not_of(U' ');
    if (start == std::u32string::npos) return {};
    std::size_t end = joined.find_last_not_of(U' ');
    return fromCodePoints(std::u32string_view(joined).substr(start, end - start + 1));
}

// Ten hexadecimal digits that depend on the text only up to letter case and diacritics, so
// codes that differ only in those get the same suffix.
std::string nameSuffix(std::string_view text) {
    Sha256Digest digest = Sha256::digest(foldCaseAndDiacritics(text));
    return toHex(digest.data(), kSuffixDigestBytes);
}

bool reservationMatches(const DriveFolderReservation& reservation, std::string_view name,
                        std::string_view parentID) {
    return canonicallyEquivalent(reservation.parentID, parentID) &&
           equalIgnoringCaseAndDiacritics(reservation.name, name);
}

const DriveFolderReservation* findReservation(
    const std::optional<std::vector<DriveFolderReservation>>& reservations, std::string_view name,
    std::string_view parentID) {
    if (!reservations) return nullptr;
    for (const DriveFolderReservation& reservation : *reservations)
        if (reservationMatches(reservation, name, parentID)) return &reservation;
    return nullptr;
}

}  // namespace

DriveFolderNaming driveFolderNaming(std::string_view source) {
    const std::string text = toNFC(trimWhitespace(source));
    const std::u32string codePoints = toCodePoints(text);
    const bool isTestName = equalIgnoringCaseAndDiacritics(text, kTestName);

    if (!text.empty() && allAllowedInName(codePoints) && text.size() <= kMaxPlainNameBytes &&
        !isTestName)
        return {.name = Text(text), .preferredExistingName = std::nullopt};

    std::string base = prefixByGraphemes(joinAllowedRuns(codePoints), kMaxBaseBytes);
    if (base.empty()) base = kEmptyBase;
    std::optional<Text> preferred;
    if (!text.empty() && !isTestName) preferred = Text(text);
    return {.name = Text(base + "-" + nameSuffix(text)), .preferredExistingName = preferred};
}

ClassDriveFolder ClassDriveFolder::forClass(const ClassEnrollment& enrollment) {
    // A recording destination names the class exactly as the synced class list does, and the
    // class's Drive folder should sit beside it under that same spelling.
    const Text source = enrollment.recordingDestination
                            ? enrollment.recordingDestination->exactCourseCode
                            : enrollment.shortLabel();
    DriveFolderNaming naming = driveFolderNaming(source);
    return ClassDriveFolder{
        .requestID = Uuid::random(),
        .name = std::move(naming.name),
        .preferredExistingName = std::move(naming.preferredExistingName),
        .folderID = std::nullopt,
    };
}

std::optional<std::string> reservedDriveFolder(
    const std::optional<std::vector<DriveFolderReservation>>& reservations, std::string_view name,
    std::string_view parentID) {
    if (const auto* reservation = findReservation(reservations, name, parentID))
        return reservation->folderID.str();
    return std::nullopt;
}

std::string reserveDriveFolder(std::optional<std::vector<DriveFolderReservation>>& reservations,
                               std::string_view name, std::string_view parentID,
                               std::string_view proposedID) {
    if (!reservations) reservations.emplace();
    if (const auto* reservation = findReservation(reservations, name, parentID))
        return reservation->folderID.str();
    reservations->push_back(DriveFolderReservation{
        .parentID = Text(parentID),
        .name = Text(name),
        .folderID = Text(proposedID),
    });
    return std::string(proposedID);
}

void JsonCoder<ClassDriveFolder>::write(JsonWriter& w, const ClassDriveFolder& v) {
    w.beginObject();
    w.optionalField("folderID", v.folderID);
    w.field("name", v.name);
    w.optionalField("preferredExistingName", v.preferredExistingName);
    w.field("requestID", v.requestID);
    w.endObject();
}

ClassDriveFolder JsonCoder<ClassDriveFolder>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return ClassDriveFolder{
        .requestID = o.required<Uuid>("requestID"),
        .name = o.required<Text>("name"),
        .preferredExistingName = o.optional<Text>("preferredExistingName"),
        .folderID = o.optional<Text>("folderID"),
    };
}

void JsonCoder<DriveFolderReservation>::write(JsonWriter& w, const DriveFolderReservation& v) {
    w.beginObject();
    w.field("folderID", v.folderID);
    w.field("name", v.name);
    w.field("parentID", v.parentID);
    w.endObject();
}

DriveFolderReservation JsonCoder<DriveFolderReservation>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return DriveFolderReservation{
        .parentID = o.required<Text>("parentID"),
        .name = o.required<Text>("name"),
        .folderID = o.required<Text>("folderID"),
    };
}

}  // namespace velto
