#include "Velto_Desktop/common/FullTextOnRequest.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/RetiredWidget.h"

namespace velto {

void addShownWholeOnRequest(QVBoxLayout& column, QLabel* preview, QPushButton* more,
                            std::function<QWidget*()> makeWhole, std::function<void()> shownWhole) {
    column.addWidget(preview);
    column.addWidget(more, 0, Qt::AlignLeft);
    QObject::connect(more, &QPushButton::clicked, preview,
                     [&column, preview, more, makeWhole = std::move(makeWhole),
                      shownWhole = std::move(shownWhole)] {
                         shownWhole();
                         QWidget* whole = makeWhole();
                         // The layout hands its old item back.
                         delete column.replaceWidget(preview, whole);
                         column.removeWidget(more);
                         whole->show();
                         // In the button's place in the Tab order too, rather than at the end of
                         // the window's, where a new control joins it.
                         QWidget::setTabOrder(more, whole);
                         handKeyboardOver(*more, *whole);
                         retireWidget(preview);
                         retireWidget(more);
                     });
}

}  // namespace velto
