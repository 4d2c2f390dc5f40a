#pragma once

#include <QWidget>

#include "Velto_Desktop/model/UniversitySource.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;

namespace velto {

// The switch between the university sources: a segmented row of the five sources at its ideal
// width when that fits the width it is given, else a pop-up menu titled "Service". Both always
// show the same choice; `chosen` is emitted only when the student picks another source.
class ServicePicker : public QWidget {
    Q_OBJECT

  public:
    explicit ServicePicker(UniversitySource source, QWidget* parent = nullptr);

    UniversitySource source() const { return source_; }
    bool showsSegments() const;
    QWidget* segments() const { return segments_; }
    QWidget* popUp() const { return popUp_; }
    QComboBox* menu() const { return menu_; }
    QAbstractButton* segment(UniversitySource source) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void chosen(UniversitySource source);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void choose(UniversitySource source);
    void recolor();
    int rowHeight() const;

    UniversitySource source_;
    QWidget* segments_;
    QButtonGroup* segmentGroup_;
    QWidget* popUp_;
    QComboBox* menu_;
};

}  // namespace velto
