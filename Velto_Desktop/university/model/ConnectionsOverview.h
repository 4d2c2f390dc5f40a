#pragma once

#include <QObject>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/UniversityConnectionStatus.h"
#include "Velto_Desktop/model/UniversitySource.h"
#include "platform/Uuid.h"

namespace velto {

class WorkspaceModel;

// One class in the "Open for Class…" menu.
struct ClassResourceEntry {
    Uuid classID;
    std::string title;  // the class's label and section, joined with " · "

    bool operator==(const ClassResourceEntry&) const = default;
};

// One section of that menu: the classes of one term, in the sidebar's order.
struct ClassResourceSection {
    std::string title;  // the term's name, "<name> · Archived", or "No term"
    std::vector<ClassResourceEntry> classes;

    bool operator==(const ClassResourceSection&) const = default;
};

// The state of the Connections page: the status of each university account of the open
// library, read from its credential store whenever the page asks, and the classes whose campus
// resources the page opens. It stores nothing; a page for another library starts unread.
class ConnectionsOverview : public QObject {
    Q_OBJECT

  public:
    // The accounts the page lists, in order; the campus resources have no account.
    static constexpr std::array<UniversitySource, 4> kAccounts = {
        UniversitySource::canvas, UniversitySource::drive, UniversitySource::gmail,
        UniversitySource::calendar};

    explicit ConnectionsOverview(WorkspaceModel& model, QObject* parent = nullptr);

    WorkspaceModel& model() const { return model_; }

    // The status of each account as last read; an account without an entry is not read yet.
    const std::map<UniversitySource, UniversityConnectionStatus>& statuses() const {
        return statuses_;
    }
    std::optional<UniversityConnectionStatus> status(UniversitySource account) const;

    // Reads every account's status again and replaces them all at once. Never fails: a keyring
    // that cannot be read shows as "Keychain unavailable".
    void refresh();

    // The status line of a row: the status's label, or "Reading status…" before the first read.
    std::string statusText(UniversitySource account) const;
    // The symbol beside it: "circle", "checkmark.circle", "exclamationmark.circle" or "key".
    std::string statusSymbol(UniversitySource account) const;
    // The row's button: "Manage…" for a connected account, else "Set Up…"; enabled once the
    // account has a status.
    std::string buttonTitle(UniversitySource account) const;
    bool buttonEnabled(UniversitySource account) const;
    // The account's icon: "graduationcap", "externaldrive", "envelope" or "calendar".
    static std::string accountSymbol(UniversitySource account);

    // The visible classes by term, for "Open for Class…"; empty when there is none (the page
    // offers "New Class…" then).
    std::vector<ClassResourceSection> classSections() const;
    // Shows the class's page, then its University Services sheet on the campus resources.
    void openClassResources(const Uuid& classID);
    // "New Class…".
    void newClass();

  signals:
    // The statuses were replaced by different ones.
    void changed();

  private:
    WorkspaceModel& model_;
    std::map<UniversitySource, UniversityConnectionStatus> statuses_;
};

}  // namespace velto
