#include "Velto_Desktop/common/ReadingOrder.h"

#include <QWidget>

namespace velto {

void placeNextInReadingOrder(QWidget& line) {
    // raise() moves the widget to the end of its parent's children.
    line.raise();
}

}  // namespace velto
