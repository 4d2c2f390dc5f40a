#include "services/university/ProviderHosts.h"

namespace velto {

const std::vector<UniversityProviderHosts>& universityProviderHosts() {
    static const std::vector<UniversityProviderHosts> providers = {
        {"zantic-canvas", "Zantic Canvas", {ProviderHosts::kZanticCanvas}, {}},
        {"google-drive",
         "Google Drive",
         {ProviderHosts::kGoogleDrive, ProviderHosts::kGoogleDocs},
         {}},
        {"gmail", "Gmail", {ProviderHosts::kGmail}, {"authuser"}},
        {"gradescope",
         "Gradescope",
         {ProviderHosts::kGradescopeWww, ProviderHosts::kGradescope},
         {}},
        {"zantic-registrar",
         "Zantic Registrar",
         {ProviderHosts::kZanticRegistrar},
         {"YearTerm", "Dept", "CourseNum"}},
        {"google-calendar", "Google Calendar", {ProviderHosts::kGoogleCalendar}, {"eid"}},
    };
    return providers;
}

const UniversityProviderHosts* findUniversityProviderHosts(std::string_view key) {
    for (const auto& provider : universityProviderHosts())
        if (provider.key == key) return &provider;
    return nullptr;
}

}  // namespace velto
