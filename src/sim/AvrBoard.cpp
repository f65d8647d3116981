/*
 * Runs a simavr MCU on its own thread as a board with one PC UART and several ESC wires. Start
 * checks the MCU, loads the firmware, hooks UART 0 into m_uartOut and m_uartReady, and builds one
 * TEscWire per channel, each tied to an outside serial port, a TBootLink or nothing. It then
 * starts the PTY server and the Run thread. Run calls Slice under m_mutex and sleeps while
 * simulated time, divided by pace, is ahead of the wall clock. Each Slice handles the PC's events
 * and bytes, moves outside bytes onto the wires, ticks the links, runs a slice of cycles and
 * forwards UART output to the PC.
 */
#include "sim/AvrBoard.h"

#include "sim/EscWire.h"
#include "sim/PtyServer.h"

#include <QFile>

#include <simavr/avr_uart.h>
#include <simavr/sim_avr.h>
#include <simavr/sim_elf.h>
#include <simavr/sim_hex.h>
#include <simavr/sim_io.h>
#include <simavr/sim_irq.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace {
// Simulated time between two looks at the wall clock and the ports.
constexpr double kSliceSeconds = 0.0005;
// After a reset the firmware gets this long to start its UART before the
// PC's bytes reach it.
constexpr double kStartSeconds = 0.002;

// Any baud not listed falls back to 19200: for example, 250000 opens the port at 19200.
speed_t SpeedOf(int baud) {
    switch (baud) {
        case 9600: return B9600;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        default: return B19200;
    }
}

// simavr would sleep in real time when the firmware sleeps; the board does
// its own pacing, so a sleep only lets simulated time pass.
void NoSleep(avr_t*, avr_cycle_count_t) {}
}  // namespace

// One ESC channel: the wire and what sits at its other end.
struct TAvrBoard::TChannel {
    // Every channel has a wire; at most one of link and fd is used, and a channel may have
    // neither.
    std::unique_ptr<TEscWire> wire;
    std::unique_ptr<TBootLink> link;  // the bench's ESC bootloader, or
    int fd = -1;                      // an outside device's serial port
    // Also makes Slice read and drop an outside device's bytes.
    bool cut = false;
};

// For these three MCUs the channels start at port D bit 2, and there are 4 of them.
bool TAvrBoard::PinsOf(const QString& mcu, TPins* pins) {
    if (mcu == QLatin1String("atmega328p") || mcu == QLatin1String("atmega168") || mcu == QLatin1String("atmega8")) {
        *pins = {'D', 2, 4};
        return true;
    }
    if (mcu == QLatin1String("atmega2560") || mcu == QLatin1String("atmega1280")) {
        *pins = {'A', 0, 8};
        return true;
    }
    return false;
}

// Lists exactly the MCUs that PinsOf accepts.
QStringList TAvrBoard::SupportedMcus() {
    return {QStringLiteral("atmega328p"), QStringLiteral("atmega168"), QStringLiteral("atmega8"),
            QStringLiteral("atmega2560"), QStringLiteral("atmega1280")};
}

TAvrBoard::TAvrBoard(TConfig config) : m_config(std::move(config)) {
    // The negated test also catches NaN, so any pace that is not positive becomes 1.0.
    if (!(m_config.pace > 0.0)) m_config.pace = 1.0;
}

TAvrBoard::~TAvrBoard() { Stop(); }

// Empty until Start has created the server.
QString TAvrBoard::LinkPath() const { return m_server ? m_server->LinkPath() : QString(); }

QString TAvrBoard::Failure() const {
    // m_failure is written by the run thread inside Slice, which holds this mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

bool TAvrBoard::LoadFirmware(QString* error) {
    const QByteArray path = QFile::encodeName(m_config.firmware);
    if (!QFile::exists(m_config.firmware)) {
        *error = QStringLiteral("No firmware file %1").arg(m_config.firmware);
        return false;
    }
    // The ".elf" suffix, in any case, picks ELF; any other name is read as Intel HEX.
    if (m_config.firmware.endsWith(QLatin1String(".elf"), Qt::CaseInsensitive)) {
        elf_firmware_t elf{};
        if (elf_read_firmware(path.constData(), &elf) != 0) {
            *error = QStringLiteral("Cannot read the ELF file %1").arg(m_config.firmware);
            return false;
        }
        if (elf.flashsize == 0) {
            *error = QStringLiteral("The ELF file %1 holds no code").arg(m_config.firmware);
            return false;
        }
        avr_load_firmware(m_avr, &elf);
        return true;
    }
    ihex_chunk_p chunks = nullptr;
    const int count = read_ihex_chunks(path.constData(), &chunks);
    if (count <= 0) {
        *error = QStringLiteral("Cannot read the HEX file %1 (or it holds no data)").arg(m_config.firmware);
        return false;
    }
    quint32 loaded = 0;
    for (int i = 0; i < count; ++i) {
        // Addresses from 0x800000 up are the data space (EEPROM and fuses
        // in some files); only flash is loaded.
        if (chunks[i].baseaddr < 0x800000u && chunks[i].size > 0) {
            avr_loadcode(m_avr, chunks[i].data, chunks[i].size, chunks[i].baseaddr);
            // Counts the flash bytes loaded, so that a file with only data-space chunks is
            // rejected below.
            loaded += chunks[i].size;
        }
    }
    free_ihex_chunks(chunks);
    if (loaded == 0) {
        *error = QStringLiteral("The HEX file %1 holds no code: an erased flash would halt the MCU").arg(m_config.firmware);
        return false;
    }
    return true;
}

// After a failure the state built so far stays in place until Stop, or the destructor, releases
// it.
bool TAvrBoard::Start(QString* error) {
    if (!PinsOf(m_config.mcu, &m_pins)) {
        *error = QStringLiteral("Unsupported MCU %1 (supported: %2)").arg(m_config.mcu, SupportedMcus().join(QStringLiteral(", ")));
        return false;
    }
    m_avr = avr_make_mcu_by_name(m_config.mcu.toLatin1().constData());
    if (!m_avr) {
        *error = QStringLiteral("simavr has no core for %1").arg(m_config.mcu);
        return false;
    }
    avr_init(m_avr);
    m_avr->frequency = m_config.clock;
    // Stops a firmware sleep from blocking the thread in real time.
    m_avr->sleep = &NoSleep;
    m_avr->log = 0;
    if (!LoadFirmware(error)) return false;

    // The USB-UART.
    avr_irq_register_notify(avr_io_getirq(m_avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                            [](avr_irq_t*, uint32_t value, void* param) {
                                // Runs on the run thread during avr_run and collects the low byte
                                // of each UART output.
                                static_cast<TAvrBoard*>(param)->m_uartOut.append(char(value & 0xFF));
                            }, this);
    // XON and XOFF switch m_uartReady, which decides in Slice whether bytes go into the UART.
    avr_irq_register_notify(avr_io_getirq(m_avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XON),
                            [](avr_irq_t*, uint32_t, void* param) { static_cast<TAvrBoard*>(param)->m_uartReady = true; }, this);
    avr_irq_register_notify(avr_io_getirq(m_avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XOFF),
                            [](avr_irq_t*, uint32_t, void* param) { static_cast<TAvrBoard*>(param)->m_uartReady = false; }, this);
    // No console echo of the UART, and no sleeping while the firmware polls it.
    uint32_t flags = 0;
    avr_ioctl(m_avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
    // Clears the console echo and poll-sleep flags and keeps the others.
    flags &= ~uint32_t(AVR_UART_FLAG_STDIO | AVR_UART_FLAG_POLL_SLEEP);
    avr_ioctl(m_avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);

    // The ESC channels.
    const int channels = std::max<int>(int(m_config.escs.size()), m_config.outsidePorts.isEmpty() ? 0 : m_config.outsidePorts.lastKey());
    if (channels > m_pins.channels) {
        *error = QStringLiteral("%1 has %2 ESC channels, not %3").arg(m_config.mcu).arg(m_pins.channels).arg(channels);
        return false;
    }
    for (int c = 0; c < channels; ++c) {
        auto ch = std::make_unique<TChannel>();
        ch->wire = std::make_unique<TEscWire>(m_avr, m_pins.port, m_pins.firstBit + c, m_config.escBaud);
        TEscWire* wire = ch->wire.get();
        if (m_config.outsidePorts.contains(c + 1)) {
            const QByteArray port = QFile::encodeName(m_config.outsidePorts.value(c + 1));
            // Non-blocking, so the read in Slice returns at once when there is nothing to read.
            ch->fd = ::open(port.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (ch->fd < 0) {
                *error = QStringLiteral("Cannot open the ESC port %1 of channel %2").arg(m_config.outsidePorts.value(c + 1)).arg(c + 1);
                return false;
            }
            termios tio{};
            // Raw mode at the ESC baud; if the attributes cannot be read, the port is used as it
            // is.
            if (tcgetattr(ch->fd, &tio) == 0) {
                cfmakeraw(&tio);
                cfsetispeed(&tio, SpeedOf(m_config.escBaud));
                cfsetospeed(&tio, SpeedOf(m_config.escBaud));
                tcsetattr(ch->fd, TCSANOW, &tio);
            }
            const int fd = ch->fd;
            wire->SetReceiver([fd](quint8 byte) {
                if (::write(fd, &byte, 1) != 1) {
                    // A device that went away: the byte is lost, as on a cut wire.
                }
            });
        } else if (c < int(m_config.escs.size()) && m_config.escs[size_t(c)]) {
            TBootLink::TConfig linkConfig;
            linkConfig.echo = false;  // the wire's echo is physical: the firmware hears its own bits
            ch->link = std::make_unique<TBootLink>(m_config.escs[size_t(c)], linkConfig);
            TBootLink* link = ch->link.get();
            // What the link sends goes onto the wire, and baud changes the link asks for reset the
            // wire's baud.
            link->SetSender([wire](const QByteArray& bytes) { wire->Send(bytes); });
            TSimDevice::THostHooks hooks;
            hooks.setBaud = [wire](int baud) { wire->SetBaud(baud); };
            link->SetHostHooks(hooks);
            wire->SetReceiver([link](quint8 byte) { link->OnReceive(QByteArray(1, char(byte))); });
            // The link sees its port opened once, here, before the thread starts.
            link->OnPortOpened();
        }
        m_channels.push_back(std::move(ch));
    }

    m_server = std::make_unique<TPtyServer>(m_uart);
    if (!m_server->Start(m_config.link, error)) return false;
    m_stop = false;
    // Both time bases for pacing are taken just before the thread starts.
    m_wallStart = std::chrono::steady_clock::now();
    m_cycleStart = m_avr->cycle;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void TAvrBoard::Stop() {
    m_stop = true;
    // Joins the thread before anything is released, so Slice cannot run during the teardown. A
    // second call finds nothing left to release.
    if (m_thread.joinable()) m_thread.join();
    if (m_server) m_server->Stop();
    for (auto& ch : m_channels) {
        if (ch->fd >= 0) ::close(ch->fd);
        ch->fd = -1;
    }
    m_channels.clear();
    m_server.reset();
    if (m_avr) {
        avr_terminate(m_avr);
        std::free(m_avr);
        m_avr = nullptr;
    }
}

TBootLink* TAvrBoard::Link(int channel) {
    // Channels count from 1; the result is null out of range or for a channel without a link.
    if (channel < 1 || channel > int(m_channels.size())) return nullptr;
    return m_channels[size_t(channel - 1)]->link.get();
}

void TAvrBoard::CutLine(int channel, bool cut) {
    if (channel < 1 || channel > int(m_channels.size())) return;
    m_channels[size_t(channel - 1)]->cut = cut;
    m_channels[size_t(channel - 1)]->wire->SetCut(cut);
}

quint64 TAvrBoard::BytesFromAvr(int channel) const {
    if (channel < 1 || channel > int(m_channels.size())) return 0;
    return m_channels[size_t(channel - 1)]->wire->BytesFromAvr();
}

quint64 TAvrBoard::BytesToAvr(int channel) const {
    if (channel < 1 || channel > int(m_channels.size())) return 0;
    return m_channels[size_t(channel - 1)]->wire->BytesToAvr();
}

// Simulated seconds since Start: at 16 MHz, 8,000,000 cycles give 0.5 s.
double TAvrBoard::SimulatedSeconds() const { return m_avr ? double(m_avr->cycle - m_cycleStart) / m_config.clock : 0.0; }

double TAvrBoard::WallSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_wallStart).count();
}

void TAvrBoard::ResetMcu() {
    avr_reset(m_avr);
    m_uartReady = true;
    m_uartOut.clear();
    // Holds the PC's input back for kStartSeconds of cycles, which is 32,000 cycles at 16 MHz.
    m_inputHoldUntil = m_avr->cycle + quint64(kStartSeconds * m_config.clock);
    for (auto& ch : m_channels) ch->wire->Restart();
}

void TAvrBoard::Slice() {
    // The PC's side: opens (a reset, as DTR does), closes, bytes.
    std::deque<int> events = m_uart.TakeEvents();
    // Each event is either an open or close marker or the value of a byte from the PC.
    for (int e : events) {
        if (e == TAvrUartPort::kOpened) {
            // Bytes not yet delivered are dropped on an open, and then the MCU resets.
            m_pendingInput.clear();
            ResetMcu();
        } else if (e == TAvrUartPort::kClosed) {
            m_pendingInput.clear();
            // Each link gets OnPortClosed, the same close the PC made.
            for (auto& ch : m_channels)
                if (ch->link) ch->link->OnPortClosed();
        } else {
            m_pendingInput.push_back(quint8(e));
        }
    }
    // Bytes wait until the hold after a reset has passed and go in only while the UART signals
    // XON; any others wait for a later slice.
    if (m_avr->cycle >= m_inputHoldUntil) {
        avr_irq_t* input = avr_io_getirq(m_avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
        while (!m_pendingInput.empty() && m_uartReady) {
            avr_raise_irq(input, m_pendingInput.front());
            m_pendingInput.pop_front();
            ++m_uartIn;
        }
    }

    // Outside ESC devices: their bytes onto the wire.
    for (auto& ch : m_channels) {
        if (ch->fd < 0) continue;
        char buffer[256];
        // Reads at most 256 bytes per channel in each slice.
        const ssize_t n = ::read(ch->fd, buffer, sizeof buffer);
        if (n > 0 && !ch->cut) ch->wire->Send(QByteArray(buffer, int(n)));
    }

    // The bench's ESCs keep their own time.
    const qint64 nowMs = qint64(SimulatedSeconds() * 1000.0);
    for (auto& ch : m_channels)
        if (ch->link) ch->link->OnTick(nowMs);

    // At 16 MHz a slice is 8000 cycles.
    const quint64 end = m_avr->cycle + quint64(kSliceSeconds * m_config.clock);
    while (m_avr->cycle < end) {
        const int state = avr_run(m_avr);
        if (state == cpu_Done || state == cpu_Crashed) {
            // Records why the core stopped, for Failure(), and ends the Run loop.
            m_failure = QStringLiteral("The simulated %1 stopped (%2) at cycle %3, pc 0x%4")
                            .arg(m_config.mcu, state == cpu_Done ? QStringLiteral("done") : QStringLiteral("crashed"))
                            .arg(m_avr->cycle)
                            .arg(m_avr->pc, 0, 16);
            m_stop = true;
            return;
        }
    }

    if (!m_uartOut.isEmpty()) {
        // Takes a copy and clears the buffer, so the next slice collects fresh output; m_uartOut64
        // keeps the running total.
        const QByteArray out = m_uartOut;
        m_uartOut.clear();
        m_uartOut64 += quint64(out.size());
        m_server->WithDevice([&out](TSimDevice& device) { static_cast<TAvrUartPort&>(device).Emit(out); });
    }
}

void TAvrBoard::Run() {
    while (!m_stop.load()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            Slice();
        }
        // Keep pace with the wall clock: sleep while ahead of it.
        const double ahead = SimulatedSeconds() / m_config.pace - WallSeconds();
        if (ahead > 0) std::this_thread::sleep_for(std::chrono::duration<double>(ahead));
    }
}
