#include "Velto_Desktop/common/MeasuredLabel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTextDocument>
#include <QTextOption>
#include <cmath>
#include <optional>

namespace velto {

namespace {

// Measures the text of selectable labels. Qt's selectable label measures in its own document:
// set to the width asked, laid out, and set back to its width, laid out again; and several
// widths for one size hint. This document is set up as a label sets up its own and is laid out
// once per width asked, for every selectable label in turn; the label's own document is laid out
// only where it is painted.
class TextMeasure : public QObject {
  public:
    explicit TextMeasure(QObject* parent) : QObject(parent) {
        document_.setUndoRedoEnabled(false);
        // A label's document has no margin (its root frame's, which a new text keeps).
        document_.setDocumentMargin(0);
    }

    // The size of `text` laid out `width` wide (negative: unwrapped); with no width, at the width
    // Qt's label gives a text it may wrap when no width is asked.
    QSizeF size(const QString& text, const QFont& font, Qt::Alignment alignment, bool wordWrap,
                std::optional<qreal> width) {
        if (text != text_ || font != font_ || alignment != alignment_ || wordWrap != wordWrap_) {
            // Emptied first: every change below lays the document out again, and an empty one is
            // laid out for nothing.
            document_.setPlainText(QString());
            document_.setDefaultFont(font);
            QTextOption option = document_.defaultTextOption();
            option.setAlignment(alignment);
            option.setWrapMode(wordWrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
            document_.setDefaultTextOption(option);
            document_.setTextWidth(width.value_or(-1));
            document_.setPlainText(text);
            text_ = text;
            font_ = font;
            alignment_ = alignment;
            wordWrap_ = wordWrap;
        } else if (width) {
            document_.setTextWidth(*width);
        }
        if (!width) document_.adjustSize();
        return document_.size();
    }

  private:
    QTextDocument document_;
    QString text_;
    QFont font_;
    Qt::Alignment alignment_;
    bool wordWrap_ = false;
};

// The application's, made when a label first measures and gone with the application (a
// document outliving the fonts it measured with would end with them).
TextMeasure& textMeasure() {
    static QPointer<TextMeasure> measure;
    if (!measure) measure = new TextMeasure(QCoreApplication::instance());
    return *measure;
}

}  // namespace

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

bool MeasuredLabel::measuresItself() const {
    // Plain text in a document of its own (selectable), with none of the frame, margin and
    // indent that Qt's label adds around it, nor a buddy's shortcut taken out of the text. (An
    // empty text may be no text to Qt's label.)
    return textFormat() == Qt::PlainText && !text().isEmpty() && !buddy() &&
           (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)) &&
           margin() == 0 && indent() <= 0 && frameWidth() == 0;
}

QSize MeasuredLabel::sizeForWidth(int width) const {
    // As Qt's label measures a text of its own document: `width` is the whole label's, -1 for
    // none.
    if (minimumWidth() > 0) width = std::max(width, minimumWidth());
    const QMargins margins = contentsMargins();
    const QSize around(margins.left() + margins.right(), margins.top() + margins.bottom());
    std::optional<qreal> textWidth = -1;
    if (wordWrap())
        textWidth =
            width >= 0 ? std::optional<qreal>(std::max(width - around.width(), 0)) : std::nullopt;
    const QSizeF text =
        textMeasure().size(this->text(), font(), alignment(), wordWrap(), textWidth);
    const QSize whole(int(std::ceil(text.width())), int(std::ceil(text.height())));
    return (whole + around).expandedTo(minimumSize());
}

void MeasuredLabel::measureHints() const {
    // The hints as Qt's label makes them: the size for no width asked, and the minimum of the
    // widest word and the height of one line.
    ensurePolished();
    sizeHint_ = sizeForWidth(-1);
    minimumSizeHint_ = QSize(sizeForWidth(0).width(),
                             std::min(sizeForWidth(QWIDGETSIZE_MAX).height(), sizeHint_.height()));
}

QSize MeasuredLabel::sizeHint() const {
    if (!keepsSizesNow()) return QLabel::sizeHint();
    if (!sizeHint_.isValid()) {
        if (measuresItself())
            measureHints();
        else
            sizeHint_ = QLabel::sizeHint();
    }
    return sizeHint_;
}

QSize MeasuredLabel::minimumSizeHint() const {
    if (!keepsSizesNow()) return QLabel::minimumSizeHint();
    if (!minimumSizeHint_.isValid()) {
        if (measuresItself())
            measureHints();
        else
            minimumSizeHint_ = QLabel::minimumSizeHint();
    }
    return minimumSizeHint_;
}

int MeasuredLabel::heightForWidth(int width) const {
    if (!keepsSizesNow()) return QLabel::heightForWidth(width);
    for (const HeightAt& kept : heights_)
        if (kept.width == width) return kept.height;
    const int height =
        measuresItself() ? sizeForWidth(width).height() : QLabel::heightForWidth(width);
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
