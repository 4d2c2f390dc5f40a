#pragma once

#include <QLabel>

#include "Velto_Desktop/common/PlainTextLabel.h"

namespace velto {

// A plain-text label whose message screen readers speak: a result, a failure, a status. Orca
// and other Linux screen readers speak an object with the notification role when it comes on
// the screen (Qt 6.4's bridge sends no announcement event, and a label's changed name is not
// spoken unless it has the focus), so assistive technology sees a notification named by the
// text, and a new message on a label already shown is announced as though it came on anew.
class AnnouncedLabel : public QLabel {
    Q_OBJECT

  public:
    enum class Repeat { never, always };

    explicit AnnouncedLabel(TextSelection selection = TextSelection::none,
                            QWidget* parent = nullptr);

    // Shows `text` and, while the label is on the screen, announces it: a text it already
    // shows only with Repeat::always (a second failure of the same kind is still news). A
    // label that comes on the screen announces its text anyway.
    void setMessage(const QString& text, Repeat repeat = Repeat::never);
};

}  // namespace velto
