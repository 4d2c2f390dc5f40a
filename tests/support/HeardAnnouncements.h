#pragma once

// What a screen reader is told while a test runs, as the app's announced labels tell it: each
// message as it is announced (its label came on the screen, or said a new message while shown),
// in order. Offscreen, Qt has no accessibility bridge to send the events to; a label says when
// it would. Programs that link the desktop app's widgets only.

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QString>
#include <algorithm>
#include <string>
#include <vector>

#include "Velto_Desktop/common/AnnouncedLabel.h"

namespace velto::testing {

class HeardAnnouncements : public QObject {
  public:
    // Hears the labels there are and those made meanwhile, from the moment each first shows.
    HeardAnnouncements() {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* label = qobject_cast<AnnouncedLabel*>(widget)) listenTo(*label);
        qApp->installEventFilter(this);
    }
    ~HeardAnnouncements() override { qApp->removeEventFilter(this); }

    const std::vector<std::string>& messages() const { return heard_; }
    // How many times `message` was heard.
    long count(const std::string& message) const {
        return std::count(heard_.begin(), heard_.end(), message);
    }
    void clear() { heard_.clear(); }

  protected:
    // Before the label's own show: a label that is heard as it comes is heard here too.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* label = qobject_cast<AnnouncedLabel*>(watched)) listenTo(*label);
        return false;
    }

  private:
    void listenTo(AnnouncedLabel& label) {
        connect(&label, &AnnouncedLabel::announced, this, &HeardAnnouncements::hear,
                Qt::UniqueConnection);
    }
    void hear(const QString& text) { heard_.push_back(text.toStdString()); }

    std::vector<std::string> heard_;
};

}  // namespace velto::testing
