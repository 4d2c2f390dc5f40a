/*
 * Finds the cues whose text or formatted start time contains a search text and returns their
 * positions in the given list, in ascending order.
 */
#include "Velto_Desktop/classes/model/TranscriptCueSearch.h"

#include "Velto_Desktop/model/DurationLabel.h"

namespace velto {

std::vector<std::size_t> matchingCues(const std::vector<TranscriptCue>& cues,
                                      const QString& search) {
    std::vector<std::size_t> matching;
    matching.reserve(search.isEmpty() ? cues.size() : 0);
    for (std::size_t index = 0; index < cues.size(); ++index) {
        const TranscriptCue& cue = cues[index];
        // Testing for an empty search first spares each cue the string conversion and the time
        // formatting.
        if (search.isEmpty() ||
            QString::fromStdString(cue.text.str()).contains(search, Qt::CaseInsensitive) ||
            formatDuration(cue.start).contains(search, Qt::CaseSensitive))
            matching.push_back(index);
    }
    return matching;
}

}  // namespace velto
