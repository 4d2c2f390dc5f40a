#include "Velto_Desktop/common/MeasuredLabel.h"

#include <QEvent>

namespace velto {

MeasuredLabel::MeasuredLabel(QWidget* parent) : QLabel(parent) {}

MeasuredLabel::Measured MeasuredLabel::now() const {
    return {
        text(),   font(),   alignment(),    textFormat(), textInteractionFlags(), contentsMargins(),
        margin(), indent(), maximumWidth(), wordWrap()};
}

void MeasuredLabel::forget() const {
    known_ = false;
    sizeHint_ = QSize();
    minimumSizeHint_ = QSize();
    heights_.fill({});
    nextHeight_ = 0;
}

bool MeasuredLabel::keepsSizesNow() const {
    if (!pixmap().isNull() || movie()) return false;
    Measured state = now();
    if (known_ && state == measured_) return true;
    forget();
    measured_ = std::move(state);
    known_ = true;
    return true;
}

QSize MeasuredLabel::sizeHint() const {
    if (!keepsSizesNow()) return QLabel::sizeHint();
    if (!sizeHint_.isValid()) sizeHint_ = QLabel::sizeHint();
    return sizeHint_;
}

QSize MeasuredLabel::minimumSizeHint() const {
    if (!keepsSizesNow()) return QLabel::minimumSizeHint();
    if (!minimumSizeHint_.isValid()) minimumSizeHint_ = QLabel::minimumSizeHint();
    return minimumSizeHint_;
}

int MeasuredLabel::heightForWidth(int width) const {
    if (!keepsSizesNow()) return QLabel::heightForWidth(width);
    for (const HeightAt& kept : heights_)
        if (kept.width == width) return kept.height;
    const int height = QLabel::heightForWidth(width);
    heights_[nextHeight_] = {width, height};
    nextHeight_ = (nextHeight_ + 1) % heights_.size();
    return height;
}

bool MeasuredLabel::event(QEvent* event) {
    // A style or a style sheet (a change event) or a screen of another resolution can change the
    // size of the same text in the same font.
    if (event->type() == QEvent::ScreenChangeInternal) forget();
    return QLabel::event(event);
}

void MeasuredLabel::changeEvent(QEvent* event) {
    forget();
    QLabel::changeEvent(event);
}

}  // namespace velto
