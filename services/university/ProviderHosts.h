#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace velto {

// The one table of outside host names. Clients and imports take their hosts from here and
// never write a host name into their logic. Every name is written in lower case, because the
// host rules compare an address's lower-cased host with these entries as they are written.
struct ProviderHosts {
    // The university's own sites.
    static constexpr std::string_view kZanticCanvas = "canvas.zantic.edu";
    static constexpr std::string_view kZanticRegistrar = "quorvane.reg.zantic.edu";
    static constexpr std::string_view kZanticZoom = "zantic.zoom.us";
    static constexpr std::string_view kZanticCatalogue = "catalogue.zantic.edu";

    // Public web hosts of the campus services.
    static constexpr std::string_view kPiazza = "piazza.com";
    static constexpr std::string_view kPiazzaWww = "www.piazza.com";
    static constexpr std::string_view kZoom = "zoom.us";
    static constexpr std::string_view kZoomWww = "www.zoom.us";
    static constexpr std::string_view kGradescope = "gradescope.com";
    static constexpr std::string_view kGradescopeWww = "www.gradescope.com";

    // Google's web hosts, where imported Google items are shown.
    static constexpr std::string_view kGoogleDrive = "drive.google.com";
    static constexpr std::string_view kGoogleDocs = "docs.google.com";
    static constexpr std::string_view kGmail = "mail.google.com";
    static constexpr std::string_view kGoogleCalendar = "calendar.google.com";

    // Where a Canvas file may be downloaded from, in this order: the Canvas host itself, then
    // the storage behind it. Entries that begin with "*." admit any host below that suffix
    // (never the bare suffix host) and never receive an access token.
    static constexpr std::array<std::string_view, 7> kCanvasFileHosts = {
        kZanticCanvas,
        "*.instructure.com",
        "*.canvas-user-content.com",
        "*.amazonaws.com",
        "*.cloudfront.net",
        "storage.googleapis.com",
        "*.storage.googleapis.com",
    };
};

// One university provider of imported materials: its key (the material kind), the name
// shown with its items, the exact hosts accepted for an item's permanent address, the
// query-item names such an address may carry and what a fragment of it must begin with.
struct UniversityProviderHosts {
    std::string_view key;
    std::string_view displayName;
    std::vector<std::string_view> hosts;
    std::vector<std::string_view> queryItemNames;
    // Absent: the provider's addresses carry no fragment. Gmail names a message only in the
    // fragment of its web address ("#all/<message id>"), so its fragment is part of the
    // item's permanent address.
    std::optional<std::string_view> fragmentPrefix;

    // Exact membership of an already lower-cased host (no sub-domains).
    bool acceptsHost(std::string_view lowercasedHost) const;
    // Exact, case-sensitive membership of a decoded query-item name.
    bool acceptsQueryItemName(std::string_view name) const;
    // True when an address of this provider may carry this (decoded) fragment.
    bool acceptsFragment(std::string_view fragment) const;
};

// The six providers, in the order "zantic-canvas", "google-drive", "gmail", "gradescope",
// "zantic-registrar", "google-calendar".
const std::vector<UniversityProviderHosts>& universityProviderHosts();

// The provider whose key is exactly `key` (case-sensitive); null for any other text.
const UniversityProviderHosts* findUniversityProviderHosts(std::string_view key);

}  // namespace velto
