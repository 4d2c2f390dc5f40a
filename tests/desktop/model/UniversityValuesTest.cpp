/*
 * Checks the small value types behind the university connections without a model, keyring or
 * network. Sources are turned into display names and Google kinds and back again, so the two
 * directions must agree. Statuses and credential errors are compared with the exact words they
 * show, and by value with each other.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Velto_Desktop/model/UniversityConnectionStatus.h"
#include "Velto_Desktop/model/UniversityCredentialError.h"
#include "Velto_Desktop/model/UniversitySource.h"

namespace velto {
namespace university_values_test {

TEST(UniversityValuesTest, SourcesAreBuiltFromTheirExactDisplayNamesOnly) {
    // Each source has to come back from its own display name, so two sources sharing a name would
    // fail here.
    for (UniversitySource source : kAllUniversitySources)
        EXPECT_EQ(universitySource(displayName(source)), source) << displayName(source);
    // Matching is exact: a different case, a trailing space, an empty text or an unlisted name
    // gives no source.
    for (std::string text : {"zantic canvas", "Gmail ", "", "Google drive", "Gradescope"})
        EXPECT_EQ(universitySource(text), std::nullopt) << text;

    EXPECT_EQ(googleKind(UniversitySource::gmail), GoogleUniversityKind::gmail);
    EXPECT_EQ(googleKind(UniversitySource::canvas), std::nullopt);
    EXPECT_EQ(googleKind(UniversitySource::campus), std::nullopt);
    for (GoogleUniversityKind kind : allGoogleUniversityKinds())
        EXPECT_EQ(googleKind(universitySource(kind)), kind);
}

TEST(UniversityValuesTest, EveryStatusHasItsOneLabel) {
    using Status = UniversityConnectionStatus;
    const std::vector<std::pair<Status, std::string>> labels = {
        {Status::verified(Instant{5}), "Verified"}, {Status::unavailable(), "Keychain unavailable"},
        {Status::needsClient(), "Setup required"},  {Status::disconnected(), "Not connected"},
        {Status::saved(), "Sign-in saved"},         {Status::checkFailed(), "Check failed"},
        {Status::manual(), "Manual import"},
    };
    for (const auto& [status, label] : labels) EXPECT_EQ(status.label(), label);

    // The instant is part of the value, so two verified statuses are equal only for the same
    // moment.
    EXPECT_EQ(Status::verified(Instant{5}), Status::verified(Instant{5}));
    EXPECT_NE(Status::verified(Instant{5}), Status::verified(Instant{6}));
    EXPECT_NE(Status::saved(), Status::checkFailed());
    // A failed check still counts as connected, unlike a status with no sign-in.
    EXPECT_TRUE(Status::checkFailed().isConnected());
    EXPECT_FALSE(Status::disconnected().isConnected());
}

TEST(UniversityValuesTest, CredentialErrorsSayTheirSentence) {
    using Kind = UniversityCredentialError::Kind;
    // what() returns a C string, so the characters are compared, not the pointers.
    EXPECT_STREQ(UniversityCredentialError(Kind::keychain).what(),
                 "Velto could not access its credentials in the system keyring.");
    EXPECT_STREQ(UniversityCredentialError(Kind::folderPermission).what(),
                 "Enable Folder Creation in Connections \u2192 Google Drive.");
    EXPECT_STREQ(UniversityCredentialError(Kind::changed).what(),
                 "This connection changed. Try again with its current settings.");
    EXPECT_EQ(UniversityCredentialError(Kind::changed), UniversityCredentialError(Kind::changed));
}

}  // namespace university_values_test
}  // namespace velto
