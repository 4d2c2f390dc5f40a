#pragma once

#include <QString>
#include <string_view>

class QLabel;
class QWidget;

namespace velto {

// The small building blocks the lecture pages share. Every text is plain.

// A label in a type size relative to the body's (caption ≈ 0.85, caption 2 ≈ 0.77), in the
// secondary colour unless `muted` is false.
QLabel* lectureCaption(const QString& text, qreal scale = 0.85, bool muted = true);
// A caption in the warning orange, for what the student must review.
QLabel* lectureWarningCaption(const QString& text, qreal scale = 0.85);
// A bold label (headline type).
QLabel* lectureHeadline(const QString& text, qreal scale = 1.05);
// The symbol drawn in the secondary colour, `side` points square.
QLabel* lectureSymbol(std::string_view name, int side);
// A centred empty-state panel: a large symbol, a title and, when given, a description.
QWidget* lectureEmptyState(std::string_view symbol, const QString& title,
                           const QString& description = {});

}  // namespace velto
