/*
 * Tests the credentials store of a library against a fake secret store that can be told to fail or
 * to lock an account. The fixture puts that fake into the environment and looks the store up anew
 * for each step, so results such as the last connection check carry over only because the same
 * folder yields the same store. The tests cover how paths map to stores, that a failed write
 * leaves the remembered check and the saved items alone, and that a locked secret raises an error
 * instead of passing for an absent one.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Velto_Desktop/model/UniversityCredentialError.h"
#include "Velto_Desktop/model/UniversityCredentials.h"
#include "tests/support/ErrorTesting.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/MainTaskTesting.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace university_credentials_store_test {

using Kind = UniversityCredentialError::Kind;
using Operation = testing::FakeSecretStore::Operation;
using testing::errorKindOf;

// A small client file in the JSON form Google uses for desktop apps, with the client under
// "installed".
const char* const kClientFile =
    R"({"installed":{"client_id":"42-abc.apps.googleusercontent.com","client_secret":"s"}})";

class UniversityCredentialsStoreTest : public ::testing::Test {
  protected:
    // The environment is filled in while still mutable and then kept through a pointer to const.
    // The local variable hides the member of the same name, hence this->. The Library folder must
    // exist before a test can link to it or resolve its path.
    UniversityCredentialsStoreTest() {
        auto environment = std::make_shared<UniversityEnvironment>();
        environment->secrets = secrets;
        this->environment = environment;
        std::filesystem::create_directories(folder / "Library");
    }

    UniversityCredentials& store() {
        return UniversityCredentials::forLibrary(folder / "Library", environment);
    }
    // Records a failed check of `source` (one that fails before any request).
    void recordFailedCheck(UniversitySource source) {
        // Nothing has been saved for the source when this runs, which is why the check fails
        // without a request. The tests need this recorded result to see whether a later write
        // keeps or clears it.
        testing::RunningTask<void> check(
            &owner, store().checkConnection(source, std::nullopt, environment->transport()));
        ASSERT_TRUE(check.error());
        ASSERT_EQ(store().lastCheck(source), UniversityConnectionStatus::checkFailed());
    }
    std::filesystem::path clientFile() {
        std::filesystem::path path = folder / "client.json";
        // The stream is a temporary, closed at the end of this statement, so the contents are on
        // disk before the path is handed to a reader.
        std::ofstream(path) << kClientFile;
        return path;
    }

    testing::TempDirectory folder{"velto-credentials"};
    // Shared with the environment, so a test can switch failures on and off after the store has
    // been created.
    std::shared_ptr<testing::FakeSecretStore> secrets =
        std::make_shared<testing::FakeSecretStore>();
    std::shared_ptr<const UniversityEnvironment> environment;
    QObject owner;
};

TEST_F(UniversityCredentialsStoreTest, OneStorePerFolderWhicheverPathNamesIt) {
    std::filesystem::create_directories(folder / "Other");
    std::filesystem::create_directory_symlink(folder / "Library", folder / "Link");
    UniversityCredentials& direct = store();
    EXPECT_EQ(&UniversityCredentials::forLibrary(folder / "Link", environment), &direct);
    EXPECT_EQ(
        &UniversityCredentials::forLibrary(folder / "Other" / ".." / "Library" / ".", environment),
        &direct);
    EXPECT_EQ(direct.service().size(), UniversityCredentials::kServicePrefix.size() + 64);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // name begins with the prefix.
    EXPECT_EQ(direct.service().rfind(UniversityCredentials::kServicePrefix, 0), 0u);

    // A folder that cannot be resolved still gets a store, by its normalised text.
    UniversityCredentials& missing =
        UniversityCredentials::forLibrary(folder / "Gone" / "x" / "..", environment);
    // Normalising "Gone/x/.." by the standard rules leaves "Gone/" with a trailing separator. The
    // two spellings must still lead to one store.
    EXPECT_EQ(&UniversityCredentials::forLibrary(folder / "Gone", environment), &missing);
    EXPECT_NE(&missing, &direct);
}

TEST_F(UniversityCredentialsStoreTest, AFailedWriteChangesNothingInMemory) {
    recordFailedCheck(UniversitySource::canvas);
    // The first write attempt for an item is an update, so failing that operation is enough to
    // make the save fail before anything is added.
    secrets->failing = {Operation::update};
    EXPECT_EQ(errorKindOf<UniversityCredentialError>([&] { store().saveCanvasToken("abc"); }),
              Kind::keychain);
    EXPECT_EQ(store().lastCheck(UniversitySource::canvas),
              UniversityConnectionStatus::checkFailed());
    EXPECT_TRUE(secrets->items.empty());

    // The item did not exist, so the update found nothing and the add failed.
    secrets->failing = {Operation::add};
    recordFailedCheck(UniversitySource::gmail);
    EXPECT_EQ(
        errorKindOf<UniversityCredentialError>([&] { store().configureGoogle(clientFile()); }),
        Kind::keychain);
    EXPECT_EQ(store().lastCheck(UniversitySource::gmail),
              UniversityConnectionStatus::checkFailed());

    secrets->failing.clear();
    // The same call now succeeds and drops the remembered Gmail check, since that result was
    // obtained without this client. This also shows that the result kept above survived because
    // the write failed.
    store().configureGoogle(clientFile());
    EXPECT_EQ(store().lastCheck(UniversitySource::gmail), std::nullopt);
    EXPECT_EQ(
        secrets->items
            .at(testing::FakeSecretStore::key(store().service(), "Google desktop OAuth client"))
            .label,
        "Velto Desktop \u00B7 Google desktop OAuth client");
}

TEST_F(UniversityCredentialsStoreTest, EveryKeyringFailureIsKeychainNeverAbsence) {
    store().saveCanvasToken("abc");
    // The token exists but cannot be read. Reading it, asking whether it exists and removing it
    // must each throw, because an answer of "none" would be false.
    secrets->lockedAccounts = {std::string(UniversityCredentials::kCanvasAccount)};
    EXPECT_EQ(errorKindOf<UniversityCredentialError>([&] { store().canvasToken(); }),
              Kind::keychain);
    EXPECT_EQ(errorKindOf<UniversityCredentialError>(
                  [&] { store().contains(UniversityCredentials::kCanvasAccount); }),
              Kind::keychain);
    EXPECT_EQ(errorKindOf<UniversityCredentialError>([&] { store().removeCanvasToken(); }),
              Kind::keychain);
    secrets->lockedAccounts.clear();
    // Once unlocked the token is still there, so the refused removal did not delete it.
    EXPECT_EQ(store().canvasToken(), "abc");
}

}  // namespace university_credentials_store_test
}  // namespace velto
