#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velto {

// Splits a byte stream (standard input) into lines ended by a line feed, reading blocks of at
// most 4,096 bytes with the plain read call. The line feed is not part of a line; a carriage
// return before it is (JSON reads it as white space). At most 1,048,576 bytes of one line are
// ever held, so the memory taken by input is bounded whatever the client sends.
class LineReader {
  public:
    static constexpr std::size_t kBlockBytes = 4'096;
    static constexpr std::size_t kMaximumLineBytes = 1'048'576;

    enum class Status {
        line,         // line() holds the next line (possibly empty)
        endOfInput,   // the stream ended; an unfinished last line is dropped
        readFailed,   // read failed with an error other than EINTR
        lineTooLong,  // a line, finished or not, exceeds kMaximumLineBytes
    };

    explicit LineReader(int fd) : fd_(fd) {}

    // Returns the next complete line, reading more only when no complete line is pending.
    Status next();
    // The line of the last `line` status; valid until the next call of next().
    std::string_view line() const { return line_; }

  private:
    // Takes the first complete line out of the pending bytes, if there is one.
    bool takeLine();

    int fd_;
    std::string pending_;
    std::size_t consumed_ = 0;  // bytes at the front of pending_ already handed out
    std::size_t scanned_ = 0;   // bytes of pending_ known to hold no line feed
    std::string_view line_;
};

}  // namespace velto
