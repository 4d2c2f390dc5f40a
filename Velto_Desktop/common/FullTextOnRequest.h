#pragma once

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace velto {

// A long text's preview, with the button below it that shows the whole text in its place: a box
// of its own, which lays out only what it shows (a label would lay out the whole text before the
// list around it could paint). Adds `preview` and `more` to `column`. A press on `more` puts the
// box `makeWhole` makes where the preview was, also in the Tab order, and the keyboard that
// pressed the button reads on in it; `shownWhole` is told, so that a row built again for the same
// text (the list let it go far from the view, or its record changed) shows the whole text at
// once.
void addShownWholeOnRequest(QVBoxLayout& column, QLabel* preview, QPushButton* more,
                            std::function<QWidget*()> makeWhole, std::function<void()> shownWhole);

}  // namespace velto
