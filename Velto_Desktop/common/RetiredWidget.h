#pragma once

class QWidget;

namespace velto {

// Takes a widget a view is replacing out of the view at once and deletes it when the event loop
// next gets control. Views rebuild when the library changes, and the change often comes from a
// click or a menu choice inside the very widget being replaced: Qt's code that delivered that
// click still runs on the widget after the view returns, so deleting it there and then frees
// memory that is about to be used. Hidden and parentless, the old widget is no longer found
// among the view's children, drawn or laid out; it only waits for its deletion.
void retireWidget(QWidget* widget);

}  // namespace velto
