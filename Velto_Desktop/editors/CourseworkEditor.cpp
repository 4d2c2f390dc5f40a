#include "Velto_Desktop/editors/CourseworkEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <vector>

#include "Velto_Desktop/common/AnnouncedLabel.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/editors/DateField.h"
#include "Velto_Desktop/editors/ExactTimeField.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

namespace {

constexpr int kCourseworkEditorHeight = 580;

// Secondary text under a field: caption size in the muted colour, following the appearance.
QLabel* courseworkCaption(const QString& text) {
    QLabel* label = plainTextLabel(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFont(pixelFont(11));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QComboBox* picker(std::span<const PickerOption> options) {
    auto* box = new QComboBox;
    for (const PickerOption& option : options)
        box->addItem(QString::fromUtf8(option.label), QString::fromUtf8(option.value));
    return box;
}

// A stored value outside the picker's options leaves none of them chosen.
void choose(QComboBox* box, const std::string& value) {
    box->setCurrentIndex(box->findData(qt(value)));
}

DeadlineMode deadlineMode(int index) {
    switch (index) {
        case 1:
            return DeadlineMode::dateOnly;
        case 2:
            return DeadlineMode::timed;
        default:
            return DeadlineMode::none;
    }
}

// A material the item may cite: its toggle, named by the material, and its kind below. A refresh
// shows the material anew in place, so the keyboard on its toggle stays there.
class MaterialRow : public QWidget {
  public:
    explicit MaterialRow(std::function<void(const Uuid&, bool)> toggle) {
        auto* lines = new QVBoxLayout(this);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(0);
        toggle_ = new QCheckBox;
        kind_ = courseworkCaption(QString());
        // Under the toggle's text, past its box.
        kind_->setContentsMargins(
            toggle_->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                toggle_->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing),
            0, 0, 0);
        lines->addWidget(toggle_);
        lines->addWidget(kind_);
        connect(toggle_, &QCheckBox::toggled, this,
                [this, toggle = std::move(toggle)](bool on) { toggle(id_, on); });
    }

    QCheckBox* toggle() const { return toggle_; }

    // Shows the material, ticked when `selected`: showing a choice writes nothing.
    void showMaterial(const SourceMaterial& material, bool selected) {
        id_ = material.id;
        toggle_->setText(doubledAmpersands(qt(material.title)));
        toggle_->setAccessibleName(qt(material.title));
        kind_->setText(qt(material.kind));
        const QSignalBlocker quiet(toggle_);
        toggle_->setChecked(selected);
    }
    // Whether it shows the material so now.
    bool shows(const SourceMaterial& material, bool selected) const {
        return id_ == material.id && toggle_->accessibleName() == qt(material.title) &&
               kind_->text() == qt(material.kind) && toggle_->isChecked() == selected;
    }

  private:
    Uuid id_;
    QCheckBox* toggle_;
    QLabel* kind_;
};

}  // namespace

CourseworkEditor::CourseworkEditor(WorkspaceModel& model, std::optional<CourseworkItem> existing,
                                   QWidget* parent)
    : EditorFrame(
          existing ? QStringLiteral("Edit Coursework") : QStringLiteral("Add Coursework Context"),
          false, QStringLiteral("Save"), kCourseworkEditorHeight, [this] { save(); }, new QWidget,
          parent),
      model_(model),
      editing_(model, std::move(existing), Instant::now()) {
    createFields();

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 4, 8, 12);
    column->setSpacing(10);
    createForm();
    column->addLayout(form_);

    addMaterialsAndFeedback(column);

    setScrollingForm(page);
    fillMaterials();

    connectFields();

    // The candidates follow the library while the sheet is open; the ticks stay.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state) fillMaterials();
    });
    follow();
}

// The fields, filled from the draft.
void CourseworkEditor::createFields() {
    const CourseworkDraft& draft = editing_.draft;
    title_ = new QLineEdit(qt(draft.title));
    title_->setPlaceholderText(QStringLiteral("Problem Set 3"));
    kind_ = picker(courseworkKindOptions());
    choose(kind_, draft.kind);
    deadline_ = picker(deadlineModeOptions());
    deadline_->setCurrentIndex(static_cast<int>(draft.deadlineMode));
    dueDate_ = new DateField;
    dueDate_->setInstant(draft.due);
    dueDate_->setFieldName(QStringLiteral("Due Date"));
    dueDateRow_ = new QWidget;
    auto* dueDateColumn = new QVBoxLayout(dueDateRow_);
    dueDateColumn->setContentsMargins(0, 0, 0, 0);
    dueDateColumn->setSpacing(4);
    dueDateColumn->addWidget(dueDate_);
    dueDateColumn->addWidget(courseworkCaption(
        QStringLiteral("Date only. Velto will not invent an 11:59 p.m. deadline.")));
    due_ = new ExactTimeField;
    due_->setZone(draft.zone);
    due_->setInstant(draft.due);
    due_->setFieldName(QStringLiteral("Due"));
    zone_ = new QLineEdit(qt(draft.zone));
    progress_ = picker(courseworkProgressOptions());
    choose(progress_, draft.status);
    link_ = new QLineEdit(qt(draft.link));
    link_->setPlaceholderText(QStringLiteral("https://"));
}

// The fields by name, and the reviewed Canvas source the item came from, when it did.
void CourseworkEditor::createForm() {
    form_ = new QFormLayout;
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form_->addRow(QStringLiteral("Title"), title_);
    form_->addRow(QStringLiteral("Kind"), kind_);
    form_->addRow(QStringLiteral("Deadline"), deadline_);
    form_->addRow(QStringLiteral("Due Date"), dueDateRow_);
    form_->addRow(QStringLiteral("Due"), due_);
    form_->addRow(QStringLiteral("Deadline Time Zone"), zone_);
    form_->addRow(QStringLiteral("Progress"), progress_);
    form_->addRow(QStringLiteral("Submission Link"), link_);
    if (const std::optional<SourceCitation> source = editing_.reviewedSource()) {
        readSource_ = new QPushButton(QStringLiteral("Read Reviewed Canvas Source"));
        auto* sourceRow = new QHBoxLayout;
        sourceRow->addWidget(readSource_);
        sourceRow->addStretch(1);
        form_->addRow(QString(), sourceRow);
        form_->addRow(QString(), courseworkCaption(QStringLiteral(
                                     "This is saved source evidence. Changes you make here are "
                                     "local; reimport Canvas and review its facts to update from "
                                     "the source.")));
        connect(readSource_, &QPushButton::clicked, this,
                [this, citation = *source] { model_.setPresentedCitation(citation); });
    }
}

// Under the form: the related class materials, the notes, and what a failed save says.
void CourseworkEditor::addMaterialsAndFeedback(QVBoxLayout* column) {
    QLabel* materialsHeader = plainTextLabel(QStringLiteral("Related class materials"));
    materialsHeader->setFont(pixelFont(13, QFont::DemiBold));
    column->addWidget(materialsHeader);
    column->addWidget(courseworkCaption(QStringLiteral(
        "Attach saved Drive files, Gmail messages, Gradescope feedback, Zantic references, or "
        "local readings. Each selection keeps its exact revision offline.")));
    materials_ = new RowList;
    materials_->setAccessibleName(QStringLiteral("Related class materials"));
    materials_->setItemNouns(QStringLiteral("material"), QStringLiteral("materials"));
    materials_->setSpacing(6);
    column->addWidget(materials_);
    column->addWidget(courseworkCaption(
        QStringLiteral("Official deadline context is separate from a personal work plan. No "
                       "grade calculation or reminders are scheduled.")));
    // A failed save is heard, each time it fails.
    feedback_ = new AnnouncedLabel;
    feedback_->setWordWrap(true);
    QPalette orange = feedback_->palette();
    orange.setColor(QPalette::WindowText, warningOrange());
    feedback_->setPalette(orange);
    feedback_->hide();
    column->addWidget(feedback_);
    column->addStretch(1);
}

// The draft follows whatever the fields hold, however it got there: typed, pasted, picked, or
// set by assistive technology. The fields were filled from the draft before these connections;
// a picker showing none of its options (a stored value outside them) changes nothing until one
// is chosen.
void CourseworkEditor::connectFields() {
    connect(title_, &QLineEdit::textChanged, this, [this](const QString& text) {
        editing_.draft.title = Text(text.toStdString());
        follow();
    });
    connect(kind_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        editing_.draft.kind = Text(kind_->itemData(index).toString().toStdString());
    });
    connect(deadline_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        editing_.draft.deadlineMode = deadlineMode(index);
        follow();
    });
    connect(dueDate_, &DateField::edited, this, [this](Instant instant) {
        editing_.pickDue(instant);
        due_->setInstant(instant);
    });
    connect(due_, &ExactTimeField::edited, this, [this](Instant instant) {
        editing_.pickDue(instant);
        dueDate_->setInstant(instant);
    });
    connect(zone_, &QLineEdit::textChanged, this, [this](const QString& text) {
        editing_.draft.zone = Text(text.toStdString());
        due_->setZone(editing_.draft.zone);
        follow();
    });
    connect(progress_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        editing_.draft.status = Text(progress_->itemData(index).toString().toStdString());
    });
    connect(link_, &QLineEdit::textChanged, this,
            [this](const QString& text) { editing_.draft.link = Text(text.toStdString()); });
}

QList<QCheckBox*> CourseworkEditor::materialToggles() const {
    QList<QCheckBox*> toggles;
    for (QWidget* row : materials_->builtRows())
        toggles.push_back(static_cast<MaterialRow*>(row)->toggle());
    return toggles;
}

void CourseworkEditor::fillMaterials() {
    document_ = model_.stateSnapshot();
    candidates_ = editing_.candidateMaterials();
    const bool samePlaces = std::equal(
        candidates_.begin(), candidates_.end(), candidateIDs_->begin(), candidateIDs_->end(),
        [](const SourceMaterial* material, const Uuid& id) { return material->id == id; });
    // The same materials in the same places, and every row built shows its material as it is
    // now: nothing to lay out again.
    if (samePlaces && materials_->everyBuiltRow([this](QWidget& row, std::size_t place) {
            if (place >= candidates_.size()) return false;
            const SourceMaterial& material = *candidates_[place];
            return static_cast<const MaterialRow&>(row).shows(
                material, editing_.draft.selectedMaterials.contains(material.id));
        }))
        return;
    auto ids = std::make_shared<std::vector<Uuid>>();
    ids->reserve(candidates_.size());
    for (const SourceMaterial* material : candidates_) ids->push_back(material->id);
    candidateIDs_ = std::move(ids);
    // The rows read the candidates listed now, whichever refresh listed them.
    RowList::Rows rows;
    // Keys are made for the rows built, not for every material of the class.
    rows.keyEdit = materialKeys_.of(candidateIDs_, [](const Uuid& id) { return id; });
    rows.key = [ids = candidateIDs_](std::size_t index) { return qt((*ids)[index]); };
    rows.make = [this](std::size_t index) {
        auto* row = new MaterialRow([this](const Uuid& id, bool on) {
            if (on) {
                editing_.draft.selectedMaterials.insert(id);
            } else {
                editing_.draft.selectedMaterials.erase(id);
            }
        });
        showCandidate(*row, index);
        return row;
    };
    rows.update = [this](QWidget& row, std::size_t index) {
        showCandidate(row, index);
        return true;
    };
    rows.name = [this](std::size_t index) { return qt(candidates_[index]->title); };
    materials_->setRows(std::move(rows));
}

void CourseworkEditor::showCandidate(QWidget& row, std::size_t index) {
    const SourceMaterial& material = *candidates_[index];
    static_cast<MaterialRow&>(row).showMaterial(
        material, editing_.draft.selectedMaterials.contains(material.id));
}

void CourseworkEditor::follow() {
    const DeadlineMode mode = editing_.draft.deadlineMode;
    form_->setRowVisible(dueDateRow_, mode == DeadlineMode::dateOnly);
    form_->setRowVisible(due_, mode == DeadlineMode::timed);
    form_->setRowVisible(zone_, mode == DeadlineMode::timed);
    setCanSave(editing_.canSave());
}

void CourseworkEditor::save() {
    // The sheet stays, with the keyboard where it is, while the write runs.
    editing_.save([this](bool saved) {
        if (saved) {
            accept();
            return;
        }
        if (const std::optional<std::string>& sentence = editing_.feedback()) {
            feedback_->setMessage(qt(*sentence), AnnouncedLabel::Repeat::always);
            feedback_->show();
        }
    });
}

}  // namespace velto
