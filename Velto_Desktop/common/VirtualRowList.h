#pragma once

#include <QAbstractScrollArea>
#include <QPointer>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace velto {

// A vertical scroll area for lists far too long to hold as widgets (a lecture's transcript may
// have 100,000 cues): a header widget that scrolls with the list, then rows identified by
// their index, of which only those in or near the visible area exist as widgets. A row's height
// is estimated until its widget is built and measured; rows are rebuilt from their index, so
// nothing of a row survives it scrolling far out of view.
class VirtualRowList : public QAbstractScrollArea {
    Q_OBJECT

  public:
    // Builds the widget of one row (parented by the list).
    using RowFactory = std::function<QWidget*(std::size_t index)>;
    // A cheap guess of a row's height at a width, for rows not built yet.
    using HeightEstimate = std::function<int(std::size_t index, int width)>;

    explicit VirtualRowList(QWidget* parent = nullptr);

    // Shown above the rows, always built. Its height follows its layout.
    void setHeader(QWidget* header);
    QWidget* header() const { return header_; }

    // Replaces every row; the scroll position returns to the top of the rows when asked.
    void setRows(std::size_t count, RowFactory make, HeightEstimate estimate);

    // Where a built row went in a new list: its new index when its widget still shows what
    // that row shows, none when it must go (gone, or changed and to be built again).
    using RowRemap = std::function<std::optional<std::size_t>(std::size_t oldIndex)>;
    // Replaces the rows with a new list in which most rows are the same: the built rows that
    // `remap` keeps stay as they are (with their focus and state), every other row is built
    // when it comes into view, and the first row in view stays where it is on screen (a list
    // scrolled to its very top stays at the top, showing rows added above).
    void updateRows(std::size_t count, RowFactory make, HeightEstimate estimate,
                    const RowRemap& remap);
    std::size_t rowCount() const { return count_; }

    // Space around the rows: `margins` left and right of header and rows, `spacing` between
    // rows, `inset` above the first row and below the last.
    void setRowLayout(int margins, int spacing, int inset);

    // Scrolls so the row's top is at the top of the view.
    void scrollToRow(std::size_t index);
    // The row's widget when it is built now, else null.
    QWidget* rowWidget(std::size_t index) const;
    std::size_t builtRowCount() const { return built_.size(); }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    int rowWidth() const;
    int headerHeight() const;
    void estimateAll();
    void recomputeOffsets(std::size_t from);
    // Builds the rows near the visible area, measures them, places everything and drops the
    // rows far from view.
    void relayout();
    void updateScrollRange();
    QWidget* build(std::size_t index);

    QPointer<QWidget> header_;
    std::size_t count_ = 0;
    RowFactory make_;
    HeightEstimate estimate_;
    std::vector<int> heights_;
    std::vector<char> measured_;
    // offsets_[i]: the top of row i below the first row's top; offsets_[count] the total.
    std::vector<std::int64_t> offsets_;
    std::map<std::size_t, QWidget*> built_;
    int margins_ = 16;
    int spacing_ = 16;
    int inset_ = 8;
    int estimatedWidth_ = -1;
    bool laying_ = false;
};

}  // namespace velto
