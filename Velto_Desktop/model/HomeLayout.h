#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/WorkspaceClassGroup.h"
#include "core/model/Citations.h"
#include "core/model/Classes.h"
#include "core/model/Materials.h"

namespace velto {

class ContextState;
class MirrorIndex;

// What the home page shows, derived from the model's mirror on every redraw: the home page
// keeps no lists of its own, so it follows every refresh without bookkeeping. It reads the
// mirror's index (material counts and each class's newest materials, made once per revision),
// so a redraw costs the classes shown, however many materials the library holds.
struct HomeLayout {
    std::vector<WorkspaceClassGroup> shownGroups;  // the visible groups that have classes
    std::vector<ClassEnrollment> shownClasses;     // their classes, in order
    std::map<Uuid, ClassEnrollment> classesByID;
    std::int64_t visibleMaterialCount = 0;        // materials of shown classes
    std::map<Uuid, std::int64_t> materialCounts;  // a class without materials has no entry
    std::vector<SourceMaterial> recent;           // the five newest visible materials

    static constexpr std::size_t kRecentCount = 5;

    bool operator==(const HomeLayout&) const = default;

    // `visibleGroups` as the model lists them, over the revision `index` was made for.
    static HomeLayout make(const std::vector<WorkspaceClassGroup>& visibleGroups,
                           const MirrorIndex& index);

    // The materials of the shown classes in library order: a pass over the whole library, for
    // a caller that needs every one (the page itself shows only counts and the newest five).
    std::vector<SourceMaterial> visibleMaterials(const ContextState& state) const;

    // The number of materials of a class on the page, 0 when it has none.
    std::int64_t materialCount(const Uuid& classID) const;

    // "<n> class(es) · <m> material(s)".
    std::string summary() const;
};

// How many 194-point tiles with 12 points between them fit beside each other on a page of
// `width` points; the page content is at most 1030 wide with 32 points of margin each side, so
// never more than 4, and never fewer than 1.
int homeColumnCount(int width);

// "<n> <singular>" or "<n> <singular>s": "1 class", "2 classes", "0 materials".
std::string countedNoun(std::int64_t count, const std::string& singular);

// The citation that opens a recent material in the reader: the whole of its current revision,
// with the identity every other citation of that revision gets. None when the current revision
// is not in the library (the class page shows the material instead).
std::optional<SourceCitation> recentMaterialCitation(const ContextState& state,
                                                     const SourceMaterial& material);

}  // namespace velto
