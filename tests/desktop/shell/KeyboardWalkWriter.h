#pragma once

// Another writer over the keyboard walk's library, as the agent bridge or a sync client is in
// the student's real use: a realistic change to what the walk's pages show, committed through a
// second repository at a random moment. Each change is picked from the walk's own random source
// and the library as it stands, so a seed replays the same changes.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/model/Model.h"
#include "tests/desktop/shell/KeyboardWalkInvariants.h"
#include "tests/desktop/shell/KeyboardWalkLibrary.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto::keyboard_walk {

// What the student has before them when the change comes: the class whose page shows, and the
// record whose row has the keyboard. A change is drawn to them half the time, where it meets the
// student most.
struct WriterSees {
    std::optional<Uuid> shownClassID;
    std::optional<Uuid> recordWithKeyboard;
};

// One commit of the other writer: what it does in words (the walk's log), the payloads it stores
// before committing, as the bridge stores a body before the record naming it, and the change.
struct WriterChange {
    std::string said;
    std::vector<std::pair<std::string, PayloadReference>> payloads;
    std::function<void(ContextState&)> write;
};

// A material added to a class as the bridge adds one: a file read into a revision whose original
// and extracted text are stored with it.
inline WriterChange materialAdded(const Uuid& classID, const Uuid& id, const Uuid& revisionID,
                                  const std::string& title) {
    fixtures::MaterialWithRevision added = fixtures::material(classID, id, revisionID, title);
    WriterChange change{"adds material \"" + title + "\"",
                        {{"%PDF-1.7 " + title, added.revision.original},
                         {R"({"text":")" + title + R"("})", *added.revision.text}},
                        {}};
    change.write = [added](ContextState& library) {
        library.materials.push_back(added.material);
        library.materialRevisions.push_back(added.revision);
    };
    return change;
}

class OtherWriter {
  public:
    explicit OtherWriter(std::mt19937_64& random) : random_(random) {}

    // A change picked at random among those that touch what the walk's pages show.
    WriterChange pick(const ContextState& state, const WriterSees& sees) {
        ++serial_;
        using Pick = WriterChange (OtherWriter::*)(const ContextState&, const WriterSees&);
        static constexpr Pick kChanges[] = {
            &OtherWriter::addMaterial, &OtherWriter::moveMaterial,  &OtherWriter::renameClass,
            &OtherWriter::logEntry,    &OtherWriter::addCoursework, &OtherWriter::moveDueDate,
            &OtherWriter::addProposal, &OtherWriter::addGrant,      &OtherWriter::revokeGrant,
        };
        const std::size_t at =
            std::uniform_int_distribution<std::size_t>(0, std::size(kChanges) - 1)(random_);
        return (this->*kChanges[at])(state, sees);
    }

    // Stores the change's payloads in the library at `root`, then commits it.
    static void commit(testing::TemporaryLibrary& library, const WriterChange& change) {
        for (const auto& [bytes, reference] : change.payloads)
            testing::writeWalkPayload(library.root(), bytes, reference);
        library.update(change.write);
    }

  private:
    bool halfTheTime() { return std::uniform_int_distribution<int>(0, 1)(random_) == 1; }

    template <class Item>
    const Item& anyOf(const std::vector<Item>& list) {
        return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random_)];
    }

    // Identifiers of its own, clear of the walk library's and of each other.
    Uuid newID(std::uint64_t offset = 0) const {
        return fixtures::uuid(0x7000000 + std::uint64_t(serial_) * 4 + offset);
    }
    Instant moment(int hours) const {
        return Instant{fixtures::kSampleInstant.secondsSinceReferenceDate + 3600.0 * hours};
    }

    // The shown class half the time, else any class.
    Uuid someClass(const ContextState& state, const WriterSees& sees) {
        if (sees.shownClassID && halfTheTime()) return *sees.shownClassID;
        return anyOf(state.classes).id;
    }

    static std::string titleOf(const ContextState& state, const Uuid& classID) {
        for (const ClassEnrollment& each : state.classes)
            if (each.id == classID) return each.title.str();
        return classID.string();
    }

    // The record with the keyboard when it is one of `list`, else half the time one of `list`
    // that `fits`, in the shown class when there is one; none when no record fits.
    template <class Record, class Fits>
    std::optional<Record> someRecord(const std::vector<Record>& list, const WriterSees& sees,
                                     Fits fits) {
        std::vector<Record> fitting;
        std::vector<Record> inShownClass;
        for (const Record& each : list) {
            if (!fits(each)) continue;
            if (sees.recordWithKeyboard == each.id) return each;
            fitting.push_back(each);
            if (sees.shownClassID == each.classID) inShownClass.push_back(each);
        }
        if (!inShownClass.empty() && halfTheTime()) return anyOf(inShownClass);
        if (fitting.empty()) return std::nullopt;
        return anyOf(fitting);
    }

    WriterChange addMaterial(const ContextState& state, const WriterSees& sees) {
        const Uuid classID = someClass(state, sees);
        WriterChange change =
            materialAdded(classID, newID(), newID(1), "Reading Pack " + std::to_string(serial_));
        change.said += " to " + titleOf(state, classID);
        return change;
    }

    // A material no coursework cites, moved to another class, as a sync client files it where it
    // belongs: its row goes from the class it was in. (A material is never deleted: its stored
    // revisions stay, and they need it.)
    WriterChange moveMaterial(const ContextState& state, const WriterSees& sees) {
        const auto cited = [&state](const SourceMaterial& material) {
            for (const CourseworkItem& item : state.coursework) {
                if (item.sourceCitation && item.sourceCitation->sourceID == material.id)
                    return true;
                for (const SourceCitation& each :
                     item.relatedCitations.value_or(std::vector<SourceCitation>{}))
                    if (each.sourceID == material.id) return true;
            }
            return false;
        };
        const std::optional<SourceMaterial> moved = someRecord(
            state.materials, sees, [&](const SourceMaterial& each) { return !cited(each); });
        if (!moved) return addMaterial(state, sees);
        Uuid to = anyOf(state.classes).id;
        if (to == moved->classID)
            to = state.classes.back().id == to ? state.classes.front().id : state.classes.back().id;
        WriterChange change{"moves material \"" + moved->title.str() + "\" from " +
                                titleOf(state, moved->classID) + " to " + titleOf(state, to),
                            {},
                            {}};
        change.write = [id = moved->id, to](ContextState& library) {
            for (SourceMaterial& each : library.materials)
                if (each.id == id) each.classID = to;
        };
        return change;
    }

    WriterChange renameClass(const ContextState& state, const WriterSees& sees) {
        const Uuid classID = someClass(state, sees);
        static const char* const kNames[] = {"Seminar", "Honors", "Studio", "Lab"};
        std::string code;
        for (const ClassEnrollment& each : state.classes)
            if (each.id == classID) code = each.courseCode.str();
        const std::string title = code + " " +
                                  kNames[std::uniform_int_distribution<int>(0, 3)(random_)] + " " +
                                  std::to_string(serial_);
        WriterChange change{"renames " + titleOf(state, classID) + " to \"" + title + "\"", {}, {}};
        change.write = [classID, title](ContextState& library) {
            for (ClassEnrollment& each : library.classes)
                if (each.id == classID) each.title = Text(title);
        };
        return change;
    }

    WriterChange logEntry(const ContextState& state, const WriterSees& sees) {
        const Uuid classID = someClass(state, sees);
        const std::string body = "Study log from the agent, " + std::to_string(serial_) + ".";
        fixtures::ActivityWithRevision entry = fixtures::activity(classID, newID(), newID(1), body);
        entry.entry.title = Text("Study session " + std::to_string(serial_));
        entry.revision.title = entry.entry.title;
        entry.entry.eventAt = moment(serial_);
        entry.entry.recordedAt = moment(serial_);
        entry.revision.recordedAt = moment(serial_);
        WriterChange change{
            "logs \"" + entry.entry.title.str() + "\" in " + titleOf(state, classID),
            {{body, *entry.entry.content}},
            {}};
        change.write = [entry](ContextState& library) {
            library.activities.push_back(entry.entry);
            library.activityRevisions.push_back(entry.revision);
        };
        return change;
    }

    WriterChange addCoursework(const ContextState& state, const WriterSees& sees) {
        const Uuid classID = someClass(state, sees);
        CourseworkItem item =
            fixtures::courseworkItem(newID(), classID, "Quiz " + std::to_string(serial_));
        item.due =
            AcademicDeadline::timed(moment(24 * serial_), Text(AcademicTerm::defaultTimeZoneID));
        WriterChange change{
            "adds coursework \"" + item.title.str() + "\" to " + titleOf(state, classID), {}, {}};
        change.write = [item](ContextState& library) { library.coursework.push_back(item); };
        return change;
    }

    WriterChange moveDueDate(const ContextState& state, const WriterSees& sees) {
        const std::optional<CourseworkItem> item =
            someRecord(state.coursework, sees, [](const CourseworkItem&) { return true; });
        if (!item) return addCoursework(state, sees);
        const int days = std::uniform_int_distribution<int>(1, 30)(random_);
        WriterChange change{"moves the due date of \"" + item->title.str() + "\" in " +
                                titleOf(state, item->classID) + " by " + std::to_string(days) +
                                " days",
                            {},
                            {}};
        change.write = [id = item->id, due = moment(24 * days)](ContextState& library) {
            for (CourseworkItem& each : library.coursework) {
                if (each.id != id) continue;
                each.due = AcademicDeadline::timed(due, Text(AcademicTerm::defaultTimeZoneID));
                ++each.version;
            }
        };
        return change;
    }

    WriterChange addProposal(const ContextState& state, const WriterSees& sees) {
        const Uuid classID = someClass(state, sees);
        AgentProposal proposal = fixtures::proposal(newID(), classID);
        proposal.title = Text("Summary of reading " + std::to_string(serial_));
        proposal.createdAt = moment(serial_);
        WriterChange change{
            "proposes \"" + proposal.title.str() + "\" for " + titleOf(state, classID), {}, {}};
        change.write = [proposal](ContextState& library) { library.proposals.push_back(proposal); };
        return change;
    }

    WriterChange addGrant(const ContextState& state, const WriterSees& sees) {
        if (state.connections.empty()) return addProposal(state, sees);
        const Uuid classID = someClass(state, sees);
        AgentGrant grant = fixtures::grant(newID(), state.connections.front().id, {classID});
        grant.createdAt = moment(serial_);
        WriterChange change{
            "grants " + state.connections.front().name.str() + " " + titleOf(state, classID),
            {},
            {}};
        change.write = [grant](ContextState& library) { library.grants.push_back(grant); };
        return change;
    }

    WriterChange revokeGrant(const ContextState& state, const WriterSees& sees) {
        std::vector<AgentGrant> inForce;
        for (const AgentGrant& each : state.grants)
            if (!each.revokedAt) inForce.push_back(each);
        if (inForce.empty()) return addGrant(state, sees);
        const AgentGrant revoked = anyOf(inForce);
        std::string classes;
        for (const Uuid& each : revoked.allowedClassIDs)
            classes += (classes.empty() ? "" : ", ") + titleOf(state, each);
        WriterChange change{"revokes the grant of " + classes, {}, {}};
        const Instant at{revoked.createdAt.secondsSinceReferenceDate + 3600.0};
        change.write = [id = revoked.id, at](ContextState& library) {
            for (AgentGrant& each : library.grants)
                if (each.id == id) each.revokedAt = at;
        };
        return change;
    }

    std::mt19937_64& random_;
    int serial_ = 0;
};

// --- what the student had before them ------------------------------------------------------------

// Where the keyboard was when the change came: its control and record, and the records of the
// window's controls in the order they showed.
struct KeyboardBeforeChange {
    KeyboardBefore keyboard;
    std::optional<Uuid> record;
    std::vector<Uuid> recordsAsShown;
};

inline KeyboardBeforeChange keyboardBeforeChange() {
    KeyboardBeforeChange before{keyboardNow(), std::nullopt, {}};
    before.record = recordOf(before.keyboard.focus);
    for (const QPointer<QWidget>& stop : before.keyboard.shownStops) {
        const std::optional<Uuid> record = recordOf(stop);
        if (record && (before.recordsAsShown.empty() || before.recordsAsShown.back() != *record))
            before.recordsAsShown.push_back(*record);
    }
    return before;
}

// A field of a sheet and the value it shows: its text, its choice, or whether it is on. The key
// finds it again when the sheet built it anew: its record, its kind and its name.
struct FieldShown {
    QPointer<QWidget> window;
    QPointer<QWidget> field;
    std::string key;
    QString value;
};

inline std::optional<QString> valueShown(QWidget* widget) {
    if (auto* line = qobject_cast<QLineEdit*>(widget)) return line->text();
    if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) return text->toPlainText();
    if (auto* choice = qobject_cast<QComboBox*>(widget))
        return choice->currentData().isValid() ? choice->currentData().toString()
                                               : choice->currentText();
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isCheckable())
        return button->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    return std::nullopt;
}

inline std::string fieldKey(QWidget* widget) {
    const std::optional<Uuid> record = recordOf(widget);
    return (record ? record->string() : std::string()) + "/" + widget->metaObject()->className() +
           "/" + str(accessibleNameOf(widget));
}

// The fields of the sheet in front (none while the workspace window is in front).
inline std::vector<FieldShown> sheetFieldsShown(QWidget* workspaceWindow) {
    std::vector<FieldShown> fields;
    QWidget* window = QApplication::activeWindow();
    if (!window || window == workspaceWindow) return fields;
    for (QWidget* each : window->findChildren<QWidget*>())
        if (each->isVisible())
            if (std::optional<QString> value = valueShown(each))
                fields.push_back({window, each, fieldKey(each), *value});
    return fields;
}

// --- what another writer's change keeps ----------------------------------------------------------

// The keyboard stays on the control it was on while that shows; on a row built anew, it is on
// the same record's row; when that record's row went away, on a neighbour's row (the next one
// still shown, else the one before) or the neighbouring control, in the same part of the window.
inline Broken keyboardFollowedItsRecord(const KeyboardBeforeChange& before) {
    QWidget* now = QApplication::focusWidget();
    if (!now || QApplication::activePopupWidget()) return std::nullopt;  // told by the first check
    QWidget* was = before.keyboard.focus;
    if (was && isLive(was)) {
        if (now == was) return std::nullopt;
        return "the keyboard left " + describe(was) + ", still shown, for " + describe(now);
    }
    if (!before.record) return keyboardStayedNear(before.keyboard, false);
    const std::vector<QPointer<QWidget>> stopsNow = tabStopsAsShown(before.keyboard.window);
    const auto shown = [&stopsNow](const Uuid& record) {
        for (const QPointer<QWidget>& stop : stopsNow)
            if (recordOf(stop) == record) return stop.data();
        return static_cast<QWidget*>(nullptr);
    };
    const std::string gone =
        "the control with the keyboard (\"" + str(before.keyboard.focusName) + "\") went away";
    if (QWidget* again = shown(*before.record)) {
        if (recordOf(now) == before.record) return std::nullopt;
        return gone + " while its record still shows, and the keyboard went to " + describe(now) +
               ", not to " + describe(again);
    }
    const auto at =
        std::find(before.recordsAsShown.begin(), before.recordsAsShown.end(), *before.record);
    std::optional<Uuid> next;
    std::optional<Uuid> previous;
    for (auto each = at; each != before.recordsAsShown.end() && !next; ++each)
        if (each != at && shown(*each)) next = *each;
    for (auto each = at; each != before.recordsAsShown.begin() && !previous;)
        if (shown(*--each)) previous = *each;
    const std::optional<Uuid> nowOn = recordOf(now);
    const bool neighbourRow = nowOn && (nowOn == next || nowOn == previous);
    if (neighbourRow && partOf(now) == before.keyboard.part) return std::nullopt;
    if (!neighbourRow && !keyboardStayedNear(before.keyboard, false)) return std::nullopt;
    return gone + " with its record's row, and the keyboard went to " + describe(now) +
           ", not to a neighbour's row" + (next ? " " + describe(shown(*next)) : std::string());
}

// An open sheet still shows each value its fields showed (the student's typing, choices and
// switches), in the field or in the one built anew in its place.
inline Broken sheetKeptItsFields(const std::vector<FieldShown>& before) {
    for (const FieldShown& each : before) {
        QWidget* field = each.field;
        if (!field || !field->isVisible()) {
            field = nullptr;
            if (each.window)
                for (QWidget* other : each.window->findChildren<QWidget*>())
                    if (other->isVisible() && valueShown(other) && fieldKey(other) == each.key)
                        field = other;
        }
        if (!field) continue;
        const QString now = valueShown(field).value_or(QString());
        if (now != each.value)
            return describe(field) + " showed \"" + str(each.value) + "\" and now shows \"" +
                   str(now) + "\"";
    }
    return std::nullopt;
}

}  // namespace velto::keyboard_walk
