#pragma once

#include <QWidget>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velto {

class CampusLinkImport;

// The part every campus link form shares, top to bottom: the service's introduction, its
// pages to open in the browser, the title and address fields, the caption of an address the
// service refuses, and the save button. The owner adds what follows (the feedback line, the
// graded PDF import) and repaints them on changed().
class CampusLinkForm : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kSpacing = 10;

    explicit CampusLinkForm(CampusLinkImport& state, QWidget* parent = nullptr);

    QLineEdit* titleField() const { return titleField_; }
    QLineEdit* addressField() const { return addressField_; }
    QLabel* caption() const { return caption_; }
    QPushButton* saveButton() const { return saveButton_; }
    const std::vector<QPushButton*>& helpButtons() const { return helpButtons_; }

    // Shows the caption and enables the save button as the state allows.
    void follow();

  signals:
    // A field was edited or a save ran: the feedback changed.
    void changed();

  private:
    CampusLinkImport& state_;
    QLineEdit* titleField_;
    QLineEdit* addressField_;
    QLabel* caption_;
    QPushButton* saveButton_;
    std::vector<QPushButton*> helpButtons_;
};

// The one-sentence result of the last action, selectable, on a tinted plate (a warning-tinted
// one for a failure); hidden while there is none.
class CampusFeedback : public QWidget {
  public:
    explicit CampusFeedback(QWidget* parent = nullptr);

    QLabel* label() const { return label_; }
    bool showsFailure() const { return failure_; }
    void follow(const CampusLinkImport& state);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* label_;
    bool failure_ = false;
};

// A secondary paragraph of a campus form, wrapped to the width.
QLabel* campusParagraph(const QString& text);

}  // namespace velto
