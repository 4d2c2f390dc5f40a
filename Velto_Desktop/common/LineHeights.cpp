/*
 * Turns line numbers into pixel offsets and back over a run-length list of line heights. Building
 * and splicing go through append(), which joins like neighbours, while set() re-cuts the list in
 * place and trims the cached tops to those still right. Position queries call layOut() to extend
 * that cache before reading it, so even these const methods write to the object.
 */
#include "Velto_Desktop/common/LineHeights.h"

#include <algorithm>

namespace velto {

void LineHeights::assign(std::size_t lines, int spacing, const HeightOf& heightOf) {
    runs_.clear();
    tops_.clear();
    count_ = 0;
    spacing_ = spacing;
    for (std::size_t line = 0; line < lines; ++line) append(heightOf(line), false, 1);
}

void LineHeights::assignAlike(std::size_t lines, int spacing, int height) {
    runs_.clear();
    tops_.clear();
    count_ = 0;
    spacing_ = spacing;
    append(height, false, lines);
}

// Needs head + tail to be at most count(). Builds the result aside, so runs meeting at either seam
// merge through append(); the spacing stays this object's, not that of `between`.
void LineHeights::replaceBetween(std::size_t head, std::size_t tail, const LineHeights& between) {
    LineHeights next;
    next.spacing_ = spacing_;
    for (std::size_t run = 0; run < runs_.size() && runs_[run].first < head; ++run) {
        const std::size_t end = std::min(runs_[run].first + linesIn(run), head);
        next.append(runs_[run].height, runs_[run].measured, end - runs_[run].first);
    }
    for (std::size_t run = 0; run < between.runs_.size(); ++run)
        next.append(between.runs_[run].height, between.runs_[run].measured, between.linesIn(run));
    const std::size_t tailStart = count_ - tail;
    for (std::size_t run = tail > 0 ? runOf(tailStart) : runs_.size(); run < runs_.size(); ++run) {
        // The tail may begin inside a run: with ten lines in one run and a tail of 2, tailStart is
        // 8 and only 10 - 8 = 2 lines are carried over.
        const std::size_t start = std::max(runs_[run].first, tailStart);
        next.append(runs_[run].height, runs_[run].measured,
                    runs_[run].first + linesIn(run) - start);
    }
    *this = std::move(next);
}

void LineHeights::set(std::size_t line, int height, bool measured) {
    const std::size_t run = runOf(line);
    const Run old = runs_[run];
    const Run now{line, height, measured};
    if (old.sameAs(now)) return;
    // The run splits around the line, which then joins a neighbour of its height.
    const std::size_t end = old.first + linesIn(run);
    // One run on either side is taken in as well, since the changed line may now match either of
    // them.
    const std::size_t from = run > 0 ? run - 1 : run;
    const std::size_t to = std::min(run + 2, runs_.size());
    std::vector<Run> pieces;
    auto add = [&](const Run& piece) {
        if (pieces.empty() || !pieces.back().sameAs(piece)) pieces.push_back(piece);
    };
    for (std::size_t each = from; each < to; ++each) {
        if (each != run) {
            add(runs_[each]);
            continue;
        }
        if (line > old.first) add(old);
        add(now);
        if (line + 1 < end) add(Run{line + 1, old.height, old.measured});
    }
    // A line of its own height between lines of others (a list whose estimates differ line by
    // line) stays a run of its own: the runs after it need not move.
    if (pieces.size() == to - from) {
        std::copy(pieces.begin(), pieces.end(), runs_.begin() + std::ptrdiff_t(from));
    } else {
        runs_.erase(runs_.begin() + std::ptrdiff_t(from), runs_.begin() + std::ptrdiff_t(to));
        runs_.insert(runs_.begin() + std::ptrdiff_t(from), pieces.begin(), pieces.end());
    }
    // The first of the pieces starts where the run at `from` did: its top stands.
    tops_.resize(std::min(tops_.size(), from + 1));
}

int LineHeights::height(std::size_t line) const {
    return runs_[runOf(line)].height;
}

bool LineHeights::measured(std::size_t line) const {
    return runs_[runOf(line)].measured;
}

std::int64_t LineHeights::top(std::size_t line) const {
    if (line >= count_) return total();
    layOut();
    const std::size_t run = runOf(line);
    return tops_[run] + std::int64_t(line - runs_[run].first) * step(run);
}

// Each step includes the gap below its line, so the last gap comes off: three lines of 20 with
// spacing 5 give 3 * 25 - 5 = 70.
std::int64_t LineHeights::total() const {
    if (count_ == 0) return 0;
    layOut();
    const std::size_t last = runs_.size() - 1;
    return tops_[last] + std::int64_t(linesIn(last)) * step(last) - spacing_;
}

// The binary search relies on tops that never decrease. With three lines of 20 and spacing 5, y =
// 25 gives 25 / 25 + 1 = 2; far below the end the result is capped at 3, and a negative y gives 0.
std::size_t LineHeights::linesStartingBy(std::int64_t y) const {
    layOut();
    std::size_t run = std::size_t(std::upper_bound(tops_.begin(), tops_.end(), y) - tops_.begin());
    if (run == 0) return 0;
    --run;
    const std::int64_t lines = std::int64_t(linesIn(run));
    // Lines with a step of 0 share one top, so all of them count, and the division by zero is
    // avoided.
    const std::int64_t within =
        step(run) == 0 ? lines : std::min(lines, (y - tops_[run]) / step(run) + 1);
    return runs_[run].first + std::size_t(within);
}

std::size_t LineHeights::linesStartingAbove(std::int64_t y) const {
    // Tops are whole pixels: above `y` is at or above the pixel before it.
    return linesStartingBy(y - 1);
}

void LineHeights::append(int height, bool measured, std::size_t lines) {
    if (lines == 0) return;
    const Run piece{count_, height, measured};
    if (runs_.empty() || !runs_.back().sameAs(piece)) runs_.push_back(piece);
    count_ += lines;
}

// Finds the last run starting at or before `line`; there must be at least one run, or the
// subtraction wraps around.
std::size_t LineHeights::runOf(std::size_t line) const {
    const auto after =
        std::upper_bound(runs_.begin(), runs_.end(), line,
                         [](std::size_t each, const Run& run) { return each < run.first; });
    return std::size_t(after - runs_.begin()) - 1;
}

std::size_t LineHeights::linesIn(std::size_t run) const {
    const std::size_t end = run + 1 < runs_.size() ? runs_[run + 1].first : count_;
    return end - runs_[run].first;
}

// Widened before adding, so that offsets are summed in 64 bits.
std::int64_t LineHeights::step(std::size_t run) const {
    return std::int64_t(runs_[run].height) + spacing_;
}

// The size of `tops_` marks where to resume: each new top needs only the one before it, so after a
// change the earlier ones are not recomputed.
void LineHeights::layOut() const {
    if (runs_.empty()) return;
    if (tops_.empty()) tops_.push_back(0);
    for (std::size_t run = tops_.size(); run < runs_.size(); ++run)
        tops_.push_back(tops_[run - 1] + std::int64_t(linesIn(run - 1)) * step(run - 1));
}

}  // namespace velto
