#include "Velto_Desktop/common/AnnouncedLabel.h"

#include <QAccessible>
#include <QHash>
#include <QShowEvent>

#include "Velto_Desktop/common/LabelAccessible.h"

namespace velto {

namespace {

// A notification, or plain text while it is a status that says nothing new.
QAccessibleInterface* notificationAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String("velto::AnnouncedLabel")) return nullptr;
    auto* label = static_cast<AnnouncedLabel*>(object);
    return new LabelAccessible(
        label, label->isHeardAsNews() ? QAccessible::Notification : QAccessible::StaticText);
}

void tell(QLabel* label, QAccessible::Event kind) {
    QAccessibleEvent event(label, kind);
    QAccessible::updateAccessibility(&event);
}

// What the status of each topic was last heard saying, from one page's label to the next's.
QHash<QString, QString>& lastHeardStatus() {
    static QHash<QString, QString> heard;
    return heard;
}

}  // namespace

AnnouncedLabel::AnnouncedLabel(TextSelection selection, QWidget* parent) : QLabel(parent) {
    // Before the label has a text: setting one makes Qt build its accessible face.
    static const bool installed = [] {
        QAccessible::installFactory(notificationAccessible);
        return true;
    }();
    (void)installed;
    setTextFormat(Qt::PlainText);
    if (selection == TextSelection::selectable) {
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setCursor(Qt::IBeamCursor);
    }
    showWhileSaying();
}

void AnnouncedLabel::setMessage(const QString& text, Repeat repeat) {
    const bool changed = text != this->text();
    const bool wasShown = isVisible();
    // A status that is to come on the screen is news only when it says something new, or is
    // news whatever it says (a search run again).
    if (!wasShown && !statusTopic_.isEmpty())
        beQuiet(repeat == Repeat::never && !text.isEmpty() &&
                text == lastHeardStatus().value(statusTopic_));
    setText(text);
    showWhileSaying();
    // A label that comes on the screen only now is heard by that alone.
    if (text.isEmpty() || !wasShown || (!changed && repeat == Repeat::never)) return;
    beQuiet(false);
    // As screen readers hear a notification come on the screen.
    tell(this, QAccessible::ObjectHide);
    tell(this, QAccessible::ObjectShow);
    heard(text);
}

void AnnouncedLabel::setMessageForFocus(const QString& text) {
    setMessageUnannounced(text);
    // Heard all the same, as the focus reads it.
    if (!statusTopic_.isEmpty() && !text.isEmpty()) lastHeardStatus()[statusTopic_] = text;
}

void AnnouncedLabel::setMessageUnannounced(const QString& text) {
    setText(text);
    showWhileSaying();
}

void AnnouncedLabel::setStatusTopic(const QString& topic) {
    statusTopic_ = topic;
}

void AnnouncedLabel::setVisible(bool visible) {
    wanted_ = visible;
    showWhileSaying();
}

bool AnnouncedLabel::event(QEvent* event) {
    const bool handled = QLabel::event(event);
    // Given a parent, it shows with it if it has something to say (see showWhileSaying).
    if (event->type() == QEvent::ParentChange) showWhileSaying();
    return handled;
}

void AnnouncedLabel::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    // Qt tells screen readers of a widget that comes on the screen, not of one shown again as
    // its window is (spontaneous); a status with nothing new comes as plain text.
    if (!event->spontaneous() && !text().isEmpty() && !quiet_) heard(text());
}

void AnnouncedLabel::showWhileSaying() {
    const bool silent = text().isEmpty();
    // While it has nothing to say it holds its room, so that nothing moves when it speaks.
    QSizePolicy policy = sizePolicy();
    if (policy.retainSizeWhenHidden() != (wanted_ && silent)) {
        policy.setRetainSizeWhenHidden(wanted_ && silent);
        setSizePolicy(policy);
    }
    // Without a parent yet it would show as a window of its own, and be heard: it shows once
    // it has one.
    const bool shown = wanted_ && !silent;
    if (shown && isWindow()) return;
    QLabel::setVisible(shown);
}

void AnnouncedLabel::beQuiet(bool quiet) {
    if (quiet_ == quiet) return;
    quiet_ = quiet;
    // A screen reader keeps the role it was told of an object: the label gets a new face, told
    // as one object going and another coming where it shows.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(this);
    if (!face) return;
    const bool shown = isVisible();
    if (shown) tell(this, QAccessible::ObjectDestroyed);
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
    if (shown) tell(this, QAccessible::ObjectCreated);
}

void AnnouncedLabel::heard(const QString& text) {
    if (!statusTopic_.isEmpty()) lastHeardStatus()[statusTopic_] = text;
    emit announced(text);
}

}  // namespace velto
