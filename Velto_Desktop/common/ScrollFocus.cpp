#include "Velto_Desktop/common/ScrollFocus.h"

#include <QAbstractScrollArea>

namespace velto {

void passFocusToContent(QAbstractScrollArea& area) {
    area.setFocusPolicy(Qt::NoFocus);
}

}  // namespace velto
