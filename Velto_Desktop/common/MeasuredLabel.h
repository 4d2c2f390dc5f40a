#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <array>

namespace velto {

// A label that keeps the sizes it has answered. Qt's label lays its text out again for every
// size it is asked, a selectable one twice (its document set to the width asked and back), and
// the layouts of a row ask the same few widths many times while the row is built, measured and
// placed: in a list of cards that was most of the time a scroll step took. The sizes kept are
// those of the label's state when they were asked (its text, font, wrapping, margins, style and
// the rest of what a text label's size depends on); any change to it asks Qt's label again.
// A selectable plain text is measured as Qt's label measures it, in a document set up as the
// label's own, but one shared by all such labels and laid out once for each width asked: the
// label's own document is then laid out only for its paint.
class MeasuredLabel : public QLabel {
  public:
    explicit MeasuredLabel(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

  protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // What a text label's size depends on, apart from the style's events.
    struct Measured {
        QString text;
        QFont font;
        Qt::Alignment alignment;
        Qt::TextFormat format = Qt::PlainText;
        Qt::TextInteractionFlags interaction;
        QMargins contents;
        int margin = 0;
        int indent = 0;
        int maximumWidth = 0;
        bool wordWrap = false;
        bool operator==(const Measured&) const = default;
    };
    Measured now() const;
    // Whether the label measures its text itself rather than through Qt's label, and how.
    bool measuresItself() const;
    QSize sizeForWidth(int width) const;
    void measureHints() const;
    // Forgets the sizes kept when the label's state is no longer the one they were asked of;
    // false for a label that shows no text (a picture), whose sizes are not kept.
    bool keepsSizesNow() const;
    void forget() const;

    struct HeightAt {
        int width = -1;
        int height = 0;
    };
    mutable Measured measured_;
    mutable bool known_ = false;
    mutable QSize sizeHint_;
    mutable QSize minimumSizeHint_;
    // The last few widths asked, the oldest replaced first: a row's layouts ask its width and
    // its minimum width, a list's its own width too.
    mutable std::array<HeightAt, 4> heights_;
    mutable std::size_t nextHeight_ = 0;
};

}  // namespace velto
