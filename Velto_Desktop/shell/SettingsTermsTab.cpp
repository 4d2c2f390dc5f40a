#include "Velto_Desktop/shell/SettingsTermsTab.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/SettingsForm.h"

namespace velto {

namespace {

QString dayText(const LocalDate& day) {
    return QString::asprintf("%04d-%02d-%02d", int(day.year), int(day.month), int(day.day));
}

QLabel* plainLabel(const QFont& font) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// The same terms in the same order: the rows can be refilled where they are, so a switch the
// student just clicked keeps its focus.
bool sameRows(const std::vector<AcademicTerm>& shown, const std::vector<AcademicTerm>& terms) {
    return std::equal(shown.begin(), shown.end(), terms.begin(), terms.end(),
                      [](const AcademicTerm& a, const AcademicTerm& b) { return a.id == b.id; });
}

}  // namespace

QString SettingsTermsTab::dateRange(const AcademicTerm& term) {
    if (!term.startDate || !term.endDate) return {};
    return dayText(*term.startDate) + QStringLiteral(" – ") + dayText(*term.endDate);
}

SettingsTermsTab::SettingsTermsTab(WorkspaceModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* content = new QWidget;
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(28, 16, 28, 14);
    page->setSpacing(6);
    page->addWidget(settingsSectionTitle(QStringLiteral("Academic Terms")));

    // The card is replaced whenever the list of terms changes; it lives in this holder.
    list_ = new QWidget;
    auto* listLayout = new QVBoxLayout(list_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    page->addWidget(list_);

    auto* create = create_ = new QPushButton(QStringLiteral("Create a Term…"));
    create->setObjectName(QStringLiteral("createTerm"));
    connect(create, &QPushButton::clicked, this, [this] {
        model_.inWorkspace("Create a Term", [model = &model_] {
            model->setPresentedEditor(WorkspaceEditor::NewTerm{});
        });
    });
    auto* createRow = new QHBoxLayout;
    createRow->setContentsMargins(0, 8, 0, 0);
    createRow->addWidget(create);
    createRow->addStretch(1);
    page->addLayout(createRow);
    auto* note = settingsNote(QStringLiteral(
        "Archiving hides terms from the main sidebar until Show Archived is enabled. Context "
        "and source identities remain available."));
    note->setContentsMargins(4, 6, 4, 0);
    page->addWidget(note);
    page->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(settingsPage(content));

    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state) showTerms();
    });
    showTerms();
}

void SettingsTermsTab::showTerms() {
    const std::vector<AcademicTerm>& terms = model_.state().terms;
    if (card_ && terms == shown_) return;
    if (card_ && sameRows(shown_, terms)) {
        for (std::size_t i = 0; i < terms.size(); ++i) fillRow(rows_[i], terms[i]);
        shown_ = terms;
        return;
    }
    // The old card may hold the switch whose click led here: it goes once that click is over.
    if (card_) {
        card_->hide();
        card_->deleteLater();
    }
    rows_.clear();
    card_ = new SettingsCard;
    for (const AcademicTerm& term : terms) {
        rows_.push_back(makeRow(term));
        fillRow(rows_.back(), term);
        card_->addRow(rows_.back().widget);
    }
    if (terms.empty()) {
        auto* none = settingsNote(QStringLiteral("No academic terms yet."));
        card_->addRow(none);
    }
    list_->layout()->addWidget(card_);
    shown_ = terms;
    putRowsBeforeCreate();
}

// New rows come last in the window's order of Tab stops; they belong between what precedes
// the list and "Create a Term…", in the order they are shown.
void SettingsTermsTab::putRowsBeforeCreate() {
    QWidget* previous = create_->previousInFocusChain();
    while (previous != create_ &&
           (previous->focusPolicy() == Qt::NoFocus || card_->isAncestorOf(previous)))
        previous = previous->previousInFocusChain();
    if (previous == create_) return;
    for (const Row& row : rows_) {
        QWidget::setTabOrder(previous, row.edit);
        QWidget::setTabOrder(row.edit, row.archived);
        previous = row.archived;
    }
    QWidget::setTabOrder(previous, create_);
}

SettingsTermsTab::Row SettingsTermsTab::makeRow(const AcademicTerm& term) {
    Row row{};
    row.widget = new QWidget;
    row.widget->setObjectName(QStringLiteral("term:") + QString::fromStdString(term.id.string()));
    auto* text = new QVBoxLayout;
    text->setSpacing(5);
    row.name = plainLabel(settingsHeadlineFont());
    row.zone = plainLabel(settingsCaptionFont());
    makeSecondary(row.zone);
    row.dates = plainLabel(settingsCaptionFont());
    makeSecondary(row.dates);
    text->addWidget(row.name);
    text->addWidget(row.zone);
    text->addWidget(row.dates);

    const Uuid termID = term.id;
    row.edit = new QPushButton(QStringLiteral("Edit…"));
    row.edit->setObjectName(QStringLiteral("editTerm"));
    connect(row.edit, &QPushButton::clicked, this, [this, termID] {
        model_.inWorkspace("Edit Term", [model = &model_, termID] {
            model->setEditingTermID(termID);
            model->setPresentedEditor(WorkspaceEditor::EditTerm{});
        });
    });
    row.archived = new QCheckBox(QStringLiteral("Archived"));
    row.archived->setObjectName(QStringLiteral("archiveTerm"));
    // Any flip of the switch writes (a click, the keyboard, assistive technology's toggle
    // action); the refill of a row is the tab's own write and moves the switch silently.
    connect(row.archived, &QCheckBox::toggled, this,
            [this, termID](bool checked) { archive(termID, checked); });

    auto* layout = new QHBoxLayout(row.widget);
    layout->setContentsMargins(0, 5, 0, 5);
    layout->setSpacing(14);
    layout->addLayout(text, 1);
    layout->addWidget(row.edit, 0, Qt::AlignVCenter);
    layout->addWidget(row.archived, 0, Qt::AlignVCenter);
    return row;
}

void SettingsTermsTab::fillRow(Row& row, const AcademicTerm& term) {
    const QString name = QString::fromStdString(term.name);
    row.name->setText(name);
    row.zone->setText(QString::fromStdString(term.timeZoneID));
    const QString dates = dateRange(term);
    row.dates->setText(dates);
    row.dates->setVisible(!dates.isEmpty());
    row.edit->setAccessibleName(QStringLiteral("Edit academic term ") + name);
    row.archived->setAccessibleName(QStringLiteral("Archive academic term ") + name);
    const QSignalBlocker writing(row.archived);
    row.archived->setChecked(term.archived);
}

// The switch writes at once, without the gate. Whatever came of it, every switch then shows
// what the library holds: after a failure (the alert says why) that is the value from before
// the click, and without a library nothing changes.
void SettingsTermsTab::archive(Uuid termID, bool archived) {
    model_.setTermArchived(termID, archived);
    const std::vector<AcademicTerm>& terms = model_.state().terms;
    if (!sameRows(shown_, terms)) return;  // the list was rebuilt from the library already
    for (std::size_t i = 0; i < terms.size(); ++i) {
        const QSignalBlocker writing(rows_[i].archived);
        rows_[i].archived->setChecked(terms[i].archived);
    }
}

}  // namespace velto
