#pragma once

#include <QLabel>

#include "Velto_Desktop/common/PlainTextLabel.h"

namespace velto {

// A plain-text label whose message screen readers speak: a result, a failure, a status. Orca
// and other Linux screen readers speak an object with the notification role when it comes on
// the screen (Qt 6.4's bridge sends no announcement event, and a label's changed name is not
// spoken unless it has the focus), so assistive technology sees a notification named by the
// text, and a new message on a label already shown is announced as though it came on anew.
// A label with nothing to say is hidden, keeping its room: a notification without a name would
// come on the screen with the page and be heard as nothing.
//
// What is heard is what shows, when it shows, once: a message set on a label that is not on the
// screen is heard as the label comes (and a label without a parent yet waits for one, never
// showing as a window of its own).
class AnnouncedLabel : public QLabel {
    Q_OBJECT

  public:
    enum class Repeat { never, always };

    explicit AnnouncedLabel(TextSelection selection = TextSelection::none,
                            QWidget* parent = nullptr);

    // Shows `text` and, while the label is on the screen, announces it: a text it already
    // shows only with Repeat::always (a second failure of the same kind is still news). A
    // label that comes on the screen announces its text anyway (a status, see below, unless it
    // is no news; with Repeat::always it is). An empty text hides it.
    void setMessage(const QString& text, Repeat repeat = Repeat::never);
    // Shows `text` without announcing it, for a label given the keyboard right after: its
    // focus reads it out, and an announcement as well would have it heard twice.
    void setMessageForFocus(const QString& text);
    // Shows `text` on the label on the screen without announcing it: a wording that follows
    // what the student is typing, whose keys are heard as they are typed. (A label that comes on
    // the screen with it is heard, as any label that comes.)
    void setMessageUnannounced(const QString& text);

    // Makes the label the status line of `topic` (what the recorder is doing, where a lecture's
    // audio stands, what a search found), which each visit to its page shows anew: a status
    // saying what the status of its topic was last heard saying is no news, and comes on the
    // screen as plain text; a status that says something else, there or later, is heard, as is
    // one given with Repeat::always. Labels may share a topic (a search's count and its "No
    // Results"). Call before the first message.
    void setStatusTopic(const QString& topic);

    // Whether screen readers hear the label as a notification: not while it is a status that
    // came on the screen saying what was last heard of its topic.
    bool isHeardAsNews() const { return !quiet_; }

    // Shown as the page asks, once it has something to say.
    void setVisible(bool visible) override;

  signals:
    // Screen readers are told the label's message: it came on the screen, or a new message came
    // on the label shown.
    void announced(const QString& text);

  protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // Its text is set with setMessage(), which shows or hides it.
    using QLabel::setText;

    void showWhileSaying();
    void beQuiet(bool quiet);
    void heard(const QString& text);

    bool wanted_ = true;  // what the page asked: shown, unless it hid the label
    QString statusTopic_;
    bool quiet_ = false;  // a status shown as it was last heard: plain text, not news
};

}  // namespace velto
