#include "Velto_Desktop/editors/model/TranscriptCueSearch.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "Velto_Desktop/model/DurationLabel.h"
#include "platform/Text.h"

namespace velto {

namespace {

// The search as it is compared with each cue's text: ASCII texts (most transcripts) are
// compared byte by byte, without making a QString of every cue on every keystroke.
class TextMatcher {
  public:
    explicit TextMatcher(const QString& search) : search_(search) {
        const std::string utf8 = search.toStdString();
        if (isASCII(utf8)) asciiLower_ = asciiLowercase(utf8);
    }

    bool contains(const std::string& text) const {
        if (asciiLower_ && isASCII(text)) {
            auto found =
                std::search(text.begin(), text.end(), asciiLower_->begin(), asciiLower_->end(),
                            [](char a, char b) { return asciiLowercase(a) == b; });
            return found != text.end() || asciiLower_->empty();
        }
        // Letters outside ASCII fold as Unicode says (É and é alike, but e never matches é).
        return QString::fromStdString(text).contains(search_, Qt::CaseInsensitive);
    }

  private:
    QString search_;
    std::optional<std::string> asciiLower_;
};

}  // namespace

std::vector<std::size_t> matchingCues(const std::vector<TranscriptCue>& cues,
                                      const QString& search) {
    std::vector<std::size_t> matching;
    if (search.isEmpty()) {
        matching.resize(cues.size());
        for (std::size_t index = 0; index < cues.size(); ++index) matching[index] = index;
        return matching;
    }
    const TextMatcher words(search);
    for (std::size_t index = 0; index < cues.size(); ++index) {
        const TranscriptCue& cue = cues[index];
        if (words.contains(cue.text.str()) ||
            formatDuration(cue.start).contains(search, Qt::CaseSensitive))
            matching.push_back(index);
    }
    return matching;
}

}  // namespace velto
