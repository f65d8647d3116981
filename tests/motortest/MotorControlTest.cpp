#include "motortest/FrameFCMotorControl.h"
#include "motortest/MotorsPage.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QImage>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include <gtest/gtest.h>

namespace {

TEST(MotorControl, TrackBarTopIsMaxAndBottomIsMin) {
    TfraMotorControl control;
    control.AssignMotor(3, 1000, 2000);
    control.setEnabled(true);
    EXPECT_EQ(control.lblHead->text(), "3");
    EXPECT_EQ(control.toolTip(), "Controlls Motor #3");
    EXPECT_EQ(control.trkMotor->maximum(), 1000);

    struct Case {
        int set;
        int value;    // Value afterwards
        int position; // track bar position afterwards
        bool enabled;
    };
    const Case cases[] = {
        {1250, 1250, 750, true},  {2000, 2000, 0, true},
        {1000, 1000, 1000, true}, {999, 0, 1000, false}, // below Min: none, bar at the bottom, control off
        {1500, 1500, 500, true},  {-1, 0, 1000, false},  // -1: none
    };
    for (const Case& c : cases) {
        control.setEnabled(true);
        control.SetMotorValue(c.set);
        EXPECT_EQ(control.Value(), c.value) << c.set;
        EXPECT_EQ(control.trkMotor->value(), c.position) << c.set;
        EXPECT_EQ(control.isEnabled(), c.enabled) << c.set;
        EXPECT_EQ(control.LblValue->text(), QString::number(c.value)) << c.set;
    }
}

// The thumb shows on a control that is off and whose motor is missing, as
// on a live one: a slider without its thumb reads as broken.
TEST(MotorControl, TheThumbShowsAlsoWhenTheMotorIsMissingAndTheControlOff) {
    for (bool present : {true, false}) {
        TfraMotorControl control;
        control.AssignMotor(4, 1000, 2000);
        control.SetMotorPresent(present);
        control.SetMotorValue(1500);
        control.SetMotorValue(0); // off: disabled, bar at the bottom
        ASSERT_FALSE(control.isEnabled());
        control.show();
        QSlider* slider = control.trkMotor;
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = Qt::Vertical;
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->value();
        option.sliderValue = slider->value();
        option.upsideDown = false;
        const QRect handle =
            slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        ASSERT_FALSE(handle.isEmpty());
        const QImage picture = slider->grab().toImage();
        // Beside the groove: the thumb's colour where it is, the slider's
        // background half the track above it.
        const int x = handle.center().x() + 7;
        const QColor onThumb = picture.pixelColor(x, handle.center().y());
        const QColor above = picture.pixelColor(x, handle.center().y() - slider->height() / 2);
        EXPECT_NE(onThumb, above) << (present ? "present" : "missing") << " thumb at " << handle.center().y();
    }
}

TEST(MotorControl, UserMovesRaiseTheChangeOnlyWhenEnabled) {
    TfraMotorControl control;
    control.AssignMotor(2, 1000, 2000);
    QList<QPair<int, int>> changes;
    control.OnChange = [&](TfraMotorControl*, int motor, int value) { changes.append({motor, value}); };
    control.SetMotorValue(1100); // the program moving the bar is no user change
    EXPECT_TRUE(changes.isEmpty());

    control.setEnabled(true);
    control.trkMotor->setValue(600);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0], qMakePair(2, 1400));
    EXPECT_EQ(control.Value(), 1400);
    EXPECT_EQ(control.gauMotor->value(), 1400);

    control.setEnabled(false);
    control.trkMotor->setValue(500);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(control.Value(), 1500); // the value follows, no change is raised
}

TEST(MotorControl, MasterHasNoGaugeAndItsHeadAtTheBottom) {
    TfraMotorControl control;
    control.AssignMotor(9, 1000, 2000);
    EXPECT_EQ(control.lblHead->text(), "M");
    EXPECT_EQ(control.toolTip(), "Master controlls all Motors at once");
    EXPECT_TRUE(control.gauMotor->isHidden());
    EXPECT_TRUE(control.LblValue->isHidden());
    EXPECT_GT(control.lblHead->y(), 200);
    control.AssignMotor(1, 1000, 2000);
    EXPECT_FALSE(control.gauMotor->isHidden());
    EXPECT_LT(control.lblHead->y(), 20);
}

TEST(MotorTestPage, WithoutFlightControllerAllNineControlsShowRangeToTwoThousand) {
    TfraCFMotorTest page;
    page.Attach(nullptr);
    for (int i = 0; i < 9; ++i) {
        const TfraMotorControl* c = page.Controls[size_t(i)];
        EXPECT_EQ(c->objectName(),
                  i < 8 ? QStringLiteral("MotorControl%1").arg(i + 1) : QStringLiteral("MasterControl"));
        EXPECT_FALSE(c->isHidden()) << i;
        EXPECT_FALSE(c->isEnabled()) << i;
        EXPECT_EQ(c->Min(), 0);
        EXPECT_EQ(c->Max(), 2000);
        EXPECT_EQ(c->Value(), 0);
        EXPECT_EQ(c->trkMotor->value(), 2000) << i; // at the bottom
        if (i < 8) {
            EXPECT_FALSE(c->MotorPresent()) << i;
        }
        EXPECT_EQ(c->x(), 1 + i * (TfraMotorControl::kWidth + 1));
    }
    EXPECT_EQ(page.lblStatus->text(), "FC disconnected");
    // Nothing to activate without a driver: the box is off, not a dead click.
    EXPECT_FALSE(page.cbxActivate->isEnabled());
    EXPECT_FALSE(page.btnCalibrateESC->isEnabled());
    EXPECT_EQ(page.btnCalibrateESC->text(), "Calibrate ESCs");
    EXPECT_TRUE(page.btnSpecialTest->isHidden());
    page.SetExpertMode(true);
    EXPECT_FALSE(page.btnSpecialTest->isHidden());
    EXPECT_FALSE(page.btnSpecialTest->isEnabled());
}

} // namespace
