#pragma once

#include <array>
#include <string_view>

namespace velto {

// The campus resources of the University Services sheet, in the order its picker lists them.
enum class CampusResource { gradescope, registrar, piazza, zoom };

inline constexpr std::array<CampusResource, 4> kAllCampusResources = {
    CampusResource::gradescope, CampusResource::registrar, CampusResource::piazza,
    CampusResource::zoom};

// The name the picker shows: "Gradescope", "Zantic Registrar", "Piazza", "Zantic Zoom".
constexpr std::string_view displayName(CampusResource resource) {
    switch (resource) {
        case CampusResource::gradescope:
            return "Gradescope";
        case CampusResource::registrar:
            return "Zantic Registrar";
        case CampusResource::piazza:
            return "Piazza";
        case CampusResource::zoom:
            return "Zantic Zoom";
    }
    return {};
}

}  // namespace velto
