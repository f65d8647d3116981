#pragma once

#include "core/protocol/BootloaderConst.h"
#include "core/state/AppPaths.h"
#include "devices/ODBInterface.h"
#include "sim/BootLink.h"
#include "sim/SimBench.h"
#include "sim/SimSettings.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <vector>

// One ESC on a direct bootloader link of the bench (a pseudo-terminal), and
// the bootloader-link driver under test with its port on the link.
struct TBootBenchSetup {
    char revision = 'f';
    bool powered = true;
    bool echo = true;
    quint16 signature = 0x3306;
    bool enciphered = true;
    int runRestartMs = 0; // back in the bootloader this long after the run command
};

// A frame the bench's ESC took: command byte, parameter and, for set
// address, the address.
struct TBootFrame {
    quint8 command = 0;
    quint8 param = 0;
    quint32 address = 0;
    int dataLength = -1; // buffer data: its length
};

class BootBench {
public:
    explicit BootBench(TBootBenchSetup setup = TBootBenchSetup()) {
        EXPECT_TRUE(m_settings.isValid());
        SetProgramFolder(m_settings.path());
        TSimEsc::TConfig c;
        c.revision = setup.revision;
        c.powered = setup.powered;
        c.signature = setup.signature;
        m_esc = std::make_shared<TSimEsc>(c);
        m_esc->FillBootloaderArea();
        TSimSettings s;
        s.name = QStringLiteral("Boot Esc");
        s.enciphered = setup.enciphered;
        m_esc->SetSettingsBlock(s.StoredBlock());
        TBootLink::TConfig lc;
        lc.echo = setup.echo;
        lc.runRestartMs = setup.runRestartMs;
        m_bench.Add<TBootLink>(QStringLiteral("boot"), m_esc, lc);
        driver.SetPortName(m_bench.Link(QStringLiteral("boot")));
    }
    ~BootBench() {
        driver.SetOnConnectionLost(nullptr);
        driver.DisconnectInterface();
        EXPECT_TRUE(Mistakes().isEmpty()) << Mistakes().join(QLatin1Char('\n')).toStdString();
    }

    template <class F> auto Link(F&& f) {
        return m_bench.Server(QStringLiteral("boot")).WithDevice([&](TSimDevice& d) {
            return f(static_cast<TBootLink&>(d));
        });
    }
    template <class F> auto Esc(F&& f) {
        return Link([&](TBootLink& link) { return f(link.Esc()); });
    }
    QStringList Mistakes() {
        return Link([](TBootLink& link) { return link.Mistakes(); });
    }
    void ClearRecorder() {
        Link([](TBootLink& link) { link.Recorder().Clear(); });
    }
    // The frames the ESC took since the last ClearRecorder, in order.
    std::vector<TBootFrame> Frames() {
        return Link([](TBootLink& link) {
            std::vector<TBootFrame> out;
            for (const TSimRecorder::TFrame& f : link.Recorder().Frames()) {
                if (!f.fromHost || f.bytes.isEmpty()) continue;
                TBootFrame frame;
                frame.command = quint8(f.bytes[0]);
                frame.param = f.bytes.size() > 1 ? quint8(f.bytes[1]) : 0;
                if (f.note.startsWith(QStringLiteral("buffer data"))) {
                    frame.command = CMD_SET_BUFFER;
                    frame.dataLength = int(f.bytes.size()) - 2;
                } else if (frame.command == CMD_SET_ADDRESS && f.bytes.size() >= 4) {
                    frame.address = (quint32(quint8(f.bytes[1])) << 16) | (quint32(quint8(f.bytes[2])) << 8) |
                                    quint8(f.bytes[3]);
                } else if (frame.command == CMD_SET_BUFFER) {
                    continue; // the header; its data follows as its own frame
                } else if (f.note.startsWith(QStringLiteral("boot init"))) {
                    frame.command = CMD_BOOTSIGN;
                }
                out.push_back(frame);
            }
            return out;
        });
    }
    qint64 WireBytes() {
        return Link([](TBootLink& link) {
            qint64 n = 0;
            for (const TSimRecorder::TFrame& f : link.Recorder().Frames())
                n += f.bytes.size();
            return n;
        });
    }
    TPtyServer& Server() { return m_bench.Server(QStringLiteral("boot")); }
    QString LinkPath() const { return m_bench.Link(QStringLiteral("boot")); }

    // Connects; a connect that waits longer than limitMs is cancelled.
    bool Connect(bool showErrors = true, int limitMs = 10000) {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [this] { driver.Bootloader().Cancel(); });
        guard.start(limitMs);
        return driver.ConnectEsc(showErrors);
    }

    TODBInterface driver;

private:
    QTemporaryDir m_settings;
    TSimBench m_bench;
    std::shared_ptr<TSimEsc> m_esc;
};
