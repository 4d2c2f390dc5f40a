/*
 * Lists the library's terms as rows in a settings card and lets the student edit, archive or
 * create them. A change of the model's state leads to showTerms, which compares the terms with the
 * copy it showed last and hands RowList a set of callbacks. Those build a row with makeRow, or
 * refill an existing one with fillRow, both working from that copy by index. rowsByWidget_ links a
 * row's widget to its labels and controls, for the refill and for archive, which writes a switch's
 * new value to the model and then sets the switches from what the model holds.
 */
#include "Velto_Desktop/shell/SettingsTermsTab.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "Velto_Desktop/common/Divider.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/SettingsForm.h"

namespace velto {

namespace {

// Pads with zeros to a fixed width: year 2025, month 9, day 1 gives "2025-09-01". The casts are
// needed because asprintf takes variable arguments and %d reads an int.
QString dayText(const LocalDate& day) {
    return QString::asprintf("%04d-%02d-%02d", int(day.year), int(day.month), int(day.day));
}

// Plain text is set because a QLabel otherwise guesses the format, and a term name that looks like
// markup would be rendered instead of shown as typed. The label has no parent until a layout takes
// it in.
QLabel* plainLabel(const QFont& font) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

}  // namespace

// With one date missing the result is empty, which fillRow takes as the sign to hide the line.
// With both set it reads like "2025-09-01 – 2025-12-19".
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

    // The terms' card, or while there are none the card that says so.
    card_ = new SettingsCard;
    rows_ = new RowList;
    rows_->setAccessibleName(QStringLiteral("Academic terms"));
    rows_->setItemNouns(QStringLiteral("term"), QStringLiteral("terms"));
    card_->addRow(rows_);
    // Each row keeps its own padding and the divider above it.
    rows_->setContentsMargins(0, 0, 0, 0);
    page->addWidget(card_);
    noTerms_ = new SettingsCard;
    noTerms_->addRow(settingsNote(QStringLiteral("No academic terms yet.")));
    page->addWidget(noTerms_);

    auto* create = create_ = new QPushButton(QStringLiteral("Create a Term…"));
    create->setObjectName(QStringLiteral("createTerm"));
    connect(create, &QPushButton::clicked, this, [this] {
        // The action captures the model and not the tab, so it does not need the tab to exist when
        // it runs.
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

    // The terms are part of the state, which also changes for other reasons; showTerms sorts those
    // out by comparing the terms themselves.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state) showTerms();
    });
    showTerms();
}

void SettingsTermsTab::showTerms() {
    const std::vector<AcademicTerm>& terms = model_.state().terms;
    // The flag matters for a library without terms: its empty list equals the initial shown_, so
    // the comparison alone would return on the first call and leave both cards visible.
    if (shownOnce_ && terms == shown_) return;
    shownOnce_ = true;
    // Must be replaced before setRows, because the callbacks below look terms up in shown_ by
    // index, and the keys are taken from it in the same order.
    shown_ = terms;
    card_->setVisible(!terms.empty());
    noTerms_->setVisible(terms.empty());
    // A row is refilled where it is, so a switch the student just clicked keeps its focus.
    RowList::Rows rows;
    for (const AcademicTerm& term : shown_) rows.keys.push_back(qt(term.id));
    rows.make = [this](std::size_t index) {
        Row row = makeRow(shown_[index]);
        fillRow(row, shown_[index], index);
        QWidget* made = row.widget;
        // The map keeps a copy of the row's pointers, so a later refill finds the labels and the
        // switch without searching the widget's children.
        rowsByWidget_.insert_or_assign(made, row);
        connect(made, &QObject::destroyed, this, [this, made] { rowsByWidget_.erase(made); });
        return made;
    };
    rows.update = [this](QWidget& made, std::size_t index) {
        const auto found = rowsByWidget_.find(&made);
        // A widget with no entry here cannot be refilled; false says that nothing was written to
        // it.
        if (found == rowsByWidget_.end()) return false;
        fillRow(found->second, shown_[index], index);
        return true;
    };
    rows.name = [this](std::size_t index) { return qt(shown_[index].name); };
    rows_->setRows(std::move(rows));
}

// Creates the widgets of one row and connects them, using nothing of the term but its id. Whatever
// can change while the row lives, such as the name, dates and archived value, is left to fillRow,
// so a reused row needs no new connections.
SettingsTermsTab::Row SettingsTermsTab::makeRow(const AcademicTerm& term) {
    Row row{};
    row.widget = new QWidget;
    row.widget->setObjectName(QStringLiteral("term:") + QString::fromStdString(term.id.string()));
    auto* column = new QVBoxLayout(row.widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    row.divider = new Divider;
    column->addWidget(row.divider);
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

    // Copied because the term is a reference into shown_, which the next showTerms overwrites,
    // while the click handlers last as long as the row.
    const Uuid termID = term.id;
    row.edit = new QPushButton(QStringLiteral("Edit…"));
    row.edit->setObjectName(QStringLiteral("editTerm"));
    connect(row.edit, &QPushButton::clicked, this, [this, termID] {
        model_.inWorkspace("Edit Term", [model = &model_, termID] {
            // EditTerm carries no id of its own, so the model is told which term is meant before
            // the editor is presented.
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

    // The padding a row of a settings card has, and the row's own.
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 10 + 5, 0, 10 + 5);
    line->setSpacing(14);
    // The stretch of 1 gives the text the spare width and keeps the button and the switch at the
    // right end of the row.
    line->addLayout(text, 1);
    line->addWidget(row.edit, 0, Qt::AlignVCenter);
    line->addWidget(row.archived, 0, Qt::AlignVCenter);
    column->addLayout(line);
    return row;
}

void SettingsTermsTab::fillRow(Row& row, const AcademicTerm& term, std::size_t index) {
    // Depends on the position and not on the term, so it is set again on a refill: a row that
    // moves from index 0 to 1 gains its divider.
    row.divider->setVisible(index > 0);
    const QString name = QString::fromStdString(term.name);
    row.name->setText(name);
    row.zone->setText(QString::fromStdString(term.timeZoneID));
    const QString dates = dateRange(term);
    row.dates->setText(dates);
    // Hidden, not just blank, so that a term without both dates leaves no empty line under its
    // time zone.
    row.dates->setVisible(!dates.isEmpty());
    // The visible captions are the same in each row; adding the name lets a screen reader tell the
    // terms apart.
    row.edit->setAccessibleName(QStringLiteral("Edit academic term ") + name);
    row.archived->setAccessibleName(QStringLiteral("Archive academic term ") + name);
    // Has to stand before setChecked: otherwise a changed value would emit toggled and the refill
    // would call archive.
    const QSignalBlocker writing(row.archived);
    row.archived->setChecked(term.archived);
}

// The switch writes at once, without the gate. Whatever came of it, every switch then shows
// what the library holds: after a failure (the alert says why) that is the value from before
// the click, and without a library nothing changes.
void SettingsTermsTab::archive(Uuid termID, bool archived) {
    model_.setTermArchived(termID, archived);
    // Read after the write, so the loop sees its outcome. It cannot be left to showTerms: after a
    // failed write the terms still equal shown_, and that method would return without touching the
    // clicked switch.
    const std::vector<AcademicTerm>& terms = model_.state().terms;
    for (const AcademicTerm& term : terms) {
        QWidget* shown = rows_->row(qt(term.id.string()));
        const auto found = shown ? rowsByWidget_.find(shown) : rowsByWidget_.end();
        // A term without a row, or whose row has no entry in the map, is passed over.
        if (found == rowsByWidget_.end()) continue;
        // Suppose a click turns the switch on and the write fails: archived is still false, so
        // setChecked(false) moves it back. Unblocked, that would emit toggled(false) and start a
        // second write.
        const QSignalBlocker writing(found->second.archived);
        found->second.archived->setChecked(term.archived);
    }
}

}  // namespace velto
