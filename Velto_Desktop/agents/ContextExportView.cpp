/*
 * Lets the user narrow what is exported from one class, puts the chosen scope into words and
 * starts the export. The controls edit scope_, and each edit runs follow, which rewrites the
 * heading and summaries and enables or disables the save button. A change of the library first
 * renews the materials on offer and then runs follow too. save checks the scope once more against
 * the current library and closes the sheet only when the model reports success.
 */
#include "Velto_Desktop/agents/ContextExportView.h"

#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "Velto_Desktop/agents/SourceScopeControls.h"
#include "Velto_Desktop/agents/model/SourceScopeBinding.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/ScrollFocus.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/LocalizedOrdering.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/model/Lookups.h"

namespace velto {

namespace {

QLabel* summaryLine(const QString& text = {}) {
    QLabel* label = plainTextLabel(text);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// The base class gets the save callback before this class's members exist, so the callback must
// not run until construction is done.
ContextExportView::ContextExportView(WorkspaceModel& model, Uuid classID, QWidget* parent)
    : EditorFrame(
          QStringLiteral("Review Context to Share"), false, QStringLiteral("Choose Export Folder…"),
          kHeight, [this] { save(); }, new QWidget, parent),
      model_(model),
      classID_(classID) {
    auto* scroll = new QScrollArea;
    passFocusToContent(*scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(18);

    heading_ = plainTextLabel(QString());
    heading_->setObjectName(QStringLiteral("exportHeading"));
    heading_->setFont(pixelFont(15, QFont::DemiBold));
    heading_->setWordWrap(true);
    column->addWidget(heading_);

    // The binding connects the controls to scope_, the same draft that follow describes and save
    // exports, so no separate step copies the choices over.
    controls_ = new SourceScopeControls(model_.stateSnapshot(), materials(),
                                        std::make_unique<DraftScopeBinding>(scope_));
    column->addWidget(controls_);

    auto* review = new QGroupBox(QStringLiteral("Review before sharing"));
    auto* lines = new QVBoxLayout(review);
    lines->setContentsMargins(6, 6, 6, 6);
    lines->setSpacing(8);
    scopeSummary_ = summaryLine();
    windowSummary_ = summaryLine();
    QLabel* note = summaryLine(QStringLiteral(
        "This creates a portable snapshot. Original audio, access grants, credentials, and other "
        "classes are excluded. Review its manifest and omissions before sending it to an "
        "external agent."));
    note->setFont(pixelFont(11));
    QPalette muted = note->palette();
    muted.setColor(QPalette::WindowText, WorkspacePalette::muted());
    note->setPalette(muted);
    lines->addWidget(scopeSummary_);
    lines->addWidget(windowSummary_);
    lines->addWidget(note);
    column->addWidget(review);
    column->addStretch(1);
    scroll->setWidget(page);

    auto* body = new QVBoxLayout(content());
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(scroll);

    connect(controls_, &SourceScopeControls::edited, this, &ContextExportView::follow);
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field != WorkspaceModel::Field::state) return;
        // The offer is renewed before follow, so that the summaries describe the scope as it
        // stands once the controls have the new library.
        controls_->setOffer(model_.stateSnapshot(), materials());
        follow();
    });
    follow();
}

ContextExportView::~ContextExportView() = default;

// Filters and sorts afresh on each call and returns copies, so the result stays usable after the
// library changes but does not follow it.
std::vector<SourceMaterial> ContextExportView::materials() const {
    std::vector<SourceMaterial> ofClass;
    for (const SourceMaterial& material : model_.state().materials)
        if (material.classID == classID_) ofClass.push_back(material);
    stableSortByLocalizedStandard(ofClass,
                                  [](const SourceMaterial& material) { return material.title; });
    return ofClass;
}

std::optional<ClassEnrollment> ContextExportView::enrollment() const {
    if (const ClassEnrollment* enrollment = findClass(model_.state(), classID_)) return *enrollment;
    return std::nullopt;
}

// Both conditions are needed: if the class leaves the library while the sheet is open, a valid
// scope alone no longer enables the button.
bool ContextExportView::canSaveScope() const {
    return enrollment() && scope_.isValid();
}

void ContextExportView::follow() {
    const std::optional<ClassEnrollment> reviewed = enrollment();
    heading_->setText(reviewed ? QString::fromStdString(reviewed->displayLabel())
                               : QStringLiteral("Class unavailable"));
    // With three materials chosen this reads "3 selected material(s); no notes or lectures."; the
    // count is shown only when the scope is limited to materials.
    scopeSummary_->setText(
        scope_.materialsOnly
            ? QString::number(scope_.materialIDs.size()) +
                  QStringLiteral(" selected material(s); no notes or lectures.")
            : QStringLiteral("All source types in this class, within any selected time range."));
    windowSummary_->setText(scope_.timeLimited
                                ? dateLabel(scope_.eventFrom) + QStringLiteral(" through ") +
                                      dateLabel(scope_.eventUntil) + QStringLiteral(".")
                                : QStringLiteral("No source time limit."));
    setCanSave(canSaveScope());
}

void ContextExportView::save() {
    std::set<Uuid> offered;
    for (const SourceMaterial& material : materials()) offered.insert(material.id);
    // The button is disabled for both, but the library may have changed since it was drawn.
    if (!scope_.isValid()) return;
    // std::includes needs both ranges in ascending order, which is why the offered ids are
    // gathered in a set. With A, B and C offered, a choice of A and C passes, while A and D stops
    // the save and leaves the sheet open. Without the materials-only limit the chosen ids are not
    // checked.
    if (scope_.materialsOnly &&
        !std::includes(offered.begin(), offered.end(), scope_.materialIDs.begin(),
                       scope_.materialIDs.end()))
        return;
    if (!model_.exportSelectedContext(classID_, scope_.selectedMaterialIDs(), scope_.boundFrom(),
                                      scope_.boundUntil()))
        return;
    // Reached only after a successful export; the model's request for this sheet is cleared before
    // the sheet closes.
    model_.setPresentedContextExportClassID(std::nullopt);
    accept();
}

}  // namespace velto
