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
class AnnouncedLabel : public QLabel {
    Q_OBJECT

  public:
    enum class Repeat { never, always };

    explicit AnnouncedLabel(TextSelection selection = TextSelection::none,
                            QWidget* parent = nullptr);

    // Shows `text` and, while the label is on the screen, announces it: a text it already
    // shows only with Repeat::always (a second failure of the same kind is still news). A
    // label that comes on the screen announces its text anyway. An empty text hides it.
    void setMessage(const QString& text, Repeat repeat = Repeat::never);
    // Shows `text` without announcing it, for a label given the keyboard right after: its
    // focus reads it out, and an announcement as well would have it heard twice.
    void setMessageForFocus(const QString& text);

    // Shown as the page asks, once it has something to say.
    void setVisible(bool visible) override;

  private:
    // Its text is set with setMessage(), which shows or hides it.
    using QLabel::setText;

    void showWhileSaying();

    bool wanted_ = true;  // what the page asked: shown, unless it hid the label
};

}  // namespace velto
