#pragma once

#include <QColor>

#include "Velto_Desktop/shell/WorkspacePalette.h"

namespace velto {

// The two signal colours of the agent and export views, each readable on the current
// appearance's surface: orange for a scope that cannot be used yet or a proposed correction,
// purple for an agent's identity.
inline QColor warningOrange() {
    return currentAppearance() == Appearance::dark ? QColor(0xFF, 0x9F, 0x0A)
                                                   : QColor(0xB8, 0x5C, 0x00);
}

inline QColor agentPurple() {
    return currentAppearance() == Appearance::dark ? QColor(0xBF, 0x8C, 0xF2)
                                                   : QColor(0x84, 0x3C, 0xC4);
}

}  // namespace velto
