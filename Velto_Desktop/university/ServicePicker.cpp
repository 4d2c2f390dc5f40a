#include "Velto_Desktop/university/ServicePicker.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"

namespace velto {

namespace {

int indexOf(UniversitySource source) {
    auto found = std::find(kAllUniversitySources.begin(), kAllUniversitySources.end(), source);
    return static_cast<int>(found - kAllUniversitySources.begin());
}

}  // namespace

ServicePicker::ServicePicker(UniversitySource source, QWidget* parent)
    : QWidget(parent), source_(source) {
    setAccessibleName(QStringLiteral("Service"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    segments_ = new QWidget(this);
    segments_->setObjectName(QStringLiteral("serviceSegments"));
    auto* row = new QHBoxLayout(segments_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    segmentGroup_ = new QButtonGroup(this);
    for (UniversitySource each : kAllUniversitySources) {
        // "Gradescope & Zantic" would otherwise underline its Z as a shortcut.
        auto* segment = new QPushButton(doubledAmpersands(qt(displayName(each))));
        segment->setCheckable(true);
        // Heard as one choice (radio buttons), as the group keeps it.
        segment->setAutoExclusive(true);
        segment->setAutoDefault(false);
        segment->setChecked(each == source);
        // Neighbours share one border line; the ends are rounded, as one control.
        if (each == kAllUniversitySources.front())
            segment->setProperty("segmentEnd", QStringLiteral("first"));
        if (each == kAllUniversitySources.back())
            segment->setProperty("segmentEnd", QStringLiteral("last"));
        segmentGroup_->addButton(segment, indexOf(each));
        row->addWidget(segment);
    }
    // Toggled, not clicked: a segment switched by the keyboard or by assistive technology's
    // toggle action chooses too. choose() ignores the echo of its own writes.
    connect(segmentGroup_, &QButtonGroup::idToggled, this, [this](int index, bool on) {
        if (!on) return;
        choose(kAllUniversitySources.at(static_cast<std::size_t>(index)));
    });

    popUp_ = new QWidget(this);
    popUp_->setObjectName(QStringLiteral("servicePopUp"));
    auto* popUpRow = new QHBoxLayout(popUp_);
    popUpRow->setContentsMargins(0, 0, 0, 0);
    popUpRow->setSpacing(8);
    popUpRow->addWidget(plainTextLabel(QStringLiteral("Service")));
    menu_ = new QComboBox;
    menu_->setAccessibleName(QStringLiteral("Service"));
    for (UniversitySource each : kAllUniversitySources) menu_->addItem(qt(displayName(each)));
    menu_->setCurrentIndex(indexOf(source));
    popUpRow->addWidget(menu_);
    popUpRow->addStretch(1);
    connect(menu_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        choose(kAllUniversitySources.at(static_cast<std::size_t>(index)));
    });

    recolor();
    popUp_->hide();
}

QAbstractButton* ServicePicker::segment(UniversitySource source) const {
    return segmentGroup_->button(indexOf(source));
}

bool ServicePicker::showsSegments() const {
    return !segments_->isHidden();
}

int ServicePicker::rowHeight() const {
    return std::max(segments_->sizeHint().height(), popUp_->sizeHint().height());
}

// Ideally the whole segmented row; at the least the pop-up, which always fits.
QSize ServicePicker::sizeHint() const {
    return {segments_->sizeHint().width(), rowHeight()};
}

QSize ServicePicker::minimumSizeHint() const {
    return {popUp_->minimumSizeHint().width(), rowHeight()};
}

void ServicePicker::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool fits = segments_->sizeHint().width() <= width();
    segments_->setVisible(fits);
    popUp_->setVisible(!fits);
    // Each at its own ideal width from the leading edge, centred in the row's height.
    QWidget* shown = fits ? segments_ : popUp_;
    const QSize ideal = shown->sizeHint();
    const int shownWidth = fits ? ideal.width() : width();
    shown->setGeometry(0, (height() - ideal.height()) / 2, shownWidth, ideal.height());
}

bool ServicePicker::event(QEvent* event) {
    // A switch of the desktop's palette reaches this picker as a change of the palette the sheet
    // passes down.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        recolor();
    return QWidget::event(event);
}

void ServicePicker::choose(UniversitySource source) {
    if (source == source_) return;
    source_ = source;
    segment(source)->setChecked(true);
    menu_->setCurrentIndex(indexOf(source));
    emit chosen(source);
}

void ServicePicker::recolor() {
    // The chosen segment is filled with the accent, as a segmented control shows its choice.
    const QColor accent = WorkspacePalette::accent();
    const QString style =
        QStringLiteral(
            "QPushButton { border: 1px solid %1; border-left-width: 0px; background: %2; "
            "padding: 4px 12px; border-radius: 0px; } "
            "QPushButton[segmentEnd=\"first\"] { border-left-width: 1px; "
            "border-top-left-radius: 6px; border-bottom-left-radius: 6px; } "
            "QPushButton[segmentEnd=\"last\"] { border-top-right-radius: 6px; "
            "border-bottom-right-radius: 6px; } "
            "QPushButton:checked { background: %3; color: %4; }")
            .arg(WorkspacePalette::line().name(), WorkspacePalette::surface().name(), accent.name(),
                 accent.lightnessF() > 0.6 ? QStringLiteral("#161A1A") : QStringLiteral("#FFFFFF"));
    if (segments_->styleSheet() != style) segments_->setStyleSheet(style);
}

}  // namespace velto
