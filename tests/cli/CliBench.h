#pragma once

// The bench that ondrel-cli runs against, for any of the three interface
// kinds: a 4-way box, one ESC on a bootloader link, or a flight controller
// with its ESCs behind the pass-through. The ESC under test is ESC 1; its
// replies come from the device whose fault switches Faults() sets.
#include "devices/BootBench.h"
#include "devices/FcBench.h"
#include "devices/FourWayBench.h"

#include "CliRun.h"
#include "core/protocol/BootloaderConst.h"
#include "core/protocol/FourWayProtocol.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

enum class TCliKind { FourWay, Bootloader, FlightCtrl };

// One block operation the ESC took, whatever the protocol: what it was, at
// which flash address, and how many replies the device had sent before the
// block's first frame (a device that stops answering after that many frames
// never sees this block).
struct TCliFlashOp {
    enum TWhat { Read, Write, Erase, Verify };
    TWhat what = Read;
    quint32 address = 0;
    int repliesBefore = 0;
};

class CliBench {
public:
    // revision: the bootloader revision of the ESCs.
    explicit CliBench(TCliKind kind, char revision = 'f') : m_kind(kind) {
        switch (kind) {
        case TCliKind::FourWay: {
            TBenchEsc esc;
            esc.revision = revision;
            m_fourWay = std::make_unique<FourWayBench>(std::vector<TBenchEsc>{esc});
            break;
        }
        case TCliKind::Bootloader: {
            TBootBenchSetup setup;
            setup.revision = revision;
            setup.runRestartMs = 200; // back in the bootloader after the firmware started
            m_boot = std::make_unique<BootBench>(setup);
            break;
        }
        case TCliKind::FlightCtrl: {
            TFcConfig config;
            config.recentFirmware = true;
            m_fc = std::make_unique<FcBench>(config, revision);
            break;
        }
        }
    }

    TCliKind Kind() const { return m_kind; }
    // The value of ondrel-cli's --interface.
    QString InterfaceName() const {
        switch (m_kind) {
        case TCliKind::FourWay:
            return QStringLiteral("4way");
        case TCliKind::Bootloader:
            return QStringLiteral("bootloader");
        case TCliKind::FlightCtrl:
            break;
        }
        return QStringLiteral("fc");
    }
    QString Link() const {
        if (m_fourWay) return m_fourWay->Link();
        if (m_boot) return m_boot->LinkPath();
        return m_fc->Link();
    }
    TPtyServer& Server() {
        if (m_fourWay) return m_fourWay->Server();
        if (m_boot) return m_boot->Server();
        return m_fc->Server();
    }

    // ESC 1.
    template <class F> auto Esc(F&& f) {
        if (m_fourWay) return m_fourWay->Esc(1, f);
        if (m_boot) return m_boot->Esc(f);
        return m_fc->Esc(1, f);
    }
    // The fault switches of the device that answers ESC 1's block commands
    // (the box behind a flight controller); its counters start again.
    void Faults(const std::function<void(TSimFaults&)>& set) {
        WithRecorder([&](TSimFaults& faults, TSimRecorder&) {
            set(faults);
            faults.ResetCounters();
        });
    }
    void ClearRecorder() {
        WithRecorder([](TSimFaults&, TSimRecorder& recorder) { recorder.Clear(); });
    }
    QStringList Mistakes() {
        if (m_fourWay) return m_fourWay->Mistakes();
        if (m_boot) return m_boot->Mistakes();
        return m_fc->Fc([](TFcDevice& fc) { return fc.Mistakes(); });
    }

    // The block operations since the last ClearRecorder, in order.
    std::vector<TCliFlashOp> Ops() {
        QVector<TSimRecorder::TFrame> frames;
        WithRecorder([&](TSimFaults&, TSimRecorder& recorder) { frames = recorder.Frames(); });
        return m_boot ? BootOps(frames) : FourWayOps(frames);
    }

    // Replies the device lost on the way back (its dropEveryNth switch).
    int LostReplies() {
        int n = 0;
        WithRecorder([&](TSimFaults&, TSimRecorder& recorder) {
            for (const TSimRecorder::TFrame& f : recorder.Frames())
                if (!f.fromHost && f.note.endsWith(QStringLiteral("(lost)"))) ++n;
        });
        return n;
    }

    // The 4-way requests the box took (the box behind a flight controller;
    // none on a bootloader link), in order.
    std::vector<TFourWayRequest> FourWayRequests() {
        std::vector<TFourWayRequest> out;
        if (m_boot) return out;
        WithRecorder([&](TSimFaults&, TSimRecorder& recorder) {
            for (const TSimRecorder::TFrame& f : recorder.Frames())
                if (f.fromHost && !f.bytes.isEmpty() && quint8(f.bytes[0]) == cmd_Local_Escape)
                    out.push_back(ParseFourWayRequest(f.bytes));
        });
        return out;
    }

    // The arguments of ondrel-cli --interface KIND --port PORT args (PORT
    // empty: the bench's own link).
    QStringList CliArgs(const QStringList& args, const QString& port = QString()) const {
        return QStringList{QStringLiteral("--interface"), InterfaceName(), QStringLiteral("--port"),
                           port.isEmpty() ? Link() : port} +
               args;
    }
    CliResult Run(const QStringList& args, const QString& settingsDir = QString(),
                  const QString& port = QString(), bool shortWaits = false) {
        return RunCliOn(InterfaceName(), port.isEmpty() ? Link() : port, args, settingsDir, shortWaits);
    }

    // The same device under another name in folder, as an adapter plugged
    // in again comes back as ttyUSB1 instead of ttyUSB0.
    QString RenamedPort(const QString& folder) {
        const QString path = folder + QStringLiteral("/ttyUSB1");
        QFile::remove(path);
        EXPECT_TRUE(QFile::link(Server().SlavePath(), path));
        return path;
    }

private:
    void WithRecorder(const std::function<void(TSimFaults&, TSimRecorder&)>& f) {
        if (m_fourWay) m_fourWay->Box([&](TFourWayBox& box) { f(box.Faults(), box.Recorder()); });
        if (m_boot) m_boot->Link([&](TBootLink& link) { f(link.Faults(), link.Recorder()); });
        if (m_fc) m_fc->Box([&](TFourWayBox& box) { f(box.Faults(), box.Recorder()); });
    }

    static std::vector<TCliFlashOp> FourWayOps(const QVector<TSimRecorder::TFrame>& frames) {
        std::vector<TCliFlashOp> ops;
        int replies = 0;
        for (const TSimRecorder::TFrame& f : frames) {
            if (!f.fromHost) {
                ++replies;
                continue;
            }
            if (f.bytes.isEmpty() || quint8(f.bytes[0]) != cmd_Local_Escape) continue;
            const TFourWayRequest q = ParseFourWayRequest(f.bytes);
            TCliFlashOp op;
            op.address = q.address;
            op.repliesBefore = replies;
            switch (q.code) {
            case cmd_DeviceRead:
                op.what = TCliFlashOp::Read;
                break;
            case cmd_DeviceWrite:
                op.what = TCliFlashOp::Write;
                break;
            case cmd_DeviceVerify:
                op.what = TCliFlashOp::Verify;
                break;
            case cmd_DevicePageErase: // the page number; pages of 1 KB
                op.what = TCliFlashOp::Erase;
                op.address = q.params.isEmpty() ? 0 : quint32(quint8(q.params[0])) * 1024;
                break;
            default:
                continue;
            }
            ops.push_back(op);
        }
        return ops;
    }

    // A block is its set-address, set-buffer and data frames and then the
    // command that works on it. Reads, writes and verifies move the ESC's
    // address on by their length.
    static std::vector<TCliFlashOp> BootOps(const QVector<TSimRecorder::TFrame>& frames) {
        std::vector<TCliFlashOp> ops;
        int replies = 0;
        int blockStart = -1;
        quint32 address = 0;
        quint32 buffered = 0;
        for (const TSimRecorder::TFrame& f : frames) {
            if (!f.fromHost) {
                ++replies;
                continue;
            }
            if (f.bytes.isEmpty()) continue;
            if (blockStart < 0) blockStart = replies;
            const quint8 command = quint8(f.bytes[0]);
            if (f.note.startsWith(QStringLiteral("buffer data"))) {
                buffered = quint32(f.bytes.size() - 2);
                continue;
            }
            if (command == CMD_SET_ADDRESS && f.bytes.size() >= 4) {
                address = (quint32(quint8(f.bytes[1])) << 16) | (quint32(quint8(f.bytes[2])) << 8) |
                          quint8(f.bytes[3]);
                continue;
            }
            TCliFlashOp op;
            op.address = address;
            op.repliesBefore = blockStart;
            if (command == CMD_READ_FLASH_ARM) {
                op.what = TCliFlashOp::Read;
                address += f.bytes.size() > 1 && f.bytes[1] != 0 ? quint8(f.bytes[1]) : 256;
            } else if (command == CMD_PROG_FLASH) {
                op.what = TCliFlashOp::Write;
                address += buffered;
            } else if (command == CMD_VERIFY_FLASH_ARM) {
                op.what = TCliFlashOp::Verify;
                address += buffered;
            } else if (command == CMD_ERASE_FLASH)
                op.what = TCliFlashOp::Erase;
            else if (command == CMD_SET_BUFFER)
                continue;
            else {
                blockStart = -1; // boot init, keep-alive, run: no block
                continue;
            }
            ops.push_back(op);
            blockStart = -1;
        }
        return ops;
    }

    TCliKind m_kind;
    std::unique_ptr<FourWayBench> m_fourWay;
    std::unique_ptr<BootBench> m_boot;
    std::unique_ptr<FcBench> m_fc;
};
