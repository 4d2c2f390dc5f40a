/*
 * Builds the registrar lookup panel and keeps its widgets in step with a RegistrarImport state
 * object. Edits and the find and import buttons go straight from the widgets to that state; its
 * changed signal brings control back to showState(), which redraws the panel from it. Text, year
 * and term are therefore held by the state, and the widgets only mirror them. The four add
 * functions must run before applyColours() and showState(), which use the widgets they create.
 */
#include "Velto_Desktop/university/RegistrarImportView.h"

#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "Velto_Desktop/common/BusyIndicator.h"
#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/ExternalOpening.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/university/ConnectionControls.h"

namespace velto {

namespace {

QPushButton* linkButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    // Inside a QDialog a push button is auto-default unless told otherwise, and Enter typed in a
    // field could then press it. The find and import buttons below turn this off too.
    button->setAutoDefault(false);
    makeLinkButton(*button);
    return button;
}

}  // namespace

RegistrarImportView::RegistrarImportView(WorkspaceModel& model, Uuid classID, QWidget* parent)
    : QWidget(parent), model_(model), state_(model, std::move(classID)) {
    setObjectName(QStringLiteral("registrarImport"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // The order of these calls is the order on screen from top to bottom. It is also the order of
    // the Tab key, which follows creation because no tab order is set here.
    addTermRow(column);
    addCourseRow(column);
    addActionRow(column);
    addResultPanel(column);

    // The registrar's and the library's sentences are shown as they are and can be copied.
    feedbackLabel_ = plainTextLabel({}, this, TextSelection::selectable);
    feedbackLabel_->setObjectName(QStringLiteral("registrarFeedback"));
    feedbackLabel_->setFont(pixelFont(13));
    feedbackLabel_->setWordWrap(true);
    column->addWidget(feedbackLabel_);

    applyColours();
    connect(&state_, &RegistrarImport::changed, this, &RegistrarImportView::showState);
    // The connection above reports later changes only, so the starting state is drawn by hand.
    showState();
}

// Year and term.
void RegistrarImportView::addTermRow(QVBoxLayout* column) {
    auto* termRow = new QHBoxLayout;
    termRow->setSpacing(12);
    yearStepper_ = new QSpinBox(this);
    yearStepper_->setObjectName(QStringLiteral("registrarYear"));
    // Setting the range can move the spin box's value and emit valueChanged. It is done before the
    // signal is connected, so that a clamped starting value never overwrites the year in the
    // state.
    yearStepper_->setRange(int(RegistrarImport::kFirstYear), int(RegistrarImport::kLastYear));
    yearStepper_->setPrefix(QStringLiteral("Year "));
    yearStepper_->setGroupSeparatorShown(false);
    yearStepper_->setAccessibleName(QStringLiteral("Year"));
    // With state_ as the context object the connection ends when state_ is destroyed. As a member
    // it goes before QWidget deletes the child widgets, so a late signal can't reach a dead state.
    connect(yearStepper_, &QSpinBox::valueChanged, &state_,
            [this](int year) { state_.setYear(year); });
    termRow->addWidget(yearStepper_);
    auto* termLabel = plainTextLabel(QStringLiteral("Term"), this);
    termRow->addWidget(termLabel);
    termPicker_ = new QComboBox(this);
    termPicker_->setObjectName(QStringLiteral("registrarTerm"));
    termPicker_->setAccessibleName(QStringLiteral("Term"));
    termPicker_->setMaximumWidth(kTermPickerMaxWidth);
    // The items are added before the signal is connected: the first one moves the index from -1 to
    // 0, which would otherwise write the first term into the state. Each item carries its term as
    // data, so later code finds terms by value and not by position.
    for (ZanticTerm term : kAllZanticTerms)
        termPicker_->addItem(qt(label(term)), static_cast<int>(term));
    termLabel->setBuddy(termPicker_);
    // The fields and the picker write the lookup however they change (typing, pasting, keys,
    // assistive technology); showState() writes them back with their signals blocked.
    connect(termPicker_, &QComboBox::currentIndexChanged, &state_, [this](int index) {
        // An index of -1 means that nothing is chosen. Its data would convert to 0 and be cast to
        // a term.
        if (index < 0) return;
        state_.setTerm(static_cast<ZanticTerm>(termPicker_->itemData(index).toInt()));
    });
    // The picker takes the row's spare width up to its maximum, and the spacer after it takes the
    // rest.
    termRow->addWidget(termPicker_, 1);
    termRow->addStretch(0);
    column->addLayout(termRow);
}

// Department and course number.
void RegistrarImportView::addCourseRow(QVBoxLayout* column) {
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(10);
    departmentField_ = new QLineEdit(this);
    departmentField_->setObjectName(QStringLiteral("registrarDepartment"));
    departmentField_->setPlaceholderText(QStringLiteral("Department (e.g. T&Q ARTS)"));
    departmentField_->setAccessibleName(QStringLiteral("Zantic department"));
    connect(departmentField_, &QLineEdit::textChanged, &state_,
            [this](const QString& typed) { state_.setDepartment(typed.toStdString()); });
    // Spare width is shared 3 to 2 with the course field: a row of 510 pixels less the spacing of
    // 10 gives about 300 and 200.
    fieldRow->addWidget(departmentField_, 3);
    courseField_ = new QLineEdit(this);
    courseField_->setObjectName(QStringLiteral("registrarCourse"));
    courseField_->setPlaceholderText(QStringLiteral("Course number"));
    courseField_->setAccessibleName(QStringLiteral("Zantic course number"));
    connect(courseField_, &QLineEdit::textChanged, &state_,
            [this](const QString& typed) { state_.setCourse(typed.toStdString()); });
    fieldRow->addWidget(courseField_, 2);
    column->addLayout(fieldRow);
}

// Actions, links and the running lookup.
void RegistrarImportView::addActionRow(QVBoxLayout* column) {
    auto* actionRow = new QHBoxLayout;
    actionRow->setSpacing(12);  // the row fits the sheet at its narrowest while looking up
    findButton_ = new QPushButton(QStringLiteral("Find Sections"), this);
    findButton_->setObjectName(QStringLiteral("findSections"));
    findButton_->setAutoDefault(false);
    // Nothing is gathered from the fields here, because each edit has already been written to the
    // state.
    connect(findButton_, &QPushButton::clicked, &state_, &RegistrarImport::findSections);
    actionRow->addWidget(findButton_);
    quorvaneLink_ = linkButton(QStringLiteral("Open Quorvane"), this);
    quorvaneLink_->setObjectName(QStringLiteral("openQuorvane"));
    connect(quorvaneLink_, &QPushButton::clicked, this, [this] {
        // The address is asked for at the click and not kept from the last redraw; without one the
        // click does nothing.
        if (std::optional<std::string> url = state_.quorvaneURL()) openLink(model_, *url);
    });
    actionRow->addWidget(quorvaneLink_);
    catalogueLink_ = linkButton(QStringLiteral("Zantic Course Catalogue"), this);
    catalogueLink_->setObjectName(QStringLiteral("courseCatalogue"));
    connect(catalogueLink_, &QPushButton::clicked, this,
            [this] { openLink(model_, RegistrarImport::catalogueURL()); });
    actionRow->addWidget(catalogueLink_);
    // A layout can't be hidden as a whole, so the indicator and its caption share a widget that
    // showState() shows or hides.
    progressRow_ = new QWidget(this);
    progressRow_->setObjectName(QStringLiteral("registrarProgress"));
    auto* progress = new QHBoxLayout(progressRow_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    progress->addWidget(new BusyIndicator(progressRow_), 0, Qt::AlignVCenter);
    progress->addWidget(captionLabel(QStringLiteral("Finding sections…"), 0.92), 0,
                        Qt::AlignVCenter);
    actionRow->addWidget(progressRow_);
    actionRow->addStretch(1);
    column->addLayout(actionRow);
}

// The schedule of the current lookup.
void RegistrarImportView::addResultPanel(QVBoxLayout* column) {
    // The title, listing and import button are children of one panel, so hiding it also takes the
    // import button out of reach when no lookup is shown.
    resultPanel_ = new QWidget(this);
    resultPanel_->setObjectName(QStringLiteral("registrarResult"));
    auto* result = new QVBoxLayout(resultPanel_);
    result->setContentsMargins(0, 4, 0, 0);
    result->setSpacing(8);
    resultTitle_ = plainTextLabel({}, resultPanel_, TextSelection::selectable);
    resultTitle_->setObjectName(QStringLiteral("registrarResultTitle"));
    resultTitle_->setFont(pixelFont(14, QFont::DemiBold));
    resultTitle_->setWordWrap(true);
    result->addWidget(resultTitle_);
    scheduleText_ = new QPlainTextEdit(resultPanel_);
    scheduleText_->setObjectName(QStringLiteral("registrarSchedule"));
    scheduleText_->setAccessibleName(QStringLiteral("Registrar schedule"));
    scheduleText_->setReadOnly(true);
    // setReadOnly(true) replaces the interaction flags, so these must be set after it. The
    // keyboard flag lets the listing be selected without a mouse.
    scheduleText_->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                           Qt::TextSelectableByKeyboard);
    // The listing is laid out in columns: lines are never wrapped, and it scrolls both ways.
    scheduleText_->setLineWrapMode(QPlainTextEdit::NoWrap);
    scheduleText_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scheduleText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scheduleText_->setFrameShape(QFrame::NoFrame);
    scheduleText_->setFixedHeight(kScheduleHeight);
    scheduleText_->document()->setDocumentMargin(6);
    // The columns line up only in a font whose characters all have the same width.
    QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    monospaced.setPixelSize(11);
    scheduleText_->setFont(monospaced);
    result->addWidget(scheduleText_);
    importButton_ = new QPushButton(QStringLiteral("Import Schedule"), resultPanel_);
    importButton_->setObjectName(QStringLiteral("importSchedule"));
    importButton_->setAutoDefault(false);
    connect(importButton_, &QPushButton::clicked, &state_, &RegistrarImport::importSchedule);
    auto* importRow = new QHBoxLayout;
    importRow->addWidget(importButton_);
    importRow->addStretch(1);
    result->addLayout(importRow);
    column->addWidget(resultPanel_);
}

// There is no check for spontaneous events here, unlike in hideEvent(): restoring a minimised
// window also calls prefill(), on a state that was not reset.
void RegistrarImportView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    state_.prefill();
}

void RegistrarImportView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window still shows the panel when it comes back; only leaving the screen
    // (another resource, the sheet closing) abandons the lookup.
    if (!event->spontaneous()) state_.reset();
}

void RegistrarImportView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        applyColours();
}

// The well's colour is written into the style sheet as fixed text, so it doesn't follow the
// palette by itself; changeEvent() calls this again to rebuild it.
void RegistrarImportView::applyColours() {
    makeProminentButton(*findButton_);
    // A faint well behind the listing that reads on either appearance.
    QColor well = WorkspacePalette::muted();
    // This is an alpha of about 30 out of 255. HexArgb below writes it as the first two digits of
    // #AARRGGBB; the default form of name() would drop it and make the well opaque.
    well.setAlphaF(0.12f);
    scheduleText_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; border-radius: 6px; }")
            .arg(well.name(QColor::HexArgb)));
}

// This can run inside a widget's own signal, when an edit makes the state emit changed. Blocking
// signals on each write back keeps the redraw from returning to the state as a new edit.
void RegistrarImportView::showState() {
    // Only what differs is written back: a field being typed in keeps its cursor.
    if (yearStepper_->value() != state_.year()) {
        const QSignalBlocker quiet(yearStepper_);
        yearStepper_->setValue(int(state_.year()));
    }
    // A term that is not among the items gives -1, which leaves the picker blank.
    const int termIndex = termPicker_->findData(static_cast<int>(state_.term()));
    if (termPicker_->currentIndex() != termIndex) {
        const QSignalBlocker quiet(termPicker_);
        termPicker_->setCurrentIndex(termIndex);
    }
    // setText() moves the cursor to the end, so the text is compared first: after an edit in the
    // middle of a word the state usually holds the same text and the field is left alone.
    const QString department = QString::fromStdString(state_.department());
    if (departmentField_->text() != department) {
        const QSignalBlocker quiet(departmentField_);
        departmentField_->setText(department);
    }
    const QString course = QString::fromStdString(state_.course());
    if (courseField_->text() != course) {
        const QSignalBlocker quiet(courseField_);
        courseField_->setText(course);
    }

    quorvaneLink_->setVisible(state_.quorvaneURL().has_value());
    progressRow_->setVisible(state_.lookingUp());
    // While the sections are looked up: the keyboard on "Find Sections" stays in the sheet, and
    // comes back after.
    setEnabledKeepingKeyboard({findButton_}, state_.canFindSections());

    // Read once, so that the panel's visibility and its title come from the same lookup.
    const std::optional<ZanticRegistrarQuery> shown = state_.shownQuery();
    resultPanel_->setVisible(shown.has_value());
    if (shown) {
        resultTitle_->setText(QString::fromStdString(shown->title()));
        const QString schedule = QString::fromStdString(state_.shownScheduleText());
        // Setting the text again would lose the reader's selection and scroll position, for
        // example when only the feedback has changed.
        if (scheduleText_->toPlainText() != schedule) scheduleText_->setPlainText(schedule);
    } else {
        // The old listing is dropped with the lookup. The title can stay, as it is hidden now and
        // rewritten with the next result.
        scheduleText_->clear();
    }

    feedbackLabel_->setVisible(state_.feedback().has_value());
    // Without feedback the label is emptied as well as hidden, so no earlier sentence stays in it.
    feedbackLabel_->setText(QString::fromStdString(state_.feedback().value_or("")));
}

}  // namespace velto
