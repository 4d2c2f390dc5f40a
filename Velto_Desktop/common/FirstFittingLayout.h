#pragma once

#include <QLayout>
#include <QList>
#include <vector>

namespace velto {

// A row that becomes a column when the width runs short: it lays its items out in the first
// of its arrangements that fits the width it is given, and in the last one when none does.
//
// Side by side fits when every item gets its preferred width with `spacing` between
// neighbours; the items are centred vertically, an item that may grow takes spare width up to
// its maximum, and what is left goes before the last item, so trailing actions sit at the
// trailing edge. Stacked fits when every item gets its minimum width; the items stand one
// under the other `spacing` apart at the leading edge, an item that may grow as wide as the
// layout. Hidden items take no room in either.
class FirstFittingLayout : public QLayout {
  public:
    struct Arrangement {
        Qt::Orientation orientation;
        int spacing;
    };
    static Arrangement sideBySide(int spacing) { return {Qt::Horizontal, spacing}; }
    static Arrangement stacked(int spacing) { return {Qt::Vertical, spacing}; }

    // Side by side 12 apart, else stacked 6 apart, unless the caller gives others.
    explicit FirstFittingLayout(QWidget* parent = nullptr);
    FirstFittingLayout(std::vector<Arrangement> arrangements, QWidget* parent = nullptr);
    ~FirstFittingLayout() override;

    // The index of the arrangement used at a width of the layout (margins included).
    int arrangementFor(int width) const;
    // The index of the arrangement of the last layout pass.
    int currentArrangement() const { return current_; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

  private:
    std::vector<QLayoutItem*> visibleItems() const;
    int neededWidth(const Arrangement& arrangement) const;
    // Places the items in `area` (no geometry is set when `place` is false) and returns the
    // height they take.
    int arrange(const Arrangement& arrangement, const QRect& area, bool place) const;

    std::vector<Arrangement> arrangements_;
    QList<QLayoutItem*> items_;
    int current_ = 0;
};

}  // namespace velto
