/*
 * Drives a simulated ESC bootloader over a pseudo-terminal link, with the tests playing the PC
 * side. TBootHost builds each frame with the BuildBoot helpers, writes it, and on a 1-wire link
 * first reads back the echo before it takes the one-byte answer. The tests run a full read, erase,
 * program and verify session for two revisions, send wrong and corrupted frames, and check the
 * delayed restart after a run command. Each test reads or changes the simulated ESC and the link's
 * records only inside Server("boot").WithDevice, and the link collects protocol mistakes there for
 * the final checks.
 */
#include "PtyHost.h"
#include "core/protocol/BootloaderConst.h"
#include "sim/BootLink.h"
#include "sim/SimBench.h"
#include "sim/SimSettings.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

namespace {

// A scripted PC side of the bootloader protocol on a 1-wire or 2-wire link.
class TBootHost {
public:
    // EXPECT rather than ASSERT is used because a constructor cannot return from the test; a
    // failed open shows up as a failure and the later reads then come back empty.
    TBootHost(const QString& link, bool oneWire) : m_oneWire(oneWire) { EXPECT_TRUE(m_port.Open(link)); }
    TPtyHost& Port() { return m_port; }
    bool Send(const QByteArray& frame) {
        if (!m_port.Write(frame)) return false;
        // On a 1-wire link every sent byte comes back, so Send consumes exactly frame.size() bytes
        // and requires them to equal the frame. Otherwise the echo would be taken for the answer.
        // On a 2-wire link only the write has to succeed.
        return !m_oneWire || m_port.Read(int(frame.size())) == frame;
    }
    quint8 Ack() {
        const QByteArray b = m_port.Read(1, 1000);
        // Waits up to 1 s. Silence becomes ACK_NO_ANSWER, so a missing answer is told apart from a
        // failed write.
        return b.isEmpty() ? ACK_NO_ANSWER : quint8(b[0]);
    }
    quint8 Command(quint8 cmd, quint8 param) {
        return Send(BuildBootCommand(cmd, param)) ? Ack() : ACK_ERROR_COM_WRITE;
    }
    quint8 SetAddress(quint32 a) { return Send(BuildBootSetAddress(a)) ? Ack() : ACK_ERROR_COM_WRITE; }
    quint8 SetBuffer(const QByteArray& data) {
        if (!Send(BuildBootSetBufferHeader(int(data.size())))) return ACK_ERROR_COM_WRITE;
        // The size header must get no reply. Any byte within 50 ms means the device answered too
        // early, and the data is then not sent.
        if (!m_port.Read(1, 50).isEmpty()) return ACK_ERROR_UNKNOWN; // the header stays unanswered
        return Send(BuildBootBufferData(data)) ? Ack() : ACK_ERROR_COM_WRITE;
    }
    QByteArray Read(quint32 address, int count) {
        // Every step goes on only after a 0x30 answer. On any failure an empty array is returned,
        // never a partial one.
        if (SetAddress(address) != 0x30) return {};
        QByteArray data;
        // Reads in chunks of at most 256, and n & 0xFF sends 0 for a full chunk. For count 256, n
        // is 256 with parameter 0; for count 16 the parameter is 16. The reply must be n+3 bytes:
        // the first n+2 must pass BootCrcOk, the last must be 0x30, and only the first n are kept.
        for (int done = 0; done < count; done += 256) {
            const int n = std::min(256, count - done);
            if (!Send(BuildBootCommand(CMD_READ_FLASH_ARM, quint8(n & 0xFF)))) return {};
            const QByteArray reply = m_port.Read(n + 3, 1000);
            if (reply.size() != n + 3 || quint8(reply.back()) != 0x30 || !BootCrcOk(reply.left(n + 2)))
                return {};
            data += reply.left(n);
        }
        return data;
    }
    bool Write(quint32 address, const QByteArray& data) {
        if (SetAddress(address) != 0x30) return false;
        // The address is set once and then each 1024-byte piece is buffered and programmed. The
        // 0x5400-byte code below takes 21 rounds, and the first failing answer stops the write.
        for (int i = 0; i < data.size(); i += 1024)
            if (SetBuffer(data.mid(i, 1024)) != 0x30 || Command(CMD_PROG_FLASH, 1) != 0x30) return false;
        return true;
    }
    // The && skips the erase command when the address is refused.
    bool Erase(quint32 address) { return SetAddress(address) == 0x30 && Command(CMD_ERASE_FLASH, 1) == 0x30; }

private:
    TPtyHost m_port;
    bool m_oneWire;
};

// Each simulated ESC gets the given revision, a fixed signature and a settings block from default
// TSimSettings, so the first read has known contents.
std::shared_ptr<TSimEsc> MakeEsc(char revision) {
    TSimEsc::TConfig c;
    c.revision = revision;
    c.signature = 0x1F06;
    auto esc = std::make_shared<TSimEsc>(c);
    esc->SetSettingsBlock(TSimSettings().StoredBlock());
    return esc;
}

class BootLinkFlow : public ::testing::TestWithParam<std::tuple<char, bool>> {};

TEST_P(BootLinkFlow, FullExchangeLeavesNoMistakes) {
    // echo selects the link kind and also tells the host whether to expect its own bytes back.
    const auto [revision, echo] = GetParam();
    TSimBench bench;
    auto esc = MakeEsc(revision);
    TBootLink::TConfig config;
    config.echo = echo;
    auto& link = bench.Add<TBootLink>("boot", esc, config);
    TBootHost host(bench.Link("boot"), echo);

    // The 1-wire probe gets no answer beyond the echo.
    ASSERT_TRUE(host.Send(BuildBootCommand(CMD_RUN, 0)));
    // The probe leaves nothing to read for 50 ms beyond the echo that Send already took.
    EXPECT_TRUE(host.Port().ReadQuiet(50).isEmpty());

    ASSERT_TRUE(host.Send(BuildBootInit(BootInitText(1))));
    // The boot info is nine bytes; its revision must match the one the ESC was built with.
    const TBootInfo info = ParseBootInfo(host.Port().Read(9));
    ASSERT_TRUE(info.IsArm());
    EXPECT_EQ(info.signature, 0x1F06u);
    EXPECT_EQ(info.Revision(), QChar(revision));
    EXPECT_EQ(info.status, 0x30);
    EXPECT_EQ(host.Command(CMD_KEEP_ALIVE, 0), 0x30);

    // The expected block is taken inside WithDevice, so it is read from the device itself rather
    // than copied earlier.
    EXPECT_EQ(host.Read(0x7C00, 256),
              bench.Server("boot").WithDevice([&](TSimDevice&) { return esc->SettingsBlock(); }));
    EXPECT_EQ(host.Read(0xEB00, 16).size(), 16);

    // Each byte is (i*13+5) & 0xFF, so neighbouring bytes differ and a shifted or misplaced buffer
    // fails the compare.
    QByteArray code(0x5400, '\0');
    for (int i = 0; i < code.size(); ++i)
        code[i] = char((i * 13 + 5) & 0xFF);
    const QByteArray settings = TSimSettings().StoredBlock();
    ASSERT_TRUE(host.Erase(0x2000));
    ASSERT_TRUE(host.Write(0x2000, code));
    // Verify buffer by buffer, each with its address.
    for (int i = 0; i < code.size(); i += 1024) {
        ASSERT_EQ(host.SetAddress(0x2000 + i), 0x30);
        ASSERT_EQ(host.SetBuffer(code.mid(i, 1024)), 0x30);
        ASSERT_EQ(host.Command(CMD_VERIFY_FLASH_ARM, 1), 0x30);
    }
    // Only revisions up to 'e' erase the settings page before writing it. The WrongHostAndFaults
    // test shows that writing there without an erase on 'e' is recorded as a mistake, so 'f' here
    // writes without one.
    if (quint8(revision) <= quint8('e')) {
        ASSERT_TRUE(host.Erase(0x7C00));
    }
    ASSERT_TRUE(host.Write(0x7C00, settings));
    ASSERT_EQ(host.SetAddress(0x2000), 0x30);
    // Sixteen 0x01 bytes differ from the code at 0x2000, whose first byte is 5, so verify must
    // report ACK_ERROR_VERIFY.
    ASSERT_EQ(host.SetBuffer(QByteArray(16, '\x01')), 0x30);
    EXPECT_EQ(host.Command(CMD_VERIFY_FLASH_ARM, 1), ACK_ERROR_VERIFY);

    EXPECT_EQ(host.Command(CMD_SET_BAUD_RATE, 3), 0x30);
    // Parameter 3 must switch the server's line to 57600 baud.
    EXPECT_EQ(bench.Server("boot").LineBaud(), 57600);
    ASSERT_TRUE(host.Send(BuildBootCommand(CMD_RUN, 1)));
    // After CMD_RUN with 1 the bootloader is left, so the keep-alive gets no answer.
    EXPECT_EQ(host.Command(CMD_KEEP_ALIVE, 0), ACK_NO_ANSWER);

    bench.Server("boot").WithDevice([&](TSimDevice&) {
        EXPECT_EQ(esc->FlashBytes(0x2000, code.size()), code);
        EXPECT_EQ(esc->SettingsBlock(), settings);
        // The mistakes list must be empty after the whole session, and its lines are printed when
        // it is not.
        EXPECT_TRUE(link.Mistakes().isEmpty()) << link.Mistakes().join('\n').toStdString();
    });
}

// Revision 'e' runs on the echoing 1-wire link, 'f' on the 2-wire link, so both the erase branch
// and both link kinds are covered.
INSTANTIATE_TEST_SUITE_P(Revisions, BootLinkFlow,
                         ::testing::Values(std::make_tuple('e', true), std::make_tuple('f', false)),
                         CaseName());

TEST(BootLink, WrongHostAndFaults) {
    TSimBench bench;
    auto esc = MakeEsc('e');
    auto& link = bench.Add<TBootLink>("boot", esc);
    TBootHost host(bench.Link("boot"), true);
    // Nothing but the boot init is answered before it.
    EXPECT_EQ(host.Command(CMD_KEEP_ALIVE, 0), ACK_NO_ANSWER);
    ASSERT_TRUE(host.Send(BuildBootInit(BootInitText(1))));
    // The init is answered, so all following commands are judged as in a session.
    ASSERT_EQ(host.Port().Read(9).size(), 9);

    QByteArray bad = BuildBootCommand(CMD_KEEP_ALIVE, 0);
    // Flipping the low bit of byte 2 breaks the frame's check bytes without changing its length,
    // so the device reads the whole frame and answers ACK_ERROR_CRC.
    bad[2] = char(bad[2] ^ 1);
    ASSERT_TRUE(host.Send(bad));
    EXPECT_EQ(host.Ack(), ACK_ERROR_CRC);
    EXPECT_FALSE(host.Write(0x1000, QByteArray(16, '\0'))); // ERROR_BOUNDS
    // The write is accepted and its answers are 0x30 on revision 'e'; only the mistakes list shows
    // the missing erase.
    EXPECT_TRUE(host.Write(0x7C00, QByteArray(256, '\0'))); // revision e: erase missing
    bench.Server("boot").WithDevice([&](TSimDevice&) {
        const QString all = link.Mistakes().join('\n');
        EXPECT_TRUE(all.contains("bad CRC")) << all.toStdString();
        EXPECT_TRUE(all.contains("below 0x2000")) << all.toStdString();
        EXPECT_TRUE(all.contains("without erasing the page first")) << all.toStdString();
        // The fault switch is set from inside WithDevice; with corruptEveryNth at 1, every reply
        // from here on is corrupted.
        link.Faults().corruptEveryNth = 1;
    });
    ASSERT_TRUE(host.SetAddress(0x7C00) == 0x30);
    ASSERT_TRUE(host.Send(BuildBootCommand(CMD_READ_FLASH_ARM, 16)));
    // 16 data bytes plus 3 make 19; the length is intact but the check bytes must fail.
    const QByteArray reply = host.Port().Read(19);
    ASSERT_EQ(reply.size(), 19);
    EXPECT_FALSE(BootCrcOk(reply.left(18)));
    bench.Server("boot").WithDevice([&](TSimDevice&) { esc->SetPowered(false); });
    // With power off, Send still succeeds because the 1-wire echo comes back, but no answer byte
    // follows.
    EXPECT_EQ(host.Command(CMD_KEEP_ALIVE, 0), ACK_NO_ANSWER); // the echo still comes
}

// An ESC that restarts into its bootloader some time after the run command:
// until then its firmware runs and a boot init stays unanswered, so a host
// that connects at once cannot have its session cut by the restart.
TEST(BootLink, BootInitIsAnsweredOnlyAfterTheRestartThatFollowsRun) {
    TSimBench bench;
    auto esc = MakeEsc('f');
    TBootLink::TConfig config;
    // 1500 ms between the run command and the restart into the bootloader.
    config.runRestartMs = 1500;
    bench.Add<TBootLink>("boot", esc, config);
    TBootHost host(bench.Link("boot"), true);
    ASSERT_TRUE(host.Send(BuildBootInit(BootInitText(1))));
    ASSERT_EQ(host.Port().Read(9).size(), 9);
    ASSERT_TRUE(host.Send(BuildBootCommand(CMD_RUN, 1)));

    ASSERT_TRUE(host.Send(BuildBootInit(BootInitText(1))));
    EXPECT_TRUE(host.Port().Read(9, 100).isEmpty()) << "the firmware answered a boot init";

    QByteArray info;
    // Up to 50 attempts with a 100 ms read each, plus their sends, give several seconds to outlast
    // the 1500 ms restart. The loop stops at the first full nine-byte answer.
    for (int attempt = 0; attempt < 50 && info.size() != 9; ++attempt) {
        ASSERT_TRUE(host.Send(BuildBootInit(BootInitText(1))));
        info = host.Port().Read(9, 100);
    }
    ASSERT_EQ(info.size(), 9) << "no boot info after the restart";
    EXPECT_EQ(host.Command(CMD_KEEP_ALIVE, 0), 0x30) << "the session after the restart holds";
}

} // namespace
