/*
 * Builds the home page's data from the visible class groups and the mirror's index, and words its
 * counts and citations. make() does the gathering in one pass over the groups, then picks the
 * recent materials from the classes' own newest ones. The lookups and the summary read what it
 * stored, so they reflect the revision it was given.
 */
#include "Velto_Desktop/model/HomeLayout.h"

#include <algorithm>

#include "Velto_Desktop/model/MirrorIndex.h"
#include "core/model/ContextState.h"
#include "services/retrieval/CitationLink.h"

namespace velto {

HomeLayout HomeLayout::make(const std::vector<WorkspaceClassGroup>& visibleGroups,
                            const MirrorIndex& index) {
    HomeLayout layout;
    // Positions in the library's materials of each shown class's newest ones: the newest five
    // of the page are among them.
    std::vector<std::size_t> candidates;
    for (const WorkspaceClassGroup& group : visibleGroups) {
        if (group.classes.empty()) continue;
        layout.shownGroups.push_back(group);
        for (const ClassEnrollment& enrollment : group.classes) {
            layout.shownClasses.push_back(enrollment);
            // A class listed twice counts once.
            if (!layout.classesByID.emplace(enrollment.id, enrollment).second) continue;
            const MirrorIndex::ClassMaterials* materials = index.materialsOf(enrollment.id);
            // A class unknown to the index adds no count entry, and materialCount() turns that
            // absence into 0.
            if (!materials) continue;
            layout.materialCounts[enrollment.id] = materials->count;
            layout.visibleMaterialCount += materials->count;
            candidates.insert(candidates.end(), materials->newest.begin(), materials->newest.end());
        }
    }
    // The candidates are positions in this very vector, so they must not be applied to the
    // materials of another revision.
    const std::vector<SourceMaterial>& all = index.state().materials;
    // Newest first; materials added at the same instant keep the library's order.
    auto newer = [&all](std::size_t a, std::size_t b) {
        return MirrorIndex::newerMaterial(all, a, b);
    };
    // With 8 candidates 5 are kept, with 2 both are; only that front part gets sorted, and only
    // those materials are copied.
    const std::size_t kept = std::min(candidates.size(), kRecentCount);
    std::partial_sort(candidates.begin(), candidates.begin() + std::ptrdiff_t(kept),
                      candidates.end(), newer);
    for (std::size_t i = 0; i < kept; ++i) layout.recent.push_back(all[candidates[i]]);
    return layout;
}

std::vector<SourceMaterial> HomeLayout::visibleMaterials(const ContextState& state) const {
    std::vector<SourceMaterial> materials;
    for (const SourceMaterial& material : state.materials)
        if (classesByID.contains(material.classID)) materials.push_back(material);
    return materials;
}

std::int64_t HomeLayout::materialCount(const Uuid& classID) const {
    const auto found = materialCounts.find(classID);
    return found == materialCounts.end() ? 0 : found->second;
}

std::string HomeLayout::summary() const {
    return countedNoun(static_cast<std::int64_t>(shownClasses.size()), "class") + " · " +
           countedNoun(visibleMaterialCount, "material");
}

int homeColumnCount(int width) {
    // n tiles with their gaps take 206n - 12 points, hence the 12 added before dividing: a width
    // of 876 leaves 812, and 824 / 206 gives 4 columns, while 875 gives 3.
    const int content = std::min(width, 1030) - 64;
    // Integer division truncates towards zero, which is what a negative width needs too.
    return std::max(1, (content + 12) / 206);
}

std::string countedNoun(std::int64_t count, const std::string& singular) {
    std::string noun = singular;
    if (count != 1) noun += singular.ends_with("s") ? "es" : "s";
    return std::to_string(count) + " " + noun;
}

std::optional<SourceCitation> recentMaterialCitation(const ContextState& state,
                                                     const SourceMaterial& material) {
    if (!material.currentRevisionID) return std::nullopt;
    const auto revision = std::find_if(
        state.materialRevisions.begin(), state.materialRevisions.end(),
        [&](const MaterialRevision& each) {
            // Both identifiers must match, so a revision recorded under another material is never
            // cited for this one.
            return each.id == *material.currentRevisionID && each.materialID == material.id;
        });
    if (revision == state.materialRevisions.end()) return std::nullopt;
    // The digest of the revision's text is preferred; the original's stands in when there is no
    // text.
    const std::string& digest = revision->text ? revision->text->sha256 : revision->original.sha256;
    const std::string label = material.title + " · revision " + std::to_string(revision->sequence);
    return makeCitation(material.classID, kMaterialSourceKind, material.id, revision->id, digest,
                        SourceLocator::whole(), label);
}

}  // namespace velto
