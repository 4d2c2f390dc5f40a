#pragma once

// A source browser over a real library (the class CS 161 of CourseworkLibrary), an in-memory
// keyring and Canvas and Google on one loopback TLS server (UniversitySite). The sheet around
// the browser is played by the model's presented editor and selection and by `shownSource`,
// the source the sheet shows.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/StoredGrant.h"
#include "Velto_Desktop/model/UniversityCredentials.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/university/model/UniversitySourceBrowser.h"
#include "platform/JsonWriter.h"
#include "tests/desktop/keyring/UniversityKeyringTesting.h"
#include "tests/support/CourseworkLibrary.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/QtEventLoop.h"

namespace velto::testing {

inline const std::string kBrowserClientID = "42-first.apps.googleusercontent.com";

// A JSON reply of a listing, with Canvas's Link header naming the next page when there is one.
inline ScriptedReply canvasListing(const std::string& body,
                                   const std::optional<std::string>& nextTarget = std::nullopt) {
    ScriptedReply::Headers headers{{"Content-Type", "application/json; charset=utf-8"}};
    if (nextTarget)
        headers.emplace_back(
            "Link", "<https://" + std::string(kCanvasSiteHost) + *nextTarget + ">; rel=\"next\"");
    return ScriptedReply::respond(200, std::move(headers), body);
}

class SourceBrowserTest : public ::testing::Test {
  protected:
    SourceBrowserTest() {
        environment = site.environment(secrets);
        model = std::make_unique<WorkspaceModel>(host, library.launch());
        model->setUniversityEnvironment(environment);
        model->init();
        model->setSelection(WorkspaceRoute::classDetail(kCourseworkClassID));
    }
    ~SourceBrowserTest() override {
        // Nothing of a held request may reach the browser once the test ends.
        browser.reset();
        site.probes.open();
    }

    UniversityCredentials& store() {
        return UniversityCredentials::forLibrary(model->rootURL(), environment);
    }

    // The sheet of the class shows `source`, with a new browser that has come on screen.
    UniversitySourceBrowser& open(UniversitySource source) {
        browser.reset();
        shownSource = source;
        model->setPresentedEditor(
            WorkspaceEditor(WorkspaceEditor::UniversityServices{kCourseworkClassID, source}));
        browser = std::make_unique<UniversitySourceBrowser>(*model, kCourseworkClassID, source,
                                                            [this] { return shownSource; });
        browser->readConnection();
        return *browser;
    }

    // Runs the event loop until the running request ended.
    void settle() {
        ASSERT_TRUE(
            processEventsUntil([this] { return !browser->busy(); }, std::chrono::seconds(30)))
            << "the request did not end";
    }
    // Runs the event loop until `count` replies are held at the site.
    void waitForHeldReplies(int count) {
        ASSERT_TRUE(site.probes.waitForWaiters(count)) << "no request reached the site";
    }

    void connectCanvas() { store().saveCanvasToken(" canvas-token \n"); }

    // Chooses the Google client and stores a grant of `kind` that expires `expiresIn`
    // seconds from now (a past instant makes the next request refresh it first).
    void connectGoogle(GoogleUniversityKind kind, double expiresIn = 3600) {
        if (!store().contains(UniversityCredentials::kClientAccount)) {
            const std::filesystem::path file = library.folder() / "client.json";
            std::ofstream(file, std::ios::trunc) << kClientJSON;
            store().configureGoogle(file);
        }
        GoogleDesktopGrant grant;
        grant.accessToken = Text("ya29.stored");
        grant.refreshToken = Text("1//stored");
        grant.expiresAt = Instant{Instant::now().secondsSinceReferenceDate + expiresIn};
        grant.scopes = std::set<Text>{Text(UniversityCredentials::readOnlyScope(kind))};
        ASSERT_EQ(secrets->add(store().service(), UniversityCredentials::accountName(kind), "test",
                               encodeJson(StoredGrant{Text(kBrowserClientID), grant})),
                  SecretStatus::success);
    }

    // The materials of the class as the library stores them.
    std::vector<SourceMaterial> storedMaterials() {
        std::vector<SourceMaterial> found;
        library.repository().refresh();
        for (const SourceMaterial& material : library.repository().state().materials)
            if (material.classID == kCourseworkClassID) found.push_back(material);
        return found;
    }

    // "host/path" of every request the site received for Canvas or Google's APIs.
    std::vector<std::string> apiRequests() const {
        std::vector<std::string> paths;
        for (const std::string& path : site.requestPaths())
            if (path.rfind(kTokenHost, 0) != 0) paths.push_back(path);
        return paths;
    }

    CourseworkLibrary library;
    FakeHost host;
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    UniversitySite site;
    std::shared_ptr<UniversityEnvironment> environment;
    std::unique_ptr<WorkspaceModel> model;
    UniversitySource shownSource = UniversitySource::canvas;
    std::unique_ptr<UniversitySourceBrowser> browser;
};

// The titles of a list of items, in order.
inline std::vector<std::string> titlesOf(const std::vector<UniversityItem>& items) {
    std::vector<std::string> titles;
    for (const UniversityItem& item : items) titles.push_back(item.title);
    return titles;
}

}  // namespace velto::testing
