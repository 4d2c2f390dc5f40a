/*
 * Checks which installed recorder bundles and running recorder processes block capture, by
 * comparing the returned sentence exactly. Tests write bundles into a temporary folder with
 * installRecorder, hand the paths, the running process identities and optionally a signature
 * verifier to compatibilityFailure, and expect either no value or the sentence for the offending
 * path or PID. Since a single sentence comes back, the tests that set up several faults also pin
 * the order: installed copies in list order, then running processes. The last test goes through
 * CaptureCompatibility::check, which throws the sentence inside a CaptureError.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "capture/CaptureCompatibility.h"
#include "capture/CaptureConfiguration.h"
#include "capture/CaptureError.h"
#include "tests/capture/RecorderTesting.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace capture_compatibility_test {

using namespace velto::testing;

class CaptureCompatibilityTest : public ::testing::Test {
  protected:
    // Must stay the first member: the two bundle paths are built from it, and bundles from them,
    // in declaration order.
    TempDirectory temp;
    std::filesystem::path userCopy = temp / "home" / "Applications" / "Velto Recorder.app";
    std::filesystem::path systemCopy = temp / "Applications" / "Velto Recorder.app";
    // The order is the order of judgement, so the per-user path has to come first for
    // ThePerUserCopyIsJudgedFirst.
    std::vector<std::filesystem::path> bundles{userCopy, systemCopy};
};

TEST_F(CaptureCompatibilityTest, NothingInstalledAndNothingRunningPasses) {
    // Neither bundle folder exists here, so an absent path has to be skipped rather than reported
    // as outdated.
    EXPECT_EQ(compatibilityFailure(bundles, {}), std::nullopt);
    EXPECT_EQ(compatibilityFailure(bundles, {}, verifierAnswering(true, kCompatibleInfo)),
              std::nullopt);
}

TEST_F(CaptureCompatibilityTest, AnInstalledCopyWithoutTheLeaseDeclarationIsOutdated) {
    // Each row spoils one aspect of the declaration: a key is absent, has the wrong type or value,
    // or the file has another encoding. The boolean and 1.5 rows guard against a lenient numeric
    // conversion, in which true becomes 1 and 1.5 is cut to 1.
    const std::pair<const char*, std::string> infoFiles[] = {
        {"no lease identifier",
         infoPlist("<key>VeltoCaptureProtocolVersion</key><integer>1</integer>")},
        {"no protocol version",
         infoPlist("<key>VeltoCaptureLeaseIdentifier</key><string>org.velto.capture.v1</string>")},
        {"version as a boolean", infoPlist("<key>VeltoCaptureProtocolVersion</key><true/>"
                                           "<key>VeltoCaptureLeaseIdentifier</key>"
                                           "<string>org.velto.capture.v1</string>")},
        {"version 1.5", infoPlist("<key>VeltoCaptureProtocolVersion</key><real>1.5</real>"
                                  "<key>VeltoCaptureLeaseIdentifier</key>"
                                  "<string>org.velto.capture.v1</string>")},
        {"version as text", infoPlist("<key>VeltoCaptureProtocolVersion</key><string>1</string>"
                                      "<key>VeltoCaptureLeaseIdentifier</key>"
                                      "<string>org.velto.capture.v1</string>")},
        {"version 2", infoPlist("<key>VeltoCaptureProtocolVersion</key><integer>2</integer>"
                                "<key>VeltoCaptureLeaseIdentifier</key>"
                                "<string>org.velto.capture.v1</string>")},
        {"another lease", infoPlist("<key>VeltoCaptureProtocolVersion</key><integer>1</integer>"
                                    "<key>VeltoCaptureLeaseIdentifier</key>"
                                    "<string>org.velto.capture.v2</string>")},
        {"empty dictionary", infoPlist("")},
        {"a binary property list", kBinaryCompatibleInfo},
        {"not a property list", "VeltoCaptureProtocolVersion=1"},
    };
    for (const auto& [description, info] : infoFiles) {
        // The same bundle path serves all rows, so each one relies on installRecorder replacing
        // the info file of the row before.
        installRecorder(userCopy, info);
        // Even a verifier that accepts every signature cannot vouch for missing keys.
        EXPECT_EQ(compatibilityFailure(bundles, {}, verifierAnswering(true, kCompatibleInfo)),
                  outdatedSentence(userCopy))
            << description;
    }
}

TEST_F(CaptureCompatibilityTest, AnInstalledCopyWithoutAReadableInfoFileIsOutdated) {
    std::filesystem::create_directories(userCopy);  // no Contents/Info.plist at all
    // The folder exists, so the copy counts as installed although it declares nothing; compare the
    // absent folders in the first test.
    EXPECT_EQ(compatibilityFailure(bundles, {}), outdatedSentence(userCopy));
    // The padding alone is 2,097,152 bytes, which puts the file over 1 MiB before its compatible
    // content even begins.
    installRecorder(userCopy, std::string(2 * 1024 * 1024, ' ') + kCompatibleInfo);
    EXPECT_EQ(compatibilityFailure(bundles, {}), outdatedSentence(userCopy)) << "over 1 MiB";
}

TEST_F(CaptureCompatibilityTest, RightKeysAreStillBlockedWhileTheSignatureCannotBeVerified) {
    installRecorder(userCopy, kCompatibleInfo);
    // Passing no verifier gives the same answer as passing one that refuses, so correct keys alone
    // are not enough.
    EXPECT_EQ(compatibilityFailure(bundles, {}), kSignatureSentence);
    EXPECT_EQ(compatibilityFailure(bundles, {}, verifierAnswering(false, kCompatibleInfo)),
              kSignatureSentence);
    // A real number equal to 1 declares the same version.
    installRecorder(userCopy, infoPlist("<key>VeltoCaptureProtocolVersion</key><real>1.0</real>"
                                        "<key>VeltoCaptureLeaseIdentifier</key>"
                                        "<string>org.velto.capture.v1</string>"));
    // Getting the signature sentence instead of the outdated one proves that 1.0 went through the
    // key check, unlike 1.5 above.
    EXPECT_EQ(compatibilityFailure(bundles, {}), kSignatureSentence);
}

TEST_F(CaptureCompatibilityTest, CompatibleCopiesWithValidSignaturesPass) {
    // Both copies are present because one good copy does not end the check: the second is judged
    // too.
    installRecorder(userCopy, kCompatibleInfo);
    installRecorder(systemCopy, kCompatibleInfo);
    EXPECT_EQ(compatibilityFailure(bundles, {}, verifierAnswering(true, kCompatibleInfo)),
              std::nullopt);
}

TEST_F(CaptureCompatibilityTest, ThePerUserCopyIsJudgedFirst) {
    // Both copies are outdated, so the path inside the sentence is what tells which one was judged
    // first.
    installRecorder(userCopy, infoPlist(""));
    installRecorder(systemCopy, infoPlist(""));
    EXPECT_EQ(compatibilityFailure(bundles, {}), outdatedSentence(userCopy));
    // With the first copy repaired, the check has to move on and report the second.
    installRecorder(userCopy, kCompatibleInfo);
    EXPECT_EQ(compatibilityFailure(bundles, {}, verifierAnswering(true, kCompatibleInfo)),
              outdatedSentence(systemCopy));
}

TEST_F(CaptureCompatibilityTest, RunningCopiesAreJudgedAfterInstalledOnesByTheirDeclaration) {
    using Identity = CaptureCompatibility::ProcessIdentity;
    auto verifier = verifierAnswering(true, kCompatibleInfo);
    // The faulty process comes second, so the check must go past the good PID 4242 to find 4343,
    // which has no metadata.
    std::vector<Identity> running{{.processID = 4242, .protocolMetadata = kCompatibleMetadata()},
                                  {.processID = 4343, .protocolMetadata = std::nullopt}};
    // An empty bundle list leaves the processes as the sole possible cause.
    EXPECT_EQ(compatibilityFailure({}, running, verifier), runningSentence(4343));

    // Now an installed copy and a running one are both at fault, and the installed one must win.
    installRecorder(userCopy, infoPlist(""));
    EXPECT_EQ(compatibilityFailure(bundles, running, verifier), outdatedSentence(userCopy));

    installRecorder(userCopy, kCompatibleInfo);
    EXPECT_EQ(compatibilityFailure(bundles, running, verifier), runningSentence(4343));
    // Removes 4343; what remains is a compatible bundle and the compatible process 4242, so
    // nothing blocks.
    running.pop_back();
    EXPECT_EQ(compatibilityFailure(bundles, running, verifier), std::nullopt);
}

TEST_F(CaptureCompatibilityTest, TheWholeCheckReadsTheConfiguredCopies) {
    // The staging folder, class list and lease do not exist on disk, so the check has to reach its
    // verdict from the bundle paths without them.
    CaptureConfiguration configuration{.stagingDirectory = temp / "home" / "Lectures" / "Incoming",
                                       .catalogURL = temp / "home" / "classes.json",
                                       .leaseURL = temp / "capture.lock",
                                       .legacyBundleURLs = bundles};
    // The per-user copy stays absent, so the check must skip it and still find the second
    // configured path.
    installRecorder(systemCopy, infoPlist(""));
    try {
        // Running recorders of other tests pass with this verifier; only the copy counts.
        CaptureCompatibility::check(configuration, verifierAnswering(true, kCompatibleInfo));
        // Records a failure when check returns normally. An exception of another type is not
        // caught below and fails the test through GoogleTest.
        ADD_FAILURE() << "the outdated copy passed";
    } catch (const CaptureError& error) {
        // Comparing with the factory's error ties the thrown error to the sentence for the
        // configured path.
        EXPECT_EQ(error, CaptureError::incompatibleRecorder(outdatedSentence(systemCopy)));
    }
}

}  // namespace capture_compatibility_test
}  // namespace velto
