#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/JsonCoder.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace velto {

struct ClassEnrollment;

// A class's own folder in the student's Google Drive: a pending request until the Drive set-up
// records the folder's identifier in `folderID`. `requestID` and `preferredExistingName` are
// fixed once made; `name` and `folderID` may change.
struct ClassDriveFolder {
    Uuid requestID;
    Text name;
    // Set only when `name` had to depart from the class's own code: that unaltered code, which
    // a folder the student made by hand may already bear.
    std::optional<Text> preferredExistingName;
    std::optional<Text> folderID;

    // A new pending request, named after the class (its recording destination's exact course
    // code when it has one, else its short label). Never fails.
    static ClassDriveFolder forClass(const ClassEnrollment& enrollment);

    bool operator==(const ClassDriveFolder&) const = default;
};

// The Drive identifier set aside for a folder of one name under one parent folder, so that
// retries and concurrent processes create that folder under one identifier.
struct DriveFolderReservation {
    Text parentID;
    Text name;  // as it was reserved, unfolded
    Text folderID;

    bool operator==(const DriveFolderReservation&) const = default;
};

// The name and preferred existing name a new request takes for a class whose source text
// (destination course code or short label) is `source`.
struct DriveFolderNaming {
    Text name;
    std::optional<Text> preferredExistingName;
};
DriveFolderNaming driveFolderNaming(std::string_view source);

// The folder identifier reserved for `name` under `parentID`, if any: the first reservation
// whose parent matches exactly and whose name matches ignoring letter case and diacritics.
std::optional<std::string> reservedDriveFolder(
    const std::optional<std::vector<DriveFolderReservation>>& reservations, std::string_view name,
    std::string_view parentID);

// The folder identifier that holds for (parentID, name) from now on: the one already reserved,
// or else `proposedID`, which is then appended as a new reservation. Never changes or removes
// an existing reservation.
std::string reserveDriveFolder(std::optional<std::vector<DriveFolderReservation>>& reservations,
                               std::string_view name, std::string_view parentID,
                               std::string_view proposedID);

template <>
struct JsonCoder<ClassDriveFolder> {
    static void write(JsonWriter& w, const ClassDriveFolder& v);
    static ClassDriveFolder read(const JsonValue& v);
};

template <>
struct JsonCoder<DriveFolderReservation> {
    static void write(JsonWriter& w, const DriveFolderReservation& v);
    static DriveFolderReservation read(const JsonValue& v);
};

}  // namespace velto
