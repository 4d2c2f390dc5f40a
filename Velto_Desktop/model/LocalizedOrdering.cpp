/*
 * Converts Qt strings to UTF-8 and forwards to the narrow-string overloads, so both string types
 * get the same answers.
 */
#include "Velto_Desktop/model/LocalizedOrdering.h"

namespace velto {

bool localizedStandardAscending(const QString& a, const QString& b) {
    return localizedStandardAscending(a.toStdString(), b.toStdString());
}

bool localizedStandardContains(const QString& text, const QString& query) {
    return localizedStandardContains(text.toStdString(), query.toStdString());
}

}  // namespace velto
