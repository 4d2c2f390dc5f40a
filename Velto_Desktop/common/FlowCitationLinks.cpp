#include "Velto_Desktop/common/FlowCitationLinks.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"

namespace velto {

namespace {

constexpr int kSymbolSize = 11;
constexpr int kCitationSymbolGap = 4;
constexpr int kVerticalPadding = 1;

// A borderless button drawn as a link: the "link" symbol and the text in the palette's link
// colour, underlined while the pointer is over it. It draws the text itself, so a long label
// is cut with an ellipsis instead of widening the page, and the whole label is its tooltip.
class CitationLinkButton : public QAbstractButton {
  public:
    CitationLinkButton(const QString& text, QWidget* parent)
        : QAbstractButton(parent), plainText_(text) {
        // The button's own text is only read by shortcuts and screen readers: doubled "&"s
        // keep a label "Q&A" from becoming a keyboard mnemonic.
        setText(doubledAmpersands(text));
        setAccessibleName(text);
        setPlainToolTip(*this, text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {kSymbolSize + kCitationSymbolGap + metrics.horizontalAdvance(plainText_) + 2,
                std::max(metrics.height(), kSymbolSize) + 2 * kVerticalPadding};
    }

    QSize minimumSizeHint() const override {
        const QFontMetrics metrics(font());
        return {kSymbolSize + kCitationSymbolGap + metrics.horizontalAdvance(QChar(0x2026)) + 2,
                sizeHint().height()};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor color = palette().color(QPalette::Link);
        if (isDown()) color = color.darker(130);
        const QRectF symbol(0, (height() - kSymbolSize) / 2.0, kSymbolSize, kSymbolSize);
        SymbolIcons::paint(painter, "link", symbol, color);

        QFont textFont = font();
        textFont.setUnderline(underMouse() && isEnabled());
        painter.setFont(textFont);
        painter.setPen(color);
        const QRect textRect = rect().adjusted(kSymbolSize + kCitationSymbolGap, 0, 0, 0);
        const QString shown =
            QFontMetrics(textFont).elidedText(plainText_, Qt::ElideRight, textRect.width());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);

        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }

    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange) updateGeometry();
        QAbstractButton::changeEvent(event);
    }

  private:
    QString plainText_;
};

}  // namespace

QString citationLinkText(const SourceCitation& citation) {
    // An agent may have written the label, of a proposal's citation or of its input context.
    if (!citation.label.empty()) return agentText(citation.label);
    return QStringLiteral("Exact ") + QString::fromStdString(citation.sourceKind) +
           QStringLiteral(" Source");
}

FlowCitationLinks::FlowCitationLinks(std::vector<SourceCitation> citations, OpenAction open,
                                     QWidget* parent)
    : QWidget(parent), citations_(std::move(citations)), open_(std::move(open)) {
    setFont(pixelFont(11));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (std::size_t index = 0; index < citations_.size(); ++index) {
        auto* button = new CitationLinkButton(citationLinkText(citations_[index]), this);
        button->setObjectName(QString::fromStdString(citations_[index].id.string()));
        connect(button, &QAbstractButton::clicked, this, [this, index] {
            // Copies: opening may rebuild the page that holds this view.
            const SourceCitation chosen = citations_[index];
            const OpenAction open = open_;
            if (open) open(chosen);
        });
        column->addWidget(button, 0, Qt::AlignLeft);
    }
}

}  // namespace velto
