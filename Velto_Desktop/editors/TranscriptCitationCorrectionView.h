#pragma once

#include <QDialog>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "services/retrieval/TranscriptCitationReview.h"

class QFont;
class QHBoxLayout;
class QLabel;
class QPalette;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace velto {

// The sheet in which the student points a transcript citation at one cue of the lecture's
// current transcript: the saved passage beside the selected cue, and every cue of the current
// transcript with a search over their words and start times. "Use Selected Cue" hands the
// replacement to `choose` and leaves closing to the sheet that opened this one; a refusal is
// shown in red and the sheet stays. "Cancel" (Escape) hands nothing back.
class TranscriptCitationCorrectionView : public QDialog {
    Q_OBJECT

  public:
    using Choose = std::function<void(const TranscriptCitationReplacement&)>;

    TranscriptCitationCorrectionView(TranscriptCitationReview review, Choose choose,
                                     QWidget* parent);

    // The indices the list shows for the current search.
    std::vector<std::size_t> matchingCues() const;
    const std::optional<std::size_t>& selection() const { return selection_; }

    QLineEdit* searchField() const { return search_; }
    QTreeWidget* cueList() const { return list_; }
    QLabel* selectedRange() const { return selectedRange_; }
    QLabel* noSelectionNote() const { return noSelection_; }
    QLabel* failureLabel() const { return failure_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* useButton() const { return use_; }

  private:
    // The parts of the sheet, built once in this order by the constructor.
    void createCueList(const QFont& times);
    QWidget* createComparison(const QPalette& muted, const QFont& times);
    QHBoxLayout* createButtons();
    void connectControls();

    void applySearch();
    void showSelection();
    void useSelectedCue();

    TranscriptCitationReview review_;
    Choose choose_;
    std::optional<std::size_t> selection_;
    QLineEdit* search_;
    QTreeWidget* list_;
    QLabel* noSelection_;
    QLabel* selectedRange_;
    QPlainTextEdit* saved_;
    QPlainTextEdit* selectedText_;
    QLabel* failure_;
    QPushButton* cancel_;
    QPushButton* use_;
};

}  // namespace velto
