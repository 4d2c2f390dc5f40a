#pragma once

#include <QDialog>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "Velto_Desktop/common/AnnouncedLabel.h"
#include "Velto_Desktop/university/model/ConnectionManager.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace velto {

class ConnectionSymbol;
class WorkspaceModel;

// The connection panel of one university source: a window-modal sheet, 460 wide, opened with
// open(). Its header names the source and its status; its content is what the status offers
// (ConnectionManager::content()); a progress row shows the running request with "Cancel
// Request", and the last failure shows below in orange, selectable.
//
// "Done" and Escape close it; it closes itself when the model opens another library. However
// it closes, the running request is cancelled and the typed Canvas token is forgotten.
class UniversityConnectionManager : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kWidth = 460;

    UniversityConnectionManager(WorkspaceModel& model, UniversitySource service,
                                std::function<void()> onChange, QWidget* parent = nullptr);
    ~UniversityConnectionManager() override;

    ConnectionManager& state() { return state_; }
    // The Canvas token field; null unless the content shows it.
    QLineEdit* tokenField() const { return tokenField_; }

    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void showState();
    void buildContent();
    void addPart(ConnectionManager::Part part);
    QLabel* addText(const std::string& text, bool secondary = false);
    QPushButton* addButton(const QString& title, void (ConnectionManager::*action)(),
                           bool prominent = false);
    void addRow(std::initializer_list<QWidget*> widgets);
    QPushButton* helpLink(const QString& title, std::string url);
    void addCanvasTokenPart(const std::string& text);
    void fitHeight();

    ConnectionManager state_;
    QLabel* statusLabel_;
    QWidget* content_;
    QVBoxLayout* contentLayout_;
    QWidget* progressRow_;
    QLabel* progressText_;
    QWidget* feedbackRow_;
    AnnouncedLabel* feedbackText_;
    ConnectionSymbol* feedbackSymbol_;
    QLineEdit* tokenField_ = nullptr;
    QPushButton* connectButton_ = nullptr;
    // What the content was built for, so that typing a token does not rebuild it.
    std::vector<ConnectionManager::Part> builtParts_;
    std::optional<UniversityConnectionStatus> builtStatus_;
    bool shownOnce_ = false;
};

}  // namespace velto
