#pragma once

#include <QString>
#include <cstddef>
#include <vector>

#include "core/model/Lectures.h"

namespace velto {

// The cues a search of the correction sheet lists, by index in transcript order: all of them
// for an empty search (nothing is trimmed, so one blank is a search), else those whose text
// contains the search ignoring case in the current locale, or whose start label (62:05,
// "Unknown time") contains it exactly.
std::vector<std::size_t> matchingCues(const std::vector<TranscriptCue>& cues,
                                      const QString& search);

}  // namespace velto
