/*
 * Builds the sheet that shows one cited passage and keeps it in step with a CitationReading, which
 * holds all the source's state. The constructor creates every widget first, then connects the
 * reading's changed signal to follow() and calls it once. The first show event queues the
 * reading's resolve() on the event loop, and what it finds comes back through follow(), which
 * picks one of three stacked pages and refreshes the title, the notice and the material buttons.
 * Buttons act on the reading directly, so this class only displays results. The order of the
 * stacked pages must match the Body enum, because indexes and enum values are cast into each
 * other.
 */
#include "Velto_Desktop/classes/CitationReaderView.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <string>

#include "Velto_Desktop/classes/OpenWebsiteButton.h"
#include "Velto_Desktop/common/AppearanceFollower.h"
#include "Velto_Desktop/common/Divider.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

namespace {

constexpr int kPadding = 24;
constexpr int kPassageRadius = 10;

const QString kNewerTranscript = QStringLiteral(
    "A newer transcript is available. To change the citation on a saved entry, choose Correct "
    "in class history.");

// Titles and descriptions come from the user's material, so the format is fixed to plain text:
// QLabel would otherwise guess, and text that looks like markup would be rendered instead of
// shown. Muted text uses a palette role rather than a colour, so it changes with the dialog's
// palette and needs no repaint hook of its own.
QLabel* plainLabel(const QString& text, const QFont& font, bool muted = false) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (muted) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A symbol drawn in the muted colour of the look shown now, as a fixed-size label.
QLabel* symbolLabel(std::string_view symbol, int size) {
    // The pixmap has its colour baked in and must be drawn anew when the appearance changes. The
    // lambda outlives this call, so it owns a std::string copy of the symbol; a captured
    // string_view could dangle.
    auto* label = new QLabel;
    auto paint = [label, symbol = std::string(symbol), size] {
        label->setPixmap(SymbolIcons::icon(symbol, WorkspacePalette::muted()).pixmap(size, size));
    };
    paint();
    followAppearance(*label, paint);
    label->setFixedSize(size, size);
    return label;
}

// An empty symbol gives a button with text alone. The button has no parent until a layout takes it
// in.
QPushButton* actionButton(const QString& text, std::string_view symbol) {
    auto* button = new QPushButton(text);
    if (!symbol.empty()) {
        auto paint = [button, symbol = std::string(symbol)] {
            button->setIcon(SymbolIcons::icon(symbol, WorkspacePalette::ink()));
        };
        paint();
        followAppearance(*button, paint);
    }
    // Return belongs to no button of the reader: it must not close or act by accident.
    button->setAutoDefault(false);
    button->setMinimumHeight(30);
    return button;
}

// The quiet rounded panel the passage sits on: a faint tint of the line colour.
class PassageSurface : public QWidget {
  public:
    // The corners and the tint let the parent show through, so Qt has to paint what lies behind
    // before this widget paints itself.
    PassageSurface() { setAttribute(Qt::WA_OpaquePaintEvent, false); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Read at every paint, so a repaint after an appearance change is enough to get the new
        // tint.
        QColor tint = WorkspacePalette::line();
        tint.setAlphaF(0.3);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(QRectF(rect()), kPassageRadius, kPassageRadius);
    }
};

}  // namespace

// The reading is a child of the dialog and is destroyed with it. It is created in the initialiser
// list because the make functions below already need it, for the subtitle and for the button
// connections.
CitationReaderView::CitationReaderView(WorkspaceModel& model, SourceCitation citation,
                                       QWidget* parent)
    : QDialog(parent),
      model_(model),
      reading_(new CitationReading(model, std::move(citation), this)) {
    // Blocks input to the window the sheet was opened from, while unrelated windows of the app
    // stay usable.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Exact Source"));
    // Child widgets inherit this palette, which is how labels that use only palette roles get new
    // colours when the look changes.
    setPalette(WorkspacePalette::qtPalette(currentAppearance()));
    followAppearance(*this,
                     [this] { setPalette(WorkspacePalette::qtPalette(currentAppearance())); });
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kIdealWidth, kIdealHeight);

    newerTranscript_ = new QWidget;
    auto* notice = new QHBoxLayout(newerTranscript_);
    notice->setContentsMargins(0, 0, 0, 0);
    notice->setSpacing(8);
    notice->addWidget(symbolLabel("clock.arrow.circlepath", 16), 0, Qt::AlignTop);
    QLabel* noticeText = plainLabel(kNewerTranscript, pixelFont(13), true);
    noticeText->setWordWrap(true);
    notice->addWidget(noticeText, 1);

    body_ = new QStackedWidget;
    // Added in the order of Body: resolving is index 0, unavailable 1 and passage 2. Inserting or
    // moving a page without changing the enum would make follow() show the wrong one.
    body_->addWidget(makeResolvingPage());
    body_->addWidget(makeUnavailablePage());
    body_->addWidget(makePassagePage());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(14);
    column->addWidget(makeHeader());
    column->addWidget(new Divider);
    column->addWidget(newerTranscript_);
    column->addWidget(body_, 1);
    column->addWidget(makeActionRow());

    // Must stay last. follow() uses the title, the notice, the stack and the material row, which
    // are null until the code above has run, and showing a widget before a layout has given it a
    // parent would open it as a window of its own.
    connect(reading_, &CitationReading::changed, this, &CitationReaderView::follow);
    follow();
}

// The title is left empty for follow(), which sets it again on each change. The subtitle is read
// once, here, and stays as it is for the life of the sheet.
QWidget* CitationReaderView::makeHeader() {
    title_ = plainLabel({}, pixelFont(22, QFont::Bold));
    title_->setWordWrap(true);
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    monospaced.setPixelSize(11);
    subtitle_ = plainLabel(qt(reading_->subtitle()), monospaced, true);
    subtitle_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    done_ = actionButton(QStringLiteral("Done"), {});
    // The same way out as Escape, which QDialog also turns into reject().
    connect(done_, &QPushButton::clicked, this, &QDialog::reject);

    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    // The titles take all the spare width, so a long title wraps beside the Done button, which
    // stays at the top trailing corner.
    row->addLayout(titles, 1);
    row->addWidget(done_, 0, Qt::AlignTop);
    return header;
}

QWidget* CitationReaderView::makeResolvingPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* progress = new QProgressBar;
    progress->setRange(0, 0);  // busy: how long it takes is unknown
    progress->setTextVisible(false);
    progress->setFixedWidth(220);
    progress->setAccessibleName(QStringLiteral("Resolving the exact source…"));
    QLabel* text = plainLabel(QStringLiteral("Resolving the exact source…"), pixelFont(13), true);
    column->addStretch(1);
    column->addWidget(progress, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget* CitationReaderView::makeUnavailablePage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    // Narrow margins keep the sentence in short centred lines, as a placeholder reads.
    column->setContentsMargins(120, 0, 120, 0);
    unavailable_ = plainLabel({}, pixelFont(13), true);
    unavailable_->setWordWrap(true);
    unavailable_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    unavailable_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // One part of stretch above and two below put the group a third of the way down the spare
    // height: with 300 pixels to spare, 100 go above and 200 below.
    column->addStretch(1);
    column->addWidget(symbolLabel("doc.badge.exclamationmark", 48), 0, Qt::AlignHCenter);
    column->addSpacing(6);
    column->addWidget(plainLabel(QStringLiteral("Source Unavailable"), pixelFont(20, QFont::Bold)),
                      0, Qt::AlignHCenter);
    column->addWidget(unavailable_);
    column->addStretch(2);
    return page;
}

QWidget* CitationReaderView::makePassagePage() {
    auto* surface = new PassageSurface;
    auto* inside = new QVBoxLayout(surface);
    // The narrow right margin leaves the scroll bar, which is always present, close to the panel's
    // edge.
    inside->setContentsMargins(14, 12, 4, 12);
    passage_ = new QPlainTextEdit;
    passage_->setReadOnly(true);
    // Has to follow setReadOnly(), which resets these flags to mouse selection alone; in the other
    // order the keyboard could not select the passage.
    passage_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    passage_->setFrameShape(QFrame::NoFrame);
    // A permanent bar keeps the wrap width the same whether or not the passage overflows.
    passage_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    passage_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    passage_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A long address or formula breaks anywhere rather than running off the side.
    passage_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    passage_->setFont(pixelFont(14));
    passage_->setAccessibleName(QStringLiteral("Exact passage"));
    // The surface's tint shows through. Only the base is the editor's own: a style sheet would
    // hold its text and scroll bar in the look the reader opened in.
    passage_->viewport()->setAutoFillBackground(false);
    // Only Base is set in this palette, so the other roles, the text colour among them, are still
    // inherited from the dialog.
    QPalette clearBase;
    clearBase.setColor(QPalette::Base, Qt::transparent);
    passage_->setPalette(clearBase);
    inside->addWidget(passage_);
    return surface;
}

QWidget* CitationReaderView::makeActionRow() {
    copyLink_ = actionButton(QStringLiteral("Copy Citation Link"), "link");
    retain_ = actionButton(QStringLiteral("Retain Citation"), "pin");
    connect(copyLink_, &QPushButton::clicked, reading_, &CitationReading::copyCitationLink);
    connect(retain_, &QPushButton::clicked, reading_, &CitationReading::retain);

    // An empty container with a layout of its own, so showMaterialActions() can clear and refill
    // it without touching the copy and retain buttons beside it.
    materialActions_ = new QWidget;
    auto* material = new QHBoxLayout(materialActions_);
    material->setContentsMargins(0, 0, 0, 0);
    material->setSpacing(8);

    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(copyLink_);
    layout->addWidget(retain_);
    layout->addWidget(materialActions_);
    layout->addStretch(1);
    return row;
}

// The stack's index is the only record of what is shown. The cast holds as long as the pages are
// added in enum order.
CitationReaderView::Body CitationReaderView::body() const {
    return static_cast<Body>(body_->currentIndex());
}

// Reads the layout rather than the child widgets, so buttons already taken out and waiting for
// deletion are not returned.
QList<QPushButton*> CitationReaderView::materialButtons() const {
    QList<QPushButton*> buttons;
    const QLayout* layout = materialActions_->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (auto* button = qobject_cast<QPushButton*>(layout->itemAt(i)->widget()))
            buttons.append(button);
    return buttons;
}

void CitationReaderView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The sheet is on the screen first, showing that it resolves; the passage is read right
    // after, on this thread, once the event loop has drawn it.
    if (resolutionQueued_) return;
    // A dialog can get several show events, for instance when hidden and shown again, but the
    // passage is to be resolved once. With the reading as the timer's context, the call is dropped
    // if the sheet is destroyed before the event loop gets to it.
    resolutionQueued_ = true;
    QTimer::singleShot(0, reading_, &CitationReading::resolve);
}

// Draws everything from the reading's present state, so it may run any number of times. An
// unavailable description wins over a passage, and with neither the sheet still counts as
// resolving.
void CitationReaderView::follow() {
    const QString title = reading_->title();
    title_->setText(title);
    setAccessibleName(title);
    newerTranscript_->setVisible(reading_->hasNewerTranscript());

    if (const std::optional<std::string> description = reading_->unavailableDescription()) {
        unavailable_->setText(qt(*description));
        body_->setCurrentIndex(int(Body::unavailable));
    } else if (reading_->passage()) {
        // Set once: a refresh while reading keeps the selection and the scroll position.
        if (body() != Body::passage) {
            passage_->setPlainText(reading_->shownPassage());
            body_->setCurrentIndex(int(Body::passage));
        }
    } else {
        body_->setCurrentIndex(int(Body::resolving));
    }
    showMaterialActions(reading_->materialActions());
}

void CitationReaderView::showMaterialActions(const CitationMaterialActions& actions) {
    // Rebuilt only when they change: a button's own action (opening the original refreshes the
    // library) must not delete the button while it runs.
    if (shownActions_ == actions) return;
    // Empty until the first call, and an empty optional equals no value, so that call always goes
    // through, even for Kind::none, and hides the row.
    shownActions_ = actions;
    // The buttons are collected while the layout still holds them, since takeAt() below empties it
    // and deletes only the layout items. Deletion waits for the event loop because the change may
    // come from a click on one of these buttons; hiding removes them from view at once.
    for (QPushButton* button : materialButtons()) {
        button->hide();
        button->deleteLater();
    }
    QLayout* layout = materialActions_->layout();
    while (QLayoutItem* item = layout->takeAt(0)) delete item;

    using Kind = CitationMaterialActions::Kind;
    // Relies on the revision being set whenever the kind is website.
    if (actions.kind == Kind::website) {
        layout->addWidget(
            new OpenWebsiteButton(model_, *actions.revision, qt(actions.websiteTitle)));
    } else if (actions.kind == Kind::original) {
        QPushButton* original =
            actionButton(QStringLiteral("Open Original"), "arrow.up.right.square");
        connect(original, &QPushButton::clicked, reading_, &CitationReading::openOriginal);
        layout->addWidget(original);
        if (actions.servicePage) {
            // A link, not a button: it leaves the app for the service's own page.
            QPushButton* service = actionButton(QStringLiteral("Open Service Page"), {});
            service->setFlat(true);
            service->setCursor(Qt::PointingHandCursor);
            // A style sheet fixes the accent colour as text, so it is built again on each
            // appearance change instead of following the palette.
            auto paint = [service] {
                service->setStyleSheet(
                    QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 2px; }")
                        .arg(WorkspacePalette::accent().name()));
            };
            paint();
            followAppearance(*service, paint);
            service->setAccessibleName(QStringLiteral("Open service page for ") +
                                       qt(actions.servicePage->title));
            // The tooltip shows the full address, so the reader can see where the link leads
            // before leaving the app.
            setPlainToolTip(*service, qt(actions.servicePage->address.absoluteString));
            connect(service, &QPushButton::clicked, reading_, &CitationReading::openServicePage);
            layout->addWidget(service);
        }
    }
    // With no buttons the container is hidden, so the layout reserves no space for it.
    materialActions_->setVisible(actions.kind != Kind::none);
}

}  // namespace velto
