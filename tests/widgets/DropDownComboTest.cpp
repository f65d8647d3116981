#include "widgets/DropDownCombo.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>

namespace {

// A long port entry in a narrow box: the open list shows it whole, not cut
// in the middle, and says that it dropped down.
TEST(DropDownCombo, TheOpenListShowsTheLongestEntryWhole) {
    TDropDownCombo box;
    const QString longest = QStringLiteral("/tmp/ondrel-demo-1000/ttyOndrelNano4w (Arduino Nano 4-way interface)");
    box.addItems({QStringLiteral("COM1"), longest, QStringLiteral("COM3")});
    box.setFixedWidth(90);
    box.show();
    int drops = 0;
    QObject::connect(&box, &TDropDownCombo::DropDown, [&drops] { ++drops; });
    box.showPopup();
    QApplication::processEvents();
    EXPECT_EQ(drops, 1);
    EXPECT_TRUE(box.DroppedDown());
    QAbstractItemView* list = box.view();
    EXPECT_EQ(list->textElideMode(), Qt::ElideNone);
    EXPECT_GE(list->viewport()->width(), list->fontMetrics().horizontalAdvance(longest));
    box.hidePopup();
    EXPECT_FALSE(box.DroppedDown());
}

} // namespace
