#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace velto {

// Whether the student can select (and copy) a label's text.
enum class TextSelection { none, selectable };

// A label that shows its text exactly as given, never as markup: a title "<b>Q&A</b>" reads
// "<b>Q&A</b>". Every label whose text comes from the library or the network is made here.
QLabel* plainTextLabel(const QString& text, QWidget* parent = nullptr,
                       TextSelection selection = TextSelection::none);

// Gives `widget` a tooltip that shows `text` as it is, never as markup, and the same text as
// its accessible description: a tooltip is what a screen reader reads as the description, and
// one escaped against markup would be read out with its tags.
void setPlainToolTip(QWidget& widget, const QString& text);

// A plain-text label in the application font scaled by `scale`, in the muted text colour unless
// told otherwise: the captions and secondary lines of the pages.
QLabel* captionLabel(const QString& text, qreal scale, bool muted = true);
// Gives a label of another kind (one that is announced, say) the caption's look.
void styleAsCaption(QLabel& label, qreal scale, bool muted = true);

}  // namespace velto
