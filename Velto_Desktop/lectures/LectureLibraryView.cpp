#include "Velto_Desktop/lectures/LectureLibraryView.h"

#include <QAbstractListModel>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <unordered_set>

#include "Velto_Desktop/common/ItemKeys.h"
#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/MenuButton.h"
#include "Velto_Desktop/common/PaintedRowDelegate.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/lectures/LectureDetailView.h"
#include "Velto_Desktop/lectures/LectureWidgets.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/LectureFeed.h"
#include "Velto_Desktop/model/ReleaseInBackground.h"
#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

namespace {

enum RowRole {
    kRecordingIDRole = Qt::UserRole,
    kCaptionRole,
    kUnassignedRole,
    kContentRole,
};

constexpr int kRowInset = 8;
constexpr int kLineSpacing = 7;
constexpr int kRowSidePadding = 10;

QFont scaled(QFont font, qreal scale, bool bold = false) {
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    return font;
}

// Lays `text` out in at most `maxLines` lines of `width`, the last one cut with an ellipsis.
// Returns the lines' height; draws them at `origin` when a painter is given.
int layoutLines(const QString& text, const QFont& font, int width, int maxLines,
                QPainter* painter = nullptr, QPointF origin = {}) {
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    int lines = 0;
    int height = 0;
    int lastStart = 0;
    while (lines < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        lastStart = line.textStart();
        height += metrics.lineSpacing();
        ++lines;
    }
    layout.endLayout();
    if (lines == 0) return metrics.lineSpacing();
    if (!painter) return height;
    const bool cut =
        layout.lineAt(lines - 1).textStart() + layout.lineAt(lines - 1).textLength() < text.size();
    for (int i = 0; i < lines - (cut ? 1 : 0); ++i) layout.lineAt(i).draw(painter, origin);
    if (cut) {
        const QString rest =
            metrics.elidedText(text.mid(lastStart), Qt::ElideRight, width, Qt::TextSingleLine);
        painter->setFont(font);
        painter->drawText(QPointF(origin.x(), origin.y() + (lines - 1) * metrics.lineSpacing() +
                                                  metrics.ascent()),
                          rest);
    }
    return height;
}

// A recording's row: the file name (bold, up to two lines), the class or processing caption,
// and what is known of its transcript. Painted, not built of widgets, so long lists stay cheap.
class LectureRowDelegate : public PaintedRowDelegate {
  public:
    using PaintedRowDelegate::PaintedRowDelegate;

    // Every row is as tall as one whose name takes two lines, so a long list is laid out
    // without measuring each name (the list's rows have uniform sizes).
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // The fonts' measures once per font.
        if (!nameMetrics_ || option.font != measuredFont_) {
            measuredFont_ = option.font;
            nameMetrics_.emplace(scaled(option.font, 1.05, true));
            fixedLines_ = QFontMetrics(scaled(option.font, 0.85)).lineSpacing() +
                          QFontMetrics(scaled(option.font, 0.77)).lineSpacing();
        }
        const int nameHeight = 2 * nameMetrics_->lineSpacing();
        return {option.rect.width(), 2 * kRowInset + nameHeight + 2 * kLineSpacing + fixedLines_};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto [selected, ink, muted] = paintRowBackground(painter, option, index);
        painter->save();
        const int width = option.rect.width() - 2 * kRowSidePadding;
        qreal y = option.rect.top() + kRowInset;
        const qreal x = option.rect.left() + kRowSidePadding;

        const QFont nameFont = scaled(option.font, 1.05, true);
        painter->setPen(ink);
        painter->setFont(nameFont);
        const QString filename = index.data(Qt::DisplayRole).toString();
        const QFontMetrics name(nameFont);
        const int nameLines = name.horizontalAdvance(filename) > width ? 2 : 1;
        // A one-line name leaves its second line's height, split above and below the texts.
        if (nameLines == 1) y += name.lineSpacing() / 2.0;
        y += layoutLines(filename, nameFont, width, nameLines, painter, QPointF(x, y));
        y += kLineSpacing;

        const QFont captionFont = scaled(option.font, 0.85);
        const bool unassigned = index.data(kUnassignedRole).toBool();
        painter->setPen(unassigned && !selected ? warningOrange() : muted);
        painter->setFont(captionFont);
        const QFontMetrics caption(captionFont);
        painter->drawText(
            QPointF(x, y + caption.ascent()),
            caption.elidedText(index.data(kCaptionRole).toString(), Qt::ElideRight, width));
        y += caption.lineSpacing() + kLineSpacing;

        const QFont contentFont = scaled(option.font, 0.77);
        painter->setPen(muted);
        painter->setFont(contentFont);
        const QFontMetrics content(contentFont);
        painter->drawText(
            QPointF(x, y + content.ascent()),
            content.elidedText(index.data(kContentRole).toString(), Qt::ElideRight, width));
        painter->restore();
    }

  private:
    mutable QFont measuredFont_;
    mutable std::optional<QFontMetrics> nameMetrics_;
    mutable int fixedLines_ = 0;
};

}  // namespace

// The list's rows: the listed recordings, pointing into the library document held with them.
// A row's texts are made when the list asks for them (only rows in view are painted), so a
// long list costs little to replace.
class LectureRowsModel : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(listed().size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(listed().size())) return {};
        const LectureRecording& recording = *listed()[std::size_t(index.row())];
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
                return lectureRowText(recording).filename;
            case kRecordingIDRole:
                return qt(recording.id.string());
            case kCaptionRole:
                return lectureRowText(recording).caption;
            case kUnassignedRole:
                return lectureRowText(recording).unassigned;
            case kContentRole:
                return lectureRowText(recording).content;
            default:
                return {};
        }
    }

    // Replaces the rows by `listing`'s. The rows that stay keep the list's layout and
    // selection: the runs of rows that went are removed and the new ones inserted (many
    // scattered changes reset the list instead), and the caller repaints the rows in view
    // (their texts are read afresh). Returns where the row at `anchor` is now; none when it
    // went or the list was reset.
    std::optional<int> setRows(std::shared_ptr<const LectureListing> listing, int anchor) {
        static const std::vector<Uuid> none;
        const std::vector<const LectureRecording*>& now = listing->sorted;
        std::optional<std::vector<RowEdit>> edits =
            rowEdits(listing_ ? listing_->sortedIDs : none, listing->sortedIDs);
        // The old document is let go of once no row points into it any more.
        std::shared_ptr<const LectureListing> previous = listing_;
        if (!edits) {
            beginResetModel();
            rows_ = now;
            listing_ = std::move(listing);
            endResetModel();
            releaseInBackground(std::move(previous));
            return std::nullopt;
        }
        // The old document stays alive while rows still point into it.
        std::optional<int> anchored = anchor >= 0 ? std::optional<int>(anchor) : std::nullopt;
        for (const RowEdit& edit : *edits) {
            const auto at = rows_.begin() + edit.position;
            if (edit.removed > 0) {
                beginRemoveRows({}, edit.position, edit.position + edit.removed - 1);
                rows_.erase(at, at + edit.removed);
                endRemoveRows();
                if (anchored && *anchored >= edit.position + edit.removed)
                    *anchored -= edit.removed;
                else if (anchored && *anchored >= edit.position)
                    anchored.reset();
            } else {
                beginInsertRows({}, edit.position, edit.position + edit.inserted - 1);
                rows_.insert(at, now.begin() + edit.from, now.begin() + edit.from + edit.inserted);
                endInsertRows();
                if (anchored && *anchored >= edit.position) *anchored += edit.inserted;
            }
        }
        // The same rows now, pointing into the new document.
        rows_ = now;
        listing_ = std::move(listing);
        releaseInBackground(std::move(previous));
        return anchored;
    }
    const std::vector<const LectureRecording*>& listed() const { return rows_; }

  private:
    // One run of rows removed at `position`, or inserted there from `from` in the new list.
    struct RowEdit {
        int position = 0;
        int removed = 0;
        int inserted = 0;
        int from = 0;
    };
    // More runs than this reset the list: each one moves the rows after it.
    static constexpr std::size_t kMaximumRowEdits = 32;

    // The runs that turn the rows of `old` into those of `now` (ids in display order), applied
    // in order. A recording keeps its file name for good, so an id that stays keeps its
    // place among the others: one walk over the changed middle finds the runs.
    static std::optional<std::vector<RowEdit>> rowEdits(const std::vector<Uuid>& old,
                                                        const std::vector<Uuid>& now) {
        const auto [start, tail] = commonEnds(old, now);
        const std::size_t oldEnd = old.size() - tail;
        const std::size_t newEnd = now.size() - tail;
        // The new middle's recordings: an old row stays only when its recording is there.
        const std::unordered_set<Uuid> kept(now.begin() + std::ptrdiff_t(start),
                                            now.begin() + std::ptrdiff_t(newEnd));
        std::vector<RowEdit> edits;
        std::size_t i = start;
        std::size_t j = start;
        int position = int(start);
        while (i < oldEnd || j < newEnd) {
            if (i < oldEnd && j < newEnd && old[i] == now[j]) {
                ++i;
                ++j;
                ++position;
                continue;
            }
            if (edits.size() >= kMaximumRowEdits) return std::nullopt;
            if (i < oldEnd && (j == newEnd || !kept.contains(old[i]))) {
                std::size_t k = i;
                while (k < oldEnd && (j == newEnd || !kept.contains(old[k]))) ++k;
                edits.push_back({.position = position, .removed = int(k - i)});
                i = k;
                continue;
            }
            std::size_t k = j;
            while (k < newEnd && !(i < oldEnd && old[i] == now[k])) ++k;
            edits.push_back({.position = position, .inserted = int(k - j), .from = int(j)});
            position += int(k - j);
            j = k;
        }
        return edits;
    }

    std::vector<const LectureRecording*> rows_;
    std::shared_ptr<const LectureListing> listing_;
};

LectureLibraryView::LectureLibraryView(WorkspaceModel& model, Uuid classID,
                                       std::optional<Uuid>& selectedRecordingID,
                                       bool& showUnassigned, QWidget* parent)
    : QWidget(parent),
      model_(model),
      classID_(classID),
      selectedRecordingID_(selectedRecordingID),
      showUnassigned_(showUnassigned),
      library_(model, classID, selectedRecordingID, showUnassigned) {
    emptyState_ = lectureEmptyState(
        "waveform", QStringLiteral("Lecture Context Appears Here"),
        QStringLiteral("Recordings and verified synced transcripts keep separate processing, "
                       "quality, and publication facts. Import a complete feed to read "
                       "transcript content offline."));

    rows_ = new LectureRowsModel(this);
    list_ = new QListView;
    list_->setModel(rows_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setItemDelegate(new LectureRowDelegate(list_));
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows of one height: a row added or removed does not make the list measure every row.
    list_->setUniformItemSizes(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setMinimumWidth(210);
    list_->setMaximumWidth(380);
    list_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    list_->setAccessibleName(QStringLiteral("Lectures"));
    list_->installEventFilter(this);

    chooseLecture_ = lectureEmptyState("text.page", QStringLiteral("Choose a Lecture"));
    detailPane_ = new QStackedWidget;
    detailPane_->addWidget(chooseLecture_);
    detailPane_->setMinimumSize(0, 0);

    panes_ = new QSplitter(Qt::Horizontal);
    panes_->setChildrenCollapsible(false);
    panes_->addWidget(list_);
    panes_->addWidget(detailPane_);
    panes_->setStretchFactor(0, 0);
    panes_->setStretchFactor(1, 1);
    panes_->setSizes({280, 720});

    content_ = new QStackedWidget;
    content_->addWidget(emptyState_);
    content_->addWidget(panes_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    column->addWidget(buildHeader());
    column->addWidget(content_, 1);

    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList chosen = list_->selectionModel()->selectedIndexes();
        if (chosen.isEmpty()) return;
        select(recordingAt(chosen.front().row()));
    });
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state) follow();
        if (field == WorkspaceModel::Field::feedImportProgress) showFeedImport();
    });
    follow();
    showFeedImport();
}

LectureLibraryView::~LectureLibraryView() = default;

LectureDetailView* LectureLibraryView::detail() const {
    return detail_;
}

void LectureLibraryView::setAudioOutputFactory(AudioOutputFactory makeOutput) {
    makeOutput_ = std::move(makeOutput);
}

QWidget* LectureLibraryView::buildHeader() {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto* status = new QVBoxLayout;
    status->setSpacing(3);
    feedExported_ = lectureCaption(QString(), 0.85, false);
    feedDetail_ = lectureCaption(QString(), 0.77);
    status->addWidget(feedExported_);
    status->addWidget(feedDetail_);
    // One line: the header has room for it, and a wrapped caption would narrow the column.
    feedImport_ = lectureCaption(QString(), 0.77);
    feedImportBar_ = new QProgressBar;
    feedImportBar_->setRange(0, 100);
    feedImportBar_->setTextVisible(false);
    feedImportBar_->setFixedWidth(320);
    feedImportBar_->setAccessibleName(QStringLiteral("Lecture feed import progress"));
    status->addWidget(feedImport_);
    status->addWidget(feedImportBar_);
    row->addLayout(status);
    row->addStretch(1);

    unassigned_ = new QCheckBox(QStringLiteral("Unassigned"));
    unassigned_->setChecked(showUnassigned_);
    row->addWidget(unassigned_);
    connect(unassigned_, &QCheckBox::toggled, this, [this](bool on) {
        library_.setShowUnassigned(on);
        follow();
    });

    importButton_ = new MenuButton;
    importButton_->setText(QStringLiteral("Import Feed"));
    importButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(importButton_);
    connect(menu->addAction(QStringLiteral("Import Latest Synced Generation")), &QAction::triggered,
            this, [this] { library_.importLatestSyncedGeneration(); });
    // The folder panel waits in an event loop of its own: it opens once the choice of the item
    // has returned, so whoever chose it (assistive technology too) is not kept waiting.
    connect(
        menu->addAction(QStringLiteral("Choose Feed Folder\u2026")), &QAction::triggered, this,
        [this] { library_.chooseFeed(); }, Qt::QueuedConnection);
    importButton_->setMenu(menu);
    row->addWidget(importButton_);
    return header;
}

void LectureLibraryView::showEvent(QShowEvent* event) {
    // The feed's age is read when the page is shown, not kept current by a timer.
    showFeedStatus();
    QWidget::showEvent(event);
}

bool LectureLibraryView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::FocusIn) followListKeyboard(true);
    if (watched == list_ && event->type() == QEvent::FocusOut) followListKeyboard(false);
    // Return and Enter open the lecture the keyboard is on, as Space does: the selection follows
    // the arrows, which have nowhere to go in a list of one lecture.
    if (watched == list_ && event->type() == QEvent::KeyPress &&
        isOpenKey(*static_cast<QKeyEvent*>(event))) {
        const QModelIndex current = list_->currentIndex();
        if (current.isValid()) {
            list_->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LectureLibraryView::followListKeyboard(bool hasIt) {
    // Qt's item view tells assistive technology that its current row is focused whether the
    // list has the keyboard or not: asked what has the keyboard once it has gone on (Tab to the
    // lecture's detail, to the sidebar), a screen reader would still be told the lecture. So the
    // list has a current row only while it has the keyboard: the selected lecture's, else the
    // first, as the keyboard comes (before the view sees it come, which would pick the first).
    QItemSelectionModel* selection = list_->selectionModel();
    if (!hasIt) {
        if (selection->currentIndex().isValid())
            selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    if (selection->currentIndex().isValid() || rows_->rowCount() == 0) return;
    const QModelIndexList chosen = selection->selectedIndexes();
    selection->setCurrentIndex(chosen.isEmpty() ? rows_->index(0) : chosen.front(),
                               QItemSelectionModel::NoUpdate);
}

void LectureLibraryView::showFeedStatus() {
    const FeedStatusText status = feedStatusText(model_.state(), Instant::now());
    feedExported_->setVisible(status.exportedLine.has_value());
    feedExported_->setText(status.exportedLine ? qt(*status.exportedLine) : QString());
    feedDetail_->setText(qt(status.detail));
}

void LectureLibraryView::showFeedImport() {
    const std::optional<FeedImportProgress>& progress = model_.feed().progress();
    feedImport_->setVisible(progress.has_value());
    feedImportBar_->setVisible(progress.has_value());
    // One import at a time: the model refuses a second, and the button says so first. The
    // keyboard on it stays on the tab while the import runs, and comes back after.
    setEnabledKeepingKeyboard({importButton_}, !progress);
    if (!progress) return;
    const FeedImportProgressText text = feedImportProgressText(*progress);
    feedImport_->setText(qt(text.line));
    feedImportBar_->setValue(text.percent);
    feedImportBar_->setAccessibleDescription(qt(text.line));
}

void LectureLibraryView::follow() {
    showFeedStatus();
    // Listed once for both the selection and the rows.
    std::shared_ptr<const LectureListing> listing = library_.listing();
    library_.followListing();
    if (listing->sorted.empty()) {
        // The list goes with its last row: the keyboard on it goes straight to what the empty
        // tab offers, the feed import (or, while a feed imports, the switch beside it).
        handKeyboardOver(*list_, importButton_->isEnabled() ? static_cast<QWidget&>(*importButton_)
                                                            : *unassigned_);
    }
    content_->setCurrentWidget(listing->sorted.empty() ? emptyState_ : panes_);
    {
        QSignalBlocker quiet(list_->selectionModel());
        // The row at the top of the list stays where it is when rows come or go above it.
        const QModelIndex top = list_->indexAt(QPoint(0, 0));
        const int topRow = top.isValid() ? top.row() : -1;
        const int rowHeight = top.isValid() ? list_->visualRect(top).height() : 0;
        const int scrolled = list_->verticalScrollBar()->value();
        const std::optional<int> movedTop = rows_->setRows(std::move(listing), topRow);
        if (movedTop && *movedTop != topRow) {
            list_->doItemsLayout();
            list_->verticalScrollBar()->setValue(scrolled + (*movedTop - topRow) * rowHeight);
        }
        list_->viewport()->update();
    }
    // How many lectures the list holds, as every list of the app tells it.
    const int count = rows_->rowCount();
    const QString described =
        count == 1 ? QStringLiteral("1 lecture") : QStringLiteral("%1 lectures").arg(count);
    if (list_->accessibleDescription() != described) list_->setAccessibleDescription(described);
    followSelection();
}

std::optional<Uuid> LectureLibraryView::recordingAt(int row) const {
    if (row < 0 || row >= rows_->rowCount()) return std::nullopt;
    return rows_->listed()[std::size_t(row)]->id;
}

void LectureLibraryView::select(const std::optional<Uuid>& recordingID) {
    selectedRecordingID_ = recordingID;
    followSelection();
}

void LectureLibraryView::followSelection() {
    const LectureRecording* selected = library_.selectedRecording();
    {
        QItemSelectionModel* selection = list_->selectionModel();
        QSignalBlocker quiet(selection);
        const std::vector<const LectureRecording*>& rows = rows_->listed();
        // The selected row mostly stays selected (rows that come and go move it along).
        const QModelIndexList chosen = selection->selectedIndexes();
        const bool stillSelected = selected && chosen.size() == 1 &&
                                   std::size_t(chosen.front().row()) < rows.size() &&
                                   rows[std::size_t(chosen.front().row())]->id == selected->id;
        if (!stillSelected) selection->clearSelection();
        for (std::size_t i = 0; selected && !stillSelected && i < rows.size(); ++i) {
            if (rows[i]->id != selected->id) continue;
            const QModelIndex index = rows_->index(int(i));
            selection->select(index, QItemSelectionModel::ClearAndSelect);
            // The keyboard on the list goes with its lecture (see followListKeyboard).
            if (list_->hasFocus()) selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            break;
        }
        list_->viewport()->update();
    }
    if (!selected) {
        if (detail_) {
            detail_->hide();
            detail_->deleteLater();
        }
        detail_ = nullptr;
        detailPane_->setCurrentWidget(chooseLecture_);
        return;
    }
    // The same recording keeps its detail and all of its state.
    if (detail_ && detail_->recordingID() == selected->id) {
        detail_->setRecording(*selected);
        return;
    }
    if (detail_) {
        detail_->hide();
        detail_->deleteLater();
    }
    detail_ = new LectureDetailView(model_, *selected, classID_, makeOutput_);
    detailPane_->addWidget(detail_);
    detailPane_->setCurrentWidget(detail_);
}

}  // namespace velto
