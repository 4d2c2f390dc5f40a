#pragma once

#include <QWidget>

namespace velto {

// Stands in for a page or sheet of a part of the app that is not built yet: its name, centred,
// and nothing else.
class PlaceholderPage : public QWidget {
  public:
    explicit PlaceholderPage(const QString& name, QWidget* parent = nullptr);
};

}  // namespace velto
