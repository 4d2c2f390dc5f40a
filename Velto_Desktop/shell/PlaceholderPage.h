#pragma once

#include <QWidget>

namespace velto {

// Stands in for a page or sheet of a part of the app that is not built yet: its name, centred,
// and nothing else.
class PlaceholderPage : public QWidget {
    // Its own meta-object, so that findChild<PlaceholderPage*>() finds only a placeholder (and
    // qobject_cast to it is checked): without one, Qt took any widget for it.
    Q_OBJECT

  public:
    explicit PlaceholderPage(const QString& name, QWidget* parent = nullptr);
};

}  // namespace velto
