/*
 * Lets the student draft a grant for an agent client and create it. The draft lives in `editing_`:
 * the name field, the class rows, the proposals switch and the scope controls change it, and
 * `follow()` reads the two summaries and the state of the create button back from it. Ticking a
 * class also gives the scope controls a new offer of materials. When the model's state changes,
 * the rows and the offer are made again from the new snapshot while the draft stays. Saving goes
 * through the draft, and the sheet closes only once that reports success.
 */
#include "Velto_Desktop/agents/NewAgentGrantView.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>

#include "Velto_Desktop/agents/SourceScopeControls.h"
#include "Velto_Desktop/agents/model/SourceScopeBinding.h"
#include "Velto_Desktop/common/AppearanceFollower.h"
#include "Velto_Desktop/common/Divider.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/model/Lookups.h"

namespace velto {

namespace {

// Marks the labels that `applyAppearance()` recolours; a caption muted without it would keep the
// old colour after a change of look.
constexpr const char* kGrantSheetMutedProperty = "grantSheetMuted";

// Gives a caption the muted colour of the appearance now; the sheet gives it the new one when the
// appearance changes.
void mute(QLabel& label) {
    // Starts from the label's own palette, so its other colour roles stay as they are.
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, WorkspacePalette::muted());
    label.setPalette(palette);
}

QLabel* grantCaption(const QString& text) {
    QLabel* label = plainTextLabel(text);
    label->setFont(pixelFont(11));
    label->setWordWrap(true);
    label->setProperty(kGrantSheetMutedProperty, true);
    // A class's row, built as it comes near the view, is muted as it is made.
    mute(*label);
    return label;
}

// Empty when the class has no term to be found; its row then shows an empty caption.
QString termName(const ContextState& state, const ClassEnrollment& enrollment) {
    const AcademicTerm* term = findClassTerm(state, enrollment);
    return term ? QString::fromStdString(term->name) : QString();
}

// A class the grant may reach: its check box, named by the class, and its term below. A refresh
// shows the class anew in place, so the keyboard on its box stays there.
class GrantClassRow : public QWidget {
  public:
    explicit GrantClassRow(std::function<void(const Uuid&, bool)> toggle) {
        auto* lines = new QVBoxLayout(this);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(1);
        check_ = new QCheckBox;
        term_ = grantCaption(QString());
        // Under the class's name, past the box.
        term_->setContentsMargins(check_->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6, 0, 0,
                                  0);
        lines->addWidget(check_);
        lines->addWidget(term_);
        // Reads `id_` when the box is toggled, not when the row is made, so a row that has since
        // been given another class reports the one it shows now.
        connect(check_, &QCheckBox::toggled, this,
                [this, toggle = std::move(toggle)](bool on) { toggle(id_, on); });
    }

    QCheckBox* checkBox() const { return check_; }

    // Shows the class, checked when `selected`: showing a choice writes nothing.
    void showClass(const ClassEnrollment& enrollment, const QString& term, bool selected) {
        id_ = enrollment.id;
        check_->setObjectName(QString::fromStdString(enrollment.id.string()));
        // Qt takes a single "&" in a check box's text as the mark of a shortcut key, so a class
        // named "R&D" has to be passed as "R&&D" to read correctly.
        check_->setText(doubledAmpersands(QString::fromStdString(enrollment.displayLabel())));
        term_->setText(term);
        // Holds until the function returns. Without it `setChecked()` would emit `toggled`, and
        // merely showing a row would write to the draft and renew the offer.
        const QSignalBlocker quiet(check_);
        check_->setChecked(selected);
    }

  private:
    // The class last shown; it has no class of its own until the first `showClass()`.
    Uuid id_;
    QCheckBox* check_;
    QLabel* term_;
};

}  // namespace

// The save function captures `this` before `editing_` is constructed, so it may only run once
// construction is over.
NewAgentGrantView::NewAgentGrantView(WorkspaceModel& model, QWidget* parent)
    : EditorFrame(
          QStringLiteral("Create Scoped Agent Access"), false, QStringLiteral("Create Grant"),
          kHeight, [this] { save(); }, new QWidget, parent),
      model_(model),
      editing_(model) {
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 8, 16);
    column->setSpacing(14);

    name_ = new QLineEdit(QString::fromStdString(editing_.name));
    name_->setPlaceholderText(QStringLiteral("Client Name"));
    name_->setAccessibleName(QStringLiteral("Client Name"));
    column->addWidget(name_);

    QLabel* classesHeading = plainTextLabel(QStringLiteral("Allowed classes"));
    classesHeading->setFont(pixelFont(13, QFont::DemiBold));
    column->addWidget(classesHeading);
    classList_ = new RowList;
    classList_->setObjectName(QStringLiteral("allowedClasses"));
    classList_->setAccessibleName(QStringLiteral("Allowed classes"));
    classList_->setItemNouns(QStringLiteral("class"), QStringLiteral("classes"));
    classList_->setSpacing(8);
    column->addWidget(classList_);

    column->addWidget(new Divider);

    // The binding is made on the draft's scope, so the handler of `edited` copies nothing back and
    // only calls `follow()`.
    controls_ = new SourceScopeControls(model_.stateSnapshot(), editing_.materials(),
                                        std::make_unique<DraftScopeBinding>(editing_.scope));
    column->addWidget(controls_);

    proposals_ = new QCheckBox(QStringLiteral("Allow proposals for notes and study logs"));
    column->addWidget(proposals_);
    column->addWidget(grantCaption(
        QStringLiteral("Proposals require your review. This never grants permission to silently "
                       "change sources, official deadlines, grades, recording controls, or class "
                       "mappings.")));

    auto* access = new QGroupBox(QStringLiteral("Access to create"));
    auto* lines = new QVBoxLayout(access);
    lines->setContentsMargins(6, 6, 6, 6);
    lines->setSpacing(6);
    selectionSummary_ = plainTextLabel(QString());
    selectionSummary_->setWordWrap(true);
    windowSummary_ = plainTextLabel(QString());
    windowSummary_->setWordWrap(true);
    lines->addWidget(selectionSummary_);
    lines->addWidget(windowSummary_);
    lines->addWidget(
        grantCaption(QStringLiteral("The bridge enforces this scope for future reads, "
                                    "direct citation requests, and snapshot exports.")));
    column->addWidget(access);
    column->addWidget(grantCaption(
        QStringLiteral("Transport: local stdio MCP. This creates no network listener and sends "
                       "no context until you configure and use the client.")));
    column->addStretch(1);
    setScrollingForm(form);

    // The name follows whatever the field holds: typed, pasted, or set by assistive technology.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        editing_.name = text.toStdString();
        follow();
    });
    // Only stores the choice; the summaries and the create button are not worked out again for it.
    connect(proposals_, &QCheckBox::toggled, this,
            [this](bool on) { editing_.allowProposals = on; });
    connect(controls_, &SourceScopeControls::edited, this, &NewAgentGrantView::follow);
    // `follow()` comes last, so the summaries and the button are read after the rows and the offer
    // have taken the new state.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field != WorkspaceModel::Field::state) return;
        showClassRows();
        controls_->setOffer(model_.stateSnapshot(), editing_.materials());
        follow();
    });
    showClassRows();
    followAppearance(*this, [this] { applyAppearance(); });
    follow();
}

NewAgentGrantView::~NewAgentGrantView() = default;

void NewAgentGrantView::showClassRows() {
    // The rows are made from this document, which the list's functions hold.
    const std::shared_ptr<const ContextState> state = model_.stateSnapshot();
    RowList::Rows rows;
    rows.keys.reserve(state->classes.size());
    // One key per class in document order, the same order in which the functions below count their
    // index.
    for (const ClassEnrollment& enrollment : state->classes) rows.keys.push_back(qt(enrollment.id));
    // The index belongs to this snapshot: if a newer document has four classes instead of five,
    // index 4 still reads a valid class here until `setRows()` replaces these functions. The tick,
    // however, is read from the draft at each call, so a row built late shows the present choice.
    const auto show = [this, state](GrantClassRow& row, std::size_t index) {
        const ClassEnrollment& enrollment = state->classes[index];
        row.showClass(enrollment, termName(*state, enrollment),
                      editing_.selectedClassIDs.count(enrollment.id) > 0);
    };
    rows.make = [this, show](std::size_t index) {
        // The draft takes the tick first, then its materials are read for the new offer, and the
        // summaries follow last.
        auto* row = new GrantClassRow([this](const Uuid& id, bool on) {
            editing_.setClassSelected(id, on);
            controls_->setOffer(model_.stateSnapshot(), editing_.materials());
            follow();
        });
        show(*row, index);
        return row;
    };
    rows.update = [show](QWidget& row, std::size_t index) {
        // The cast holds because `make` returns nothing but `GrantClassRow`. A row can take on any
        // class, since `showClass()` sets its id, name, term and tick anew.
        show(static_cast<GrantClassRow&>(row), index);
        return true;
    };
    // Reads the document rather than a row, so it answers for a class whose row is not built. The
    // ampersands stay single, unlike in the check box.
    rows.name = [state](std::size_t index) {
        return QString::fromStdString(state->classes[index].displayLabel());
    };
    classList_->setRows(std::move(rows));
}

// Covers only the rows built so far, which can be fewer than the classes.
std::vector<QCheckBox*> NewAgentGrantView::classChecks() const {
    std::vector<QCheckBox*> checks;
    for (QWidget* row : classList_->builtRows())
        checks.push_back(static_cast<GrantClassRow*>(row)->checkBox());
    return checks;
}

// Writes nothing to the draft. Call it after a change that the summaries or `canSave()` depend on,
// or they go on showing the earlier draft.
void NewAgentGrantView::follow() {
    selectionSummary_->setText(editing_.selectionSummary());
    windowSummary_->setText(editing_.windowSummary());
    setCanSave(editing_.canSave());
}

void NewAgentGrantView::save() {
    // The sheet stays, with the keyboard where it is, while the write runs.
    editing_.save([this](bool saved) {
        // When the write fails the sheet stays open with the draft as it was entered.
        if (saved) accept();
    });
}

void NewAgentGrantView::applyAppearance() {
    // The search goes through all descendants, including the class rows built by now. A label
    // without the property gives an invalid value, which reads as false, so it is passed over.
    for (QLabel* label : findChildren<QLabel*>())
        if (label->property(kGrantSheetMutedProperty).toBool()) mute(*label);
}

}  // namespace velto
