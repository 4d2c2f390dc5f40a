// A menu button that shows only its symbol leaves the menu's arrow out without a style sheet of
// its own (which made every row's button parse and apply one): it looks as such a button did.

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>

#include "Velto_Desktop/common/MenuButton.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/WorkspacePalette.h"

namespace velto {
namespace menu_button_test {

QImage rendered(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

TEST(MenuButtonTest, WithoutItsArrowItLooksAsAButtonWhoseStyleSheetHidesTheArrow) {
    for (const bool autoRaise : {true, false}) {
        SCOPED_TRACE(autoRaise ? "flat" : "raised");
        MenuButton hidden;
        MenuButton styled;
        QMenu menu;
        menu.addAction(QStringLiteral("Open Original"));
        for (MenuButton* button : {&hidden, &styled}) {
            button->setIcon(SymbolIcons::icon("ellipsis", WorkspacePalette::ink));
            button->setAutoRaise(autoRaise);
            button->setMenu(&menu);
        }
        hidden.setMenuArrowShown(false);
        styled.setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
        ASSERT_EQ(hidden.sizeHint(), styled.sizeHint());
        hidden.resize(hidden.sizeHint());
        styled.resize(styled.sizeHint());
        EXPECT_EQ(rendered(hidden), rendered(styled));

        // Shown again, the arrow is drawn.
        hidden.setMenuArrowShown(true);
        EXPECT_NE(rendered(hidden), rendered(styled));
    }
}

}  // namespace menu_button_test
}  // namespace velto
