// Citation links opened with the app: which links open the reader on their class page, the one
// sentence every malformed link gets, and the event receipt of diagnostic launches.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepositoryError.h"
#include "core/model/Lookups.h"
#include "platform/Base64.h"
#include "services/library/MaterialService.h"
#include "services/retrieval/CitationLink.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FileTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace citation_links_test {

using testing::FakeHost;
using testing::TemporaryLibrary;

const Uuid kClassID = fixtures::uuid(1);
const Uuid kArchivedClassID = fixtures::uuid(2);
const std::string kDelivery = "native-application-open";
const std::string kInvalidCitation =
    "The citation does not identify a valid passage in this revision.";
const std::string kOtherLibrary =
    "This citation belongs to another library or a class that is unavailable.";

// Base64url without padding, as links carry their token.
std::string linkToken(const std::string& bytes) {
    std::string token = base64Encode(bytes);
    for (char& c : token) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    while (!token.empty() && token.back() == '=') token.pop_back();
    return token;
}

// A library with a current class and an archived one, each with a handout imported as the app
// imports files, and a long reading in the current class; the model is started in a diagnostic
// launch on it (with whatever extra arguments a test gives) and a fixed clock.
class CitationLinksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update([](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(kClassID));
            ClassEnrollment archived =
                fixtures::enrollment(kArchivedClassID, std::nullopt, "HIST 9");
            archived.archived = true;
            state.classes.push_back(archived);
        });
        handout_ = importText(kClassID, "hash-tables", "Hash tables associate keys with values.");
        archivedHandout_ = importText(kArchivedClassID, "old-notes", "Notes from last year.");
        longReading_ = importText(kClassID, "long-reading", std::string(70'000, 'x'));
    }

    SourceMaterial importText(const Uuid& classID, const std::string& name,
                              const std::string& text) {
        std::filesystem::path file = library_.folder() / (name + ".txt");
        testing::writeFile(file, text);
        return MaterialService(library_.repository())
            .importMaterial(file, classID, std::nullopt, "document");
    }

    const MaterialRevision& revisionOf(const SourceMaterial& material) {
        library_.repository().refresh();
        return *findRevision(library_.repository().state(), *material.currentRevisionID);
    }

    // The whole extracted text of the material's current revision.
    SourceCitation citationOf(const SourceMaterial& material) {
        const MaterialRevision& revision = revisionOf(material);
        return makeCitation(material.classID, kMaterialSourceKind, material.id, revision.id,
                            revision.text->sha256.str(), SourceLocator::whole(),
                            material.title.str());
    }

    void start(std::vector<std::string> arguments = {"--synthetic-fixture", "--event-receipt",
                                                     "receipts/event.json"}) {
        LaunchEnvironment launch = library_.launch(std::move(arguments));
        launch.currentDirectory = library_.folder();
        launch.clock = [] { return testing::kLaunchMoment; };
        model_ = std::make_unique<WorkspaceModel>(host_, std::move(launch));
        model_->init();
        ASSERT_TRUE(model_->isReady());
    }

    // Opens the link through the gate and lets the gate run it; true when onPresented ran.
    bool open(const std::string& url, const std::string& delivery = kDelivery) {
        bool presented = false;
        model_->openCitationURL(url, delivery, [&presented] { presented = true; });
        EXPECT_TRUE(testing::pumpUntil([this] {
            return !model_->queuedWorkspaceAction() && !model_->runningWorkspaceAction();
        }));
        return presented;
    }

    // Closes the reader and the alert, as the person would before the next link.
    void dismiss() {
        model_->setPresentedCitation(std::nullopt);
        model_->setErrorMessage(std::nullopt);
    }

    std::filesystem::path receipt() const { return library_.folder() / "receipts/event.json"; }

    TemporaryLibrary library_;
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    SourceMaterial handout_;
    SourceMaterial archivedHandout_;
    SourceMaterial longReading_;
};

TEST_F(CitationLinksTest, ResolvableLinksOpenTheReaderOnTheirClassPageArchivedAndLongOnesToo) {
    start();
    for (const SourceMaterial* material : {&handout_, &archivedHandout_, &longReading_}) {
        SCOPED_TRACE(material->title.str());
        model_->setSelection(WorkspaceRoute::welcome());
        const SourceCitation citation = citationOf(*material);

        EXPECT_TRUE(open(CitationLink::url(citation)));

        EXPECT_EQ(model_->errorMessage(), std::nullopt);
        EXPECT_EQ(model_->selection(), WorkspaceRoute::classDetail(material->classID));
        EXPECT_EQ(model_->presentedCitation(), citation);
        dismiss();
    }
}

TEST_F(CitationLinksTest, ALinkFromAnotherLibraryIsRefusedWithoutRouteChangeOrReceipt) {
    start();
    SourceCitation foreign = citationOf(handout_);
    foreign.classID = fixtures::uuid(99);

    EXPECT_FALSE(open(CitationLink::url(foreign)));

    EXPECT_EQ(model_->errorMessage(), kOtherLibrary);
    EXPECT_EQ(model_->selection(), WorkspaceRoute::welcome());
    EXPECT_EQ(model_->presentedCitation(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(receipt()));
}

TEST_F(CitationLinksTest, ADamagedCitedPayloadShowsTheServiceSentenceAndNoReader) {
    start();
    const SourceCitation citation = citationOf(handout_);
    testing::corruptInPlace(testing::blobPath(library_.root(), *revisionOf(handout_).text));

    EXPECT_FALSE(open(CitationLink::url(citation)));

    // The verified read of the retrieval service refuses it with the repository's sentence.
    EXPECT_EQ(model_->errorMessage(), ContextRepositoryError::invalidPayload().what());
    EXPECT_EQ(model_->presentedCitation(), std::nullopt);
    EXPECT_EQ(model_->selection(), WorkspaceRoute::welcome());
}

TEST_F(CitationLinksTest, EveryMalformedLinkGetsTheOneInvalidCitationSentence) {
    start();
    const SourceCitation citation = citationOf(handout_);
    const std::string token = CitationLink::url(citation).substr(kCitationLinkPrefix.size());
    SourceCitation badDigest = citation;
    badDigest.payloadSHA256 = Text("ABC");

    struct Case {
        std::string name;
        std::string url;
    };
    const std::vector<Case> cases = {
        {"wrong scheme", "https://citation/" + token},
        {"wrong host", "velto://passage/" + token},
        {"two path tokens", "velto://citation/" + token + "/" + token},
        {"16,384-byte path", "velto://citation/" + std::string(16'383, 'A')},
        {"not base64url", "velto://citation/not*base64"},
        {"JSON that is no citation", "velto://citation/" + linkToken("[1]")},
        {"bad digest", CitationLink::url(badDigest)},
        {"not a link at all", "citation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model_->resolveAndPresentCitationURL(c.url), std::nullopt);
        EXPECT_EQ(model_->errorMessage(), kInvalidCitation);
        EXPECT_EQ(model_->selection(), WorkspaceRoute::welcome());
        EXPECT_EQ(model_->presentedCitation(), std::nullopt);
        dismiss();
    }
}

TEST_F(CitationLinksTest, WithoutALibraryTheLinkAsksForOne) {
    // A library folder below a regular file cannot be opened.
    testing::writeFile(library_.folder() / "plain", "x");
    LaunchEnvironment launch =
        testing::testLaunch({"--profile-root", (library_.folder() / "plain/Library").string()});
    WorkspaceModel model(host_, std::move(launch));
    model.init();
    model.setErrorMessage(std::nullopt);

    EXPECT_EQ(model.resolveAndPresentCitationURL(CitationLink::url(citationOf(handout_))),
              std::nullopt);
    EXPECT_EQ(model.errorMessage(), "Open a local library before resolving a citation.");
}

// The receipt as the file holds it, from the fixed clock of the launch.
std::string expectedReceipt(const SourceCitation& citation, const std::string& delivery) {
    return "{\n"
           "  \"classID\" : \"" +
           citation.classID.string() +
           "\",\n"
           "  \"delivery\" : \"" +
           delivery +
           "\",\n"
           "  \"locator\" : {\n"
           "    \"whole\" : {}\n"
           "  },\n"
           "  \"payloadSHA256\" : \"" +
           citation.payloadSHA256.str() +
           "\",\n"
           "  \"receivedAt\" : \"2026-03-02T12:00:00Z\",\n"
           "  \"resolved\" : true,\n"
           "  \"revisionID\" : \"" +
           citation.revisionID.string() +
           "\",\n"
           "  \"schemaVersion\" : 1,\n"
           "  \"sourceID\" : \"" +
           citation.sourceID.string() +
           "\"\n"
           "}";
}

TEST_F(CitationLinksTest, TheReceiptNamesTheLastResolvedLinkInFoldersItCreates) {
    start();
    ASSERT_FALSE(std::filesystem::exists(receipt().parent_path()));

    ASSERT_TRUE(open(CitationLink::url(citationOf(handout_)), "scene-open-url"));
    EXPECT_EQ(testing::readFile(receipt()),
              expectedReceipt(citationOf(handout_), "scene-open-url"));
    dismiss();

    ASSERT_TRUE(open(CitationLink::url(citationOf(archivedHandout_))));
    EXPECT_EQ(testing::readFile(receipt()),
              expectedReceipt(citationOf(archivedHandout_), kDelivery));
}

TEST_F(CitationLinksTest, NoReceiptWithoutItsPathOrOutsideDiagnostics) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"--event-receipt last", {"--synthetic-fixture", "--event-receipt"}},
        {"not a diagnostic launch", {"--event-receipt", "receipts/event.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.arguments);
        EXPECT_TRUE(open(CitationLink::url(citationOf(handout_))));
        EXPECT_EQ(model_->errorMessage(), std::nullopt);
        EXPECT_NE(model_->presentedCitation(), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(receipt().parent_path()));
    }
}

TEST_F(CitationLinksTest, AnUnwritableReceiptShowsTheAlertAndStillCompletes) {
    testing::writeFile(library_.folder() / "plain", "x");
    start({"--synthetic-fixture", "--event-receipt", "plain/event.json"});

    EXPECT_TRUE(open(CitationLink::url(citationOf(handout_))));

    ASSERT_TRUE(model_->errorMessage());
    EXPECT_TRUE(model_->errorMessage()->starts_with(
        "Could not write the synthetic citation event receipt: "))
        << *model_->errorMessage();
    EXPECT_NE(model_->presentedCitation(), std::nullopt);
}

}  // namespace citation_links_test
}  // namespace velto
