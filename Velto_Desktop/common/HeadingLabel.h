#pragma once

#include <QLabel>

#include "Velto_Desktop/common/ElidedLabel.h"

namespace velto {

// The plain-text title of a page (level 1) or of a section or group of rows in it (level 2, and
// so on), which screen readers announce as a heading of that level and let the student jump to
// with their heading keys.
class HeadingLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(int headingLevel READ headingLevel CONSTANT)

  public:
    explicit HeadingLabel(const QString& text = {}, int level = 1, QWidget* parent = nullptr);

    int headingLevel() const { return level_; }

  private:
    int level_;
};

// The same on one line that ends in "…" when it does not fit (see ElidedLabel); read whole.
class ElidedHeadingLabel : public ElidedLabel {
    Q_OBJECT
    Q_PROPERTY(int headingLevel READ headingLevel CONSTANT)

  public:
    explicit ElidedHeadingLabel(const QString& text, int level = 1, QWidget* parent = nullptr);

    int headingLevel() const { return level_; }

  private:
    int level_;
};

}  // namespace velto
