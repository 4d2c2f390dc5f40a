#pragma once

// The app's accessibility tree as assistive technology reads and drives it: libatspi over the
// accessibility bus. Every read goes to the app (the client-side cache is switched off), so
// what a test sees is what the app says now.

#include <atspi/atspi.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velto::testing {

// One object of the tree: a window, a control, a menu item.
class Accessible {
  public:
    // Takes over the reference `raw` holds.
    explicit Accessible(AtspiAccessible* raw)
        : object_(raw, [](AtspiAccessible* held) { g_object_unref(held); }) {}

    std::string name() const { return owned(atspi_accessible_get_name(raw(), error())); }
    std::string roleName() const { return owned(atspi_accessible_get_role_name(raw(), error())); }
    std::string description() const {
        return owned(atspi_accessible_get_description(raw(), error()));
    }
    pid_t processID() const {
        return static_cast<pid_t>(atspi_accessible_get_process_id(raw(), error()));
    }

    // The object this one is a child of; none for the desktop.
    std::optional<Accessible> parent() const {
        AtspiAccessible* up = atspi_accessible_get_parent(raw(), error());
        if (!up) return std::nullopt;
        return Accessible(up);
    }

    std::vector<Accessible> children() const {
        std::vector<Accessible> found;
        const gint count = atspi_accessible_get_child_count(raw(), error());
        for (gint index = 0; index < count; ++index)
            if (AtspiAccessible* child = atspi_accessible_get_child_at_index(raw(), index, error()))
                found.emplace_back(child);
        return found;
    }

    // The object attribute `name` ("level" of a heading); empty when it has none.
    std::string attribute(const std::string& name) const {
        GHashTable* attributes = atspi_accessible_get_attributes(raw(), error());
        if (!attributes) return {};
        const auto* value =
            static_cast<const gchar*>(g_hash_table_lookup(attributes, name.c_str()));
        std::string found = value ? value : "";
        g_hash_table_unref(attributes);
        return found;
    }

    bool has(AtspiStateType state) const {
        AtspiStateSet* states = atspi_accessible_get_state_set(raw());
        const bool contained = states && atspi_state_set_contains(states, state);
        if (states) g_object_unref(states);
        return contained;
    }
    // On screen now, as a sighted user would see it.
    bool showing() const { return has(ATSPI_STATE_SHOWING) && has(ATSPI_STATE_VISIBLE); }

    // The objects this one is related to by `relation` (the labels of a field, say).
    std::vector<Accessible> related(AtspiRelationType relation) const {
        std::vector<Accessible> targets;
        GArray* relations = atspi_accessible_get_relation_set(raw(), error());
        if (!relations) return targets;
        for (guint index = 0; index < relations->len; ++index) {
            AtspiRelation* each = g_array_index(relations, AtspiRelation*, index);
            if (atspi_relation_get_relation_type(each) == relation) {
                const gint count = atspi_relation_get_n_targets(each);
                for (gint target = 0; target < count; ++target)
                    targets.emplace_back(atspi_relation_get_target(each, target));
            }
            g_object_unref(each);
        }
        g_array_free(relations, TRUE);
        return targets;
    }

    std::vector<std::string> actions() const {
        std::vector<std::string> names;
        AtspiAction* action = atspi_accessible_get_action_iface(raw());
        if (!action) return names;
        const gint count = atspi_action_get_n_actions(action, error());
        for (gint index = 0; index < count; ++index)
            names.push_back(owned(atspi_action_get_action_name(action, index, error())));
        g_object_unref(action);
        return names;
    }
    // Runs the named action; false when the object does not offer it.
    bool act(const std::string& name) const {
        const std::vector<std::string> names = actions();
        for (std::size_t index = 0; index < names.size(); ++index) {
            if (names[index] != name) continue;
            AtspiAction* action = atspi_accessible_get_action_iface(raw());
            const bool done = atspi_action_do_action(action, gint(index), error());
            g_object_unref(action);
            return done;
        }
        return false;
    }
    // The first action, which is what a screen reader's "activate" runs.
    bool activate() const {
        const std::vector<std::string> names = actions();
        return !names.empty() && act(names.front());
    }

    std::string text() const {
        AtspiText* text = atspi_accessible_get_text_iface(raw());
        if (!text) return {};
        std::string content = owned(atspi_text_get_text(text, 0, -1, error()));
        g_object_unref(text);
        return content;
    }
    bool setText(const std::string& content) const {
        AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(raw());
        if (!editable) return false;
        const bool done = atspi_editable_text_set_text_contents(editable, content.c_str(), error());
        g_object_unref(editable);
        return done;
    }

    // The first object below this one (depth first, this one included) that `matches`.
    std::optional<Accessible> find(const std::function<bool(const Accessible&)>& matches) const {
        if (matches(*this)) return *this;
        for (const Accessible& child : children())
            if (std::optional<Accessible> found = child.find(matches)) return found;
        return std::nullopt;
    }
    // Every object below this one that `matches`.
    void collect(const std::function<bool(const Accessible&)>& matches,
                 std::vector<Accessible>& found) const {
        if (matches(*this)) found.push_back(*this);
        for (const Accessible& child : children()) child.collect(matches, found);
    }

    AtspiAccessible* raw() const { return object_.get(); }

  private:
    // Failed reads come back empty; the test's own expectations say what was missing.
    static GError** error() {
        thread_local GError* last = nullptr;
        g_clear_error(&last);
        return &last;
    }
    static std::string owned(gchar* text) {
        std::string copy = text ? text : "";
        g_free(text);
        return copy;
    }

    std::shared_ptr<AtspiAccessible> object_;
};

inline bool startsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

// A showing object with this role and name.
inline std::function<bool(const Accessible&)> shownControl(std::string role, std::string name) {
    return [role = std::move(role), name = std::move(name)](const Accessible& each) {
        return each.roleName() == role && each.name() == name && each.showing();
    };
}

// An object with this role and name, shown or not (the items of a closed menu).
inline std::function<bool(const Accessible&)> anyControl(std::string role, std::string name) {
    return [role = std::move(role), name = std::move(name)](const Accessible& each) {
        return each.roleName() == role && each.name() == name;
    };
}

// A showing editable field named `name`, whatever its role (a line edit, a combo box's entry).
inline std::function<bool(const Accessible&)> editableField(std::string name) {
    return [name = std::move(name)](const Accessible& each) {
        return each.has(ATSPI_STATE_EDITABLE) && each.name() == name && each.showing();
    };
}

// The events of some kinds the accessibility bus carries from the moment the log begins, as a
// screen reader receives them: what happened, and the role and name of whom it happened to as
// they were when it arrived. Events come in while a test waits (waitFor).
class EventLog {
  public:
    struct Event {
        std::string type;  // "object:state-changed:showing", ...
        int detail1 = 0;   // for a state change: 1 set, 0 cleared
        int detail2 = 0;
        std::string role;
        std::string name;
        std::string description;
        // What the event carries besides: a new name, or the child added or removed as
        // role "name".
        std::string data;
        // Whom it happened to, to ask later whether it still shows; none for an event without.
        std::optional<Accessible> source;
        std::chrono::steady_clock::time_point receivedAt;
    };

    // `kinds` as libatspi names them: "object:state-changed:focused", "window:", ...
    explicit EventLog(const std::vector<std::string>& kinds)
        : listener_(atspi_event_listener_new(&EventLog::received, this, nullptr)), kinds_(kinds) {
        for (const std::string& kind : kinds_)
            atspi_event_listener_register(listener_, kind.c_str(), nullptr);
    }
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;
    ~EventLog() {
        for (const std::string& kind : kinds_)
            atspi_event_listener_deregister(listener_, kind.c_str(), nullptr);
        g_object_unref(listener_);
    }

    const std::vector<Event>& events() const { return events_; }
    void clear() { events_.clear(); }

    // The first event logged that `matches`, waiting for it as long as `timeout`.
    std::optional<Event> waitFor(const std::function<bool(const Event&)>& matches,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // The events, one a line, for a failure message.
    std::string lines() const {
        std::string text;
        for (const Event& each : events_)
            text += "  " + each.type + " " + std::to_string(each.detail1) + " " + each.role +
                    " \"" + each.name + "\"\n";
        return text;
    }

  private:
    static void received(AtspiEvent* event, void* self);

    AtspiEventListener* listener_;
    std::vector<std::string> kinds_;
    std::vector<Event> events_;
};

// A notification named `name` came on the screen, as a screen reader hears a result.
inline std::function<bool(const EventLog::Event&)> announced(std::string name) {
    return [name = std::move(name)](const EventLog::Event& each) {
        return each.type == "object:state-changed:showing" && each.detail1 == 1 &&
               each.role == "notification" && each.name == name;
    };
}

// Lets libatspi take in what the buses sent meanwhile (applications coming and going).
inline void takeInBusMessages() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Asks `look` until it finds something or the time is up.
template <typename Look>
auto waitFor(Look look, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    -> decltype(look()) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        takeInBusMessages();
        if (auto found = look()) return found;
        if (std::chrono::steady_clock::now() >= deadline) return look();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

inline void EventLog::received(AtspiEvent* event, void* self) {
    Event logged;
    logged.receivedAt = std::chrono::steady_clock::now();
    logged.type = event->type ? event->type : "";
    logged.detail1 = event->detail1;
    logged.detail2 = event->detail2;
    if (event->source) {
        const Accessible source(static_cast<AtspiAccessible*>(g_object_ref(event->source)));
        logged.role = source.roleName();
        logged.name = source.name();
        logged.description = source.description();
        logged.source = source;
    }
    if (G_VALUE_HOLDS_STRING(&event->any_data)) {
        if (const gchar* text = g_value_get_string(&event->any_data)) logged.data = text;
    } else if (G_VALUE_HOLDS(&event->any_data, ATSPI_TYPE_ACCESSIBLE)) {
        // (A state change carries its own object again.)
        auto* held = static_cast<AtspiAccessible*>(g_value_get_object(&event->any_data));
        if (held && held != event->source) {
            const Accessible child(static_cast<AtspiAccessible*>(g_object_ref(held)));
            logged.data = child.roleName() + " \"" + child.name() + "\"";
        }
    }
    static_cast<EventLog*>(self)->events_.push_back(std::move(logged));
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

inline std::optional<EventLog::Event> EventLog::waitFor(
    const std::function<bool(const Event&)>& matches, std::chrono::milliseconds timeout) {
    return velto::testing::waitFor(
        [&]() -> std::optional<Event> {
            for (const Event& each : events_)
                if (matches(each)) return each;
            return std::nullopt;
        },
        timeout);
}

// The application object of the process `pid`, once it has registered with the accessibility
// bus and shows a window; its cache is switched off.
inline std::optional<Accessible> applicationOf(pid_t pid) {
    return waitFor([pid]() -> std::optional<Accessible> {
        Accessible desktop(atspi_get_desktop(0));
        atspi_accessible_clear_cache(desktop.raw());
        for (const Accessible& application : desktop.children()) {
            if (application.processID() != pid) continue;
            atspi_accessible_set_cache_mask(application.raw(), ATSPI_CACHE_NONE);
            for (const Accessible& window : application.children())
                if (window.showing()) return application;
        }
        return std::nullopt;
    });
}

}  // namespace velto::testing
