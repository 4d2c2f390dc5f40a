#pragma once

class QMenu;

namespace velto {

struct ClassEnrollment;
class WorkspaceModel;

// The one list of commands for a class, wherever a class is listed: the context menus of the
// home page's tiles and the sidebar's class rows (`includeOpen`: they start with "Open Class"
// and a divider) and the class page's actions menu. Then editing, a new note, importing
// material, the class's Drive folder items, exporting its context and, after a divider, the
// archive switch. `enrollment` is the class as the menu was built: the archive item's title
// and the value it writes come from it, not from a fresh read.
void appendClassMenuItems(QMenu& menu, WorkspaceModel& model, const ClassEnrollment& enrollment,
                          bool includeOpen);

}  // namespace velto
