#pragma once

#include <QFrame>
#include <QPointer>
#include <optional>
#include <string>
#include <utility>

#include "Velto_Desktop/agents/model/GrantCardModel.h"
#include "Velto_Desktop/common/DisclosureButton.h"
#include "Velto_Desktop/common/LineLimitedLabel.h"
#include "Velto_Desktop/common/WorkspacePalette.h"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QMessageBox;
class QPushButton;

namespace velto {

class WorkspaceModel;

// One grant inside its connection's box: whether it is active, what it lets an agent read and
// do, and for an active grant the two set-up texts to copy into an agent client, the two
// proposal switches and revocation behind a confirmation. The page keeps one card per grant
// across refreshes and hands it the fresh records, so its open blocks stay open.
class GrantCard : public QFrame {
    Q_OBJECT

  public:
    GrantCard(WorkspaceModel& model, AgentConnection connection, AgentGrant grant,
              std::string bridgeExecutable, QWidget* parent = nullptr);
    ~GrantCard() override;

    // The records of a newer library document.
    void setRecords(AgentConnection connection, AgentGrant grant);

    GrantCardModel& card() { return card_; }
    const GrantCardModel& card() const { return card_; }

    QLabel* statusLabel() const { return status_; }
    DisclosurePushButton* setupCommandButton() const { return setupCommand_; }
    DisclosurePushButton* configurationButton() const { return configuration_; }
    QPushButton* revokeButton() const { return revoke_; }
    QLabel* classesLabel() const { return classes_; }
    QLabel* materialScopeLabel() const { return materialScope_; }
    QLabel* materialTitlesLabel() const { return materialTitles_; }
    QLabel* timeLabel() const { return time_; }
    QLabel* capabilitiesLabel() const { return capabilities_; }
    QCheckBox* noteProposalSwitch() const { return noteProposals_; }
    QCheckBox* studyLogProposalSwitch() const { return studyLogProposals_; }
    // The set-up command's block and the configuration's, made when first asked for (hidden,
    // unless the student opened them).
    QWidget* commandBlock() {
        makeCommandBlock();
        return commandBlock_;
    }
    QLabel* commandText() {
        makeCommandBlock();
        return commandText_;
    }
    QPushButton* copyCommandButton() {
        makeCommandBlock();
        return copyCommand_;
    }
    QLabel* grantIDLabel() {
        makeCommandBlock();
        return grantID_;
    }
    QWidget* configurationBlock() {
        makeConfigurationBlock();
        return configurationBlock_;
    }
    QPushButton* copyConfigurationButton() {
        makeConfigurationBlock();
        return copyConfiguration_;
    }
    QLabel* configurationUnavailableLabel() {
        makeConfigurationBlock();
        return configurationUnavailable_;
    }
    // The revocation confirmation while it is open.
    QMessageBox* revokeConfirmation() const;
    // Shows or hides the set-up command and the configuration, as the student left them on a
    // card of the same grant built earlier.
    void openBlocks(bool command, bool configuration);

  signals:
    // The student opened or closed a block.
    void blocksOpened(bool command, bool configuration);

  protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // The parts of the card, built once in this order by the constructor; the two blocks when
    // first shown or asked for, each in its place.
    QHBoxLayout* createHeader();
    void createProposalSwitches();
    void createCommandBlock();
    void createConfigurationBlock();
    void connectControls();
    void makeCommandBlock();
    void makeConfigurationBlock();

    void render();
    // The blocks show the records; either is made when it first shows.
    void renderCommandBlock();
    void renderConfigurationBlock();
    void openRevokeConfirmation();
    // Every tone of the card, for a change of look.
    void applyAppearance();
    // The status line's, its symbol's and the revoke button's, which follow the grant.
    void applyStatusTone();

    WorkspaceModel& model_;
    GrantCardModel card_;
    QLabel* statusIcon_;
    QLabel* status_;
    DisclosurePushButton* setupCommand_;
    DisclosurePushButton* configuration_;
    QPushButton* revoke_;
    QLabel* classes_;
    QLabel* materialScope_;
    LineLimitedLabel* materialTitles_;
    QLabel* time_;
    QLabel* capabilities_;
    QWidget* switches_;
    QCheckBox* noteProposals_;
    QCheckBox* studyLogProposals_;
    QWidget* commandBlock_ = nullptr;
    QLabel* commandText_ = nullptr;
    QPushButton* copyCommand_ = nullptr;
    QLabel* grantID_ = nullptr;
    QWidget* configurationBlock_ = nullptr;
    QLabel* configurationText_ = nullptr;
    QPushButton* copyConfiguration_ = nullptr;
    QLabel* configurationUnavailable_ = nullptr;
    QPointer<QMessageBox> confirmation_;
    // The look the card's tones were last given for, and the status symbol and colour shown.
    std::optional<std::pair<Appearance, QRgb>> appliedLook_;
    std::optional<std::pair<const char*, QRgb>> statusSymbolShown_;
};

}  // namespace velto
