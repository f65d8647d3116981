/*
 * Runs avrdude as a child process to identify the chip on a board and to flash hex files to it.
 * SetProgrammer picks a programmer from the list and loads its saved port and baud settings, and
 * SetPart sets the part. Connect runs avrdude with no operations to read the signature, and
 * FlashFile then requires the device found that way. Run builds the command line, retries, may
 * lower the bit clock and reads the result, while RunOnce drives one process and Cancel can kill
 * it. The identified device (m_signature, m_deviceRow) is shared across calls, and ForgetDevice
 * clears it on every failure.
 */
#include "avrdude/AvrDude.h"

#include "core/base/HexText.h"
#include "avrdude/AvrDudeHelper.h"
#include "core/base/IniFile.h"
#include "core/base/Progress.h"
#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/log/MsgLog.h"
#include "core/protocol/AVRInfo.h"
#include "core/state/AppPaths.h"
#include "devices/SerialPorts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QThread>

#include <algorithm>
#include <iterator>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// The chips an interface board may carry.
constexpr quint32 kSupportedSignatures[] = {
    0x1E9205, 0x1E920A, // ATmega48, ATmega48P
    0x1E9307,           // ATmega8
    0x1E930A, 0x1E930F, // ATmega88, ATmega88P
    0x1E9406, 0x1E940B, // ATmega168, ATmega168P
    0x1E950F, 0x1E9514, // ATmega328P, ATmega328
    0x1E9587,           // ATmega32U4 (Leonardo, Micro and the other AVR109 boards)
    0x1E9608,           // ATmega640
    0x1E9703, 0x1E9704, // ATmega1280, ATmega1281
    0x1E9801, 0x1E9802, // ATmega2560, ATmega2561
};

bool IsSupported(quint32 signature) {
    return std::find(std::begin(kSupportedSignatures), std::end(kSupportedSignatures), signature) !=
           std::end(kSupportedSignatures);
}

// The six hex digits after the first "0x" that follows "device signature";
// 0 when there is none.
quint32 SignatureInOutput(const QString& output) {
    // The text is lowercased, so any case of the words and of "0x" matches; e.g. "Device signature
    // = 0x123456" gives 0x123456. At most six characters after "0x" are read, and if any of them
    // is not a hex digit, such as a blank after a shorter number, the result is 0.
    const QString lower = output.toLower();
    const int at = lower.indexOf(QLatin1String("device signature"));
    if (at < 0) return 0;
    const int hex = lower.indexOf(QLatin1String("0x"), at);
    if (hex < 0) return 0;
    bool ok = false;
    const quint32 value = lower.mid(hex + 2, 6).toUInt(&ok, 16);
    return ok ? value : 0;
}

// avrdude's own name in front of its messages carries nothing.
QString CleanOutput(QString text) {
    // The executable's name is removed both with and without the colon, then every line that
    // starts with "avrdude: " loses that prefix.
    text.remove(QStringLiteral("avrdude.exe: "), Qt::CaseInsensitive);
    text = text.trimmed();
    text.remove(QStringLiteral("avrdude.exe"), Qt::CaseInsensitive);
    text = text.trimmed();
    // MultilineOption makes ^ match at every line start, so each line loses the prefix, not just
    // the first.
    static const QRegularExpression prefix(QStringLiteral("^avrdude: "),
                                           QRegularExpression::MultilineOption |
                                               QRegularExpression::CaseInsensitiveOption);
    text.remove(prefix);
    return text.trimmed();
}

// An argument list as one readable line for the log (arguments with blanks
// or quotes shown quoted; the list itself is passed as it is).
QString DisplayCommand(const QString& program, const QStringList& arguments) {
    QStringList parts{program};
    for (const QString& a : arguments) {
        // Empty arguments are quoted too so they stay visible; inner quotes become \" only in this
        // log line.
        if (a.contains(QLatin1Char(' ')) || a.contains(QLatin1Char('"')) || a.isEmpty())
            parts << QLatin1Char('"') + QString(a).replace(QLatin1String("\""), QLatin1String("\\\"")) +
                         QLatin1Char('"');
        else
            parts << a;
    }
    return parts.join(QLatin1Char(' '));
}

// Events keep being processed while waiting, so the window stays responsive and Cancel can be
// clicked.
void WaitMs(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// Opens the port at 1200 baud and closes it, leaving the speed set: the
// board sees the speed when the port closes (DTR drops), so the previous
// settings must not come back before the close, as QSerialPort would do.
bool OpenAndCloseAt1200(const QString& devicePath, QString& why) {
#if defined(Q_OS_UNIX)
    // O_NONBLOCK keeps open from waiting on the modem lines, and O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    const int fd = ::open(QFile::encodeName(devicePath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    termios tio{};
    // If the settings cannot be read, the port is still opened and closed, and the call counts as
    // a success.
    if (tcgetattr(fd, &tio) == 0) {
        cfsetispeed(&tio, B1200);
        cfsetospeed(&tio, B1200);
        tio.c_cflag |= HUPCL; // closing drops DTR
        tcsetattr(fd, TCSANOW, &tio);
    }
    ::close(fd);
    return true;
#else
    QSerialPort port(devicePath);
    port.setBaudRate(1200);
    if (!port.open(QIODevice::ReadWrite)) {
        why = port.errorString();
        return false;
    }
    port.setDataTerminalReady(false);
    port.close();
    return true;
#endif
}

const TAVRDudeProg* ProgrammerAt(int index) {
    const TAVRDudeProgArray& list = AvrdudeProgrammers();
    return index >= 0 && index < list.size() ? &list.at(index) : nullptr;
}

QString ProgrammerSettingsFile() {
    return SettingsFolder() + QStringLiteral("AVRDudeProg.cfg");
}

} // namespace

TAVRDude::TAVRDude() = default;

TAVRDude::~TAVRDude() {
    // Kills a running avrdude so that no child process outlives this object.
    Cancel();
}

bool TAVRDude::SetProgrammer(const QString& id) {
    const TAVRDudeProgArray& list = AvrdudeProgrammers();
    const auto it = std::find_if(list.begin(), list.end(), [&id](const TAVRDudeProg& p) {
        return p.Id.compare(id, Qt::CaseInsensitive) == 0;
    });
    if (it == list.end()) {
        ShowError(FormatText(QStringLiteral("Unknown AVRDude Programmer: \"%s\""), {id}));
        // An unknown id clears the programmer, so a later Run fails with "Programmer not in list."
        m_programmerIndex = -1;
        m_programmerId.clear();
        m_connection = 0;
        return false;
    }
    m_programmerIndex = int(it - list.begin());
    m_programmerId = it->Id;
    m_connection = it->Connection;
    // Both ports start at 1 each time a programmer is chosen; saved values in the programmer's own
    // section then override them.
    m_comPort = 1;
    m_lptPort = 1;
    // A serial programmer (connection 2) whose list entry has baud 0 gets 9600; any other entry
    // keeps its listed rate.
    m_baudrate = it->Baudrate == 0 && m_connection == 2 ? 9600 : it->Baudrate;
    if (QFileInfo::exists(ProgrammerSettingsFile())) {
        const TIniFile ini(ProgrammerSettingsFile());
        m_comPort = ini.ReadInteger(m_programmerId, QStringLiteral("COM"), m_comPort);
        m_lptPort = ini.ReadInteger(m_programmerId, QStringLiteral("LPT"), m_lptPort);
        m_baudrate = ini.ReadInteger(m_programmerId, QStringLiteral("BAUD"), m_baudrate);
    }
    return true;
}

QString TAVRDude::LongPartName(const QString& name) {
    // "m328p" gives "ATmega328P"; "atmega32u4" is returned unchanged because it does not start
    // with m followed by a digit.
    if (name.size() >= 2 && (name.at(0) == QLatin1Char('m') || name.at(0) == QLatin1Char('M')) &&
        name.at(1).isDigit())
        return QStringLiteral("ATmega") + name.mid(1).toUpper();
    return name;
}

void TAVRDude::SetPart(const QString& name) {
    m_part = LongPartName(name);
}

bool TAVRDude::CheckAvailable() {
    return AvrdudeAvailable(true);
}

void TAVRDude::ForgetDevice() {
    m_signature = 0;
    m_deviceRow = 0;
}

void TAVRDude::Cancel() {
    m_cancelled = true;
    if (m_process && m_process->state() != QProcess::NotRunning) m_process->kill();
}

void TAVRDude::ResetRun() {
    m_output.clear();
    m_operations.clear();
    m_verbosity = 0;
}

bool TAVRDude::Connect(bool showErrors) {
    // Without avrdude nothing runs; a caller that wants errors hears why.
    if (!AvrdudeAvailable(showErrors)) return DeviceKnown();
    if (!DeviceKnown()) {
        ResetRun();
        ForgetDevice();
        // With no part set, m8 is used; Run then adds -F while the device is unknown, so avrdude
        // goes on with a different chip and prints its signature.
        if (m_part.isEmpty()) m_part = LongPartName(QStringLiteral("m8"));
        const bool logged = LogActive();
        if (logged) {
            LogWriteLnBlue(QStringLiteral("AVRDude Connect:"));
            LogIndent(1);
        }
        const bool ok = Run(showErrors) && DeviceKnown();
        // Any failure clears the identification, so the next Connect starts over.
        if (!ok) ForgetDevice();
        if (logged) {
            LogOutdent(1);
            LogResult(ok);
            // On success, the part name that Run took from the identified row follows the result
            // on the same log line.
            if (ok) LogAppend(LogIndentLevel(), QStringLiteral(": ") + m_part, LogColor::Fuchsia);
        }
    }
    return DeviceKnown();
}

bool TAVRDude::FlashFile(const QString& fileName, bool showErrors, const QString& extraOptions) {
    // Flashing requires a device identified by Connect; Run then leaves out -F, so avrdude checks
    // the signature.
    if (!DeviceKnown()) {
        m_statusText = QStringLiteral("No chip identified: connect the board first.");
        if (showErrors) ShowError(m_statusText);
        return false;
    }
    if (!QFileInfo(fileName).isFile()) {
        m_statusText = FormatText(QStringLiteral("Firmware file not found:\\n%s"), {fileName});
        if (showErrors) ShowError(m_statusText);
        return false;
    }
    ResetRun();
    // The file name is one argument of its own: blanks and quotes in it
    // reach avrdude unchanged.
    const QStringList extra = extraOptions.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    m_operations = extra;
    // E.g. the file "a b.hex" gives the single argument "flash:w:a b.hex:i", where the trailing i
    // selects Intel hex format.
    m_operations << QStringLiteral("-U") << QStringLiteral("flash:w:") + fileName + QStringLiteral(":i");
    return Run(showErrors);
}

bool TAVRDude::TouchAt1200(const QString& devicePath) {
    const bool logged = LogActive();
    if (logged)
        LogWriteLnBlue(
            QStringLiteral("1200-baud touch on %1 (starts the board's bootloader)").arg(devicePath));
    QString why;
    if (!OpenAndCloseAt1200(devicePath, why)) {
        if (logged) LogAppend(LogIndentLevel(), QStringLiteral(" cannot open: ") + why, LogColor::Red);
        return false;
    }
    // The board resets and its USB port goes and comes back.
    QElapsedTimer timer;
    timer.start();
    bool gone = false;
    // First waits up to m_touchGoneMs for the device node to vanish as the board resets; Cancel
    // ends the wait early.
    while (timer.elapsed() < m_touchGoneMs && !m_cancelled) {
        if (!QFileInfo::exists(devicePath)) {
            gone = true;
            break;
        }
        WaitMs(5);
    }
    timer.restart();
    // Only when the node vanished does this wait up to m_touchBackMs for it to reappear; a port
    // that never went away counts as back at once.
    while (gone && !QFileInfo::exists(devicePath) && timer.elapsed() < m_touchBackMs && !m_cancelled)
        WaitMs(10);
    const bool back = QFileInfo::exists(devicePath);
    if (back) WaitMs(100); // let the bootloader settle
    if (logged)
        LogAppend(LogIndentLevel(),
                  !gone  ? QStringLiteral(" port stayed")
                  : back ? QStringLiteral(" port back")
                         : QStringLiteral(" port did not come back"),
                  back ? LogColor::Green : LogColor::Red);
    return back;
}

void TAVRDude::RunOnce(const QStringList& arguments) {
    m_lastArguments = arguments;
    QProcess process;
    // Merged channels put what avrdude prints on stderr into the same output that is parsed for
    // the signature.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProgram(AvrdudeExecutable());
    process.setArguments(arguments);
    // Exposed for the length of the run so Cancel can kill it; every path out clears it before the
    // local process is destroyed.
    m_process = &process;
    process.start();
    if (!process.waitForStarted(10000)) {
        m_output = QStringLiteral("Cannot start %1: %2").arg(AvrdudeExecutable(), process.errorString());
        m_exitCode = -1;
        m_process = nullptr;
        return;
    }

    QByteArray all;
    QStringList shown; // the lines of the progress window
    QElapsedTimer total;
    QElapsedTimer idle;
    total.start();
    idle.start();
    QString stopReason;
    const auto show = [&]() {
        const QStringList lines =
            QString::fromLocal8Bit(all).split(QRegularExpression(QStringLiteral("[\r\n]+")));
        // Only the last 12 lines reach the progress window.
        shown = lines.mid(std::max<qsizetype>(0, lines.size() - 12));
        ProgressText(shown.join(QStringLiteral("\r\n")));
    };
    for (;;) {
        // Waits in 20 ms steps, so output is shown as it arrives and the timeouts and Cancel are
        // checked often.
        const bool finished = process.waitForFinished(20);
        const QByteArray chunk = process.readAll();
        if (!chunk.isEmpty()) {
            all += chunk;
            // The idle timer restarts on each output, so a long run that keeps printing only hits
            // the total limit.
            idle.restart();
            show();
        }
        if (finished || process.state() == QProcess::NotRunning) break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (m_cancelled)
            stopReason = QStringLiteral("Cancelled: avrdude was stopped.");
        else if (idle.elapsed() > m_idleTimeoutMs)
            stopReason = QStringLiteral("Time-out: avrdude printed nothing for %1 s and was stopped.")
                             .arg(m_idleTimeoutMs / 1000.0);
        else if (total.elapsed() > m_totalTimeoutMs)
            stopReason = QStringLiteral("Time-out: avrdude ran longer than %1 s and was stopped.")
                             .arg(m_totalTimeoutMs / 1000.0);
        if (!stopReason.isEmpty()) {
            process.kill();
            // After the kill, the output still buffered is read, so the log shows what avrdude
            // printed last.
            process.waitForFinished(5000);
            all += process.readAll();
            break;
        }
    }
    m_process = nullptr;
    // A cancel that came after the process had already finished still counts as a cancel.
    if (m_cancelled && stopReason.isEmpty()) stopReason = QStringLiteral("Cancelled: avrdude was stopped.");
    QString text = QString::fromLocal8Bit(all);
    // CR LF pairs and lone CRs become LF first, then every LF becomes CR LF, so all line ends are
    // the same.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!stopReason.isEmpty()) text += QLatin1Char('\n') + stopReason;
    m_output = text.split(QLatin1Char('\n')).join(QStringLiteral("\r\n"));
    // A stopped run gets exit code 1 and a crash gets -1; otherwise avrdude's own exit code is
    // kept.
    if (!stopReason.isEmpty())
        m_exitCode = 1;
    else if (process.exitStatus() != QProcess::NormalExit)
        m_exitCode = -1;
    else
        m_exitCode = process.exitCode();
}

void TAVRDude::LogOutput(qint64 durationMs, bool success) {
    if (!LogActive()) return;
    LogIndent(1);
    LogWriteLnBlue(QStringLiteral("[Duration: %1 ms]").arg(durationMs));
    for (const QString& line : m_output.split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
        const QString t = line.trimmed();
        if (!t.isEmpty()) LogWriteLnBlue(t);
    }
    LogOutdent(1);
    LogAppend(LogIndentLevel(), m_statusText, success ? LogColor::Green : LogColor::Red);
}

void TAVRDude::Identify(quint32 signature) {
    ForgetDevice();
    if (signature == 0) return;
    int row = 0;
    const TAVRInfo& info = AVRInfoBySignature(signature, &row);
    // An unlisted chip shows its error here, and Run relies on this so it does not show a second
    // one.
    if (!IsSupported(signature)) {
        ShowError(QStringLiteral("Unsupported Device: ") + info.NameText() + QStringLiteral("[0x") +
                  HexText(signature, 6) + QStringLiteral("]\r\n\r\nOperation aborted"));
        return;
    }
    m_signature = signature;
    m_deviceRow = row;
}

void TAVRDude::SaveProgrammerSettings() {
    // Called only after a successful run, so only settings that worked are saved.
    TIniFile ini(ProgrammerSettingsFile());
    ini.WriteInteger(m_programmerId, QStringLiteral("COM"), m_comPort);
    ini.WriteInteger(m_programmerId, QStringLiteral("LPT"), m_lptPort);
    ini.WriteInteger(m_programmerId, QStringLiteral("BAUD"), m_baudrate);
    ini.UpdateFile();
    QStringList& favourites = AvrdudeFavourites();
    favourites.removeAll(m_programmerId);
    favourites.prepend(m_programmerId);
}

bool TAVRDude::Run(bool showErrors) {
    m_output.clear();
    m_exitCode = 0;
    m_cancelled = false;
    m_tries = 0;
    const TAVRDudeProg* prog = ProgrammerAt(m_programmerIndex);
    // An empty bit clock, or "0", in the programmer list means no -B argument.
    const auto hasBitclock = [prog] {
        return prog && !prog->Bitclock.isEmpty() && prog->Bitclock != QLatin1String("0");
    };
    m_bitclock = hasBitclock() ? prog->Bitclock : QString();

    // With logOutput, the avrdude output and the status are logged; otherwise only the status, in
    // red. Either way the status is shown when showErrors is set, and false is returned.
    const auto fail = [&](bool logOutput) {
        if (logOutput)
            LogOutput(0, false);
        else if (LogActive())
            LogWriteLnRed(m_statusText);
        if (showErrors) ShowError(m_statusText);
        return false;
    };

    // The settings.
    QString devicePath;
    // Connection 0 fails here, 1 uses a parallel port, 2 uses a serial port, and any other value
    // is handled as USB below.
    if (!prog)
        m_statusText = QStringLiteral("Programmer not in list.");
    else if (m_connection == 0)
        m_statusText = QStringLiteral("Invalid port \" \"");
    else if (m_connection == 1 && m_lptPort < 1)
        m_statusText = FormatText(QStringLiteral("Invalid parallel port number: lpt%d"), {m_lptPort});
    else if (m_connection == 2 && m_comPort < 1)
        m_statusText = FormatText(QStringLiteral("Invalid serial port number: COM%d"), {m_comPort});
    else if (m_connection == 2 && m_baudrate < 300)
        m_statusText = FormatText(QStringLiteral("Invalid serial port baudrate: %d"), {m_baudrate});
    else if (m_programmerId.isEmpty())
        m_statusText = QStringLiteral("Invalid programmer \" \"");
    else
        m_statusText.clear();
    if (m_statusText.isEmpty() && m_connection == 2) {
        // The COM number is turned into a device path; a number with no device behind it fails as
        // an invalid port.
        devicePath = SerialPortDevicePath(SerialPortName(m_comPort));
        if (devicePath.isEmpty())
            m_statusText = FormatText(QStringLiteral("Invalid serial port number: COM%d"), {m_comPort});
    }
    if (!m_statusText.isEmpty()) return fail(false);

    QStringList portArgs;
    QStringList speedArgs;
    int maxTries = 1;
    if (m_connection == 1) {
        // Parallel port numbers start at 1 here and at 0 in the device name: lpt1 gives
        // /dev/parport0.
        portArgs << QStringLiteral("-P") << QStringLiteral("/dev/parport%1").arg(m_lptPort - 1);
    } else if (m_connection == 2) {
        portArgs << QStringLiteral("-P") << devicePath;
        speedArgs << QStringLiteral("-b%1").arg(m_baudrate);
    } else {
        portArgs << QStringLiteral("-P") << QStringLiteral("usb");
        // USB programmers get up to 10 tries; serial and parallel ones get only one.
        maxTries = 10;
    }
    // Programmers named avr109 or of type butterfly get the 1200-baud touch before each try, so
    // the board's bootloader is running when avrdude starts.
    const bool touch = prog->Name.compare(QLatin1String("avr109"), Qt::CaseInsensitive) == 0 ||
                       prog->Type.compare(QLatin1String("butterfly"), Qt::CaseInsensitive) == 0;
    QStringList processorArgs;
    if (!DeviceKnown()) processorArgs << QStringLiteral("-F");
    processorArgs << QStringLiteral("-p") << m_part;
    const QStringList programmerArgs{QStringLiteral("-c"), prog->Name};
    // Log level 2 gives one -v and level 3 gives two; level 4 and above gives verbosity 3, which
    // becomes four -v. At level 1 or lower the value from ResetRun stays.
    if (LogLevel() > 1) m_verbosity = std::min(3, LogLevel() - 1);
    QStringList verbosityArgs;
    const int vCount = m_verbosity == 3 ? 4 : m_verbosity;
    for (int i = 0; i < vCount; ++i)
        verbosityArgs << QStringLiteral("-v");

    m_statusText = QStringLiteral("Wait for Avrdude to complete....");
    // The value from ShowWait is handed back to CloseProgress after the loop; the callback lets
    // the wait window call Cancel.
    const bool owner = ShowWait(m_statusText, true, [this] { Cancel(); });
    ProgressText(QStringLiteral("Connecting %1 at %2 [%3. Try] ...")
                     .arg(m_programmerId, portArgs.join(QLatin1Char(' ')))
                     .arg(0));

    bool adjusted = false;
    qint64 duration = 0;
    do {
        if (m_tries > 0) LogOutput(duration, false);
        // The argument list is rebuilt on each try because m_bitclock can change between tries.
        QStringList args{QStringLiteral("-C"), AvrdudeConfig()};
        args << processorArgs << programmerArgs;
        if (!m_bitclock.isEmpty()) args << QStringLiteral("-B") << m_bitclock;
        args << portArgs << speedArgs << m_operations << verbosityArgs;
        ++m_tries;
        m_statusText = QStringLiteral("Connecting %1 at %2 [%3. Try] ...")
                           .arg(m_programmerId, portArgs.join(QLatin1Char(' ')))
                           .arg(m_tries);
        if (LogActive()) {
            LogWriteLnBlue(QStringLiteral("Running AVRDude [%1.Try]: ").arg(m_tries));
            LogIndent(1);
            LogWriteBlack(QStringLiteral("cmd: "));
            LogWriteLnBlue(DisplayCommand(AvrdudeExecutable(), args));
            LogOutdent(1);
        }
        if (m_tries >= 3) WaitMs(500);
        QElapsedTimer timer;
        timer.start();
        if (touch && !m_cancelled) TouchAt1200(devicePath);
        if (m_cancelled) {
            m_output = QStringLiteral("Cancelled: avrdude was not started.");
            m_exitCode = 1;
        } else {
            RunOnce(args);
        }
        duration = timer.elapsed();
        m_output = CleanOutput(m_output);
        // An invalid signature with no readable value, or a failed fifth try, triggers a one-time
        // change: the exit code is forced non-zero, and a programmer with a bit clock drops to "8"
        // for the tries that follow.
        const bool zeroSignature = m_output.toUpper().contains(QLatin1String("INVALID DEVICE SIGNATURE")) &&
                                   SignatureInOutput(m_output) == 0;
        if (!adjusted && (zeroSignature || (m_exitCode != 0 && m_tries >= 5))) {
            adjusted = true;
            if (m_exitCode == 0) m_exitCode = 1;
            if (hasBitclock()) m_bitclock = QStringLiteral("8");
        }
    } while (!m_cancelled && m_exitCode != 0 && m_exitCode != 2 && duration <= 5000 && m_tries < maxTries);
    CloseProgress(owner);

    // Exit code 2 reports avrdude's output as it is, without the FAILED wrapper.
    if (m_exitCode == 2) {
        m_statusText = m_output;
        ForgetDevice();
        return fail(true);
    }
    if (m_exitCode != 0) {
        m_statusText = FormatText(QStringLiteral("Avrdude FAILED!\\n\\n\"%s\""), {m_output});
        ForgetDevice();
        return fail(true);
    }
    SaveProgrammerSettings();
    const quint32 signature = SignatureInOutput(m_output);
    // Identify runs again when the signature is missing or differs from the known one; the same
    // known signature keeps the current row.
    if (signature == 0 || signature != quint32(m_signature)) Identify(signature);
    if (!DeviceKnown()) {
        m_statusText =
            FormatText(QStringLiteral("Avrdude successfully. But unknow MCU: \"%s\""), {HexText(signature, 6)});
        ForgetDevice();
        // An unsupported chip has shown its own error already.
        const bool shown = signature != 0 && !IsSupported(signature);
        LogOutput(duration, false);
        if (showErrors && !shown) ShowError(m_statusText);
        return false;
    }
    // The part becomes the long name from the chip table and is used as -p on later runs.
    m_part = AVRInfoRow(m_deviceRow).NameText();
    m_statusText = FormatText(QStringLiteral("Avrdude successfully.[%s]"), {m_part});
    LogOutput(duration, true);
    WaitMs(100);
    return true;
}
