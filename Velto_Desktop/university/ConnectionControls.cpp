/*
 * Draws a small symbol widget and sets the colours and style sheets of buttons and labels. The
 * symbol asks for its colour at each paint, and a link button has its sheet rewritten when the
 * look changes. The prominent style and tint fix the colours they get at the time of the call, so
 * they have to be applied again for a new look.
 */
#include "Velto_Desktop/university/ConnectionControls.h"

#include <QPainter>
#include <QPushButton>

#include "Velto_Desktop/common/AppearanceFollower.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/WorkspacePalette.h"

namespace velto {

ConnectionSymbol::ConnectionSymbol(std::string symbol, std::function<QColor()> color, int side,
                                   QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), color_(std::move(color)) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ConnectionSymbol::setSymbol(std::string symbol) {
    if (symbol == symbol_) return;
    symbol_ = std::move(symbol);
    update();
}

void ConnectionSymbol::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    SymbolIcons::paint(painter, symbol_, QRectF(rect()), color_());
}

void makeProminentButton(QPushButton& button) {
    const QColor accent = WorkspacePalette::accent();
    const QColor text = WorkspacePalette::surface();
    QColor disabled = accent;
    // The transparency survives only because the sheet takes this colour as HexArgb below; a plain
    // name() drops the alpha.
    disabled.setAlphaF(0.35f);
    button.setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                       " border-radius: 6px; padding: 6px 14px; font-weight: 600; }"
                       "QPushButton:pressed { background: %3; }"
                       "QPushButton:disabled { background: %4; }")
            .arg(accent.name(), text.name(), accent.darker(115).name(),
                 disabled.name(QColor::HexArgb)));
}

void tint(QWidget& widget, const QColor& color) {
    // The palette is copied and changed in one role, so the widget's other colours stay as they
    // were.
    QPalette colours = widget.palette();
    colours.setColor(QPalette::WindowText, color);
    widget.setPalette(colours);
}

namespace {

// The property that marks a button already following the look, so a button made a link twice
// follows it once.
constexpr const char* kFollowsLook = "linkFollowsLook";

// A style sheet holds its colour fixed, so the sheet is written again in the accent of the look
// the app shows now.
void paintLink(QPushButton& button) {
    const QString sheet = QStringLiteral(
                              "QPushButton { border: none; padding: 0; color: %1; "
                              "text-align: left; }"
                              "QPushButton:hover { text-decoration: underline; }")
                              .arg(WorkspacePalette::accent().name());
    // Setting a style sheet makes Qt style the widget again even when the text is the same, so an
    // unchanged sheet is skipped.
    if (button.styleSheet() != sheet) button.setStyleSheet(sheet);
}

}  // namespace

void makeLinkButton(QPushButton& button) {
    button.setFlat(true);
    button.setCursor(Qt::PointingHandCursor);
    if (!button.property(kFollowsLook).toBool()) {
        button.setProperty(kFollowsLook, true);
        followAppearance(button, [&button] { paintLink(button); });
    }
    // Painted on every call, so a button that is already marked also gets the current accent at
    // once.
    paintLink(button);
}

}  // namespace velto
