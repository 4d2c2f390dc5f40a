#include "bridge/LineReader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velto {

bool LineReader::takeLine() {
    const char* start = pending_.data() + scanned_;
    const auto* feed =
        static_cast<const char*>(std::memchr(start, '\n', pending_.size() - scanned_));
    if (!feed) {
        scanned_ = pending_.size();
        return false;
    }
    std::size_t end = std::size_t(feed - pending_.data());
    line_ = std::string_view(pending_).substr(consumed_, end - consumed_);
    consumed_ = end + 1;
    scanned_ = consumed_;
    return true;
}

LineReader::Status LineReader::next() {
    for (;;) {
        if (takeLine()) {
            return line_.size() > kMaximumLineBytes ? Status::lineTooLong : Status::line;
        }
        // No complete line is left: drop what was handed out, so only the unfinished line
        // stays, and refuse it once it is already too long to ever be handled.
        pending_.erase(0, consumed_);
        scanned_ -= consumed_;
        consumed_ = 0;
        line_ = {};
        if (pending_.size() > kMaximumLineBytes) return Status::lineTooLong;

        char block[kBlockBytes];
        ssize_t count = ::read(fd_, block, sizeof block);
        if (count < 0) {
            if (errno == EINTR) continue;
            return Status::readFailed;
        }
        if (count == 0) return Status::endOfInput;
        pending_.append(block, std::size_t(count));
    }
}

}  // namespace velto
