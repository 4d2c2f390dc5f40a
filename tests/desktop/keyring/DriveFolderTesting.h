#pragma once

// Google Drive's class-folder operations as the Drive-folder work sees them, played on the
// university site of UniversityKeyringTesting.h: folder reads, listings of a parent's folders
// one per page, identifier reservations and creations (200, or 409 for an identifier in use),
// each able to hold its reply, and a creation whose reply is lost.

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/desktop/keyring/UniversityKeyringTesting.h"

namespace velto::testing {

struct DriveFolderRecord {
    std::string id;
    std::string name;
    std::string parent;  // empty for the Drive root
};

// Made with serve(): the site's handlers keep it alive, so a reply still being written when a
// test ends never reaches a destroyed object.
class FakeDrive : public std::enable_shared_from_this<FakeDrive> {
  public:
    static constexpr const char* kRootID = "0ARootFolder";

    static std::shared_ptr<FakeDrive> serve(UniversitySite& site) {
        std::shared_ptr<FakeDrive> drive(new FakeDrive(site));
        std::lock_guard lock(drive->mutex_);
        drive->insert({kRootID, "My Drive", ""});
        site.on(kGoogleAPIHost, "/drive/v3/files/root",
                [drive](const RecordedRequest&) { return drive->metadata(kRootID); });
        site.on(kGoogleAPIHost, "/drive/v3/files", [drive](const RecordedRequest& request) {
            return request.method == "POST" ? drive->create(request) : drive->list(request);
        });
        site.on(kGoogleAPIHost, "/drive/v3/files/generateIds",
                [drive](const RecordedRequest&) { return drive->generate(); });
        return drive;
    }

    // Held, the reply of that kind of request waits until opened.
    Gate listing;
    Gate generating;
    Gate creating;

    // The next creation makes the folder and then closes the connection without a reply.
    void loseNextCreationReply() {
        std::lock_guard lock(mutex_);
        loseNextCreateReply_ = true;
    }
    // The next identifier reservation answers this status instead.
    void failNextReservation(int status) {
        std::lock_guard lock(mutex_);
        failNextGenerate_ = status;
    }

    // A folder the student made in Drive; returns its identifier.
    std::string add(const std::string& name, const std::string& parent) {
        std::lock_guard lock(mutex_);
        const std::string id = "folder-" + std::to_string(++madeByHand_);
        insert({id, name, parent});
        return id;
    }

    std::optional<DriveFolderRecord> folder(const std::string& id) const {
        std::lock_guard lock(mutex_);
        auto found = folders_.find(id);
        if (found == folders_.end()) return std::nullopt;
        return found->second;
    }
    std::vector<DriveFolderRecord> children(const std::string& parent) const {
        std::lock_guard lock(mutex_);
        std::vector<DriveFolderRecord> inside;
        for (const std::string& id : order_)
            if (folders_.at(id).parent == parent && !hidden_.contains(id))
                inside.push_back(folders_.at(id));
        return inside;
    }
    // Folders created from now on stay out of listings, as when Drive's search lags behind.
    void hideCreatedFolders() {
        std::lock_guard lock(mutex_);
        hideCreated_ = true;
    }
    // Opens every gate (a test's end).
    void openAll() {
        listing.open();
        generating.open();
        creating.open();
    }

    // The identifier of every creation request, in order (also those answered 409).
    std::vector<std::string> creationIDs() const {
        std::lock_guard lock(mutex_);
        return creationIDs_;
    }
    int reservationsAsked() const {
        std::lock_guard lock(mutex_);
        return generated_;
    }

  private:
    explicit FakeDrive(UniversitySite& site) : site_(site) {}

    static nlohmann::json describe(const DriveFolderRecord& folder) {
        nlohmann::json file = {{"id", folder.id},
                               {"name", folder.name},
                               {"mimeType", "application/vnd.google-apps.folder"},
                               {"trashed", false}};
        if (!folder.parent.empty()) file["parents"] = {folder.parent};
        return file;
    }

    // Mutex held.
    void insert(DriveFolderRecord folder) {
        const std::string id = folder.id;
        folders_[id] = std::move(folder);
        order_.push_back(id);
        std::weak_ptr<FakeDrive> self = weak_from_this();
        site_.on(kGoogleAPIHost, "/drive/v3/files/" + id, [self, id](const RecordedRequest&) {
            std::shared_ptr<FakeDrive> drive = self.lock();
            return drive ? drive->metadata(id) : jsonReply(404, "{}");
        });
    }

    ScriptedReply metadata(const std::string& id) {
        std::optional<DriveFolderRecord> found = folder(id);
        if (!found) return jsonReply(404, R"({"error":{"code":404}})");
        return jsonReply(200, describe(*found).dump());
    }

    // The folders of the parent named in the query, one per page.
    ScriptedReply list(const RecordedRequest& request) {
        listing.pass();
        const std::string query = request.target.substr(request.target.find('?') + 1);
        DecodedPairs pairs = decodePairs(query);
        const std::string q = pairs.values["q"];
        const std::string parent = q.substr(1, q.find('\'', 1) - 1);
        std::size_t from = 0;
        if (pairs.values.contains("pageToken"))
            from = std::stoul(pairs.values["pageToken"].substr(std::string("after-").size()));
        std::vector<DriveFolderRecord> inside = children(parent);
        nlohmann::json page = {{"files", nlohmann::json::array()}, {"incompleteSearch", false}};
        if (from < inside.size()) page["files"].push_back(describe(inside[from]));
        if (from + 1 < inside.size()) page["nextPageToken"] = "after-" + std::to_string(from + 1);
        return jsonReply(200, page.dump());
    }

    ScriptedReply generate() {
        generating.pass();
        std::lock_guard lock(mutex_);
        ++generated_;
        if (failNextGenerate_) {
            const int status = *std::exchange(failNextGenerate_, std::nullopt);
            return jsonReply(status, R"({"error":{"code":)" + std::to_string(status) + "}}");
        }
        nlohmann::json ids = {{"kind", "drive#generatedIds"},
                              {"space", "drive"},
                              {"ids", {"reserved-" + std::to_string(generated_)}}};
        return jsonReply(200, ids.dump());
    }

    ScriptedReply create(const RecordedRequest& request) {
        creating.pass();
        const nlohmann::json body = nlohmann::json::parse(request.body);
        DriveFolderRecord made{body.at("id"), body.at("name"), body.at("parents").at(0)};
        std::lock_guard lock(mutex_);
        creationIDs_.push_back(made.id);
        if (folders_.contains(made.id))
            return jsonReply(409, R"({"error":{"code":409,"message":"The ID is in use."}})");
        insert(made);
        if (hideCreated_) hidden_.insert(made.id);
        if (std::exchange(loseNextCreateReply_, false)) return ScriptedReply{};
        return jsonReply(200, describe(made).dump());
    }

    UniversitySite& site_;
    mutable std::mutex mutex_;
    std::map<std::string, DriveFolderRecord> folders_;
    std::vector<std::string> order_;
    std::vector<std::string> creationIDs_;
    std::set<std::string> hidden_;
    bool hideCreated_ = false;
    int generated_ = 0;
    int madeByHand_ = 0;
    bool loseNextCreateReply_ = false;
    std::optional<int> failNextGenerate_;
};

}  // namespace velto::testing
