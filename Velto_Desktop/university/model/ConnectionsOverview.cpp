/*
 * Turns stored account statuses and the model's class groups into the texts, symbols and menu
 * sections of a connections page. refresh() fills statuses_, and the row methods read it through
 * status(), so before the first refresh they answer for an unread account. The class sections are
 * built from the model on each call and not kept. Opening a class or starting a new one only sets
 * the model's selection and presented editor.
 */
#include "Velto_Desktop/university/model/ConnectionsOverview.h"

#include "Velto_Desktop/model/UniversityCredentials.h"
#include "Velto_Desktop/model/WorkspaceEditor.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/model/WorkspaceRoute.h"

namespace velto {

ConnectionsOverview::ConnectionsOverview(WorkspaceModel& model, QObject* parent)
    : QObject(parent), model_(model) {}

std::optional<UniversityConnectionStatus> ConnectionsOverview::status(
    UniversitySource account) const {
    auto found = statuses_.find(account);
    if (found == statuses_.end()) return std::nullopt;
    return found->second;
}

void ConnectionsOverview::refresh() {
    UniversityCredentials& credentials =
        UniversityCredentials::forLibrary(model_.rootURL(), model_.universityEnvironment());
    // Read into a separate map first, so that the old statuses remain for the comparison below and
    // the rows never mix old and new ones.
    std::map<UniversitySource, UniversityConnectionStatus> read;
    for (UniversitySource account : kAccounts)
        read.emplace(account, UniversityConnectionStatus::read(account, credentials));
    // Equal results end without a signal, so frequent refreshes do not make listeners redraw for
    // nothing.
    if (read == statuses_) return;
    statuses_ = std::move(read);
    emit changed();
}

std::string ConnectionsOverview::statusText(UniversitySource account) const {
    std::optional<UniversityConnectionStatus> shown = status(account);
    if (!shown) return "Reading status…";
    return std::string(shown->label());
}

std::string ConnectionsOverview::statusSymbol(UniversitySource account) const {
    using Kind = UniversityConnectionStatus::Kind;
    std::optional<UniversityConnectionStatus> shown = status(account);
    if (!shown) return "circle";
    // There is no default case, so a compiler can warn when a kind is added without a symbol; the
    // return after the switch covers values outside the enum.
    switch (shown->kind()) {
        case Kind::verified:
            return "checkmark.circle";
        case Kind::unavailable:
        case Kind::checkFailed:
            return "exclamationmark.circle";
        case Kind::saved:
            return "key";
        case Kind::needsClient:
        case Kind::disconnected:
        case Kind::manual:
            return "circle";
    }
    return "circle";
}

std::string ConnectionsOverview::buttonTitle(UniversitySource account) const {
    std::optional<UniversityConnectionStatus> shown = status(account);
    // The condition is the whole `shown && shown->isConnected()`. An unread account therefore gets
    // "Set Up…", on a button that buttonEnabled() keeps disabled until a status exists.
    return shown && shown->isConnected() ? "Manage…" : "Set Up…";
}

bool ConnectionsOverview::buttonEnabled(UniversitySource account) const {
    return status(account).has_value();
}

std::string ConnectionsOverview::accountSymbol(UniversitySource account) {
    switch (account) {
        case UniversitySource::canvas:
            return "graduationcap";
        case UniversitySource::drive:
            return "externaldrive";
        case UniversitySource::gmail:
            return "envelope";
        case UniversitySource::calendar:
            return "calendar";
        // Not among kAccounts, so no listed row asks for it; the case keeps the switch complete.
        case UniversitySource::campus:
            return "circle";
    }
    return "circle";
}

std::vector<ClassResourceSection> ConnectionsOverview::classSections() const {
    std::vector<ClassResourceSection> sections;
    for (const WorkspaceClassGroup& group : model_.visibleClassGroups()) {
        // A term without classes would leave a heading with nothing under it. It also lets an
        // empty result mean that there is no visible class at all.
        if (group.classes.empty()) continue;
        ClassResourceSection section;
        if (!group.term) {
            section.title = "No term";
        } else {
            section.title = group.term->name.str();
            if (group.term->archived) section.title += " · Archived";
        }
        for (const ClassEnrollment& enrollment : group.classes) {
            std::string title = enrollment.displayLabel().str();
            const std::string classSection = enrollment.section.str();
            // The separator appears only between two non-empty parts: label "Biology" and section
            // "02" give "Biology · 02", an empty label gives "02", and an empty section gives
            // "Biology". With both empty the title stays empty, and the class is still listed.
            if (title.empty()) {
                title = classSection;
            } else if (!classSection.empty()) {
                title += " · " + classSection;
            }
            section.classes.push_back({enrollment.id, title});
        }
        sections.push_back(std::move(section));
    }
    return sections;
}

void ConnectionsOverview::openClassResources(const Uuid& classID) {
    // The class is selected first, so that the editor is presented with its own class already
    // showing.
    model_.setSelection(WorkspaceRoute::classDetail(classID));
    model_.setPresentedEditor(
        WorkspaceEditor::UniversityServices{classID, UniversitySource::campus});
}

void ConnectionsOverview::newClass() {
    model_.setPresentedEditor(WorkspaceEditor::NewClass{});
}

}  // namespace velto
