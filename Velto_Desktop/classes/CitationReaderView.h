#pragma once

#include <QDialog>
#include <optional>

#include "Velto_Desktop/classes/model/CitationReading.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace velto {

class WorkspaceModel;

// The sheet every citation of the app opens in: the exact passage of the exact cited revision,
// with the citation's link to copy, the citation to retain, and the cited material's original,
// service page or saved website to open. It resolves the passage once, just after it appears,
// and never shows another revision than the cited one. A window-modal dialog opened with
// open(); "Done" and Escape close it.
class CitationReaderView : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kMinimumWidth = 760;
    static constexpr int kMinimumHeight = 580;
    static constexpr int kIdealWidth = 880;
    static constexpr int kIdealHeight = 720;

    // What the body shows.
    enum class Body { resolving, unavailable, passage };

    CitationReaderView(WorkspaceModel& model, SourceCitation citation, QWidget* parent = nullptr);

    const CitationReading& reading() const { return *reading_; }
    Body body() const;

    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QPushButton* doneButton() const { return done_; }
    QWidget* newerTranscriptNotice() const { return newerTranscript_; }
    QLabel* unavailableLabel() const { return unavailable_; }
    QPlainTextEdit* passageText() const { return passage_; }
    QPushButton* copyLinkButton() const { return copyLink_; }
    QPushButton* retainButton() const { return retain_; }
    // The buttons of the cited material, in their order (none for other sources).
    QList<QPushButton*> materialButtons() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* makeHeader();
    QWidget* makeResolvingPage();
    QWidget* makeUnavailablePage();
    QWidget* makePassagePage();
    QWidget* makeActionRow();
    void follow();
    void showMaterialActions(const CitationMaterialActions& actions);

    WorkspaceModel& model_;
    CitationReading* reading_;
    bool resolutionQueued_ = false;
    std::optional<CitationMaterialActions> shownActions_;

    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QPushButton* done_ = nullptr;
    QWidget* newerTranscript_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QLabel* unavailable_ = nullptr;
    QPlainTextEdit* passage_ = nullptr;
    QPushButton* copyLink_ = nullptr;
    QPushButton* retain_ = nullptr;
    QWidget* materialActions_ = nullptr;
};

}  // namespace velto
