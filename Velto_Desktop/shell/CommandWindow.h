#pragma once

class QWidget;

namespace velto {

// Where a command's panels, sheets and alerts open: on the window the student is working in, of
// the workspace window and the Settings window. A term created or a backup restored from
// Settings opens its editor, file panel or confirmation over Settings, which is in front again
// when they close. Sheets, panels, alerts and menus are never the window worked in: after a
// file panel closes, its command goes on over the window it opened on.

// Makes `window` (the Settings window) one that hosts the panels of the commands chosen in it.
void hostCommandPanels(QWidget& window);

// The hosting window the student worked in last, while it is still shown; else `workspace`.
QWidget* commandWindow(QWidget* workspace);

}  // namespace velto
