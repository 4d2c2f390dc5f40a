/*
 * Builds a scrolling page with a card of account rows and a section that leads into a class's
 * resources, then keeps both in step with the model. The widgets are made once; later changes only
 * alter their texts, symbols, enabled states and visibility, and refill the class menu. Account
 * data flows from overview_ through its changed signal to showStatuses, while class data is reread
 * on certain model changes by showClassResources. A row's button opens a panel that belongs to the
 * window, not the page, so the destructor has to close it.
 */
#include "Velto_Desktop/university/ConnectionsOverviewView.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Velto_Desktop/common/AppearanceFollower.h"
#include "Velto_Desktop/common/Divider.h"
#include "Velto_Desktop/common/HeadingLabel.h"
#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/MenuButton.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/common/ScrollFocus.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/SymbolMark.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/university/ConnectionControls.h"
#include "Velto_Desktop/university/UniversityConnectionManager.h"

namespace velto {

namespace {

constexpr int kMaximumWidth = 920;

QColor secondaryText() {
    return WorkspacePalette::muted();
}

// The list's card: a rounded rectangle in the surface colour, outlined by a hairline.
class AccountList : public QWidget {
  public:
    AccountList() { setAttribute(Qt::WA_StyledBackground, false); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side, because a pen is centred on its path: for a width of 200
        // the path runs from 0.5 to 199.5, and the 1 pixel line fills the first and last pixel
        // columns instead of being cut at the edge.
        const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(WorkspacePalette::line(), 1));
        painter.setBrush(WorkspacePalette::surface());
        painter.drawRoundedRect(card, 12, 12);
    }
};

// The hairline between two rows starts past the icon tiles.
constexpr int kRowDividerInset = 64;

QLabel* headline(const QString& text) {
    QLabel* label = plainTextLabel(text);
    label->setFont(pixelFont(15, QFont::DemiBold));
    label->setAccessibleName(text);
    return label;
}

}  // namespace

ConnectionsOverviewView::ConnectionsOverviewView(WorkspaceModel& model, QWidget* parent)
    : QScrollArea(parent), model_(model), overview_(model) {
    setWindowTitle(QStringLiteral("Connections"));
    passFocusToContent(*this);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("connectionsPage"));
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(28, 28, 28, 28);
    auto* columnWidget = new QWidget;
    // The maximum counts the page's side margins of 28 each, so the column itself may grow to 920
    // - 56 = 864.
    columnWidget->setMaximumWidth(kMaximumWidth - 56);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    outer->addWidget(columnWidget, 1);
    // Takes the width left over once the column has reached its maximum, which keeps the column at
    // the left.
    outer->addStretch(0);

    auto* title = new HeadingLabel(QStringLiteral("Connections"));
    title->setObjectName(QStringLiteral("pageTitle"));
    QFont titleFont = pixelFont(36, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -1.2);
    title->setFont(titleFont);
    column->addWidget(title);
    column->addWidget(makeAccounts());
    column->addWidget(makeClassResources());
    column->addStretch(1);
    setWidget(page);

    connect(&overview_, &ConnectionsOverview::changed, this,
            &ConnectionsOverviewView::showStatuses);
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        // Other fields are ignored because they fire for changes that do not concern the class
        // list. A reread that finds the same sections ends early in showClassResources.
        if (field == WorkspaceModel::Field::state || field == WorkspaceModel::Field::showArchived ||
            field == WorkspaceModel::Field::isReady)
            showClassResources();
    });
    // The keyring may have been unlocked, or a credential changed, while the app was away.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                // A hidden page skips this, since showEvent refreshes it when it is next shown.
                if (state == Qt::ApplicationActive && isVisible()) overview_.refresh();
            });
    // The first fill comes after both sections exist and the page is set: applyAppearance looks up
    // the refresh button and the page, and showStatuses walks the rows that makeAccounts
    // registered.
    applyAppearance();
    followAppearance(*this, [this] { applyAppearance(); });
    showStatuses();
    showClassResources();
}

ConnectionsOverviewView::~ConnectionsOverviewView() {
    // The panel is this page's sheet: it goes with the page (another library, another page
    // chosen from outside), cancelling its request and forgetting a typed token.
    if (panel_) {
        // Disconnected before the reject, which emits finished: its handler would otherwise
        // refresh a page that is being destroyed.
        panel_->disconnect(this);
        panel_->reject();
    }
}

UniversityConnectionManager* ConnectionsOverviewView::panel() const {
    return panel_;
}

QWidget* ConnectionsOverviewView::makeAccounts() {
    auto* section = new QWidget;
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->addWidget(headline(QStringLiteral("University accounts")), 0, Qt::AlignVCenter);
    header->addStretch(1);
    auto* refresh = new QPushButton(QStringLiteral("Refresh Status"));
    refresh->setObjectName(QStringLiteral("refreshStatus"));
    setPlainToolTip(*refresh, QStringLiteral("Reread the account settings saved for this library"));
    connect(refresh, &QPushButton::clicked, &overview_, &ConnectionsOverview::refresh);
    header->addWidget(refresh, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    // The accounts are a list, heard as one with an item per account, on the card.
    auto* card = new AccountList;
    card->setObjectName(QStringLiteral("accountList"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    accounts_ = new RowList;
    accounts_->setAccessibleName(QStringLiteral("University accounts"));
    cardLayout->addWidget(accounts_);
    RowList::Rows rows;
    // The keys follow the order of kAccounts, so an index given to make or name below picks the
    // same account as its key.
    for (UniversitySource account : ConnectionsOverview::kAccounts)
        rows.keys.push_back(qt(displayName(account)));
    rows.make = [this](std::size_t index) {
        return makeAccountRow(ConnectionsOverview::kAccounts[index], index == 0);
    };
    rows.name = [](std::size_t index) {
        return qt(displayName(ConnectionsOverview::kAccounts[index]));
    };
    accounts_->setRows(std::move(rows));
    layout->addWidget(card);
    return section;
}

// An account's row: its symbol, name and status, and the button that opens its panel; a
// hairline above it but for the first.
QWidget* ConnectionsOverviewView::makeAccountRow(UniversitySource account, bool first) {
    auto* row = new QWidget;
    row->setObjectName(qt(displayName(account)));
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The inset of 64 is the row's left margin of 14, the tile's 36 and the spacing of 14, so the
    // hairline starts where the texts do.
    if (!first) stack->addWidget(new Divider(kRowDividerInset));
    auto* line = new QHBoxLayout;
    line->setContentsMargins(14, 12, 14, 12);
    line->setSpacing(14);
    line->addWidget(new SymbolTile(ConnectionsOverview::accountSymbol(account), QSize(36, 36),
                                   QRectF(9, 9, 18, 18)),
                    0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* name = plainTextLabel(qt(displayName(account)));
    name->setFont(pixelFont(15, QFont::DemiBold));
    texts->addWidget(name);
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(5);
    // The circle is only a starting symbol, replaced by showStatuses. The colour is passed as a
    // function, not a value, so each paint looks it up.
    auto* symbol = new ConnectionSymbol("circle", secondaryText, 14);
    QLabel* status = plainTextLabel({});
    status->setObjectName(QStringLiteral("status"));
    status->setFont(pixelFont(13));
    status->setForegroundRole(QPalette::PlaceholderText);
    statusLine->addWidget(symbol, 0, Qt::AlignVCenter);
    statusLine->addWidget(status, 0, Qt::AlignVCenter);
    statusLine->addStretch(1);
    texts->addLayout(statusLine);
    line->addLayout(texts);
    line->addSpacing(10);
    line->addStretch(1);
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("manage"));
    button->setAccessibleName(QStringLiteral("Manage ") + qt(displayName(account)) +
                              QStringLiteral(" connection"));
    connect(button, &QPushButton::clicked, this, [this, account] { manage(account); });
    line->addWidget(button, 0, Qt::AlignVCenter);
    stack->addLayout(line);
    // The entry is how showStatuses reaches the row, whose status text is empty and whose button
    // has no title until then. The pointers are borrowed: the widgets belong to the row's widget
    // tree.
    rows_[account] = {status, symbol, button};
    return row;
}

QWidget* ConnectionsOverviewView::makeClassResources() {
    auto* section = new QWidget;
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(headline(QStringLiteral("Class resources")));
    QLabel* description = plainTextLabel(QStringLiteral(
        "Save Gradescope, Piazza, or Zoom links to a class, import a Gradescope PDF, or look up "
        "a course in the Zantic Registrar."));
    description->setWordWrap(true);
    description->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(description);
    newClass_ = new QPushButton(QStringLiteral("New Class…"));
    newClass_->setObjectName(QStringLiteral("newClass"));
    connect(newClass_, &QPushButton::clicked, &overview_, &ConnectionsOverview::newClass);
    layout->addWidget(newClass_, 0, Qt::AlignLeft);
    openForClass_ = new MenuPushButton(QStringLiteral("Open for Class…"));
    openForClass_->setObjectName(QStringLiteral("openForClass"));
    auto* menu = new QMenu(openForClass_);
    menu->setObjectName(QStringLiteral("classMenu"));
    // Filled again when it closes if the classes changed while it was open: the student's
    // place in an open menu stays where it is.
    connect(menu, &QMenu::aboutToHide, this, [this] {
        // aboutToHide is emitted while the menu is still closing, so the refill waits for the next
        // turn of the event loop. With this page as context, the timer does nothing if the page is
        // gone by then.
        QTimer::singleShot(0, this, [this] {
            if (menuStale_) fillClassMenu();
        });
    });
    openForClass_->setMenu(menu);
    layout->addWidget(openForClass_, 0, Qt::AlignLeft);
    return section;
}

// Rereads the text, symbol, button title and enabled state of each registered row from overview_.
// It runs once at construction and then on every change overview_ reports.
void ConnectionsOverviewView::showStatuses() {
    for (auto& [account, row] : rows_) {
        row.status->setText(QString::fromStdString(overview_.statusText(account)));
        row.symbol->setSymbol(overview_.statusSymbol(account));
        row.button->setText(QString::fromStdString(overview_.buttonTitle(account)));
        row.button->setEnabled(overview_.buttonEnabled(account));
    }
}

// The buttons stay across refreshes: the one that applies shows, taking the keyboard from the
// other first, and the menu follows the classes.
void ConnectionsOverviewView::showClassResources() {
    std::vector<ClassResourceSection> sections = overview_.classSections();
    // The flag matters for the first call in a library without classes: both lists are empty and
    // compare equal, and without it the function would return before choosing a button.
    if (classResourcesShown_ && sections == shownSections_) return;
    classResourcesShown_ = true;
    shownSections_ = std::move(sections);
    const bool anyClass = !shownSections_.empty();
    QPushButton* shown = anyClass ? openForClass_ : newClass_;
    QPushButton* hidden = anyClass ? newClass_ : openForClass_;
    // Shown before the handover, because a hidden widget cannot take the keyboard focus right
    // away; the other button is hidden only after it.
    shown->setVisible(true);
    handKeyboardOver(*hidden, *shown);
    hidden->setVisible(false);
    if (openForClass_->menu()->isVisible()) {
        menuStale_ = true;
    } else {
        fillClassMenu();
    }
}

void ConnectionsOverviewView::fillClassMenu() {
    // Cleared first, so a change that arrives in a later opening of the menu can mark it again.
    menuStale_ = false;
    QMenu* menu = openForClass_->menu();
    // Later: the change may come from one of its actions, still being triggered.
    for (QAction* action : menu->actions()) {
        // Removed from the menu at once, so the new entries do not mix with the old ones while
        // these wait for deletion. The loop runs over the list actions() returned, not the menu's
        // own.
        menu->removeAction(action);
        action->deleteLater();
    }
    for (const ClassResourceSection& section : shownSections_) {
        // Term names and class labels are the student's own text: "&" is not a mnemonic.
        menu->addSection(doubledAmpersands(QString::fromStdString(section.title)));
        for (const ClassResourceEntry& entry : section.classes) {
            QAction* action =
                menu->addAction(doubledAmpersands(QString::fromStdString(entry.title)));
            // The id is copied into the action, since shownSections_ is replaced on the next
            // change and a reference into it would not last.
            connect(action, &QAction::triggered, &overview_,
                    [this, id = entry.classID] { overview_.openClassResources(id); });
        }
    }
}

void ConnectionsOverviewView::manage(UniversitySource account) {
    // Allows one panel at a time. panel_ turns null by itself when the dialog is deleted, so a
    // call made before that does nothing. The enabled check repeats the button's own for callers
    // that come here directly.
    if (panel_ || !overview_.buttonEnabled(account)) return;
    managing_ = account;
    // The callback is a plain function, not a connection, so Qt does not drop it when the page
    // goes. The guarded pointer turns null instead, and a late call does nothing.
    QPointer<ConnectionsOverviewView> page(this);
    auto* panel = new UniversityConnectionManager(
        model_, account,
        [page] {
            if (page) page->overview_.refresh();
        },
        window());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // finished comes for an accepted and a rejected dialog alike, so managing_ is cleared either
    // way, before the statuses are read again.
    connect(panel, &QDialog::finished, this, [this] {
        managing_.reset();
        overview_.refresh();
    });
    panel_ = panel;
    // open() returns at once and blocks only the window the panel belongs to; what follows the
    // panel's closing is therefore in the finished handler.
    panel->open();
}

void ConnectionsOverviewView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    overview_.refresh();
}

// Applies the palette of the current look to the scroll area and to the page, which fills its own
// background. The refresh icon is made for one colour, so it is built again here; the button is
// found by the object name makeAccounts gave it.
void ConnectionsOverviewView::applyAppearance() {
    setPalette(WorkspacePalette::qtPalette(currentAppearance()));
    if (QWidget* page = widget()) {
        page->setAutoFillBackground(true);
        page->setPalette(palette());
    }
    QIcon icon = SymbolIcons::icon("arrow.clockwise", WorkspacePalette::ink());
    if (auto* refresh = findChild<QPushButton*>(QStringLiteral("refreshStatus")))
        refresh->setIcon(icon);
}

}  // namespace velto
