/*
 * Holds the table of material providers and answers whether an address part fits one of them. A
 * caller finds a provider by key and then asks it about the host, query-item names and fragment;
 * every comparison is exact, so the host must already be in lower case.
 */
#include "services/university/ProviderHosts.h"

#include <algorithm>

namespace velto {

const std::vector<UniversityProviderHosts>& universityProviderHosts() {
    // Built once, on the first call, and never changed, so pointers into it stay valid. Rows fill
    // the struct by position and depend on its member order.
    static const std::vector<UniversityProviderHosts> providers = {
        {"zantic-canvas", "Zantic Canvas", {ProviderHosts::kZanticCanvas}, {}, std::nullopt},
        {"google-drive",
         "Google Drive",
         {ProviderHosts::kGoogleDrive, ProviderHosts::kGoogleDocs},
         {},
         std::nullopt},
        {"gmail", "Gmail", {ProviderHosts::kGmail}, {"authuser"}, "all/"},
        {"gradescope",
         "Gradescope",
         {ProviderHosts::kGradescopeWww, ProviderHosts::kGradescope},
         {},
         std::nullopt},
        {"zantic-registrar",
         "Zantic Registrar",
         {ProviderHosts::kZanticRegistrar},
         {"YearTerm", "Dept", "CourseNum"},
         std::nullopt},
        {"google-calendar",
         "Google Calendar",
         {ProviderHosts::kGoogleCalendar},
         {"eid"},
         std::nullopt},
    };
    return providers;
}

bool UniversityProviderHosts::acceptsHost(std::string_view lowercasedHost) const {
    return std::find(hosts.begin(), hosts.end(), lowercasedHost) != hosts.end();
}

bool UniversityProviderHosts::acceptsQueryItemName(std::string_view name) const {
    return std::find(queryItemNames.begin(), queryItemNames.end(), name) != queryItemNames.end();
}

// Without a prefix every fragment is refused, even an empty one. With "all/", the fragment
// "all/17" passes and "inbox/17" does not.
bool UniversityProviderHosts::acceptsFragment(std::string_view fragment) const {
    return fragmentPrefix && fragment.starts_with(*fragmentPrefix);
}

const UniversityProviderHosts* findUniversityProviderHosts(std::string_view key) {
    // Iterating by reference matters: the returned pointer must point into the table, not at a
    // loop copy.
    for (const auto& provider : universityProviderHosts())
        if (provider.key == key) return &provider;
    return nullptr;
}

}  // namespace velto
