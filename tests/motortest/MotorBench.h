#pragma once

#include "core/state/AppPaths.h"
#include "devices/FlightCtrlIntf.h"
#include "motortest/FlightCtrlMotorDriver.h"
#include "motortest/FrameFCMotorControl.h"
#include "motortest/MotorsPage.h"
#include "sim/FcDevice.h"
#include "sim/SimBench.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QSlider>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

// A simulated flight controller on a pseudo-terminal, the flight-controller
// driver on its link and the Motors page attached to it.
class MotorBench {
public:
    explicit MotorBench(TFcConfig config = TFcConfig()) : m_fc(config) {
        EXPECT_TRUE(m_settings.isValid());
        SetProgramFolder(m_settings.path());
        EXPECT_NE(m_bench.Serve(m_fc, QStringLiteral("fc")), nullptr);
        driver.SetPortName(m_bench.Link(QStringLiteral("fc")));
    }
    ~MotorBench() {
        page.Detach();
        driver.DisconnectInterface(false);
        m_bench.StopAll();
        SetProgramFolder(QString());
        EXPECT_TRUE(m_fc.Mistakes().isEmpty()) << m_fc.Mistakes().join(QLatin1Char('\n')).toStdString();
    }

    template <class F> auto Fc(F&& f) {
        return m_bench.Server(QStringLiteral("fc")).WithDevice([&](TSimDevice&) { return f(m_fc); });
    }
    std::vector<TFcMotorCommand> Commands() {
        return Fc([](TFcDevice& fc) { return fc.MotorCommands(); });
    }
    TMotorValues LastCommand() {
        const auto all = Commands();
        return all.empty() ? TMotorValues{} : all.back().values;
    }
    // The board answers nothing from now on.
    void Deafen() {
        Fc([](TFcDevice& fc) { fc.Faults().stopAfterFrames = fc.Faults().Answered(); });
    }
    TPtyServer& Server() { return m_bench.Server(QStringLiteral("fc")); }

    // Ticks the safety box as a user does.
    void Tick() {
        page.Attach(&motors);
        page.cbxActivate->click();
    }
    // Moves the track bar of control 1..9 to value as a user does.
    void Slide(int control, int value) {
        TfraMotorControl* c = page.Controls[size_t(control - 1)];
        c->trkMotor->setValue(c->Max() - value);
    }

    TFlightCtrlIntf driver;
    TFlightCtrlMotorDriver motors{driver};
    TfraCFMotorTest page;

private:
    QTemporaryDir m_settings;
    TFcDevice m_fc;
    TSimBench m_bench;
};

// Processes events until cond holds or ms passed.
inline bool WaitFor(const std::function<bool()>& cond, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!cond() && clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return cond();
}

// Runs action on the next modal dialog of type T once it shows.
template <class T> void OnNextModal(std::function<void(T*)> action) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            action(dialog);
        }
    });
    poll->start();
}

inline TMotorValues Values(std::initializer_list<int> v) {
    TMotorValues out{};
    size_t i = 0;
    for (int x : v)
        out[i++] = quint16(x);
    return out;
}
