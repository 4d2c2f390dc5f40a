#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/model/Materials.h"
#include "platform/Text.h"
#include "platform/WebAddress.h"

namespace velto {

// What the university and Google clients hand to the rest of the system: plain values that
// keep nothing of the request that produced them.

// One listed item of a service, identified in a browser list by `id`.
struct UniversityItem {
    Text id;      // the service's identifier of the item
    Text title;   // the line shown first
    Text detail;  // a secondary line
    // Facts the client needs again when the item is chosen; each client names its keys.
    std::map<Text, Text> metadata;

    bool operator==(const UniversityItem&) const = default;
};

// One page of a listing.
struct UniversityPage {
    std::vector<UniversityItem> items;
    // The opaque cursor of the next page, passed back unchanged; absent on the last page.
    std::optional<Text> next;

    bool operator==(const UniversityPage&) const = default;
};

// One fetched item, ready to be imported as a material.
struct UniversityDocument {
    Text filename;  // extension included: it decides text extraction downstream
    std::string data;
    // The item's permanent web address, built without any access token or other credential.
    WebAddress sourceURL;
    // The item's stable identity at its service; absent when the client has none.
    std::optional<Text> remoteID;
    // Present only for items that carry coursework facts (Canvas assignments and quizzes).
    std::optional<ImportedCourseworkContext> courseworkContext;

    bool operator==(const UniversityDocument&) const = default;
};

}  // namespace velto
