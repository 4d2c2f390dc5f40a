#pragma once

#include "Velto_Desktop/common/AnnouncedLabel.h"
#include "Velto_Desktop/editors/EditorFrame.h"
#include "Velto_Desktop/editors/model/CourseworkReviewing.h"

class QLabel;
class QPushButton;

namespace velto {

class WorkspaceModel;

// The sheet in which the student applies the official facts of a saved Canvas assignment or
// quiz: where the item will be recorded, the facts of the saved revision beside what is
// recorded now, the saved source and the assignment in Canvas, and one button that applies
// them. Presented for one prepared review by the Coursework tab, the material library and the
// Canvas browser. It closes itself once the facts are stored and shown; a refusal stays in the
// sheet, in orange.
class CourseworkReviewView : public EditorFrame {
    Q_OBJECT

  public:
    CourseworkReviewView(WorkspaceModel& model, CourseworkImportReview review, QWidget* parent);

    // Hidden while the review's class is not in the library.
    QLabel* destinationLabel() const { return destination_; }
    QLabel* factsHeader() const { return factsHeader_; }
    QPushButton* readSourceButton() const { return readSource_; }
    // None unless the Canvas address is a checked https address.
    QPushButton* openInCanvasButton() const { return openInCanvas_; }
    QLabel* feedbackLabel() const { return feedback_; }
    const CourseworkReviewing& reviewing() const { return reviewing_; }

  private:
    void apply();
    void showDestination();

    WorkspaceModel& model_;
    CourseworkReviewing reviewing_;
    QLabel* destination_ = nullptr;
    QLabel* factsHeader_;
    QPushButton* readSource_;
    QPushButton* openInCanvas_ = nullptr;
    AnnouncedLabel* feedback_;
};

}  // namespace velto
