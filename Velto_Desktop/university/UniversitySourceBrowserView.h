#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "Velto_Desktop/university/model/UniversitySourceBrowser.h"

class QLabel;
class QPushButton;

namespace velto {

class CanvasBrowserControls;
class GoogleSearchControls;
class SourceItemList;
class SymbolMark;
class UniversityConnectionManager;

// The source browser of the University Services sheet: thin widgets over one
// UniversitySourceBrowser, in one column 12 apart:
//   - the header: the connection's status and "Manage Connection…" / "Set Up Connection…",
//     which opens the connection panel as a sheet;
//   - once connected, the source's controls (Canvas courses and kinds, or a Google search);
//   - while a request runs, a progress row with "Cancel Request";
//   - the notice: a failure in orange with the error symbol, or a confirmation with a check,
//     selectable so it can be copied;
//   - the results with "More Results" and the primary button, and for Gmail the attachments
//     of the selected message; or "No matching materials." when a page came back empty.
// It reads the connection each time it comes on screen and cancels the running request when
// it leaves. After an assignment or quiz import it presents the coursework review, made by
// the review factory.
class UniversitySourceBrowserView : public QWidget {
    Q_OBJECT

  public:
    // Makes the coursework review sheet of an imported assignment or quiz (parented by
    // `parent`, not yet open). CourseworkReviewView unless replaced.
    using ReviewFactory =
        std::function<QDialog*(WorkspaceModel&, const CourseworkImportReview&, QWidget* parent)>;

    // `activeSource` reads the source the sheet shows now.
    UniversitySourceBrowserView(WorkspaceModel& model, Uuid classID, UniversitySource source,
                                std::function<UniversitySource()> activeSource,
                                QWidget* parent = nullptr);
    ~UniversitySourceBrowserView() override;

    UniversitySourceBrowser& browser() { return browser_; }
    void setReviewFactory(ReviewFactory factory);

    QLabel* connectionLabel() const { return connectionLabel_; }
    QPushButton* connectionButton() const { return connectionButton_; }
    // Null for the Google sources.
    CanvasBrowserControls* canvasControls() const { return canvasControls_; }
    // Null for Canvas.
    GoogleSearchControls* googleControls() const { return googleControls_; }
    QWidget* progressRow() const { return progressRow_; }
    QWidget* notice() const { return notice_; }
    QLabel* noticeText() const { return noticeText_; }
    // The symbol the notice shows: "exclamationmark.circle" or "checkmark.circle".
    const char* noticeSymbol() const;
    SourceItemList* resultList() const { return resultList_; }
    QWidget* actionsRow() const { return actionsRow_; }
    QPushButton* moreResultsButton() const { return moreResults_; }
    QPushButton* loadAttachmentsButton() const { return loadAttachments_; }
    QPushButton* primaryButton() const { return primary_; }
    QWidget* attachmentBlock() const { return attachmentBlock_; }
    SourceItemList* attachmentList() const { return attachmentList_; }
    QPushButton* importAttachmentButton() const { return importAttachment_; }
    QWidget* noResultsRow() const { return noResultsRow_; }
    // The open connection panel and coursework review; null when none is open.
    UniversityConnectionManager* connectionPanel() const;
    QDialog* reviewSheet() const { return review_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QWidget* makeHeader();
    QWidget* makeProgressRow();
    QWidget* makeNotice();
    QWidget* makeActionsRow();
    QWidget* makeAttachmentBlock();
    QWidget* makeNoResultsRow();
    void showState();
    void showNotice();
    void showResults();
    void presentConnectionPanel();
    void presentReview();
    void applyAppearance();

    UniversitySourceBrowser browser_;
    ReviewFactory reviewFactory_;
    QLabel* connectionLabel_;
    QPushButton* connectionButton_;
    CanvasBrowserControls* canvasControls_ = nullptr;
    GoogleSearchControls* googleControls_ = nullptr;
    QWidget* progressRow_;
    QLabel* progressText_;
    QWidget* notice_;
    SymbolMark* errorMark_;
    SymbolMark* checkMark_;
    QLabel* noticeText_;
    SourceItemList* resultList_;
    QWidget* actionsRow_;
    QPushButton* moreResults_;
    QPushButton* loadAttachments_;
    QPushButton* primary_;
    QWidget* attachmentBlock_;
    SourceItemList* attachmentList_;
    QPushButton* importAttachment_;
    QWidget* noResultsRow_;
    QPushButton* noResultsMore_;
    QPointer<QDialog> panel_;
    QPointer<QDialog> review_;
};

}  // namespace velto
