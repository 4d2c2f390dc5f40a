#include "Velto_Desktop/shell/DesktopSettingsView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Velto_Desktop/common/AppearanceFollower.h"
#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/NavigationList.h"
#include "Velto_Desktop/common/ShownOrder.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/CommandWindow.h"
#include "Velto_Desktop/shell/SettingsForm.h"
#include "Velto_Desktop/shell/SettingsLecturesTab.h"
#include "Velto_Desktop/shell/SettingsLibraryTab.h"
#include "Velto_Desktop/shell/SettingsTermsTab.h"

namespace velto {

namespace {

struct TabLook {
    SettingsTab tab;
    const char* title;
    const char* symbol;
};
constexpr TabLook kTabLooks[] = {{SettingsTab::library, "Library", "externaldrive"},
                                 {SettingsTab::terms, "Terms", "graduationcap"},
                                 {SettingsTab::lectures, "Lectures", "waveform"}};

// The window's own look over the app's palette: the tab bar's buttons as icons over their
// titles, the chosen one tinted, and push buttons as light outlined pills on the cards.
QString settingsStyleSheet() {
    const QString ink = WorkspacePalette::ink().name();
    const QString muted = WorkspacePalette::muted().name();
    const QString accent = WorkspacePalette::accent().name();
    const QString line = WorkspacePalette::line().name();
    const QString tint = WorkspacePalette::tintSurface().name();
    const QString canvas = WorkspacePalette::canvas().name();
    const QString destructive = currentAppearance() == Appearance::dark ? QStringLiteral("#FF7A6E")
                                                                        : QStringLiteral("#C63B32");
    return QStringLiteral(
               "#settingsTabBar { border-bottom: 1px solid %4; }"
               "#settingsTabBar QToolButton { border: none; border-radius: 8px; padding: 5px 14px;"
               " color: %1; }"
               "#settingsTabBar QToolButton:hover { background: %5; }"
               "#settingsTabBar QToolButton:checked { background: %5; color: %3; }"
               "#settingsTabBar QToolButton:disabled { color: %2; }"
               "QPushButton { border: 1px solid %4; border-radius: 7px; padding: 5px 14px;"
               " background: %6; color: %1; }"
               "QPushButton:hover { background: %5; }"
               "QPushButton:pressed { background: %4; }"
               "QPushButton:disabled { color: %2; }"
               "QPushButton#clearTranscriptCache { color: %7; }"
               "QPushButton#clearTranscriptCache:disabled { color: %2; }")
        .arg(ink, muted, accent, line, tint, canvas, destructive);
}

// Heard as what it is, a dialog of settings (Qt would say "filler" of a plain window).
class SettingsAccessible : public QAccessibleWidget {
  public:
    explicit SettingsAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Dialog) {}
};

QAccessibleInterface* settingsAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("velto::DesktopSettingsView"))
        return new SettingsAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

constexpr int kFooterMargin = 12;

}  // namespace

DesktopSettingsView::DesktopSettingsView(WorkspaceModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(model) {
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(settingsAccessible);
        return true;
    }();
    (void)accessibleInstalled;
    // Tab goes through what the window shows in reading order.
    installTabOrderAsShown();
    setWindowTitle(QStringLiteral("Settings"));
    setObjectName(QStringLiteral("settings"));
    hostCommandPanels(*this);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    // A restore disables the tabs themselves, which sends the keyboard to "Close", straight
    // from where it was (before the tabs follow the transfer, so that nothing else is heard on
    // the way). It stays there once the restore is over: the restore ends with its notice,
    // which a move back would cut short.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::libraryTransfer &&
            model_.transfers().transfer() == LibraryTransfer::restore)
            handKeyboardOver(*tabView_, *close_);
    });

    tabBar_ = new NavigationList(NavigationStyle::pageTabs);
    tabBar_->setAccessibleName(QStringLiteral("Settings sections"));
    tabBar_->setObjectName(QStringLiteral("settingsTabBar"));
    tabBar_->setAttribute(Qt::WA_StyledBackground);
    auto* bar = new QHBoxLayout(tabBar_);
    bar->setContentsMargins(0, 8, 0, 8);
    bar->setSpacing(6);
    bar->addStretch(1);
    tabButtons_ = new QButtonGroup(this);
    pages_ = new QStackedWidget;
    for (const TabLook& look : kTabLooks) {
        auto* button = new NavigationTabButton;
        button->setObjectName(QStringLiteral("settingsTab:") + QString::fromLatin1(look.title));
        button->setText(QString::fromLatin1(look.title));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(22, 22));
        button->setFont(pixelFont(12));
        button->setMinimumWidth(76);
        button->setCursor(Qt::PointingHandCursor);
        tabButtons_->addButton(button, int(look.tab));
        bar->addWidget(button);
    }
    bar->addStretch(1);
    pages_->addWidget(new SettingsLibraryTab(model_));
    pages_->addWidget(new SettingsTermsTab(model_));
    pages_->addWidget(new SettingsLecturesTab(model_));
    connect(tabButtons_, &QButtonGroup::idClicked, pages_, &QStackedWidget::setCurrentIndex);
    setSelectedTab(SettingsTab::library);

    tabView_ = new QWidget;
    tabView_->setFixedSize(kWidth, kHeight);
    auto* tabs = new QVBoxLayout(tabView_);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(0);
    tabs->addWidget(tabBar_);
    tabs->addWidget(pages_, 1);

    // A settings window saves as it goes: closing it is all there is to finish.
    auto* close = close_ = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("closeSettings"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(kFooterMargin, kFooterMargin, kFooterMargin, kFooterMargin);
    footer->addStretch(1);
    footer->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(tabView_);
    layout->addLayout(footer);

    applyAppearance();
    followAppearance(*this, [this] { applyAppearance(); });
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::libraryTransfer) followTransfer();
    });
    followTransfer();
}

void DesktopSettingsView::present(const QWidget* workspace) {
    if (!placed_) {
        placed_ = true;
        adjustSize();
        const QScreen* screen = workspace ? workspace->screen() : this->screen();
        const QRect free = screen->availableGeometry();
        // The frame the window manager will add is not known before the window is shown; the
        // workspace window's own is the best guess of it.
        const QMargins frame =
            workspace
                ? QMargins(workspace->geometry().left() - workspace->frameGeometry().left(),
                           workspace->geometry().top() - workspace->frameGeometry().top(),
                           workspace->frameGeometry().right() - workspace->geometry().right(),
                           workspace->frameGeometry().bottom() - workspace->geometry().bottom())
                : QMargins();
        QRect placed(QPoint(), size().grownBy(frame));
        placed.moveCenter(workspace ? workspace->frameGeometry().center() : free.center());
        placed.moveLeft(std::clamp(placed.left(), free.left(), free.right() + 1 - placed.width()));
        placed.moveTop(std::clamp(placed.top(), free.top(), free.bottom() + 1 - placed.height()));
        move(placed.topLeft());
    }
    show();
    raise();
    activateWindow();
}

SettingsTab DesktopSettingsView::selectedTab() const {
    return SettingsTab(pages_->currentIndex());
}

void DesktopSettingsView::setSelectedTab(SettingsTab tab) {
    tabButtons_->button(int(tab))->setChecked(true);
    pages_->setCurrentIndex(int(tab));
}

QAbstractButton* DesktopSettingsView::tabButton(SettingsTab tab) const {
    return tabButtons_->button(int(tab));
}

QWidget* DesktopSettingsView::page(SettingsTab tab) const {
    return pages_->widget(int(tab));
}

// A restore replaces the library under every value shown here; a backup only keeps the
// transfer buttons from starting a second one (the library tab sees to those).
void DesktopSettingsView::followTransfer() {
    const bool usable = model_.transfers().transfer() != LibraryTransfer::restore;
    tabBar_->setEnabled(usable);
    pages_->setEnabled(usable);
}

void DesktopSettingsView::applyAppearance() {
    // The style sheet first: applying one brings back the palette the window had before it,
    // so the new palette must come after.
    setStyleSheet(settingsStyleSheet());
    setPalette(WorkspacePalette::qtPalette(currentAppearance()));
    for (const TabLook& look : kTabLooks)
        tabButton(look.tab)->setIcon(SymbolIcons::icon(look.symbol, WorkspacePalette::ink()));
    recolourSecondaryText(*this);
}

}  // namespace velto
