#pragma once

#include <QFrame>

#include <functional>

class QLabel;
class QProgressBar;
class QSlider;

// One motor's control on the motor test page: its number, a gauge with the
// output value, the value as text and a vertical track bar with the top at
// Max and the bottom at Min. Motor number 9 makes the master control that
// moves all motors at once (no gauge and no value text).
class TfraMotorControl : public QFrame {
    Q_OBJECT
public:
    static constexpr int kMasterNumber = 9;
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 284;

    // Raised when the user moves the track bar of an enabled control.
    using TChangeHandler = std::function<void(TfraMotorControl* control, int motor, int value)>;

    explicit TfraMotorControl(QWidget* parent = nullptr);

    void AssignMotor(int number, int min, int max);
    void SetMotorPresent(bool present);
    void SetMotorValue(int value);

    int MotorNumber() const { return m_number; }
    int Min() const { return m_min; }
    int Max() const { return m_max; }
    int Value() const { return m_value; }
    bool MotorPresent() const { return m_present; }

    TChangeHandler OnChange;

    // Components.
    QLabel* lblHead = nullptr;
    QProgressBar* gauMotor = nullptr;
    QLabel* LblValue = nullptr;
    QSlider* trkMotor = nullptr;

private:
    void trackChanged(int position);
    void showValue();
    void applyLook();

    int m_number = 0;
    int m_min = 0;
    int m_max = 2000;
    int m_value = 0;
    bool m_present = false;
    bool m_updating = false;
};
