#include "Velto_Desktop/classes/ClassSearchView.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "Velto_Desktop/agents/SourceScopeControls.h"
#include "Velto_Desktop/agents/model/SourceScopeBinding.h"
#include "Velto_Desktop/classes/model/ClassSearch.h"
#include "Velto_Desktop/common/AnnouncedLabel.h"
#include "Velto_Desktop/common/DatePicker.h"
#include "Velto_Desktop/common/DisclosureGroup.h"
#include "Velto_Desktop/common/Divider.h"
#include "Velto_Desktop/common/ItemKeys.h"
#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/LineLimitedLabel.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/RetiredWidget.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/common/ScrollFocus.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/SymbolMark.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/model/WorkspaceSearch.h"
#include "services/retrieval/ContextSearch.h"

namespace velto {

namespace {

using Field = WorkspaceModel::Field;

constexpr int kExcerptLines = 6;
// What a search found, the count or that nothing was, said by the labels of each visit to the
// tab: the one outcome last heard is no news when a visit shows it again.
const QString kOutcomeTopic = QStringLiteral("class search outcome");

// A centred panel with a large symbol, a title and a description, for an empty results area.
// With `outcome`, the title is the outcome of a search, heard as it is shown.
QWidget* emptyPanel(std::string_view symbol, const QString& title, const QString& description,
                    AnnouncedLabel** outcome = nullptr) {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(new SymbolMark(symbol, WorkspacePalette::muted, 40), 0, Qt::AlignHCenter);
    QLabel* heading = outcome ? (*outcome = new AnnouncedLabel) : plainTextLabel(title);
    heading->setFont(pixelFont(17, QFont::DemiBold));
    heading->setAlignment(Qt::AlignHCenter);
    heading->setWordWrap(true);
    column->addWidget(heading);
    QLabel* text = plainTextLabel(description);
    text->setFont(pixelFont(13));
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    text->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(text);
    column->addStretch(2);
    return panel;
}

// One result: the whole row is a button that opens the exact cited passage.
class ResultRow : public QAbstractButton {
  public:
    explicit ResultRow(const ClassSearchResultText& text) : text_(text) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setAccessibleName(text.title);
        // Heard with the passage that matched, not the material's title alone.
        setAccessibleDescription(text.excerpt);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 8, 12, 8);
        column->setSpacing(8);

        QLabel* title = plainTextLabel(text.title);
        title->setFont(pixelFont(13, QFont::DemiBold));
        title->setWordWrap(true);
        column->addWidget(title);

        auto* excerpt =
            new LineLimitedLabel(text.excerpt, kExcerptLines, TextSelection::selectable);
        excerpt->setFont(pixelFont(13));
        excerpt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        excerpt->setObjectName(QStringLiteral("excerpt"));
        // The selectable excerpt takes the mouse presses over it and the free space beside its
        // text: a click there opens the passage too, a drag that selects text does not.
        excerpt->installEventFilter(this);
        column->addWidget(excerpt);

        QLabel* provenance = plainTextLabel(text.provenance);
        provenance->setFont(pixelFont(11));
        provenance->setWordWrap(true);
        provenance->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(provenance);

        auto* open = new QWidget;
        auto* openRow = new QHBoxLayout(open);
        openRow->setContentsMargins(0, 0, 0, 0);
        openRow->setSpacing(4);
        openRow->addWidget(new SymbolMark("arrow.up.right.square", WorkspacePalette::accent, 12));
        QLabel* openText = plainTextLabel(QStringLiteral("Open Exact Source"));
        openText->setFont(pixelFont(11));
        openText->setForegroundRole(QPalette::Link);
        openRow->addWidget(openText);
        openRow->addStretch(1);
        column->addWidget(open);
    }

    const ClassSearchResultText& text() const { return text_; }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* excerpt = qobject_cast<QLabel*>(watched);
        if (excerpt && event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            excerpt->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()) &&
            !excerpt->hasSelectedText()) {
            // After the label has handled its release: the click may replace this row.
            QMetaObject::invokeMethod(this, &QAbstractButton::click, Qt::QueuedConnection);
        }
        return QAbstractButton::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        if (!underMouse() && !hasFocus()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(hasFocus() ? QPen(WorkspacePalette::accent(), 1.5) : Qt::NoPen);
        painter.setBrush(WorkspacePalette::tintSurface());
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

  private:
    ClassSearchResultText text_;
};

// The list's card: the surface colour with a hairline edge, as the other class lists.
class ListCard : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(WorkspacePalette::line(), 1));
        painter.setBrush(WorkspacePalette::surface());
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

}  // namespace

ClassSearchView::ClassSearchView(WorkspaceModel& model, Uuid classID, QWidget* parent)
    : QWidget(parent), model_(model), classID_(classID) {
    QHBoxLayout* searchRow = createSearchRow();
    createScopeGroup();
    createOmissionsGroup();
    createPagingRow();
    createResultsArea();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addLayout(searchRow);
    column->addWidget(scope_);
    column->addWidget(omissions_);
    column->addWidget(pagingRow_);
    column->addWidget(results_, 1);

    connectSearching();
    followModel();

    showScopeSummary();
    showOmissions();
    showRows();
    showPage();
}

// The search row: the field and its button.
QHBoxLayout* ClassSearchView::createSearchRow() {
    field_ = new QLineEdit;
    field_->setPlaceholderText(
        QStringLiteral("Search this class's materials, notes, and lectures"));
    // The placeholder is only a hint: a screen reader needs the field's own name.
    field_->setAccessibleName(QStringLiteral("Search Sources"));
    field_->setClearButtonEnabled(false);
    field_->setText(qt(model_.search().text()));
    search_ = new QPushButton(QStringLiteral("Search"));
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(8);
    searchRow->addWidget(new SymbolMark("magnifyingglass", WorkspacePalette::muted, 16));
    searchRow->addWidget(field_, 1);
    searchRow->addWidget(search_);
    return searchRow;
}

// The scope, collapsed each time the tab is shown.
void ClassSearchView::createScopeGroup() {
    auto* scopeContent = new QWidget;
    auto* scopeColumn = new QVBoxLayout(scopeContent);
    scopeColumn->setContentsMargins(0, 8, 0, 8);
    controls_ =
        new SourceScopeControls(model_.stateSnapshot(), materials(),
                                std::make_unique<WorkspaceSearchScopeBinding>(model_.search()));
    scopeColumn->addWidget(controls_);
    scope_ = new DisclosureGroup(QString(), scopeContent);
    scope_->setObjectName(QStringLiteral("searchScope"));
    scope_->header()->setFont(pixelFont(11));
}

// The omissions, listed only when there are some.
void ClassSearchView::createOmissionsGroup() {
    auto* omissionContent = new QWidget;
    omissionLines_ = new QVBoxLayout(omissionContent);
    omissionLines_->setContentsMargins(0, 0, 0, 0);
    omissionLines_->setSpacing(4);
    omissions_ = new DisclosureGroup(QString(), omissionContent);
    omissions_->setObjectName(QStringLiteral("searchOmissions"));
}

// The paging row: the count and the two paging buttons.
void ClassSearchView::createPagingRow() {
    pagingRow_ = new QWidget;
    auto* paging = new QHBoxLayout(pagingRow_);
    paging->setContentsMargins(0, 0, 0, 0);
    // The count of a search, heard as it comes; shown again by a visit to the tab, it is no news.
    pagingText_ = new AnnouncedLabel;
    pagingText_->setStatusTopic(kOutcomeTopic);
    pagingText_->setFont(pixelFont(11));
    pagingText_->setForegroundRole(QPalette::PlaceholderText);
    previous_ = new QPushButton(QStringLiteral("Previous"));
    next_ = new QPushButton(QStringLiteral("Next"));
    paging->addWidget(pagingText_);
    paging->addStretch(1);
    paging->addWidget(previous_);
    paging->addWidget(next_);
}

// The results area: the list, or a panel before any search, or after one that found none.
void ClassSearchView::createResultsArea() {
    auto* scroll = new QScrollArea;
    passFocusToContent(*scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* listBackground = new QWidget;
    auto* listMargin = new QVBoxLayout(listBackground);
    listMargin->setContentsMargins(0, 0, 0, 0);
    list_ = new ListCard;
    auto* cardLayout = new QVBoxLayout(list_);
    cardLayout->setContentsMargins(4, 4, 4, 4);
    rows_ = new RowList;
    rows_->setAccessibleName(QStringLiteral("Search results"));
    rows_->setItemNouns(QStringLiteral("result"), QStringLiteral("results"));
    rows_->setFallbackFocus(field_);
    cardLayout->addWidget(rows_);
    listMargin->addWidget(list_);
    listMargin->addStretch(1);
    scroll->setWidget(listBackground);
    askFirst_ = emptyPanel(
        "text.magnifyingglass", QStringLiteral("Ask the Sources First"),
        QStringLiteral("Search returns class-scoped source passages with exact revision citations. "
                       "Your external agent can use the same retrieval service."));
    noResults_ =
        emptyPanel("magnifyingglass", QString(),
                   QStringLiteral("Check the spelling or try a new search."), &noResultsTitle_);
    noResultsTitle_->setStatusTopic(kOutcomeTopic);
    results_ = new QStackedWidget;
    results_->addWidget(scroll);
    results_->addWidget(askFirst_);
    results_->addWidget(noResults_);
}

// Searching: the button, Return in the tab's fields (keyPressEvent), and the two paging buttons.
void ClassSearchView::connectSearching() {
    // The query follows whatever the field holds: typed, pasted, or set by assistive technology.
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_.search().setText(text.toStdString()); });
    connect(search_, &QPushButton::clicked, this, [this] { run(0); });
    // Return in a date field of the window (eventFilter).
    for (DatePicker* end : {controls_->fromPicker(), controls_->untilPicker()})
        end->installEventFilter(this);
    connect(previous_, &QPushButton::clicked, this,
            [this] { run(classSearchPreviousOffset(model_.search().offset())); });
    connect(next_, &QPushButton::clicked, this, [this] {
        if (const std::optional<std::int64_t> offset = model_.search().nextOffset()) run(*offset);
    });
}

// What the model changes: the field's text, the scope, the results and the page.
void ClassSearchView::followModel() {
    connect(&model_, &WorkspaceModel::changed, this, [this](Field field) {
        switch (field) {
            case Field::searchText:
                if (field_->text().toStdString() != model_.search().text()) {
                    const QSignalBlocker writing(field_);
                    field_->setText(qt(model_.search().text()));
                }
                showPage();  // the no-results view names the text in the field
                break;
            case Field::searchMaterialsOnly:
            case Field::searchSelectedMaterialIDs:
            case Field::searchTimeLimited:
            case Field::searchEventFrom:
            case Field::searchEventUntil:
                // The page on screen answered another scope.
                invalidateResults();
                controls_->reload();
                showScopeSummary();
                break;
            case Field::searchResults:
                showRows();
                showPage();
                break;
            case Field::searchHasRun:
            case Field::searchOffset:
            case Field::searchNextOffset:
            case Field::searchTotal:
                showPage();
                break;
            case Field::searchOmissions:
                showOmissions();
                break;
            case Field::state:
                controls_->setOffer(model_.stateSnapshot(), materials());
                showScopeSummary();
                break;
            case Field::selection:
                showScopeSummary();
                break;
            default:
                break;
        }
    });
}

ClassSearchView::~ClassSearchView() = default;

// Return that a control of the tab passes on runs the search from the first page, as a sheet's
// save is its default action: from the search field, a check box or a choice of the scope. A
// button, a result and the paging buttons take Return themselves (ReturnPressesButtons): a
// result opens, and "Next" turns the page rather than going back to the first.
void ClassSearchView::keyPressEvent(QKeyEvent* event) {
    if (!isOpenKey(*event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    run(0);
}

// Return in a date field of the window asks for a search too, also while the field shows a text
// it refuses, which keeps Return to itself (in a sheet it must not reach the save): the search
// reads what was typed in both ends first, and says why it did not run.
bool ClassSearchView::eventFilter(QObject* watched, QEvent* event) {
    const bool dateField =
        watched == controls_->fromPicker() || watched == controls_->untilPicker();
    if (dateField && event->type() == QEvent::KeyPress &&
        isOpenKey(*static_cast<QKeyEvent*>(event))) {
        run(0);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

std::vector<SourceMaterial> ClassSearchView::materials() const {
    return classSearchMaterials(model_.state(), classID_);
}

void ClassSearchView::invalidateResults() {
    invalidateClassSearchResults(model_.search());
}

bool ClassSearchView::showScope() const {
    return scope_->isExpanded();
}

QWidget* ClassSearchView::shownResultsArea() const {
    return results_->currentWidget();
}

void ClassSearchView::run(std::int64_t offset) {
    if (!windowShowsDates()) return;
    // The page follows once the whole outcome is in: its count is heard once, never one half
    // way between the last search's and this one's, and also when it reads like the last one.
    searching_ = true;
    const bool ran = model_.search().runSearch(offset);
    searching_ = false;
    showPage(ran);
}

// A search uses the dates the window shows, as a sheet saves what its fields show: while an end
// shows a text it refused, no search runs, and the page of the date it last took goes (it does
// not answer what the field shows). The student is told why: the scope opens to show the field
// and its sentence, heard as it comes, or the sentence already shown is said again.
bool ClassSearchView::windowShowsDates() {
    if (!model_.search().timeLimited()) return true;
    const std::vector<DatePicker*> ends = {controls_->fromPicker(), controls_->untilPicker()};
    std::vector<DatePicker*> refusedBefore;
    for (DatePicker* end : ends)
        if (!end->refusal().isEmpty()) refusedBefore.push_back(end);
    // Each end reads what is still being typed in it first: refused then, its sentence comes.
    bool showDates = true;
    for (DatePicker* end : ends) showDates = end->finishTyping() && showDates;
    if (showDates) return true;
    invalidateResults();
    if (!scope_->isExpanded()) {
        scope_->setExpanded(true);
        return false;
    }
    for (DatePicker* end : refusedBefore)
        if (!end->showsDate()) end->sayRefusalAgain();
    return false;
}

void ClassSearchView::showScopeSummary() {
    scope_->setTitle(qt(classSearchScopeSummary(
        model_.selectedClass(), model_.search().materialsOnly(),
        model_.search().selectedMaterialIDs().size(), model_.search().timeLimited())));
}

void ClassSearchView::showOmissions() {
    const std::vector<std::string>& omissions = model_.search().omissions();
    omissions_->setVisible(!omissions.empty());
    omissions_->setTitle(QString::number(omissions.size()) + QStringLiteral(" source omission(s)"));
    while (QLayoutItem* item = omissionLines_->takeAt(0)) {
        retireWidget(item->widget());
        delete item;
    }
    for (const std::string& omission : omissions) {
        QLabel* line = plainTextLabel(qt(omission));
        line->setFont(pixelFont(11));
        line->setWordWrap(true);
        line->setForegroundRole(QPalette::PlaceholderText);
        omissionLines_->addWidget(line);
    }
}

void ClassSearchView::showRows() {
    // A passage found again on the new page keeps its row when it reads the same.
    const std::vector<ContextSearchResult>& results = model_.search().results();
    RowList::Rows rows;
    rows.keys.reserve(results.size());
    for (const ContextSearchResult& result : results) rows.keys.push_back(qt(result.citation.id));
    rows.make = [this](std::size_t index) { return makeResultLine(index); };
    rows.update = [this](QWidget& line, std::size_t index) {
        auto* row = line.findChild<ResultRow*>();
        if (!row ||
            row->text() != classSearchResultText(model_.state(), model_.search().results()[index]))
            return false;
        // A line draws the divider above it unless it is the first.
        line.findChild<Divider*>()->setVisible(index > 0);
        return true;
    };
    rows.name = [this](std::size_t index) {
        return classSearchResultText(model_.state(), model_.search().results()[index]).title;
    };
    rows_->setRows(std::move(rows));
}

std::vector<QWidget*> ClassSearchView::resultRows() const {
    std::vector<QWidget*> shown;
    for (QWidget* line : rows_->builtRows()) shown.push_back(line->findChild<ResultRow*>());
    return shown;
}

// A result as a line of the list: the divider above it (unless it is the first) and the result.
QWidget* ClassSearchView::makeResultLine(std::size_t index) {
    const ContextSearchResult& result = model_.search().results()[index];
    auto* line = new QWidget;
    auto* column = new QVBoxLayout(line);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Hidden once in the line: a divider shown before it has a parent would be a window of its
    // own, and take the keyboard's window from the one it was in.
    auto* divider = new Divider(12, 12);
    column->addWidget(divider);
    divider->setVisible(index > 0);
    auto* row = new ResultRow(classSearchResultText(model_.state(), result));
    const SourceCitation citation = result.citation;
    connect(row, &QAbstractButton::clicked, this,
            [this, citation] { model_.setPresentedCitation(citation); });
    column->addWidget(row);
    return line;
}

void ClassSearchView::showPage(bool newOutcome) {
    if (searching_) return;
    const AnnouncedLabel::Repeat outcome =
        newOutcome ? AnnouncedLabel::Repeat::always : AnnouncedLabel::Repeat::never;
    const std::int64_t total = model_.search().total();
    // A search that counted results has some on its page. None with a count is the page being
    // cleared field by field (another page chosen, another scope), the results first: shown as
    // no search, it is not heard as one that found nothing, nor as an empty page of its count.
    const bool clearing = total >= 1 && model_.search().results().empty();
    const bool hasRun = model_.search().hasRun() && !clearing;
    // A count that goes is not heard on its way out.
    const bool counted = hasRun && total >= 1;
    if (!counted) pagingRow_->setVisible(false);
    pagingText_->setMessage(qt(classSearchPagingText(model_.search().offset(),
                                                     model_.search().results().size(), total)),
                            outcome);
    pagingRow_->setVisible(counted);
    // "Next" to the last page, or "Previous" to the first, hands the keyboard to the other
    // one: the results beside them are about to be the new page's, built afresh.
    const bool previous = model_.search().offset() != 0;
    const bool next = model_.search().nextOffset().has_value();
    // The one that takes the keyboard is enabled first: a page that comes whole (the first page
    // to the last) may enable one and disable the other at once.
    if (previous) setEnabledKeepingKeyboard({previous_}, true);
    if (next) setEnabledKeepingKeyboard({next_}, true);
    if (previous && !next) handKeyboardOver(*next_, *previous_);
    if (next && !previous) handKeyboardOver(*previous_, *next_);
    setEnabledKeepingKeyboard({{previous_, previous}, {next_, next}});

    if (!model_.search().results().empty()) {
        results_->setCurrentIndex(0);
    } else if (!hasRun) {
        results_->setCurrentWidget(askFirst_);
    } else {
        const QString title = QStringLiteral("No Results for \u201C") + qt(model_.search().text()) +
                              QStringLiteral("\u201D");
        // Between searches the title follows the field as the student types the next one: the
        // typing is heard, and the outcome once the search runs, not a wording at every key.
        if (!newOutcome && noResultsTitle_->isVisible()) {
            noResultsTitle_->setMessageUnannounced(title);
        } else {
            noResultsTitle_->setMessage(title, outcome);
        }
        results_->setCurrentWidget(noResults_);
    }
}

}  // namespace velto
