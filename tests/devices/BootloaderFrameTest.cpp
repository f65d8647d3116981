// TBootloader on a fake transport: the frames it sends, how it judges odd
// replies and boot infos, the 1-wire echo and a USB link.
#include "FakeSerialTransport.h"
#include "support/ScriptedPrompt.h"

#include "core/protocol/BootloaderConst.h"
#include "core/protocol/Crc16.h"
#include "devices/Bootloader.h"
#include "sim/BootLink.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// The bench's bootloader ESC behind a fake transport, without a
// pseudo-terminal; Intercept may answer a frame in its place.
class TFakeLink {
public:
    // The defaults give an echoing link to a simulated ESC with signature 0x3306 and revision 'f';
    // each test that needs another boot info or a two-wire link passes its own values.
    explicit TFakeLink(bool echo = true, quint16 signature = 0x3306, char revision = 'f')
        : esc(std::make_shared<TSimEsc>(Config(signature, revision))), link(esc, LinkConfig(echo)),
          boot(QStringLiteral("Test bootloader")) {
        // Whatever the simulated ESC sends is appended to the port's input queue, so it becomes
        // what the bootloader reads next.
        link.SetSender([this](const QByteArray& bytes) { port.QueueInput(bytes); });
        // Every frame the bootloader writes goes first to Intercept; when it returns true, the
        // test has answered the frame and the ESC never sees it.
        port.SetResponder([this](const QByteArray& written, TFakeSerialTransport&) {
            if (Intercept && Intercept(written)) return;
            link.OnReceive(written);
        });
        boot.SetInitType(1);
        // False marks a borrowed serial port; the USB test passes true to make OverUsbLink report
        // true.
        boot.UseTransport(&port, false);
    }
    ~TFakeLink() { boot.UseTransport(nullptr, false); }

    // The third argument set to true runs the echo check, as the two-wire test does.
    bool Connect() { return boot.Connect(false, false, false, QString()); }
    // Answers the frame with the echo and then the given bytes.
    void Reply(const QByteArray& written, const QByteArray& answer) { port.QueueInput(written + answer); }

    // Declared before esc, link and boot, so it is built first and torn down last.
    TFakeSerialTransport port;
    std::shared_ptr<TSimEsc> esc;
    TBootLink link;
    TBootloader boot;
    // Returns true only when it has queued the answer to the frame itself.
    std::function<bool(const QByteArray&)> Intercept;

private:
    static TSimEsc::TConfig Config(quint16 signature, char revision) {
        TSimEsc::TConfig c;
        c.signature = signature;
        c.revision = revision;
        return c;
    }
    static TBootLink::TConfig LinkConfig(bool echo) {
        TBootLink::TConfig c;
        c.echo = echo;
        return c;
    }
};

// 8 zero bytes, then 0x0D, the six letters and a two-byte CRC: the init frame is 17 bytes long.
TEST(BootloaderFrames, BootInitForOndrelGoesOutAsTheBootloaderExpects) {
    TFakeLink f;
    ASSERT_TRUE(f.Connect());
    ASSERT_FALSE(f.port.Writes().isEmpty());
    QByteArray expected(8, '\0');
    expected += '\x0D';
    expected += "Ondrel";
    const quint16 crc = Crc16Arc("Ondrel");
    // The CRC goes out low byte first.
    expected += char(crc & 0xFF);
    expected += char(crc >> 8);
    EXPECT_EQ(f.port.Writes().first(), expected);
    EXPECT_EQ(f.boot.Mode(), bmArm);
    EXPECT_EQ(f.boot.Revision(), 'f');
    EXPECT_EQ(f.boot.StatusChar(), 0x30);
    EXPECT_EQ(f.boot.BootSize(), 8 * 1024);
    // A borrowed transport keeps its speed: no speed switch was sent.
    for (const QByteArray& w : f.port.Writes())
        EXPECT_NE(quint8(w[0]), CMD_SET_BAUD_RATE);
}

// One boot info and whether Connect must accept the device that sends it.
struct TInfoCase {
    const char* info;
    quint16 signature;
    bool accepted;
};

TEST(BootloaderFrames, BootInfoDecidesWhetherTheDeviceIsAccepted) {
    const TInfoCase cases[] = {
        {"Q7K2", 0x3306, true},  {"Q7K1", 0x3306, false}, // revision "1" is too old
        {"Q7Kf", 0x1F06, true},  {"X7Kf", 0x3306, false}, // not an Ondrel_32 bootloader
        {"Q7Kf", 0x1F00, false},                          // below the ARM signatures
    };
    for (const TInfoCase& c : cases) {
        SCOPED_TRACE(c.info);
        TFakeLink f;
        // Limits Connect to one init; the power-off test shows that otherwise the bootloader sends
        // kAttempts inits.
        f.boot.SetSingleTry(true);
        f.Intercept = [&](const QByteArray& w) {
            // Only the init frame is answered here: 8 zero bytes and then 0x0D at index 8; every
            // other frame reaches the simulated ESC.
            if (w.size() < 9 || quint8(w[8]) != 0x0D) return false;
            f.Reply(w, BuildBootInfo9(c.info, c.signature, 1, 8, 0x30));
            return true;
        };
        EXPECT_EQ(f.Connect(), c.accepted);
        EXPECT_EQ(f.boot.Connected(), c.accepted);
        // A rejected device leaves the signature at 0.
        EXPECT_EQ(f.boot.Signature(), c.accepted ? c.signature : 0u);
        if (!c.accepted) {
            EXPECT_FALSE(f.port.Connected()) << "a failed connect closes the port";
        }
    }
}

TEST(BootloaderFrames, NineAttemptsWithoutWaitingThenFailure) {
    TFakeLink f;
    f.esc->SetPowered(false);
    EXPECT_FALSE(f.Connect());
    int inits = 0;
    for (const QByteArray& w : f.port.Writes())
        if (w.size() > 9 && quint8(w[8]) == 0x0D) ++inits;
    EXPECT_EQ(inits, TBootloader::kAttempts);
    EXPECT_EQ(f.boot.State(), TBootloader::bsDisconnected);
}

// An ACK_ERROR_COMMAND answer to a keep-alive still proves the ESC is there: no state change is
// reported and the timer keeps running.
TEST(BootloaderFrames, KeepAliveAnsweredWithErrorCommandKeepsTheConnection) {
    TFakeLink f;
    int states = 0;
    f.boot.SetOnStateChanged([&](TBootloader::TState) { ++states; });
    ASSERT_TRUE(f.Connect());
    const int afterConnect = states;
    f.Intercept = [&](const QByteArray& w) {
        if (w != BuildBootCommand(CMD_KEEP_ALIVE, 0)) return false;
        f.Reply(w, QByteArray(1, char(ACK_ERROR_COMMAND)));
        return true;
    };
    f.boot.KeepAliveTick();
    EXPECT_TRUE(f.boot.Connected());
    EXPECT_TRUE(f.boot.KeepAliveRunning());
    EXPECT_EQ(states, afterConnect);
    // One spoiled answer is forgiven when the next keep-alive is answered.
    int spoiled = 0;
    f.Intercept = [&](const QByteArray& w) {
        // Trace: on the first keep-alive, spoiled is 0, the test spoils the answer and spoiled
        // becomes 1. On the second, 1 > 0 sends the frame to the ESC and spoiled becomes 2.
        if (w != BuildBootCommand(CMD_KEEP_ALIVE, 0) || spoiled++ > 0) return false;
        f.Reply(w, QByteArray(1, char(ACK_ERROR_CRC)));
        return true;
    };
    f.boot.KeepAliveTick();
    EXPECT_TRUE(f.boot.Connected());
    f.boot.KeepAliveTick();
    EXPECT_TRUE(f.boot.Connected());
    EXPECT_EQ(spoiled, 2) << "the second keep-alive went to the ESC";
    // Any other answer, or none, at every keep-alive for a while loses
    // the connection.
    f.Intercept = [&](const QByteArray& w) {
        if (w != BuildBootCommand(CMD_KEEP_ALIVE, 0)) return false;
        f.Reply(w, QByteArray(1, char(ACK_ERROR_CRC)));
        return true;
    };
    // The answered keep-alive above resets the count. With a limit of N, the first N-1 spoiled
    // ticks keep the connection, and the Nth loses it.
    for (int i = 1; i < TBootloader::kKeepAliveMisses; ++i) {
        f.boot.KeepAliveTick();
        EXPECT_TRUE(f.boot.Connected()) << i;
    }
    f.boot.KeepAliveTick();
    // Losing the connection also closes the port and stops the keep-alive.
    EXPECT_EQ(f.boot.State(), TBootloader::bsLost);
    EXPECT_FALSE(f.port.Connected());
    EXPECT_FALSE(f.boot.KeepAliveRunning());
}

struct TOddReply {
    const char* name;
    // Bytes queued after the echo of the read command.
    QByteArray answer; // after the echo of the read command
    quint8 ack;
};

TEST(BootloaderFrames, OddReadRepliesFailTheRead) {
    QByteArray corrupt = BuildBootDataReply(QByteArray(16, 'x'), 0x30);
    // Flips bit 6 of byte 3 in an otherwise well-formed 16-byte reply, so only the CRC check can
    // catch it.
    corrupt[3] = char(quint8(corrupt[3]) ^ 0x40);
    // Replies of two or three bytes are too short and end as a read error. A lone error byte is
    // reported as that ack itself.
    const TOddReply cases[] = {
        {"two bytes", QByteArray("\x01\x30", 2), ACK_ERROR_COM_READ},
        {"three bytes", QByteArray("\x01\x02\x30", 3), ACK_ERROR_COM_READ},
        {"wrong CRC", corrupt, ACK_ERROR_COM_CRC},
        {"refused", QByteArray(1, char(ACK_ERROR_BOUNDS)), ACK_ERROR_BOUNDS},
    };
    for (const TOddReply& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeLink f;
        ASSERT_TRUE(f.Connect());
        f.Intercept = [&](const QByteArray& w) {
            // The read of 16 bytes at 0x7C00 is the only frame answered here.
            if (w != BuildBootCommand(CMD_READ_FLASH_ARM, 16)) return false;
            f.Reply(w, c.answer);
            return true;
        };
        TScriptedPrompt prompt;
        prompt.Answer("Error reading from Flash!", mbOK);
        QByteArray data;
        // A failed read leaves the output empty, and the error box names the ack.
        EXPECT_FALSE(f.boot.ReadFlash(0x7C00, 16, data));
        EXPECT_TRUE(data.isEmpty());
        EXPECT_EQ(f.boot.LastAck(), c.ack);
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_TRUE(prompt.Records()[0].Text.startsWith(QStringLiteral("Error reading from Flash!")));
        EXPECT_TRUE(prompt.Records()[0].Text.contains(BootAckText(c.ack)));
    }
}

TEST(BootloaderFrames, TwoWireAdapterFailsEverySendUntilTheCheckSwitchesTheEchoOff) {
    // Echo off: the link behaves like a two-wire adapter that returns nothing of what is sent.
    TFakeLink f(false);
    f.boot.SetSingleTry(true);
    EXPECT_FALSE(f.Connect());
    EXPECT_EQ(f.boot.LastAck(), ACK_ERROR_COM_ECHO);
    // The echo check finds no echo and switches the echo off, after which a 256-byte read works.
    EXPECT_TRUE(f.boot.Connect(false, false, true, QString()));
    EXPECT_FALSE(f.boot.OneWireEcho());
    QByteArray data;
    EXPECT_TRUE(f.boot.ReadFlash(0x7C00, 256, data));
    EXPECT_EQ(data.size(), 256);
}

TEST(BootloaderFrames, EchoThatDiffersFailsTheSend) {
    TFakeLink f;
    ASSERT_TRUE(f.Connect());
    f.Intercept = [&](const QByteArray& w) {
        if (w != BuildBootCommand(CMD_KEEP_ALIVE, 0)) return false;
        QByteArray echo = w;
        // The echo differs only in byte 1; the 0x30 after it is never taken as the answer.
        echo[1] = char(0x55);
        f.port.QueueInput(echo + char(0x30));
        return true;
    };
    EXPECT_FALSE(f.boot.KeepAlive());
    EXPECT_EQ(f.boot.LastAck(), ACK_ERROR_COM_ECHO);
}

TEST(BootloaderFrames, UsbLinkReadsNoEchoAndPurgesNothing) {
    TFakeLink f(false);
    // A USB link expects no echo, so the non-echoing link still connects, and Connect issues no
    // Purge.
    f.boot.UseTransport(&f.port, true);
    EXPECT_TRUE(f.boot.OverUsbLink());
    ASSERT_TRUE(f.Connect());
    EXPECT_EQ(f.port.PurgeCount(), 0);
    QByteArray data;
    EXPECT_TRUE(f.boot.ReadFlash(0x7C00, 300, data));
    EXPECT_EQ(data.size(), 300);
}

TEST(BootloaderFrames, MisuseRaisesBeforeAnythingIsSent) {
    TFakeLink f;
    ASSERT_TRUE(f.Connect());
    f.port.ClearWritten();
    // Erasing 2 is refused with an exception, and nothing reaches the port.
    EXPECT_THROW(f.boot.EraseFlash(2), std::invalid_argument);
    EXPECT_TRUE(f.port.Writes().isEmpty());
    ASSERT_TRUE(f.boot.SetAddress(0x7C00));
    EXPECT_TRUE(f.boot.EraseFlash(1));
    EXPECT_EQ(f.port.Writes().last(), BuildBootCommand(CMD_ERASE_FLASH, 1));
}

} // namespace
