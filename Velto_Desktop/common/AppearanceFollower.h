#pragma once

#include <functional>

class QWidget;

namespace velto {

// Runs `apply` each time the desktop switches between light and dark, for as long as `widget`
// lives. Qt 6 tells only the application and its top-level windows of a new desktop palette, and
// never through changeEvent(): a view inside the window, or a window with a palette or style
// sheet of its own, hears nothing and keeps the colours it was built with. A view that paints
// with the app's own colours calls this once, with the function that paints them.
void followAppearance(QWidget& widget, std::function<void()> apply);

}  // namespace velto
