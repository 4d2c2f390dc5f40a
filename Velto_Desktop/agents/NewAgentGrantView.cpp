#include "Velto_Desktop/agents/NewAgentGrantView.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "Velto_Desktop/agents/SourceScopeControls.h"
#include "Velto_Desktop/agents/model/SourceScopeBinding.h"
#include "Velto_Desktop/common/AppearanceFollower.h"
#include "Velto_Desktop/common/Divider.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/model/Lookups.h"

namespace velto {

namespace {

constexpr const char* kGrantSheetMutedProperty = "grantSheetMuted";

QLabel* grantCaption(const QString& text) {
    QLabel* label = plainTextLabel(text);
    label->setFont(pixelFont(11));
    label->setWordWrap(true);
    label->setProperty(kGrantSheetMutedProperty, true);
    return label;
}

QString termName(const ContextState& state, const ClassEnrollment& enrollment) {
    const AcademicTerm* term = findClassTerm(state, enrollment);
    return term ? QString::fromStdString(term->name) : QString();
}

}  // namespace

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
    auto* classes = new QWidget;
    classColumn_ = new QVBoxLayout(classes);
    classColumn_->setContentsMargins(0, 0, 0, 0);
    classColumn_->setSpacing(8);
    column->addWidget(classes);

    column->addWidget(new Divider);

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
    connect(proposals_, &QCheckBox::toggled, this,
            [this](bool on) { editing_.allowProposals = on; });
    connect(controls_, &SourceScopeControls::edited, this, &NewAgentGrantView::follow);
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field != WorkspaceModel::Field::state) return;
        buildClassRows();
        controls_->setOffer(model_.stateSnapshot(), editing_.materials());
        follow();
    });
    buildClassRows();
    followAppearance(*this, [this] { applyAppearance(); });
    follow();
}

NewAgentGrantView::~NewAgentGrantView() = default;

void NewAgentGrantView::buildClassRows() {
    for (QWidget* row : classRows_) {
        classColumn_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    classRows_.clear();
    classChecks_.clear();
    const ContextState& state = model_.state();
    for (const ClassEnrollment& enrollment : state.classes) {
        auto* row = new QWidget;
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(1);
        auto* check =
            new QCheckBox(doubledAmpersands(QString::fromStdString(enrollment.displayLabel())));
        check->setObjectName(QString::fromStdString(enrollment.id.string()));
        check->setChecked(editing_.selectedClassIDs.count(enrollment.id) > 0);
        QLabel* term = grantCaption(termName(state, enrollment));
        // Under the class's name, past the box.
        term->setContentsMargins(check->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6, 0, 0,
                                 0);
        lines->addWidget(check);
        lines->addWidget(term);
        connect(check, &QCheckBox::toggled, this, [this, id = enrollment.id](bool on) {
            editing_.setClassSelected(id, on);
            controls_->setOffer(model_.stateSnapshot(), editing_.materials());
            follow();
        });
        classColumn_->addWidget(row);
        classRows_.push_back(row);
        classChecks_.push_back(check);
    }
    // Rows made after the fields below them (and rows made again on a refresh) would come last
    // in the order of Tab stops; they belong where they stand, right after the client's name.
    QWidget* previous = name_;
    for (QCheckBox* check : classChecks_) {
        QWidget::setTabOrder(previous, check);
        previous = check;
    }
    applyAppearance();
}

void NewAgentGrantView::follow() {
    selectionSummary_->setText(editing_.selectionSummary());
    windowSummary_->setText(editing_.windowSummary());
    setCanSave(editing_.canSave());
}

void NewAgentGrantView::save() {
    if (editing_.save()) accept();
}

void NewAgentGrantView::applyAppearance() {
    for (QLabel* label : findChildren<QLabel*>()) {
        if (!label->property(kGrantSheetMutedProperty).toBool()) continue;
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, WorkspacePalette::muted());
        label->setPalette(palette);
    }
}

}  // namespace velto
