#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "Velto_Desktop/model/UniversitySource.h"
#include "core/model/Hashing.h"
#include "platform/Uuid.h"

namespace velto {

// The editor sheet the workspace window shows: one of nine cases, some with the records they
// work on. Equal when the case and every payload are equal; the value is its own identity.
//
//     model.setPresentedEditor(WorkspaceEditor::EditClass{classID});
//     if (const auto* edit = editor.as<WorkspaceEditor::EditClass>()) ...
class WorkspaceEditor {
  public:
    struct NewTerm {
        bool operator==(const NewTerm&) const = default;
    };
    // The term in the model's editingTermID.
    struct EditTerm {
        bool operator==(const EditTerm&) const = default;
    };
    struct NewClass {
        bool operator==(const NewClass&) const = default;
    };
    // A new history entry (a study note) for the selected class.
    struct NewActivity {
        bool operator==(const NewActivity&) const = default;
    };
    struct NewCoursework {
        bool operator==(const NewCoursework&) const = default;
    };
    struct NewAgentGrant {
        bool operator==(const NewAgentGrant&) const = default;
    };
    struct EditClass {
        Uuid classID;
        bool operator==(const EditClass&) const = default;
    };
    // The web-link editor of a class; with a revision it revises that saved link, without one
    // it adds a new link.
    struct WebLink {
        Uuid classID;
        std::optional<Uuid> revisionID;
        bool operator==(const WebLink&) const = default;
    };
    // The university services sheet of a class, opened on one source.
    struct UniversityServices {
        Uuid classID;
        UniversitySource source = UniversitySource::canvas;
        bool operator==(const UniversityServices&) const = default;
    };

    // In declaration order; the position takes part in the hash.
    using Value = std::variant<NewTerm, EditTerm, NewClass, NewActivity, NewCoursework,
                               NewAgentGrant, EditClass, WebLink, UniversityServices>;

    template <class Case>
    requires std::is_constructible_v<Value, Case> WorkspaceEditor(Case editorCase)
        : value_(std::move(editorCase)) {}

    const Value& value() const { return value_; }
    // The case's position in the declaration order (0 to 8).
    std::size_t position() const { return value_.index(); }
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value_);
    }

    friend bool operator==(const WorkspaceEditor&, const WorkspaceEditor&) = default;

  private:
    Value value_;
};

}  // namespace velto

template <>
struct std::hash<velto::WorkspaceEditor> {
    std::size_t operator()(const velto::WorkspaceEditor& editor) const noexcept {
        using E = velto::WorkspaceEditor;
        std::size_t position = editor.position();
        if (const auto* edit = editor.as<E::EditClass>())
            return velto::hashFields(position, edit->classID);
        if (const auto* link = editor.as<E::WebLink>())
            return velto::hashFields(position, link->classID, link->revisionID);
        if (const auto* services = editor.as<E::UniversityServices>())
            return velto::hashFields(position, services->classID,
                                     std::string_view(velto::displayName(services->source)));
        return velto::hashFields(position);
    }
};
