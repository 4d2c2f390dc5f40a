#pragma once

class QMenu;

namespace velto {

struct ClassEnrollment;
class WorkspaceModel;

// The commands for one class, as the sidebar's class rows (and later the home tiles and the
// class page) offer them: "Open Class" and a divider when `includeOpen`, then editing, a new
// note, importing material and exporting the class's context. The archive switch and the
// Drive folder items join them with the home page.
void appendClassMenuItems(QMenu& menu, WorkspaceModel& model, const ClassEnrollment& enrollment,
                          bool includeOpen);

}  // namespace velto
