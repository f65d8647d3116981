/*
 * Builds a simulated 4-way box on the bench's pseudo-terminal, with one simulated ESC for each
 * TBenchEsc spec, and points a TUniSerialInterface driver at the box's link. The Box and Esc
 * accessors run a lambda on the live box or one of its ESCs through the server's WithDevice. The
 * request and byte helpers read the box's recorder, and ClearRecorder starts a new count. Connect
 * opens the interface, switches it to imARM_BLB and, unless told not to, connects one ESC. The
 * destructor detaches the lost-connection callback and disconnects, then fails the test if the box
 * logged any host mistakes.
 */
#pragma once

#include "core/protocol/FourWayProtocol.h"
#include "core/settings/Ondrel.h"
#include "core/state/AppPaths.h"
#include "devices/UniSerialInterface.h"
#include "sim/FourWayBox.h"
#include "sim/SimBench.h"
#include "sim/SimSettings.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// A 4-way box with simulated ESCs on a pseudo-terminal of the bench, and the
// driver under test with its port on the box's link.
struct TBenchEsc {
    char revision = 'f';
    bool powered = true;
    // The signature is passed through unchanged into each simulated ESC's config.
    quint16 signature = 0x3306;
    bool enciphered = true;
};

class FourWayBench {
public:
    using TEscSpec = TBenchEsc;

    // By default there is a single ESC built from a default spec.
    explicit FourWayBench(std::vector<TEscSpec> escs = {TEscSpec()},
                          TFourWayBox::TConfig config = TFourWayBox::TConfig()) {
        EXPECT_TRUE(m_settings.isValid());
        SetProgramFolder(m_settings.path());
        TFourWayBox::TEscList list;
        for (size_t i = 0; i < escs.size(); ++i) {
            TSimEsc::TConfig c;
            c.label = QStringLiteral("ESC%1").arg(i + 1);
            c.revision = escs[i].revision;
            c.powered = escs[i].powered;
            c.signature = escs[i].signature;
            auto esc = std::make_shared<TSimEsc>(c);
            esc->FillBootloaderArea();
            TSimSettings s;
            s.name = QStringLiteral("Esc %1").arg(i + 1);
            s.enciphered = escs[i].enciphered;
            esc->SetSettingsBlock(s.StoredBlock());
            list.push_back(esc);
        }
        // The ESC pointers are shared with the box, so the box and this list hold the same ESC
        // objects.
        m_escs = list;
        m_bench.Add<TFourWayBox>(QStringLiteral("box"), list, config);
        driver.SetPortName(m_bench.Link(QStringLiteral("box")));
    }
    ~FourWayBench() {
        // Clearing the callback first keeps the teardown disconnect from calling back into a
        // fixture that is being destroyed.
        driver.SetOnConnectionLost(nullptr);
        driver.DisconnectInterface();
        EXPECT_TRUE(Mistakes().isEmpty()) << Mistakes().join(QLatin1Char('\n')).toStdString();
    }

    template <class F> auto Box(F&& f) {
        return m_bench.Server(QStringLiteral("box")).WithDevice([&](TSimDevice& d) {
            return f(static_cast<TFourWayBox&>(d));
        });
    }
    template <class F> auto Esc(int number, F&& f) {
        // ESC numbers start at 1 and map to box index number-1.
        return Box([&](TFourWayBox& box) { return f(*box.Esc(number - 1)); });
    }
    QStringList Mistakes() {
        return Box([](TFourWayBox& box) { return box.Mistakes(); });
    }
    // The requests the box took, in order.
    std::vector<TFourWayRequest> Requests() {
        return Box([](TFourWayBox& box) {
            std::vector<TFourWayRequest> out;
            for (const TSimRecorder::TFrame& f : box.Recorder().Frames())
                if (f.fromHost && !f.bytes.isEmpty() && quint8(f.bytes[0]) == cmd_Local_Escape)
                    out.push_back(ParseFourWayRequest(f.bytes));
            return out;
        });
    }
    qint64 WireBytes() {
        return Box([](TFourWayBox& box) {
            qint64 n = 0;
            for (const TSimRecorder::TFrame& f : box.Recorder().Frames())
                n += f.bytes.size();
            return n;
        });
    }
    void ClearRecorder() {
        Box([](TFourWayBox& box) { box.Recorder().Clear(); });
    }
    TPtyServer& Server() { return m_bench.Server(QStringLiteral("box")); }
    QString Link() const { return m_bench.Link(QStringLiteral("box")); }

    // Interface and, when escNumber > 0, that ESC connected.
    bool Connect(int escNumber = 1) {
        // Connect returns false at the first step that fails, so a false result does not say which
        // step it was.
        if (!driver.ConnectInterface(true)) return false;
        if (!driver.SetInterfaceMode(imARM_BLB, false, true)) return false;
        // An ESC number of zero or less stops after the mode switch, with no ESC connected.
        if (escNumber <= 0) return true;
        driver.SelectEsc(quint8(escNumber));
        return driver.ConnectEsc(true);
    }

    TUniSerialInterface driver;

private:
    QTemporaryDir m_settings;
    TSimBench m_bench;
    TFourWayBox::TEscList m_escs;
};
