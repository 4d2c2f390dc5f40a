/*
 * Shows where the lecture feed is kept and which generation was imported last, and offers the
 * commands to import it and to clear the transcript cache. The constructor builds each widget
 * once; showFeed() then fills them from the model, first at the end of construction and again
 * whenever the model reports a change of its state or root folder. The buttons do not update the
 * tab themselves: they hand their work to the model, and what is shown follows from its change
 * signal.
 */
#include "Velto_Desktop/shell/SettingsLecturesTab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/LectureFeed.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/SettingsForm.h"

namespace velto {

SettingsLecturesTab::SettingsLecturesTab(WorkspaceModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* content = new QWidget;
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(28, 16, 28, 14);
    page->setSpacing(6);

    auto* feed = new SettingsCard;
    auto* heading = new QLabel(QStringLiteral("Read-only, one-way snapshot delivery"));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(settingsHeadlineFont());
    feed->addRow(heading);
    // Kept as a member because showFeed() rewrites it when the root folder changes. As it is not a
    // QLabel, labelledRow also gives it its title as accessible name.
    folder_ = new SelectableValue;
    folder_->setObjectName(QStringLiteral("feedFolder"));
    feed->addRow(labelledRow(QStringLiteral("Local Folder"), folder_));

    // Its visibility is decided by showFeed(), which shows either this sentence or the facts,
    // never both.
    noGeneration_ = new QLabel(QStringLiteral(
        "No generation imported. Set up the dedicated receive-only feed separately, or choose a "
        "feed folder from a class's Lectures tab."));
    noGeneration_->setObjectName(QStringLiteral("noGeneration"));
    noGeneration_->setTextFormat(Qt::PlainText);
    noGeneration_->setWordWrap(true);
    noGeneration_->setFont(settingsBodyFont());
    makeSecondary(noGeneration_);

    // The four facts of the generation imported last; they share one row of the card with the
    // sentence that stands in for them.
    generation_ = new QWidget;
    generation_->setObjectName(QStringLiteral("generation"));
    auto* facts = new QVBoxLayout(generation_);
    facts->setContentsMargins(0, 0, 0, 0);
    facts->setSpacing(8);
    // `value` is a reference to the member pointer, so each call both creates the label and stores
    // it where showFeed() will find it. The lambda captures by reference and is used only inside
    // this constructor.
    auto addFact = [&](const char* title, QLabel*& value, const char* name) {
        value = settingsValue();
        value->setObjectName(QString::fromLatin1(name));
        facts->addWidget(labelledRow(QString::fromUtf8(title), value));
    };
    addFact("Producer", producer_, "feedProducer");
    addFact("Environment", environment_, "feedEnvironment");
    addFact("Exported", exported_, "feedExported");
    addFact("Imported", imported_, "feedImported");
    // Both widgets go into one layout and so count as one row: the card draws no divider between
    // them, and the hidden one takes up no space.
    auto* factsRow = new QVBoxLayout;
    factsRow->addWidget(noGeneration_);
    factsRow->addWidget(generation_);
    feed->addRow(factsRow);

    auto* importFeed = new QPushButton(QStringLiteral("Import Latest Synced Feed"));
    importFeed->setObjectName(QStringLiteral("importFeed"));
    connect(importFeed, &QPushButton::clicked, this, [this] {
        // The inner action captures the model, not the tab, so it does not depend on this widget
        // still existing when it runs.
        model_.inWorkspace("Import Latest Synced Feed", [model = &model_] {
            // Without an open repository the action does nothing. The folder is put together
            // exactly as in showFeed(), so the import reads from the path displayed above.
            if (model->repository())
                model->feed().importFeed(model->rootURL() / WorkspaceModel::kFeedFolderName);
        });
    });
    auto* clearCache = new QPushButton(QStringLiteral("Clear Unpinned Transcript Cache…"));
    clearCache->setObjectName(QStringLiteral("clearTranscriptCache"));
    // The window's style sheet gives this destructive command its red.
    connect(clearCache, &QPushButton::clicked, this, [this] {
        // Nothing is deleted here; the command goes to the feed's confirmUnpinnedCacheCleanup().
        model_.inWorkspace("Clear Unpinned Transcript Cache",
                           [model = &model_] { model->feed().confirmUnpinnedCacheCleanup(); });
    });
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(importFeed);
    buttons->addWidget(clearCache);
    // Takes up the spare width, so the buttons keep their natural size at the left.
    buttons->addStretch(1);
    feed->addRow(buttons);
    feed->addRow(settingsNote(QStringLiteral(
        "An incomplete or corrupt generation never replaces the last verified one. Feed "
        "browsing cannot resume paid work or publish to Drive. No server credentials are needed "
        "here.")));
    addSettingsSection(*page, QStringLiteral("Optional Lecture Feed"), feed);

    auto* capture = new SettingsCard;
    capture->addRow(settingsNote(QStringLiteral(
        "The existing synced catalog and finalized v1 audio markers remain the capture contract. "
        "The desktop checks the installed recorder and uses a shared process lease before "
        "recording. Capture setup is explicit in a class's Capture tab.")));
    addSettingsSection(*page, QStringLiteral("Capture"), capture);
    // Takes up the spare height: the page is resized with its scroll area, and without the stretch
    // the cards would be pulled apart in a tall window.
    page->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    // The margins are already set on the content inside the scroll area; zero here lets that area
    // reach the tab's edges.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(settingsPage(content));

    // State and root folder are the two things showFeed() reads, so other fields are ignored.
    // Passing `this` as the context ends the connection when the tab is destroyed.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state || field == WorkspaceModel::Field::rootURL)
            showFeed();
    });
    // The signal reports only later changes, so the first values are filled in by hand.
    showFeed();
}

// Rebuilds the whole display from the model and keeps nothing between calls, so it may run any
// number of times. SelectableValue skips an unchanged path, so a selection in the folder field
// outlasts an unrelated state change.
void SettingsLecturesTab::showFeed() {
    folder_->setValue(
        QString::fromStdString((model_.rootURL() / WorkspaceModel::kFeedFolderName).string()));
    const std::optional<FeedGeneration>& generation = model_.state().feedGeneration;
    // Exactly one of the two is visible after these lines: the sentence without a generation, the
    // facts with one.
    noGeneration_->setVisible(!generation);
    generation_->setVisible(generation.has_value());
    // The labels keep their former text while hidden; it is overwritten below as soon as there is
    // a generation again.
    if (!generation) return;
    // The feed's own words, its invisible characters shown as marks.
    producer_->setText(agentText(generation->producer));
    environment_->setText(agentText(generation->environment));
    exported_->setText(shortDateTimeLabel(generation->exportedAt));
    imported_->setText(shortDateTimeLabel(generation->importedAt));
}

}  // namespace velto
