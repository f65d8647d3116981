/*
 * A fixed-size frame for one motor: a bold header with the motor number, a vertical gauge, an
 * inverted vertical slider and a value label. The slider position counts down from the maximum, so
 * position 0 sits at the top and stands for Max. AssignMotor and SetMotorValue move the slider
 * under the m_updating flag, so the slider's own valueChanged does not feed back into OnChange. A
 * move by the user goes through trackChanged to OnChange. showValue keeps gauge and label in step
 * with m_value, and applyLook restyles the gauge and the thumb from m_present.
 */
#include "motortest/FrameFCMotorControl.h"

#include <QLabel>
#include <QProgressBar>
#include <QSlider>

#include <algorithm>

namespace {

// Rows of the frame: head, gauge and track bar, value text.
constexpr int kHeadTop = 2;
constexpr int kBarTop = 20;
constexpr int kBarHeight = 240;
constexpr int kValueTop = 262;

} // namespace

TfraMotorControl::TfraMotorControl(QWidget* parent) : QFrame(parent) {
    setFixedSize(kWidth, kHeight);
    setFrameShape(QFrame::NoFrame);

    lblHead = new QLabel(this);
    lblHead->setObjectName(QStringLiteral("lblHead"));
    lblHead->setAlignment(Qt::AlignCenter);
    QFont bold = lblHead->font();
    bold.setBold(true);
    lblHead->setFont(bold);
    lblHead->setGeometry(0, kHeadTop, kWidth, 16);

    gauMotor = new QProgressBar(this);
    gauMotor->setObjectName(QStringLiteral("gauMotor"));
    gauMotor->setOrientation(Qt::Vertical);
    gauMotor->setTextVisible(false);
    gauMotor->setGeometry(6, kBarTop + 6, 16, kBarHeight - 12);

    trkMotor = new QSlider(Qt::Vertical, this);
    trkMotor->setObjectName(QStringLiteral("trkMotor"));
    trkMotor->setInvertedAppearance(true); // position 0 at the top
    trkMotor->setInvertedControls(true);   // arrow up moves towards the top
    trkMotor->setCursor(Qt::PointingHandCursor);
    trkMotor->setPageStep(10);
    trkMotor->setSingleStep(1);
    trkMotor->setTickInterval(100);
    trkMotor->setTickPosition(QSlider::TicksBothSides);
    trkMotor->setGeometry(26, kBarTop, 36, kBarHeight);
    connect(trkMotor, &QSlider::valueChanged, this, [this](int position) { trackChanged(position); });

    LblValue = new QLabel(QStringLiteral("0"), this);
    LblValue->setObjectName(QStringLiteral("LblValue"));
    LblValue->setAlignment(Qt::AlignCenter);
    LblValue->setGeometry(0, kValueTop, kWidth, 18);

    applyLook();
}

void TfraMotorControl::AssignMotor(int number, int min, int max) {
    m_number = number;
    // The master hides its gauge and value text and moves its header down into the value row,
    // below the slider.
    if (number == kMasterNumber) {
        lblHead->setText(QStringLiteral("M"));
        setToolTip(QStringLiteral("Master controlls all Motors at once"));
        gauMotor->setVisible(false);
        LblValue->setVisible(false);
        lblHead->move(0, kValueTop);
    } else {
        lblHead->setText(QString::number(number));
        setToolTip(QStringLiteral("Controlls Motor #%1").arg(lblHead->text()));
        gauMotor->setVisible(true);
        LblValue->setVisible(true);
        lblHead->move(0, kHeadTop);
    }
    m_min = min;
    // A max below min is raised to min, which gives a slider range of 0.
    m_max = std::max(max, min);
    const bool was = m_updating;
    m_updating = true;
    trkMotor->setMaximum(m_max - m_min);
    // The position is max minus value: with 1000..2000 and a value of 1200 the thumb goes to 800.
    // A value below min, such as the initial 0, puts the thumb at the bottom.
    trkMotor->setValue(m_value < m_min ? m_max - m_min : m_max - m_value);
    gauMotor->setRange(m_min, m_max);
    m_updating = was;
    showValue();
}

void TfraMotorControl::SetMotorPresent(bool present) {
    m_present = present;
    applyLook();
}

void TfraMotorControl::SetMotorValue(int value) {
    // A repeated value returns at once, leaving both the slider and the enabled state untouched.
    if (value == m_value) return;
    const int range = m_max - m_min;
    const bool was = m_updating;
    m_updating = true;
    // A value that is zero, negative or below min means no output: the value becomes 0, the whole
    // frame (and with it OnChange) is disabled and the thumb goes to the bottom. QSlider clamps a
    // value above max to position 0.
    if (value <= 0 || value < m_min) {
        m_value = 0;
        setEnabled(false);
        trkMotor->setValue(range);
    } else {
        m_value = value;
        trkMotor->setValue(range + m_min - value);
    }
    m_updating = was;
    showValue();
}

void TfraMotorControl::trackChanged(int position) {
    // Positions set by code arrive here synchronously and are ignored while m_updating is set.
    if (m_updating) return;
    // This reduces to max minus position: with 1000..2000, position 300 gives 1700.
    m_value = (m_max - m_min) + m_min - position;
    showValue();
    // Only an enabled frame reports a change, and SetMotorValue disables the frame for values
    // below min.
    if (isEnabled() && OnChange) OnChange(this, m_number, m_value);
}

void TfraMotorControl::showValue() {
    // The gauge value is clamped to its range, and the label shows a negative value as 0.
    gauMotor->setValue(std::clamp(m_value, m_min, m_max));
    LblValue->setText(QString::number(std::max(m_value, 0)));
}

void TfraMotorControl::applyLook() {
    gauMotor->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: 1px solid gray; }"
                                           "QProgressBar::chunk { background: maroon; }")
                                .arg(m_present ? QStringLiteral("white") : QStringLiteral("silver")));
    // The thumb (30 pixels long) is always there, so that the slider reads
    // as one: bright while the motor exists, greyed when it does not.
    trkMotor->setStyleSheet(
        QStringLiteral(
            "QSlider::groove:vertical { width: 6px; background: #c8c8c8; border: 1px solid #808080; }"
            "QSlider::handle:vertical { height: 30px; margin: 0 -12px; border-radius: 3px; %1 }")
            .arg(m_present ? QStringLiteral("background: #e8e8e8; border: 1px solid #505050;")
                           : QStringLiteral("background: #b4b4b4; border: 1px solid #8c8c8c;")));
}
