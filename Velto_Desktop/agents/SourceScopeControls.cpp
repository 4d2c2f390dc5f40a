/*
 * Builds the controls that edit a source scope and keeps them in step with the bound values. An
 * edit takes one path: a control's handler writes the new value to the binding, calls showValues()
 * to read the bound values back into the widgets, then emits edited(). showValues() writes with
 * the widgets' signals blocked, so showing a value does not start that path again. The list gets
 * its material rows the first time the scope is materials only; from then on setOffer() refreshes
 * them and showChecks() sets their ticks. The constructor makes the sections, then connects them,
 * then shows the values, because the later steps use widgets made by the earlier ones.
 */
#include "Velto_Desktop/agents/SourceScopeControls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <set>
#include <utility>

#include "Velto_Desktop/agents/model/SourceScopeBinding.h"
#include "Velto_Desktop/common/AppearanceFollower.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/common/ScrollFocus.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/ClassLabel.h"
#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "core/model/Lookups.h"
#include "platform/TimeZones.h"

namespace velto {

namespace {

constexpr int kMinimumListHeight = 80;
constexpr int kMaximumListHeight = 170;
// The tone is kept on the label itself, so that applyTones() can find and colour the labels again
// after a change of look without a separate list of them.
constexpr const char* kScopeToneProperty = "scopeTone";  // "muted" or "orange"

// Records the tone but sets no colour: the label keeps its default colour until applyTones() next
// runs on a widget that contains it.
QLabel* toned(QLabel* label, const char* tone, int pixels) {
    label->setProperty(kScopeToneProperty, QString::fromLatin1(tone));
    label->setFont(pixelFont(pixels));
    label->setWordWrap(true);
    return label;
}

// Colours the labels in `root` that have a tone, in the tones of the current look.
void applyTones(QWidget& root) {
    // The search goes down through nested widgets, so one call on the whole block also reaches the
    // labels inside material rows. A label without the property reads as an empty string and is
    // left alone.
    for (QLabel* label : root.findChildren<QLabel*>()) {
        const QString tone = label->property(kScopeToneProperty).toString();
        if (tone.isEmpty()) continue;
        // Starts from the label's own palette, so that the roles other than its text colour stay
        // as they were.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, tone == QStringLiteral("orange")
                                                   ? warningOrange()
                                                   : WorkspacePalette::muted());
        label->setPalette(palette);
    }
}

QLabel* scopeCaption(const QString& text, const char* tone) {
    return toned(plainTextLabel(text), tone, 11);
}

// The list of materials: it asks for the height of its rows, between kMinimumListHeight and
// kMaximumListHeight, and gives way down to the smaller when the page is short (it scrolls), so
// that the captions below it keep their own place.
class MaterialList : public QScrollArea {
  public:
    MaterialList() {
        setMinimumHeight(kMinimumListHeight);
        setMaximumHeight(kMaximumListHeight);
    }
    // Takes the width from QScrollArea but the height from the content plus the frame above and
    // below. With a frame of 1, rows that want 120 give 122; rows that want 400 give 402, which
    // the maximum height set in the constructor then holds to 170.
    QSize sizeHint() const override {
        QSize hint = QScrollArea::sizeHint();
        if (widget()) hint.setHeight(widget()->sizeHint().height() + 2 * frameWidth());
        return hint;
    }
};

// The class a material belongs to, as "code · term · section".
QString classIdentity(const ContextState& state, const SourceMaterial& material) {
    const ClassEnrollment* enrollment = findClass(state, material.classID);
    if (!enrollment) {
        // The first 8 characters of the id help tell materials of different missing classes apart.
        return QStringLiteral("Class unavailable · ") + qt(material.classID.string().substr(0, 8));
    }
    // Parts that are missing are left out before joining, so a class with no term found and an
    // empty section shows its label alone, with no stray separator.
    QStringList parts;
    parts << qt(classLabel(*enrollment));
    if (const AcademicTerm* term = findClassTerm(state, *enrollment)) parts << qt(term->name);
    if (!enrollment->section.empty()) parts << qt(enrollment->section);
    return parts.join(QStringLiteral(" · "));
}

QString revisionIdentity(const ContextState& state, const SourceMaterial& material) {
    const MaterialRevision* revision = findCurrentRevision(state, material);
    if (!revision) return QStringLiteral("No current revision");
    return QStringLiteral("Current revision ") + QString::number(revision->sequence);
}

// The longer text for the tool tip of the revision line: the hash of the original on one line and
// the material's id on the next.
QString revisionDetails(const ContextState& state, const SourceMaterial& material) {
    const MaterialRevision* revision = findCurrentRevision(state, material);
    if (!revision) return QStringLiteral("Current revision unavailable.");
    return QStringLiteral("SHA-256: ") + qt(revision->original.sha256) +
           QStringLiteral("\nSource: ") + qt(material.id.string());
}

// Seconds become whole milliseconds, and the cast drops any fraction of one: 1.5 seconds gives
// 1500. The result is in local time, which is how the pickers show it.
QDateTime localDateTime(Instant instant) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(instant.unixSeconds() * 1000.0));
}

// The way back from localDateTime(): 1500 milliseconds give 1.5 seconds. Dividing as a double
// keeps the part below a second.
Instant instantOf(const QDateTime& dateTime) {
    return Instant::fromUnixSeconds(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

DatePicker* dateTimePicker() {
    // The date, the hour and the minute: seconds are not part of a window the student picks.
    auto* picker = new DatePicker(QStringLiteral("yyyy-MM-dd HH:mm"));
    // QDateTimeEdit starts at the year 1752 unless told otherwise and holds an earlier value at
    // that limit. The wide range, years 100 to 9999, lets a bound time far in the past be shown as
    // it is.
    picker->setMinimumDateTime(QDateTime(QDate(100, 1, 1), QTime(0, 0)));
    picker->setMaximumDateTime(QDateTime(QDate(9999, 12, 31), QTime(23, 59)));
    return picker;
}

// A material row: its check box and the material's title, class, revision and import time.
// Clicking anywhere on it flips its check box, as clicking a check box's own label would. A
// refresh shows the material anew in place, so the keyboard on its check box stays there.
class MaterialRow : public QWidget {
  public:
    explicit MaterialRow(std::function<void(const Uuid&, bool)> toggle) {
        check_ = new QCheckBox;
        check_->setAccessibleDescription(QStringLiteral(
            "Selects this material's current revision when the scope is used. Notes and lecture "
            "transcripts are excluded in selected-material mode."));
        // The handler reads id_ when the box is toggled, not when the row is made, so a row that
        // showMaterial() has given another material reports the right one.
        connect(check_, &QCheckBox::toggled, this,
                [this, toggle = std::move(toggle)](bool on) { toggle(id_, on); });
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        // Keeps the box level with the title when the texts beside it wrap onto more lines.
        line->addWidget(check_, 0, Qt::AlignTop);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(3);
        title_ = plainTextLabel(QString());
        title_->setWordWrap(true);
        lines->addWidget(title_);
        identity_ = toned(plainTextLabel(QString()), "muted", 11);
        lines->addWidget(identity_);
        revision_ = toned(plainTextLabel(QString()), "muted", 10);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(10);
        // Must come after toned(), which sets a font of its own and would replace the fixed-width
        // one.
        revision_->setFont(mono);
        lines->addWidget(revision_);
        imported_ = toned(plainTextLabel(QString()), "muted", 10);
        lines->addWidget(imported_);
        line->addLayout(lines, 1);
        // A row can be built long after the controls last ran recolor(), so it colours its own
        // labels here. Later changes of look reach it through recolor().
        applyTones(*this);
    }

    QCheckBox* checkBox() const { return check_; }

    // Shows `material` of `state`, checked when `selected`.
    void showMaterial(const ContextState& state, const SourceMaterial& material, bool selected) {
        // Set before anything else is shown; from here on a toggle of the box reports this
        // material.
        id_ = material.id;
        setObjectName(qt(material.id.string()));
        const QString title = qt(material.title);
        const QString identity = classIdentity(state, material);
        const QString revision = revisionIdentity(state, material);
        title_->setText(title);
        identity_->setText(identity);
        revision_->setText(revision);
        setPlainToolTip(*revision_, revisionDetails(state, material));
        imported_->setText(QStringLiteral("Imported ") + dateLabel(material.createdAt,
                                                                   DateLabelStyle::abbreviated,
                                                                   TimeLabelStyle::shortened));
        const QString name = QStringLiteral("Include ") + title + QStringLiteral(", ") + identity +
                             QStringLiteral(", ") + revision;
        // The name joins title, class and revision, so that a screen reader can tell apart
        // materials with the same title. An unchanged name is not set again, which spares
        // assistive technology a needless name change on a refresh.
        if (check_->accessibleName() != name) check_->setAccessibleName(name);
        showSelection(selected);
    }

    // Checked when `selected`, without telling the host: showing a value writes nothing.
    void showSelection(bool selected) {
        // Without the blocker, setChecked() would emit toggled and reach toggleMaterial() as if
        // the student had clicked.
        const QSignalBlocker quiet(check_);
        check_->setChecked(selected);
    }

    const Uuid& materialID() const { return id_; }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release must land inside the row, so pressing and then dragging off it changes
        // nothing. A click on the box itself is handled by the box and does not come here, so it
        // is not flipped twice. click() emits toggled, so this route writes the selection just as
        // the box does.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            check_->click();
    }

  private:
    Uuid id_;
    QCheckBox* check_;
    QLabel* title_;
    QLabel* identity_;
    QLabel* revision_;
    QLabel* imported_;
};

}  // namespace

// Takes ownership of the binding, which must not be null: showValues() reads it before the
// constructor returns. The materials go into a shared, unchanging vector, so that the list's key
// function can hold on to an offer after a newer one has replaced it.
SourceScopeControls::SourceScopeControls(std::shared_ptr<const ContextState> state,
                                         std::vector<SourceMaterial> materials,
                                         std::unique_ptr<SourceScopeBinding> binding,
                                         QWidget* parent)
    : QWidget(parent),
      state_(std::move(state)),
      materials_(std::make_shared<const std::vector<SourceMaterial>>(std::move(materials))),
      binding_(std::move(binding)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    column->addWidget(createScopePicker());

    createMaterialsSection();
    column->addWidget(materialsSection_);
    allContextCaption_ =
        scopeCaption(QStringLiteral("Includes the chosen classes' materials, current "
                                    "notes, and available lecture transcripts."),
                     "muted");
    column->addWidget(allContextCaption_);

    timeLimited_ = new QCheckBox(QStringLiteral("Limit source time range"));
    column->addWidget(timeLimited_);
    createWindowSection();
    column->addWidget(windowSection_);

    // The widgets it connects must exist by now, so it follows the sections.
    connectControls();

    recolor();
    followAppearance(*this, [this] { recolor(); });
    // By this point the parts have been placed in layouts and have parents; a widget without one
    // would open as a window of its own when made visible. If the binding already says materials
    // only, this call also gives the list its rows.
    showValues();
}

// The segmented choice between all class context and chosen materials.
QWidget* SourceScopeControls::createScopePicker() {
    auto* picker = new QWidget;
    picker->setAccessibleName(QStringLiteral("Source scope"));
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(0);
    pickerRow->addWidget(plainTextLabel(QStringLiteral("Source scope")));
    pickerRow->addSpacing(10);
    allContext_ = new QPushButton(QStringLiteral("All Class Context"));
    materialsOnly_ = new QPushButton(QStringLiteral("Selected Materials Only"));
    // The group only ties the buttons together; the picker's layout places them.
    auto* segments = new QButtonGroup(this);
    for (QPushButton* segment : {allContext_, materialsOnly_}) {
        segment->setCheckable(true);
        // The group already keeps one checked; auto-exclusive also tells assistive technology
        // the segments are one choice (radio buttons), not two independent switches.
        segment->setAutoExclusive(true);
        // In a dialog, an auto-default button can be pressed by the Enter key, which here would
        // switch the scope.
        segment->setAutoDefault(false);
        segments->addButton(segment);
        pickerRow->addWidget(segment);
    }
    pickerRow->addStretch(1);
    return picker;
}

// The chosen materials: the list to choose from and what it leaves out.
void SourceScopeControls::createMaterialsSection() {
    materialsSection_ = new QWidget;
    auto* materialsColumn = new QVBoxLayout(materialsSection_);
    materialsColumn->setContentsMargins(0, 0, 0, 0);
    materialsColumn->setSpacing(12);
    materialList_ = new MaterialList;
    passFocusToContent(*materialList_);
    materialList_->setObjectName(QStringLiteral("materialList"));
    // The rows take the width of the view, so long titles wrap instead of needing the horizontal
    // scroll bar that is turned off below.
    materialList_->setWidgetResizable(true);
    materialList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    materialList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rowHolder = new QWidget;
    auto* rowColumn = new QVBoxLayout(rowHolder);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    // The list starts without rows; showValues() has showRows() fill it when materials are first
    // chosen.
    rows_ = new RowList;
    rows_->setObjectName(QStringLiteral("materialRows"));
    rows_->setAccessibleName(QStringLiteral("Materials"));
    rows_->setItemNouns(QStringLiteral("material"), QStringLiteral("materials"));
    rows_->setContentsMargins(4, 4, 4, 4);
    rows_->setSpacing(9);
    rowColumn->addWidget(rows_);
    // Takes up the spare height, so that a few rows stay together at the top of the list.
    rowColumn->addStretch(1);
    materialList_->setWidget(rowHolder);
    emptyListText_ =
        scopeCaption(QStringLiteral("No materials are available in the chosen classes. "
                                    "Import a source or choose all class context."),
                     "muted");
    chooseWarning_ = scopeCaption(QStringLiteral("Choose at least one material."), "orange");
    materialsColumn->addWidget(materialList_);
    materialsColumn->addWidget(emptyListText_);
    materialsColumn->addWidget(
        scopeCaption(QStringLiteral("Only the selected documents are included. "
                                    "Notes and lecture transcripts are excluded."),
                     "muted"));
    materialsColumn->addWidget(chooseWarning_);
}

// The window of source time: its two ends and how times are read.
void SourceScopeControls::createWindowSection() {
    windowSection_ = new QWidget;
    auto* windowColumn = new QVBoxLayout(windowSection_);
    windowColumn->setContentsMargins(0, 0, 0, 0);
    windowColumn->setSpacing(12);
    from_ = dateTimePicker();
    until_ = dateTimePicker();
    from_->setAccessibleName(QStringLiteral("From (inclusive)"));
    until_->setAccessibleName(QStringLiteral("Until (inclusive)"));
    // Both ends get the same line: name, picker, and the label made for that picker.
    for (auto [label, field] : {std::pair{QStringLiteral("From (inclusive)"), from_},
                                std::pair{QStringLiteral("Until (inclusive)"), until_}}) {
        auto* line = new QHBoxLayout;
        auto* name = plainTextLabel(label);
        // The two names differ in length; a shared minimum width lets the pickers line up below
        // each other.
        name->setMinimumWidth(120);
        line->addWidget(name);
        line->addWidget(field);
        line->addWidget(new DateRefusalLabel(field));
        line->addStretch(1);
        windowColumn->addLayout(line);
    }
    reversedWarning_ =
        scopeCaption(QStringLiteral("The end must be at or after the start."), "orange");
    zoneCaption_ =
        scopeCaption(QStringLiteral("Times use ") + qt(currentTimeZoneIdentifier()) +
                         QStringLiteral(". Materials use import time, notes use event "
                                        "time, and lectures use their known capture time. "
                                        "Lectures with unknown capture times are omitted."),
                     "muted");
    windowColumn->addWidget(reversedWarning_);
    windowColumn->addWidget(zoneCaption_);
}

// toggled, not clicked: the scope follows the controls however they were switched (a click,
// the keyboard, or assistive technology's toggle action). showValues() writes them with their
// signals off.
void SourceScopeControls::connectControls() {
    // Switching segments toggles two buttons, one on and one off. Only the one turned on acts, so
    // a switch writes the binding once and emits edited() once. The signal comes last, when both
    // the binding and the controls already hold the new choice.
    connect(allContext_, &QPushButton::toggled, this, [this](bool on) {
        if (!on) return;
        binding_->setMaterialsOnly(false);
        showValues();
        emit edited();
    });
    connect(materialsOnly_, &QPushButton::toggled, this, [this](bool on) {
        if (!on) return;
        binding_->setMaterialsOnly(true);
        showValues();
        emit edited();
    });
    // Unlike the segments, this box stands alone, so turning it off is an edit too and is written.
    connect(timeLimited_, &QCheckBox::toggled, this, [this](bool on) {
        binding_->setTimeLimited(on);
        showValues();
        emit edited();
    });
    // Only the student's edits write: showing a bound value changes nothing.
    connect(from_, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& value) {
        // The new start is written even when it lies after the end; showValues() then shows the
        // warning about the order.
        binding_->setEventFrom(instantOf(value));
        showValues();
        emit edited();
    });
    connect(until_, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& value) {
        binding_->setEventUntil(instantOf(value));
        showValues();
        emit edited();
    });
}

// Defined here, where SourceScopeBinding is a complete type: the header only declares it, and
// destroying the unique_ptr needs its full definition.
SourceScopeControls::~SourceScopeControls() = default;

QAbstractButton* SourceScopeControls::allContextSegment() const {
    return allContext_;
}
QAbstractButton* SourceScopeControls::materialsOnlySegment() const {
    return materialsOnly_;
}
int SourceScopeControls::builtRowCount() const {
    return static_cast<int>(rows_->builtCount());
}
QCheckBox* SourceScopeControls::rowCheckBox(int index) const {
    // The cast holds because showRows() makes nothing but MaterialRow for this list. A null row
    // stays null through it.
    auto* built = static_cast<MaterialRow*>(row(index));
    return built ? built->checkBox() : nullptr;
}
QWidget* SourceScopeControls::row(int index) const {
    return rows_->row(static_cast<std::size_t>(index));
}

void SourceScopeControls::setOffer(std::shared_ptr<const ContextState> state,
                                   std::vector<SourceMaterial> materials) {
    // Compared before the new offer replaces materials_. Only ids and their order count, so a new
    // title or revision is not a changed offer. The form with both end iterators also copes with
    // lists of different lengths.
    const bool offerChanged =
        !std::equal(materials.begin(), materials.end(), materials_->begin(), materials_->end(),
                    [](const SourceMaterial& offered, const SourceMaterial& before) {
                        return offered.id == before.id;
                    });
    state_ = std::move(state);
    materials_ = std::make_shared<const std::vector<SourceMaterial>>(std::move(materials));
    if (offerChanged) {
        // Keeps the selected ids that are still offered. With A, B and C selected and an offer of
        // B and D, kept is B alone, and it is written and announced. An offer that is merely
        // reordered gives the same set, so nothing is written.
        const std::set<Uuid> selected = binding_->selectedMaterialIDs();
        std::set<Uuid> kept;
        for (const SourceMaterial& material : *materials_)
            if (selected.count(material.id)) kept.insert(material.id);
        if (kept != selected) {
            binding_->setSelectedMaterialIDs(std::move(kept));
            emit edited();
        }
    }
    // Runs even when the ids are unchanged, because a title, class or revision may have changed in
    // the new document. Before materials are first chosen there are no rows to refresh.
    if (rowsGiven_) showRows();
    showValues();
}

// Refreshes the controls and the ticks, not the texts of the rows, which come from the offer. It
// emits no edited(), since the controls are written with their signals off.
void SourceScopeControls::reload() {
    showValues();
}

void SourceScopeControls::showRows() {
    // Marks the list as filled, so that showValues() does not fill it again and setOffer() knows
    // to refresh it.
    rowsGiven_ = true;
    RowList::Rows rows;
    rows.keyEdit = keys_.of(materials_, [](const SourceMaterial& material) { return material.id; });
    // It holds the offer it was made for: the next refresh asks it for the keys of the rows shown
    // before.
    rows.key = [shown = materials_](std::size_t index) { return qt((*shown)[index].id); };
    // One copy of the selection serves the rows refreshed in place, instead of asking the binding
    // again for each.
    const std::set<Uuid> selected = binding_->selectedMaterialIDs();
    // Rows are made as they come near the view, perhaps long after this call, so the binding is
    // asked at that moment: a selection changed in between shows correctly on the new row.
    rows.make = [this](std::size_t index) {
        auto* row = new MaterialRow([this](const Uuid& id, bool on) { toggleMaterial(id, on); });
        const SourceMaterial& material = (*materials_)[index];
        row->showMaterial(*state_, material,
                          binding_->selectedMaterialIDs().count(material.id) > 0);
        return row;
    };
    // A MaterialRow can show any material in place, so this reports success for whichever row it
    // is given.
    rows.update = [this, selected](QWidget& row, std::size_t index) {
        const SourceMaterial& material = (*materials_)[index];
        static_cast<MaterialRow&>(row).showMaterial(*state_, material,
                                                    selected.count(material.id) > 0);
        return true;
    };
    rows.name = [this](std::size_t index) { return qt((*materials_)[index].title); };
    rows_->setRows(std::move(rows));
    // The list's size hint follows its rows, so the layout has to be told to ask for it again.
    materialList_->updateGeometry();
}

void SourceScopeControls::toggleMaterial(const Uuid& id, bool on) {
    std::set<Uuid> selected = binding_->selectedMaterialIDs();
    // Already as asked: nothing is written and edited() is not sent.
    if (on == (selected.count(id) > 0)) return;
    if (on) {
        selected.insert(id);
    } else {
        selected.erase(id);
    }
    // The binding takes the whole set, not the single change: with A selected, ticking B writes A
    // and B, and then unticking A writes B alone.
    binding_->setSelectedMaterialIDs(std::move(selected));
    showValues();
    emit edited();
}

void SourceScopeControls::showValues() {
    const bool materialsOnly = binding_->materialsOnly();
    {
        // Both are silenced before either is written, because checking one segment unchecks the
        // other and both would report it.
        const QSignalBlocker writingAll(allContext_);
        const QSignalBlocker writingSelected(materialsOnly_);
        // The checked button of an exclusive group refuses to be unchecked directly. Going from
        // all context to materials, this line therefore changes nothing, and the next one checks
        // the other segment, which unchecks this one.
        allContext_->setChecked(!materialsOnly);
        materialsOnly_->setChecked(materialsOnly);
    }
    materialsSection_->setVisible(materialsOnly);
    allContextCaption_->setVisible(!materialsOnly);
    materialList_->setVisible(!materials_->empty());
    emptyListText_->setVisible(materials_->empty());
    // Follows the writing of the segments and comes before showChecks(), which can only tick rows
    // that are built. Later offers refresh the rows through setOffer(), even while the section is
    // hidden.
    if (materialsOnly && !rowsGiven_) showRows();
    showChecks();
    const std::set<Uuid> selected = binding_->selectedMaterialIDs();
    // Depends on the selection alone; in all-context mode the warning stays out of sight because
    // the section that holds it is hidden.
    chooseWarning_->setVisible(selected.empty());

    const bool timeLimited = binding_->timeLimited();
    {
        const QSignalBlocker writingLimit(timeLimited_);
        timeLimited_->setChecked(timeLimited);
    }
    windowSection_->setVisible(timeLimited);
    {
        // Both pickers are silenced before either is written; a dateTimeChanged here would run its
        // handler, which writes the binding and calls showValues() again.
        const QSignalBlocker quietFrom(from_);
        const QSignalBlocker quietUntil(until_);
        from_->showDateTime(localDateTime(binding_->eventFrom()));
        until_->showDateTime(localDateTime(binding_->eventUntil()));
    }
    // Equal ends are accepted, as both are inclusive: 09:00 to 09:00 shows no warning, 09:01 to
    // 09:00 does. With no time limit the hidden section hides the warning too.
    reversedWarning_->setVisible(binding_->eventFrom() > binding_->eventUntil());
}

// Sets the ticks of the rows built now. Rows built later read the selection for themselves when
// made.
void SourceScopeControls::showChecks() {
    const std::set<Uuid> selected = binding_->selectedMaterialIDs();
    for (QWidget* row : rows_->builtRows()) {
        auto* material = static_cast<MaterialRow*>(row);
        material->showSelection(selected.count(material->materialID()) > 0);
    }
}

void SourceScopeControls::recolor() {
    // The chosen segment is filled with the accent, as a segmented control shows its choice.
    const QColor accent = WorkspacePalette::accent();
    const QColor line = WorkspacePalette::line();
    const QColor surface = WorkspacePalette::surface();
    // The text on the chosen segment is picked for contrast with the accent. Lightness is the mean
    // of the largest and smallest colour parts: an accent of #80C0FF has about 0.75 and gets dark
    // text, one of #205080 has about 0.31 and gets white.
    const QString segment =
        QStringLiteral(
            "QPushButton { border: 1px solid %1; background: %2; padding: 3px 12px; "
            "border-radius: 0px; } QPushButton:checked { background: %3; color: %4; "
            "border-color: %3; }")
            .arg(line.name(), surface.name(), accent.name(),
                 accent.lightnessF() > 0.6 ? QStringLiteral("#161A1A") : QStringLiteral("#FFFFFF"));
    allContext_->setStyleSheet(segment);
    materialsOnly_->setStyleSheet(segment);
    // Also recolours the labels of rows already built, which sit inside these controls.
    applyTones(*this);
}

}  // namespace velto
