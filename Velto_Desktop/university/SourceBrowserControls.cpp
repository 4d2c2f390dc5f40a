#include "Velto_Desktop/university/SourceBrowserControls.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/PickerEntries.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/university/model/UniversitySourceBrowser.h"

namespace velto {

namespace {

constexpr int kStackSpacing = 12;
constexpr int kControlRowSpacing = 8;
constexpr int kPickerMinimumWidth = 220;
constexpr int kPickerMaximumWidth = 420;

QLabel* browserSecondaryLabel(const QString& text) {
    QLabel* label = plainTextLabel(text);
    label->setFont(pixelFont(13));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A row of widgets centred vertically and leading-aligned, at their preferred widths; a picker
// takes the width the row has to spare, up to its maximum.
QWidget* row(std::initializer_list<QWidget*> widgets) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kControlRowSpacing);
    for (QWidget* widget : widgets) {
        const bool grows = qobject_cast<QComboBox*>(widget) != nullptr;
        layout->addWidget(widget, grows ? 1 : 0, Qt::AlignVCenter);
    }
    layout->addStretch(0);
    return line;
}

// A picker with its label before it, as a form row shows one. Course names can be long: the
// picker grows with the row up to a readable width and cuts what is longer.
QComboBox* picker(const QString& title, const char* name) {
    auto* combo = new QComboBox;
    combo->setObjectName(QLatin1String(name));
    combo->setAccessibleName(title);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(16);
    combo->setMinimumWidth(kPickerMinimumWidth);
    combo->setMaximumWidth(kPickerMaximumWidth);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return combo;
}

QLabel* pickerLabel(const QString& title, QComboBox* combo) {
    QLabel* label = plainTextLabel(title);
    label->setBuddy(combo);
    return label;
}

}  // namespace

QPushButton* browserButton(const QString& title, const char* objectName) {
    auto* button = new QPushButton(title);
    button->setObjectName(QLatin1String(objectName));
    button->setAutoDefault(false);
    return button;
}

// ---------------------------------------------------------------------------------------------
// Canvas

CanvasBrowserControls::CanvasBrowserControls(UniversitySourceBrowser& browser, QWidget* parent)
    : QWidget(parent), browser_(browser) {
    setObjectName(QStringLiteral("canvasControls"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kStackSpacing);

    coursesButton_ = browserButton({}, "loadCourses");
    connect(coursesButton_, &QPushButton::clicked, this, [this] { browser_.loadCourses(); });
    column->addWidget(row({coursesButton_}));

    coursePicker_ = picker(QStringLiteral("Canvas course"), "coursePicker");
    // The pickers choose however they move (pointer, keys, assistive technology); showing the
    // browser's state is this view's own write and moves them with their signals blocked.
    connect(coursePicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        const std::vector<UniversityItem>& courses = browser_.courses();
        if (index <= 0 || std::size_t(index) > courses.size()) {
            browser_.chooseCourse(std::nullopt);
        } else {
            browser_.chooseCourse(courses[std::size_t(index) - 1].id.str());
        }
    });
    QLabel* courseLabel = pickerLabel(QStringLiteral("Canvas course"), coursePicker_);
    courseRow_ = row({courseLabel, coursePicker_});
    column->addWidget(courseRow_);
    noCourses_ = browserSecondaryLabel(QStringLiteral("No active courses on this page."));
    noCourses_->setObjectName(QStringLiteral("noCourses"));
    column->addWidget(noCourses_);

    moreCourses_ = browserButton(QStringLiteral("More Courses"), "moreCourses");
    connect(moreCourses_, &QPushButton::clicked, this, [this] { browser_.loadMoreCourses(); });
    column->addWidget(moreCourses_, 0, Qt::AlignLeft);

    kindPicker_ = picker(QStringLiteral("Course materials"), "kindPicker");
    for (const std::string& label : UniversitySourceBrowser::kindOptionLabels())
        kindPicker_->addItem(qt(label));
    connect(kindPicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && std::size_t(index) < kAllCanvasItemKinds.size())
            browser_.chooseKind(kAllCanvasItemKinds[std::size_t(index)]);
    });
    browse_ = browserButton(QStringLiteral("Browse"), "browse");
    connect(browse_, &QPushButton::clicked, this, [this] { browser_.loadItems(); });
    QLabel* kindLabel = pickerLabel(QStringLiteral("Course materials"), kindPicker_);
    kindRow_ = row({kindLabel, kindPicker_, browse_});
    // The two pickers start at one edge, as in a form.
    const int labelWidth = std::max(courseLabel->sizeHint().width(), kindLabel->sizeHint().width());
    courseLabel->setFixedWidth(labelWidth);
    kindLabel->setFixedWidth(labelWidth);
    column->addWidget(kindRow_);

    allModules_ = browserButton(QStringLiteral("All Modules"), "allModules");
    connect(allModules_, &QPushButton::clicked, this, [this] { browser_.showAllModules(); });
    moduleTitle_ = plainTextLabel({});
    moduleTitle_->setObjectName(QStringLiteral("moduleTitle"));
    moduleTitle_->setFont(pixelFont(13, QFont::DemiBold));
    // A long module name wraps rather than widening the sheet.
    moduleTitle_->setWordWrap(true);
    moduleRow_ = row({allModules_, moduleTitle_});
    static_cast<QHBoxLayout*>(moduleRow_->layout())->setStretchFactor(moduleTitle_, 1);
    column->addWidget(moduleRow_);

    showState();
}

void CanvasBrowserControls::showState() {
    const bool busy = browser_.busy();
    coursesButton_->setText(qt(browser_.coursesButtonTitle()));
    // What a request disables while it runs, together: the keyboard on the button pressed
    // stays in the sheet, and comes back after.
    setEnabledKeepingKeyboard({{coursesButton_, browser_.canLoadCourses()},
                               {moreCourses_, !busy},
                               {browse_, browser_.canBrowse()}});

    showCourses();
    courseRow_->setVisible(!browser_.courses().empty());
    const std::optional<std::string> noCourses = browser_.noCoursesText();
    noCourses_->setVisible(browser_.courses().empty() && noCourses.has_value());
    moreCourses_->setVisible(browser_.showsMoreCourses());

    kindRow_->setVisible(browser_.showsKindControls());
    const auto kindAt =
        std::find(kAllCanvasItemKinds.begin(), kAllCanvasItemKinds.end(), browser_.kind());
    {
        const QSignalBlocker showing(kindPicker_);
        kindPicker_->setCurrentIndex(int(kindAt - kAllCanvasItemKinds.begin()));
    }

    const std::optional<UniversityItem>& module = browser_.selectedModule();
    moduleRow_->setVisible(module.has_value());
    const QString moduleTitle = module ? qt(module->title.str()) : QString();
    moduleTitle_->setText(moduleTitle);
    setPlainToolTip(*moduleTitle_, moduleTitle);
}

void CanvasBrowserControls::showCourses() {
    const std::vector<std::string> labels = browser_.courseOptionLabels();
    // Course names come from Canvas: the picker shows them as they are, and so do the tooltips
    // that name an option too long to read in full.
    std::vector<PickerEntry> entries{{QStringLiteral("Choose a course"), {}}};
    for (const std::string& label : labels)
        entries.push_back({qt(label), {}, false, escapedToolTip(qt(label))});
    const std::optional<std::size_t> chosen = browser_.courseIndex();
    showPickerEntries(*coursePicker_, entries, chosen ? int(*chosen) + 1 : 0);
    setPlainToolTip(*coursePicker_,
                    chosen && *chosen < labels.size() ? qt(labels[*chosen]) : QString());
}

// ---------------------------------------------------------------------------------------------
// Google

GoogleSearchControls::GoogleSearchControls(UniversitySourceBrowser& browser, QWidget* parent)
    : QWidget(parent), browser_(browser) {
    setObjectName(QStringLiteral("googleControls"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    const QString title = qt(browser_.searchFieldTitle());
    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("searchField"));
    field_->setPlaceholderText(title);
    field_->setAccessibleName(title);
    field_->setClearButtonEnabled(true);
    // Every change of the field reaches the browser, however it was made (each one clears the
    // results); the text the browser empties itself is shown without coming back as an edit.
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& text) { browser_.setQuery(text.toStdString()); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { browser_.search(); });
    search_ = browserButton(QStringLiteral("Search"), "search");
    connect(search_, &QPushButton::clicked, this, [this] { browser_.search(); });

    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(kControlRowSpacing);
    line->addWidget(field_, 1, Qt::AlignVCenter);
    line->addWidget(search_, 0, Qt::AlignVCenter);
    column->addLayout(line);

    if (const std::optional<std::string> text = browser_.searchCaption()) {
        caption_ = plainTextLabel(qt(*text));
        caption_->setObjectName(QStringLiteral("searchCaption"));
        caption_->setWordWrap(true);
        caption_->setFont(pixelFont(11));
        caption_->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(caption_);
    }
    showState();
}

void GoogleSearchControls::showState() {
    const QString query = QString::fromStdString(browser_.query());
    if (field_->text() != query) {
        const QSignalBlocker showing(field_);
        field_->setText(query);
    }
    setEnabledKeepingKeyboard({search_}, browser_.canSearch());
}

}  // namespace velto
