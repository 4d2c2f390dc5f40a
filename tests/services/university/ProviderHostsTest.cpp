#include <gtest/gtest.h>

#include <set>
#include <string>

#include "services/university/ProviderHosts.h"

namespace velto {
namespace provider_hosts_test {

bool isLowerCase(std::string_view host) {
    for (char c : host)
        if (c >= 'A' && c <= 'Z') return false;
    return true;
}

TEST(ProviderHostsTest, SixProvidersWithExactLowerCaseHosts) {
    const auto& providers = universityProviderHosts();
    std::vector<std::string_view> keys;
    for (const auto& provider : providers) {
        keys.push_back(provider.key);
        EXPECT_FALSE(provider.hosts.empty()) << provider.key;
        for (std::string_view host : provider.hosts) {
            EXPECT_TRUE(isLowerCase(host)) << host;
            EXPECT_FALSE(host.starts_with("*.")) << "provider hosts are exact: " << host;
        }
    }
    EXPECT_EQ(keys,
              (std::vector<std::string_view>{"zantic-canvas", "google-drive", "gmail", "gradescope",
                                             "zantic-registrar", "google-calendar"}));
    const auto* registrar = findUniversityProviderHosts("zantic-registrar");
    ASSERT_NE(registrar, nullptr);
    EXPECT_EQ(registrar->displayName, "Zantic Registrar");
    EXPECT_EQ(registrar->hosts, std::vector<std::string_view>{ProviderHosts::kZanticRegistrar});
    EXPECT_EQ(registrar->queryItemNames,
              (std::vector<std::string_view>{"YearTerm", "Dept", "CourseNum"}));
    EXPECT_EQ(findUniversityProviderHosts("gradescope")->hosts.size(), 2u);
    EXPECT_EQ(findUniversityProviderHosts("Gmail"), nullptr);  // keys are case-sensitive
}

TEST(ProviderHostsTest, CanvasFileHostsStartWithTheCanvasHost) {
    const auto& hosts = ProviderHosts::kCanvasFileHosts;
    EXPECT_EQ(hosts.front(), ProviderHosts::kZanticCanvas);
    std::set<std::string_view> distinct(hosts.begin(), hosts.end());
    EXPECT_EQ(distinct.size(), hosts.size());
    for (std::string_view host : hosts) EXPECT_TRUE(isLowerCase(host)) << host;
    int patterns = 0;
    for (std::string_view host : hosts) patterns += host.starts_with("*.") ? 1 : 0;
    EXPECT_EQ(patterns, 5);
}

}  // namespace provider_hosts_test
}  // namespace velto
