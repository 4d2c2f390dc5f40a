#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace velto {

// The heights of a RowList's lines, and where each line starts below the first, kept as runs of
// lines of one height. A long list's lines are estimated alike and measured only near the view,
// so 80,000 materials are a few runs rather than a height, a flag and an offset per line (on this
// kind of machine memory touched for the first time is what opening a long list paid for). A
// list whose estimates differ line by line (connections, a transcript) has a run per line.
//
// Invariants: the runs cover the lines [0, count()) in order, each run at least one line, and no
// two neighbours alike (the same height, both measured or both not). `tops_` holds the tops of
// the first runs, those laid out since the last change before them; the rest are worked out when
// asked for.
class LineHeights {
  public:
    // The height of each line, by its number.
    using HeightOf = std::function<int(std::size_t line)>;

    // `lines` lines, `spacing` apart, each as `heightOf` estimates it, none measured.
    void assign(std::size_t lines, int spacing, const HeightOf& heightOf);
    // `lines` lines, `spacing` apart, all `height` high, none measured.
    void assignAlike(std::size_t lines, int spacing, int height);
    // Keeps the first `head` lines and the last `tail`, and puts the lines of `between` in place
    // of those between them.
    void replaceBetween(std::size_t head, std::size_t tail, const LineHeights& between);
    // Gives `line` the height measured (or estimated) now.
    void set(std::size_t line, int height, bool measured);

    std::size_t count() const { return count_; }
    int height(std::size_t line) const;
    // Whether the line was measured since it was last estimated.
    bool measured(std::size_t line) const;
    // Where `line` starts below the first line's top; the lines' height for count().
    std::int64_t top(std::size_t line) const;
    // From the first line's top to the last line's bottom.
    std::int64_t total() const;
    // How many lines start at or above `y`, and how many above it.
    std::size_t linesStartingBy(std::int64_t y) const;
    std::size_t linesStartingAbove(std::int64_t y) const;

  private:
    struct Run {
        std::size_t first = 0;
        int height = 0;
        bool measured = false;
        bool sameAs(const Run& other) const {
            return height == other.height && measured == other.measured;
        }
    };

    // Adds `lines` lines of `height` at the end.
    void append(int height, bool measured, std::size_t lines);
    std::size_t runOf(std::size_t line) const;
    std::size_t linesIn(std::size_t run) const;
    // From one line's top to the next's, in the run.
    std::int64_t step(std::size_t run) const;
    // Works out the tops of the runs not laid out since the last change.
    void layOut() const;

    std::vector<Run> runs_;
    std::size_t count_ = 0;
    int spacing_ = 0;
    mutable std::vector<std::int64_t> tops_;
};

}  // namespace velto
