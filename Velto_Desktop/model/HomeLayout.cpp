#include "Velto_Desktop/model/HomeLayout.h"

#include <algorithm>

#include "core/model/ContextState.h"
#include "services/retrieval/CitationLink.h"

namespace velto {

HomeLayout HomeLayout::make(const std::vector<WorkspaceClassGroup>& visibleGroups,
                            const ContextState& state) {
    HomeLayout layout;
    for (const WorkspaceClassGroup& group : visibleGroups) {
        if (group.classes.empty()) continue;
        layout.shownGroups.push_back(group);
        for (const ClassEnrollment& enrollment : group.classes) {
            layout.shownClasses.push_back(enrollment);
            layout.classesByID.emplace(enrollment.id, enrollment);
        }
    }
    for (const SourceMaterial& material : state.materials) {
        if (!layout.classesByID.contains(material.classID)) continue;
        layout.visibleMaterials.push_back(material);
        ++layout.materialCounts[material.classID];
    }
    layout.recent = layout.visibleMaterials;
    // Stable, so materials added at the same instant keep the library's order.
    std::stable_sort(layout.recent.begin(), layout.recent.end(),
                     [](const SourceMaterial& a, const SourceMaterial& b) {
                         return a.createdAt.secondsSinceReferenceDate >
                                b.createdAt.secondsSinceReferenceDate;
                     });
    if (layout.recent.size() > kRecentCount) layout.recent.resize(kRecentCount);
    return layout;
}

std::int64_t HomeLayout::materialCount(const Uuid& classID) const {
    const auto found = materialCounts.find(classID);
    return found == materialCounts.end() ? 0 : found->second;
}

std::string HomeLayout::summary() const {
    return countedNoun(static_cast<std::int64_t>(shownClasses.size()), "class") + " · " +
           countedNoun(static_cast<std::int64_t>(visibleMaterials.size()), "material");
}

int homeColumnCount(int width) {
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
            return each.id == *material.currentRevisionID && each.materialID == material.id;
        });
    if (revision == state.materialRevisions.end()) return std::nullopt;
    const std::string& digest = revision->text ? revision->text->sha256 : revision->original.sha256;
    const std::string label = material.title + " · revision " + std::to_string(revision->sequence);
    return makeCitation(material.classID, kMaterialSourceKind, material.id, revision->id, digest,
                        SourceLocator::whole(), label);
}

}  // namespace velto
