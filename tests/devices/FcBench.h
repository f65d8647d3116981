#pragma once

#include "core/protocol/FourWayProtocol.h"
#include "core/protocol/MspCommands.h"
#include "core/state/AppPaths.h"
#include "devices/FlightCtrlIntf.h"
#include "sim/FcDevice.h"
#include "sim/FourWayBox.h"
#include "sim/SimBench.h"
#include "sim/SimSettings.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// A simulated flight controller with ESCs behind its pass-through on a
// pseudo-terminal of the bench, and the flight-controller driver under test
// on its link. The bench's list of host mistakes must stay empty.
class FcBench {
public:
    explicit FcBench(TFcConfig config = TFcConfig(), char revision = 'f') {
        EXPECT_TRUE(m_settings.isValid());
        SetProgramFolder(m_settings.path());
        TFourWayBox::TEscList list;
        for (int i = 0; i < config.escCount; ++i) {
            TSimEsc::TConfig c;
            c.label = QStringLiteral("ESC%1").arg(i + 1);
            c.revision = revision;
            auto esc = std::make_shared<TSimEsc>(c);
            esc->FillBootloaderArea();
            TSimSettings s;
            s.name = QStringLiteral("Quad %1").arg(i + 1);
            esc->SetSettingsBlock(s.StoredBlock());
            list.push_back(esc);
        }
        m_fc = std::make_unique<TFcDevice>(config);
        m_fc->SetPassThroughDevice(std::make_unique<TFourWayBox>(list));
        EXPECT_NE(m_bench.Serve(*m_fc, QStringLiteral("fc")), nullptr);
        driver.SetPortName(Link());
    }
    ~FcBench() {
        driver.DisconnectInterface();
        m_bench.StopAll();
        EXPECT_TRUE(m_fc->Mistakes().isEmpty()) << m_fc->Mistakes().join(QLatin1Char('\n')).toStdString();
    }

    template <class F> auto Fc(F&& f) {
        return Server().WithDevice([&](TSimDevice& d) { return f(static_cast<TFcDevice&>(d)); });
    }
    template <class F> auto Box(F&& f) {
        return Fc([&](TFcDevice& fc) { return f(static_cast<TFourWayBox&>(*fc.PassThroughDevice())); });
    }
    template <class F> auto Esc(int number, F&& f) {
        return Box([&](TFourWayBox& box) { return f(*box.Esc(number - 1)); });
    }
    // Notes of the MSP requests the board took, in order.
    QStringList MspRequests() {
        return Fc([](TFcDevice& fc) { return fc.Recorder().ReceivedNotes(); });
    }
    QStringList FourWayRequests() {
        return Box([](TFourWayBox& box) { return box.Recorder().ReceivedNotes(); });
    }
    void ClearRecorders() {
        Fc([](TFcDevice& fc) {
            fc.Recorder().Clear();
            static_cast<TFourWayBox&>(*fc.PassThroughDevice()).Recorder().Clear();
        });
    }
    // Bytes both ways of the 4-way frames since the last clear.
    qint64 FourWayWireBytes() {
        return Box([](TFourWayBox& box) {
            qint64 n = 0;
            for (const TSimRecorder::TFrame& f : box.Recorder().Frames())
                n += f.bytes.size();
            return n;
        });
    }
    TPtyServer& Server() { return m_bench.Server(QStringLiteral("fc")); }
    QString Link() const { return m_bench.Link(QStringLiteral("fc")); }
    TSimBench& Bench() { return m_bench; }
    // The device itself (to serve it on another link; hold the serving
    // server's mutex while it runs).
    TFcDevice& Device() { return *m_fc; }

    TFlightCtrlIntf driver;

private:
    QTemporaryDir m_settings;
    std::unique_ptr<TFcDevice> m_fc;
    TSimBench m_bench;
};
