#pragma once

#include <QLabel>

#include "Velto_Desktop/common/ElidedLabel.h"

namespace velto {

// The plain-text title of a page or of a group of rows, which screen readers announce as a
// heading and let the student jump to with their heading keys.
class HeadingLabel : public QLabel {
    Q_OBJECT

  public:
    explicit HeadingLabel(const QString& text = {}, QWidget* parent = nullptr);
};

// The same on one line that ends in "…" when it does not fit (see ElidedLabel); read whole.
class ElidedHeadingLabel : public ElidedLabel {
    Q_OBJECT

  public:
    explicit ElidedHeadingLabel(const QString& text, QWidget* parent = nullptr);
};

}  // namespace velto
