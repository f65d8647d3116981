/*
 * Drives a simulated 4-way interface box over a pseudo-terminal the way a PC flashing tool would.
 * It checks both the replies and the box's own list of protocol mistakes. TFourWayHost wraps
 * TPtyHost with framing, 256-byte chunking and optional echo swallowing. MakeEsc and FirmwareImage
 * build the simulated ESCs and the image, and FlashLikeTheDriver replays a full flash sequence.
 * Each test builds a fresh TSimBench, adds the box, opens its link and then talks to it, while box
 * and ESC state is read or changed inside WithDevice calls on the bench server.
 */
#include "PtyHost.h"
#include "core/protocol/Crc16.h"
#include "core/protocol/FourWayProtocol.h"
#include "sim/FourWayBox.h"
#include "sim/SimBench.h"
#include "sim/SimSettings.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// A scripted PC side of the 4-way protocol.
class TFourWayHost {
public:
    // The port is opened at construction. oneWire tells WriteFrame that every byte sent comes
    // straight back on the same line.
    explicit TFourWayHost(const QString& link, bool oneWire = false) : m_oneWire(oneWire) { EXPECT_TRUE(m_port.Open(link)); }
    TPtyHost& Port() { return m_port; }

    // On a one-wire line the box hears its own request, so exactly frame.size() echoed bytes are
    // read back and compared. Left unread, they would be parsed as the start of the reply.
    bool WriteFrame(const QByteArray& frame) {
        if (!m_port.Write(frame)) return false;
        return !m_oneWire || m_port.Read(int(frame.size())) == frame;
    }
    // Reads the five header bytes first, then asks FourWayReplyRestLength how many remain: 3 for a
    // plain reply (ACK plus two CRC bytes), 259 for a 256-byte read. A short or empty read is left
    // to EvaluateFourWayReply, which turns it into an error ACK.
    TFourWayReply ReadReply(int timeoutMs = 2000) {
        QByteArray bytes = m_port.Read(5, timeoutMs);
        const int rest = FourWayReplyRestLength(bytes);
        if (rest > 0) bytes += m_port.Read(rest, 2000);
        return EvaluateFourWayReply(bytes);
    }
    // Returns a default reply when the request could not be sent or its echo did not match.
    TFourWayReply Transact(quint8 code, quint16 address, const QByteArray& params = {}) {
        if (!WriteFrame(BuildFourWayRequest(code, address, params))) return {};
        return ReadReply();
    }
    // Success needs both a good ACK and a reply carrying the same command code as the request.
    bool Ok(quint8 code, quint16 address, const QByteArray& params = {}) {
        const TFourWayReply r = Transact(code, address, params);
        return r.Good() && r.code == code;
    }
    // Splits a read into requests of at most 256 bytes, and n & 0xFF sends 256 as length 0.
    // Reading 1024 bytes at 0x7C00 sends four requests, at 0x7C00, 0x7D00, 0x7E00 and 0x7F00. Any
    // failed chunk drops everything read so far and returns an empty array.
    QByteArray Read(quint16 address, int count) {
        QByteArray data;
        while (count > 0) {
            const int n = std::min(count, 256);
            const TFourWayReply r = Transact(cmd_DeviceRead, address, QByteArray(1, char(n & 0xFF)));
            if (!r.Good()) return {};
            data += r.params;
            address += quint16(n);
            count -= n;
        }
        return data;
    }
    // Sends data in 256-byte slices at rising addresses and stops at the first refused slice.
    // Passing cmd_DeviceVerify reuses the same slicing to compare instead of write.
    bool Write(quint16 address, const QByteArray& data, quint8 code = cmd_DeviceWrite) {
        for (int i = 0; i < data.size(); i += 256)
            if (!Ok(code, quint16(address + i), data.mid(i, 256))) return false;
        return true;
    }
    // The page goes as the address divided by 1024 in one parameter byte, with address 0. So
    // 0x2000 is sent as page 8 and 0x7C00 as page 31.
    bool Erase(quint16 address) { return Ok(cmd_DevicePageErase, 0, QByteArray(1, char(address / 1024))); }

private:
    TPtyHost m_port;
    bool m_oneWire;
};

// Each ESC starts with the stored block of a default TSimSettings as its settings.
std::shared_ptr<TSimEsc> MakeEsc(char revision, bool powered = true) {
    TSimEsc::TConfig c;
    c.revision = revision;
    c.powered = powered;
    auto esc = std::make_shared<TSimEsc>(c);
    TSimSettings s;
    esc->SetSettingsBlock(s.StoredBlock());
    return esc;
}

// A firmware image: code with trailing 0xFF and a settings page.
QByteArray FirmwareImage() {
    // The code region 0x2000..0x700F holds a repeating pattern, so a shifted or dropped write
    // anywhere shows up when comparing. The settings page at 0x7C00 gets 256 bytes of settings and
    // stays 0xFF for the rest of its 1024 bytes.
    QByteArray image(TSimEsc::kFlashSize, char(0xFF));
    for (int i = 0x2000; i < 0x2000 + 0x5010; ++i) image[i] = char((i * 31 + 7) & 0xFF);
    TSimSettings s;
    s.subRevision = 40;
    image.replace(0x7C00, 256, s.StoredBlock());
    return image;
}

// Polls every 2 ms for about ms milliseconds (1000 polls for the default 2000). It then checks
// once more, so a condition that turns true during the last sleep is not missed.
bool WaitUntil(const std::function<bool()>& cond, int ms = 2000) {
    for (int i = 0; i < ms / 2; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
}

// The flash flow of the driver: settings marked first, then page 0x2000
// erased, the code written and verified, the settings page last.
void FlashLikeTheDriver(TFourWayHost& host, char revision, const QByteArray& image) {
    // Compared as unsigned bytes, so revisions '2' and 'e' need the settings page erased before
    // each write, and 'f' and 'z' do not.
    const bool needErase = quint8(revision) <= quint8('e');
    // The stored settings are written back unchanged, after an erase where needed, before the code
    // page is touched.
    const QByteArray marked = host.Read(0x7C00, 256);
    ASSERT_EQ(marked.size(), 256);
    if (needErase) {
        ASSERT_TRUE(host.Erase(0x7C00));
    }
    ASSERT_TRUE(host.Write(0x7C00, marked));
    ASSERT_TRUE(host.Erase(0x2000));
    QByteArray body = image.mid(0x2000, 0x7C00 - 0x2000);
    while (!body.isEmpty() && quint8(body.back()) == 0xFF) body.chop(1);
    // Trailing 0xFF is dropped because erased flash already holds it. The body is then padded with
    // 0xFF to a multiple of 8, so 13 bytes would become 16.
    body = body.leftJustified((body.size() + 7) / 8 * 8, char(0xFF));
    ASSERT_TRUE(host.Write(0x2000, body));
    // The same slices are sent again with cmd_DeviceVerify, so the box compares them against what
    // it stored.
    ASSERT_TRUE(host.Write(0x2000, body, cmd_DeviceVerify));
    if (needErase) {
        ASSERT_TRUE(host.Erase(0x7C00));
    }
    // The full 1024-byte settings page from the image goes out last, as four 256-byte frames.
    ASSERT_TRUE(host.Write(0x7C00, image.mid(0x7C00, 1024)));
}

// Parameters are the ESC revision and whether the line echoes like a one-wire link.
class FourWayBoxFlow : public ::testing::TestWithParam<std::tuple<char, bool>> {};

TEST_P(FourWayBoxFlow, FullExchangeLeavesNoMistakes) {
    const auto [revision, echo] = GetParam();
    TSimBench bench;
    TFourWayBox::TConfig config;
    config.echo = echo;
    auto esc = MakeEsc(revision);
    // The ESC under test sits on channel 1, behind a revision 'f' ESC on channel 0, so selecting
    // channel 1 below reaches it.
    auto& box = bench.Add<TFourWayBox>("box", TFourWayBox::TEscList{MakeEsc('f'), esc}, config);
    // echo doubles as oneWire, so the host consumes the box's echo of each frame.
    TFourWayHost host(bench.Link("box"), echo);

    // The listen sequence of the 1-wire check: four 0xFF bytes.
    ASSERT_TRUE(host.Port().Write(QByteArray(4, char(0xFF))));
    // An echo is waited for (a loaded machine delays it); without echo the
    // line stays quiet, and a stray byte would spoil the next reply.
    if (echo)
        EXPECT_EQ(host.Port().Read(4, 5000), QByteArray(4, char(0xFF)));
    else
        EXPECT_EQ(host.Port().ReadQuiet(100), QByteArray());

    const TFourWayReply version = host.Transact(cmd_ProtocolGetVersion, 0);
    ASSERT_TRUE(version.Good());
    EXPECT_EQ(version.params, QByteArray(1, char(108)));
    EXPECT_EQ(host.Transact(cmd_InterfaceGetName, 0).params, "m4wOndrel");
    EXPECT_EQ(host.Transact(cmd_InterfaceGetVersion, 0).params, QByteArray("\xC8\x06", 2));
    ASSERT_TRUE(host.Ok(cmd_InterfaceSetMode, 0, QByteArray(1, char(4))));
    // Channel 1 is selected. The third byte of the reply carries that ESC's revision, which is why
    // the expectation appends revision.
    const TFourWayReply init = host.Transact(cmd_DeviceInitFlash, 0, QByteArray(1, char(1)));
    ASSERT_TRUE(init.Good());
    EXPECT_EQ(init.params, QByteArray("\x06\x33", 2) + revision + '\x04');
    EXPECT_TRUE(host.Ok(cmd_InterfaceTestAlive, 0));

    TSimSettings s;
    const QByteArray stored = host.Read(0x7C00, 256);
    // The expected block is taken from the ESC inside WithDevice, on the bench server's side.
    EXPECT_EQ(stored, bench.Server("box").WithDevice([&](TSimDevice&) { return esc->SettingsBlock(); }));
    EXPECT_EQ(host.Read(0xEB00, 16).size(), 16);

    const QByteArray image = FirmwareImage();
    FlashLikeTheDriver(host, revision, image);
    EXPECT_TRUE(host.Ok(cmd_InterfaceExit, 0));

    bench.Server("box").WithDevice([&](TSimDevice&) {
        // The compared range 0x2000..0x7FFF spans both the code and the settings page written
        // last.
        EXPECT_EQ(esc->FlashBytes(0x2000, 0x6000), image.mid(0x2000, 0x6000));
        EXPECT_TRUE(box.Mistakes().isEmpty()) << box.Mistakes().join('\n').toStdString();
        // The code here is 0x5010 bytes with no trailing 0xFF, so its writes and its verifies take
        // 81 frames each, well above 90 together.
        EXPECT_GT(box.Recorder().ReceivedCount(), 90);
        EXPECT_TRUE(box.Recorder().ReceivedNotes().contains("cmd_DeviceVerify"));
    });
}

// 'e' and 'f' run without echo, and '2' and 'z' run with echo. 'e' and '2' take the erase path of
// FlashLikeTheDriver.
INSTANTIATE_TEST_SUITE_P(Revisions, FourWayBoxFlow,
                         ::testing::Values(std::make_tuple('e', false), std::make_tuple('f', false),
                                           std::make_tuple('2', true), std::make_tuple('z', true)),
                         CaseName());

// One misbehaving host: the revision of its ESC, the steps it runs after channel 0 is selected,
// and a phrase that must appear in the box's mistakes.
struct TWrongHostCase {
    const char* title;
    char revision;
    std::function<void(TFourWayHost&, const QByteArray&)> run;
    const char* complaint;
};

TEST(FourWayBox, WrongHostsAreCaught) {
    const QByteArray image = FirmwareImage();
    const QByteArray code = image.mid(0x2000, 512);
    const QByteArray settings = image.mid(0x7C00, 256);
    const TWrongHostCase cases[] = {
        {"settings before code", 'f',
         [&](TFourWayHost& h, const QByteArray&) {
             // The code page is erased, but the settings are written before any code, an order the
             // box must flag.
             h.Erase(0x2000);
             h.Write(0x7C00, settings);
             h.Write(0x2000, code);
         },
         "before the code"},
        {"code without erase", 'f', [&](TFourWayHost& h, const QByteArray&) { h.Write(0x2000, code); },
         "before page 0x2000 was erased"},
        {"settings without erase, revision e", 'e', [&](TFourWayHost& h, const QByteArray&) { h.Write(0x7C00, settings); },
         "without erasing the page first"},
        {"write into the bootloader", 'f', [&](TFourWayHost& h, const QByteArray&) { h.Write(0x1F00, code.left(256)); },
         "below 0x2000"},
        {"erase of the bootloader", 'f', [&](TFourWayHost& h, const QByteArray&) { h.Erase(0x0400); }, "below 0x2000"},
        {"bad CRC", 'f',
         [&](TFourWayHost& h, const QByteArray&) {
             QByteArray frame = BuildFourWayRequest(cmd_InterfaceTestAlive, 0, {});
             // Flips the lowest bit of the CRC's low byte, the last of the eight bytes.
             frame[7] = char(frame[7] ^ 1);
             h.WriteFrame(frame);
             EXPECT_EQ(h.ReadReply().ack, ACK_I_INVALID_CRC);
         },
         "bad CRC"},
        {"bad length byte", 'f',
         [&](TFourWayHost& h, const QByteArray&) {
             // The CRC below is computed over the frame as sent, so it matches. The reply and the
             // complaint can then come only from the length byte of 2.
             QByteArray frame = QByteArray("\x2F\x3A\x7C\x00\x02\x00\x01", 7);
             const quint16 crc = Crc16Xmodem(frame);
             frame.append(char(crc >> 8)).append(char(crc & 0xFF));
             h.WriteFrame(frame);
             EXPECT_EQ(h.ReadReply().ack, ACK_I_INVALID_PACKAGE);
         },
         "length byte 2"},
    };
    // Each case gets a fresh bench, so mistakes left by one case cannot satisfy the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TSimBench bench;
        auto& box = bench.Add<TFourWayBox>("box", TFourWayBox::TEscList{MakeEsc(c.revision)});
        TFourWayHost host(bench.Link("box"));
        // Channel 0 is selected first, so every case starts from an initialised ESC.
        ASSERT_TRUE(host.Transact(cmd_DeviceInitFlash, 0, QByteArray(1, '\0')).Good());
        c.run(host, image);
        const QStringList mistakes = bench.Server("box").WithDevice([&](TSimDevice&) { return box.Mistakes(); });
        ASSERT_FALSE(mistakes.isEmpty());
        EXPECT_TRUE(mistakes.join('\n').contains(c.complaint)) << mistakes.join('\n').toStdString();
    }
}

TEST(FourWayBox, ChannelsAndPower) {
    TSimBench bench;
    auto& box = bench.Add<TFourWayBox>("box", TFourWayBox::TEscList{MakeEsc('f'), MakeEsc('f', false)});
    TFourWayHost host(bench.Link("box"));
    const struct {
        int channel;
        quint8 ack;
    } cases[] = {{0, ACK_OK}, {1, ACK_D_GENERAL_ERROR}, {2, ACK_I_INVALID_CHANNEL}, {7, ACK_I_INVALID_CHANNEL}};
    for (const auto& c : cases)
        EXPECT_EQ(host.Transact(cmd_DeviceInitFlash, 0, QByteArray(1, char(c.channel))).ack, c.ack) << c.channel;
    // Powering the ESC while the bench runs.
    bench.Server("box").WithDevice([&](TSimDevice&) { box.Esc(1)->SetPowered(true); });
    EXPECT_TRUE(host.Transact(cmd_DeviceInitFlash, 0, QByteArray(1, '\1')).Good());
    // The ESC loses power: the keep-alive reports the ESC gone (ACK 15).
    bench.Server("box").WithDevice([&](TSimDevice&) { box.Esc(1)->SetPowered(false); });
    EXPECT_EQ(host.Transact(cmd_InterfaceTestAlive, 0).ack, ACK_D_GENERAL_ERROR);
    // The power loss is reported by one keep-alive only, and the next one answers ACK_OK.
    EXPECT_EQ(host.Transact(cmd_InterfaceTestAlive, 0).ack, ACK_OK);
}

TEST(FourWayBox, SingleEscBoxWaitsForPowerAndTheHostCanCancel) {
    TSimBench bench;
    TFourWayBox::TConfig config;
    config.name = "4wIf";
    // A single unpowered ESC, with the box name set to "4wIf".
    auto& box = bench.Add<TFourWayBox>("box", TFourWayBox::TEscList{MakeEsc('f', false)}, config);
    TFourWayHost host(bench.Link("box"));
    ASSERT_TRUE(host.WriteFrame(BuildFourWayRequest(cmd_DeviceInitFlash, 0, QByteArray(1, '\0'))));
    // The box holds the init request open while the ESC has no power, so no byte arrives within
    // 300 ms. Powering the ESC then releases the reply.
    EXPECT_TRUE(host.Port().Read(1, 300).isEmpty());
    bench.Server("box").WithDevice([&](TSimDevice&) { box.Esc(0)->SetPowered(true); });
    EXPECT_TRUE(host.ReadReply().Good());

    bench.Server("box").WithDevice([&](TSimDevice&) { box.Esc(0)->SetPowered(false); });
    ASSERT_TRUE(host.WriteFrame(BuildFourWayRequest(cmd_DeviceInitFlash, 0, QByteArray(1, '\0'))));
    EXPECT_TRUE(host.Port().Read(1, 200).isEmpty());
    // A single 0xFF byte from the host while the box waits cancels the init. It is answered with
    // ACK_D_GENERAL_ERROR under the init's own command code.
    ASSERT_TRUE(host.Port().Write(QByteArray(1, char(0xFF))));
    const TFourWayReply cancelled = host.ReadReply();
    EXPECT_EQ(cancelled.ack, ACK_D_GENERAL_ERROR);
    EXPECT_EQ(cancelled.code, cmd_DeviceInitFlash);
    // The line stays in step: the next request gets its own reply.
    EXPECT_EQ(host.Transact(cmd_InterfaceTestAlive, 0).code, cmd_InterfaceTestAlive);
}

TEST(FourWayBox, FaultSwitches) {
    {
        SCOPED_TRACE("stop answering");
        TSimBench bench;
        auto& box = bench.Add<TFourWayBox>("box", TFourWayBox::TEscList{MakeEsc('f')});
        // The box answers two frames and then goes silent. The third request gets nothing, and
        // EvaluateFourWayReply reports a timeout after ReadReply's 2 s wait.
        bench.Server("box").WithDevice([&](TSimDevice&) { box.Faults().stopAfterFrames = 2; });
        TFourWayHost host(bench.Link("box"));
        EXPECT_TRUE(host.Ok(cmd_InterfaceTestAlive, 0));
        EXPECT_TRUE(host.Ok(cmd_InterfaceTestAlive, 0));
        EXPECT_EQ(host.Transact(cmd_InterfaceTestAlive, 0).ack, ACK_COM_TIMEOUT_ERROR);
    }
    {
        SCOPED_TRACE("corrupt every 2nd reply");
        TSimBench bench;
        auto& box = bench.Add<TFourWayBox>("box", TFourWayBox::TEscList{MakeEsc('f')});
        bench.Server("box").WithDevice([&](TSimDevice&) { box.Faults().corruptEveryNth = 2; });
        TFourWayHost host(bench.Link("box"));
        // With corruptEveryNth at 2, replies 2 and 4 arrive with a bad CRC and are rejected
        // locally, while replies 1 and 3 pass.
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(host.Transact(cmd_ProtocolGetVersion, 0).ack, i % 2 == 0 ? ACK_LOCAL_CRC_ERROR : ACK_OK) << i;
    }
    {
        SCOPED_TRACE("power lost in a write");
        TSimBench bench;
        auto esc = MakeEsc('f');
        bench.Add<TFourWayBox>("box", TFourWayBox::TEscList{esc});
        TFourWayHost host(bench.Link("box"));
        ASSERT_TRUE(host.Transact(cmd_DeviceInitFlash, 0, QByteArray(1, '\0')).Good());
        ASSERT_TRUE(host.Erase(0x2000));
        // Power drops after 100 bytes of the 256-byte write. The page was just erased, so the
        // 101st byte still reads 0xFF.
        bench.Server("box").WithDevice([&](TSimDevice&) { esc->SetPowerLossAfterBytes(100); });
        EXPECT_EQ(host.Transact(cmd_DeviceWrite, 0x2000, QByteArray(256, char(0x42))).ack, ACK_D_GENERAL_ERROR);
        bench.Server("box").WithDevice([&](TSimDevice&) {
            EXPECT_EQ(esc->FlashBytes(0x2000, 101), QByteArray(100, char(0x42)) + char(0xFF));
        });
    }
    {
        SCOPED_TRACE("restart when the port opens");
        TSimBench bench;
        auto& box = bench.Add<TFourWayBox>("box", TFourWayBox::TEscList{MakeEsc('f')});
        // For 400 ms after the port opens the box is restarting and answers nothing. WaitUntil
        // then waits for the restart to end before the next request.
        bench.Server("box").WithDevice([&](TSimDevice&) { box.Faults().restartOnOpenMs = 400; });
        TFourWayHost host(bench.Link("box"));
        EXPECT_EQ(host.Transact(cmd_ProtocolGetVersion, 0).ack, ACK_COM_TIMEOUT_ERROR);
        EXPECT_TRUE(WaitUntil(
            [&] { return bench.Server("box").WithDevice([&](TSimDevice&) { return !box.Restarting(); }); }));
        EXPECT_TRUE(host.Ok(cmd_ProtocolGetVersion, 0));
    }
}

TEST(FourWayBox, ExitHandlerRunsAfterTheReply) {
    TSimBench bench;
    auto& box = bench.Add<TFourWayBox>("box", TFourWayBox::TEscList{MakeEsc('f')});
    bool exited = false;
    // The handler is installed, and exited is later read, inside WithDevice. The test passes only
    // if the handler runs after the reply to cmd_InterfaceExit has been read.
    bench.Server("box").WithDevice([&](TSimDevice&) { box.SetExitHandler([&] { exited = true; }); });
    TFourWayHost host(bench.Link("box"));
    EXPECT_TRUE(host.Ok(cmd_InterfaceExit, 0));
    EXPECT_TRUE(WaitUntil([&] { return bench.Server("box").WithDevice([&](TSimDevice&) { return exited; }); }));
}

TEST(FourWayBox, WireTimeAt38400) {
    TSimBench bench;
    bench.Add<TFourWayBox>("box", TFourWayBox::TEscList{MakeEsc('f')});
    // With wire time on, the reading below must take at least as long as its bytes need on a 38400
    // baud line.
    bench.Server("box").SetWireTime(true);
    EXPECT_EQ(bench.Server("box").WireBaud(), 38400);
    TFourWayHost host(bench.Link("box"));
    ASSERT_TRUE(host.Transact(cmd_DeviceInitFlash, 0, QByteArray(1, '\0')).Good());
    const auto start = std::chrono::steady_clock::now();
    // Four read requests of 8 bytes and four replies of 264 bytes move 1088 bytes in all.
    EXPECT_EQ(host.Read(0x7C00, 1024).size(), 1024);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // 4 replies of 264 bytes and 4 requests of 8 bytes: about 290 ms at 38400.
    EXPECT_GE(ms, 270);
    // The upper bound only catches a link that is far too slow, and leaves room for a loaded
    // machine.
    EXPECT_LT(ms, 1500);
}

}  // namespace
