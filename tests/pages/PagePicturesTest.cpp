// Pictures of the two pages as the user sees them. The tests check the
// rendered pixels; with ONDREL_SCREENSHOT_DIR set they also keep the pictures.

#include "pages/FrameESCCombos.h"
#include "pages/FrameESCTable.h"
#include "pages/PageFixtures.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QTableWidget>

namespace {

// Saves only when ONDREL_SCREENSHOT_DIR is set and non-empty. The name is joined to it with a
// slash, and the result of save is ignored, so a missing folder never fails a test.
void keep(const QImage& image, const char* name) {
    const QString folder = qEnvironmentVariable("ONDREL_SCREENSHOT_DIR");
    if (!folder.isEmpty()) image.save(folder + QLatin1Char('/') + QLatin1String(name));
}

// One row of the picture tests: the file the picture is kept under and the bytes written into the
// standard image before it is loaded into slot 1.
struct PagePictureCase {
    const char* file;
    quint8 voltage, current;  // capability bytes, 255: none
    quint8 led0, led1;        // LED colour codes
    quint16 direction;
};

class SetupPagePictureTest : public ::testing::TestWithParam<PagePictureCase> {};

TEST_P(SetupPagePictureTest, ActiveValuesShowOrange) {
    const PagePictureCase& c = GetParam();
    TTestSlots escSlots;
    TOndrel edit;
    ASSERT_EQ(escSlots.Load(1, TTestImage::Standard()
                                   .Byte(48, c.voltage)
                                   .Byte(49, c.current)
                                   .Byte(50, c.led0)
                                   .Byte(51, c.led1)
                                   .Byte(3, quint8(c.direction))
                                   .Byte(24, 0x0F)),
              TReadStatus::Valid);
    // The input status is set on slot 1 before the copy, so edit carries it along with the image.
    escSlots.Setups[0].SetInputStatus(5, 1000, 2);
    escSlots.Setups[0].CopyTo(&edit, true);
    TfraESCCombos page;
    // The page works on edit and on escSlots, and the callback it is given always returns false.
    page.BindSettings(&edit, &escSlots, [] { return false; }, 1);
    page.show();
    page.SetEscNumber(1);
    // The picture is taken after show and SetEscNumber(1), so it shows slot 1's values as laid out
    // on screen.
    const QImage image = page.grab().toImage();
    keep(image, c.file);
    ASSERT_EQ(image.size(), page.size());
    // the rampup value label is active: orange near its right edge
    const QLabel* rampup = page.findChild<QLabel*>(QStringLiteral("lbl_Eep_Pgm_Rampup_Pwr"));
    ASSERT_NE(rampup, nullptr);
    // The probe is 4 pixels in from the label's right edge, where left-aligned text does not
    // reach. It is mapped to page coordinates because the image is of the whole page.
    const QPoint probe = rampup->mapTo(&page, QPoint(rampup->width() - 4, rampup->height() / 2));
    EXPECT_EQ(image.pixelColor(probe), QColor(255, 137, 79));
    // the centre throttle is inactive with a normal direction
    const QLabel* centre = page.findChild<QLabel*>(QStringLiteral("lbl_Eep_Pgm_Ppm_Center_Throttle"));
    const QPoint centreProbe = centre->mapTo(&page, QPoint(centre->width() - 4, centre->height() / 2));
    // The expectation flips with the case: direction 1 gives false, so the centre label must not
    // be orange, and direction 3 gives true, so it must be.
    EXPECT_EQ(image.pixelColor(centreProbe) == QColor(255, 137, 79), c.direction > 2);
}

INSTANTIATE_TEST_SUITE_P(Pictures, SetupPagePictureTest,
                         ::testing::Values(PagePictureCase{"SetupPageFull.png", 34, 90, 1, 2, 1},
                                           PagePictureCase{"SetupPageNoSensors.png", 255, 255, 0, 0, 3}),
                         CaseName());

TEST(OverviewTablePicture, DifferingCellIsShadedOnScreen) {
    TTestSlots escSlots;
    const char* names[] = {"Front Left", "Front Right", "Rear Left", "Rear Right"};
    for (int n = 1; n <= 4; ++n)
        ASSERT_EQ(escSlots.Load(n, TTestImage::Standard().Name(names[n - 1])), TReadStatus::Valid);
    // Only slot 3 differs from the others, in two values, so only its column may be shaded in the
    // rampup row.
    escSlots.Setups[2].SetValue(Eep_Pgm_Rampup_Pwr, 25);
    escSlots.Setups[2].SetValue(Eep_Pgm_Beep_Strength, 200);
    // Slot 4 gets its own caption and colour; no assertion looks at its column, so this shows only
    // in the kept picture.
    escSlots.Captions[3] = QStringLiteral("F");
    escSlots.Colors[3] = QColor(255, 0, 0);
    TfraESCTable table;
    table.BindTable(&escSlots);
    // The width is fixed before showing, so the picture is taken at that width while the table
    // keeps its own height.
    table.resize(765, table.height());
    table.show();
    table.RefreshTable(4, 1);
    const QImage image = table.grab().toImage();
    keep(image, "OverviewTable.png");

    // Row 0 holds the headers, so the search starts at 1. If no caption matches, row ends at
    // rowCount and the next assertion stops the test.
    int row = 1;
    while (row < table.grdMain->rowCount() && table.grdMain->item(row, 0)->text() != ParamCaption(Eep_Pgm_Rampup_Pwr))
        ++row;
    ASSERT_LT(row, table.grdMain->rowCount());
    // visualItemRect is in viewport coordinates, so the point is mapped to the table to index the
    // table's image. It is taken 3 pixels inside the cell's right edge, at mid height.
    const auto cellProbe = [&](int column) {
        const QRect r = table.grdMain->visualItemRect(table.grdMain->item(row, column));
        return table.grdMain->viewport()->mapTo(&table, QPoint(r.right() - 3, r.center().y()));
    };
    // Column n shows slot n, so column 3 is the changed third slot. Columns 1 and 2 must keep an
    // unshaded background.
    EXPECT_EQ(image.pixelColor(cellProbe(3)), QColor(166, 238, 255));
    EXPECT_NE(image.pixelColor(cellProbe(2)), QColor(166, 238, 255));
    EXPECT_NE(image.pixelColor(cellProbe(1)), QColor(166, 238, 255));
}

} // namespace
