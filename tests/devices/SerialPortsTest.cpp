/*
 * Tests serial port discovery against a fake /sys/class/tty and /dev built in a temporary folder.
 * It covers listing present ports with descriptions and not-available marks, extra ports from the
 * environment and settings, COM numbers kept in SerialPortMap.cfg across runs, the list cache,
 * port names and paths, the offered baud rates, and picking the interface port among USB adapters.
 * The fixture points the module at the fake folders with SetSerialPortSystemFolders and restores
 * the real ones in TearDown, and the bench supplies pseudo-terminals for ports that must open.
 * Numbers are given by first sight and kept per device path.
 */
#include "ScriptDevice.h"

#include "core/base/IniFile.h"
#include "core/state/AppPaths.h"
#include "devices/MyComPort.h"
#include "devices/SerialPorts.h"
#include "sim/SimBench.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <map>

namespace {

// A fake /sys/class/tty and /dev: the USB adapter's device node links to a
// bench pseudo-terminal so that it can be test-opened; the on-board port is a
// plain file (cannot be opened); the Bluetooth port has no node at all (it is
// never test-opened).
class SerialPortsTest : public ::testing::Test {
protected:
    // The program folder is the temporary root, so settings and the port map start empty for each
    // test; the variable is cleared so only tests that set it see extra ports.
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        SetProgramFolder(m_root.path());
        qunsetenv("ONDREL_EXTRA_PORTS");
        m_bench.Add<TScriptDevice>(QStringLiteral("usb"));
        m_bench.Add<TScriptDevice>(QStringLiteral("extra1"));
        m_bench.Add<TScriptDevice>(QStringLiteral("extra2"));
        m_sys = m_root.filePath(QStringLiteral("sys/class/tty"));
        m_dev = m_root.filePath(QStringLiteral("dev"));
        const QString usbDevice = m_root.filePath(QStringLiteral("sys/devices/usb1/1-1"));
        Write(usbDevice + QStringLiteral("/manufacturer"), "FTDI");
        Write(usbDevice + QStringLiteral("/product"), "FT232R USB UART");
        QDir().mkpath(usbDevice + QStringLiteral("/1-1:1.0/ttyUSB0"));
        QDir().mkpath(m_root.filePath(QStringLiteral("sys/devices/platform/serial8250")));
        // ttyUSB0's device link points under a USB device folder holding manufacturer and product
        // files, which together become its description.
        AddTty(QStringLiteral("ttyUSB0"), usbDevice + QStringLiteral("/1-1:1.0/ttyUSB0"), QByteArray());
        // ttyS0, ttyACM0 and tty3 never reach the listing: the expected entries hold only rfcomm0,
        // ttyS1 and ttyUSB0.
        AddTty(QStringLiteral("ttyS0"), m_root.filePath(QStringLiteral("sys/devices/platform/serial8250")),
               "0");
        AddTty(QStringLiteral("ttyS1"), m_root.filePath(QStringLiteral("sys/devices/platform/serial8250")),
               "4");
        AddTty(QStringLiteral("ttyACM0"), QString(), QByteArray()); // no device link: not present
        AddTty(QStringLiteral("tty3"), m_root.filePath(QStringLiteral("sys/devices/platform/serial8250")),
               QByteArray());
        AddTty(QStringLiteral("rfcomm0"), QString(), QByteArray());
        QDir().mkpath(m_dev);
        // ttyUSB0 in the fake /dev is a symlink to the bench link, so opening it reaches the usb
        // device; ttyS1 is an empty regular file.
        QFile::link(m_bench.Link(QStringLiteral("usb")), m_dev + QStringLiteral("/ttyUSB0"));
        Write(m_dev + QStringLiteral("/ttyS1"), "");
        SetSerialPortSystemFolders(m_sys, m_dev);
    }
    void TearDown() override {
        qunsetenv("ONDREL_EXTRA_PORTS");
        SetSerialPortSystemFolders(QStringLiteral("/sys/class/tty"), QStringLiteral("/dev"));
    }
    static void Write(const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Makes a tty folder, links its device entry when a device path is given and writes the type
    // with a newline when one is given; empty arguments leave that entry out.
    void AddTty(const QString& name, const QString& device, const QByteArray& type) {
        const QString dir = m_sys + QLatin1Char('/') + name;
        QDir().mkpath(dir);
        if (!device.isEmpty()) QFile::link(device, dir + QStringLiteral("/device"));
        if (!type.isEmpty()) Write(dir + QStringLiteral("/type"), type + "\n");
    }
    // Path -> number of the listed entries.
    static std::map<QString, int> Numbers(const TPortEntries& entries) {
        std::map<QString, int> out;
        for (const TPortEntry& e : entries)
            out[e.Text.section(QLatin1Char(' '), 1, -1).trimmed().section(QLatin1Char(' '), 0, 0)] = e.Tag;
        return out;
    }
    QString Link(const char* name) const { return m_bench.Link(QString::fromLatin1(name)); }

    QTemporaryDir m_root;
    TSimBench m_bench;
    QString m_sys, m_dev;
};

TEST_F(SerialPortsTest, ListsPresentDevicesWithDescriptionsAndMarks) {
    TPortEntries entries;
    EXPECT_TRUE(ListSerialPorts(entries));
    // Numbers go by first sight: rfcomm0, ttyS1, ttyUSB0 in name order.
    const TPortEntries expected = {
        {QStringLiteral("COM1     %1/rfcomm0 Bluetooth serial port").arg(m_dev), 1},
        {QStringLiteral("COM2     %1/ttyS1 On-board serial port *NA").arg(m_dev), 2},
        {QStringLiteral("COM3     %1/ttyUSB0 FTDI FT232R USB UART").arg(m_dev), 3},
    };
    ASSERT_EQ(entries.size(), expected.size());
    for (int i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].Text.toStdString(), expected[i].Text.toStdString());
        EXPECT_EQ(entries[i].Tag, expected[i].Tag);
    }
    // The plain list has just the names with the same numbers, and COM3 resolves back to the
    // ttyUSB0 node in the fake /dev.
    TPortEntries plain;
    ListSerialPortsPlain(plain);
    EXPECT_EQ(plain,
              TPortEntries(
                  {{QStringLiteral("COM1"), 1}, {QStringLiteral("COM2"), 2}, {QStringLiteral("COM3"), 3}}));
    EXPECT_EQ(SerialPortDevicePath(QStringLiteral("COM3")), m_dev + QStringLiteral("/ttyUSB0"));
}

TEST_F(SerialPortsTest, ExtraPortsFromEnvironmentAndSettingsAppear) {
    // Extra ports are a colon-separated list; the environment's entries come before the one from
    // settings, and a path that does not exist is still returned by ExtraSerialPorts but never
    // listed.
    qputenv("ONDREL_EXTRA_PORTS", (Link("extra1") + QStringLiteral(":/nonexistent/port")).toUtf8());
    TIniFile settings(MainSettingsFile());
    settings.WriteString(QStringLiteral("SerialPorts"), QStringLiteral("ExtraPorts"), Link("extra2"));
    ASSERT_TRUE(settings.UpdateFile());
    EXPECT_EQ(ExtraSerialPorts(),
              QStringList({Link("extra1"), QStringLiteral("/nonexistent/port"), Link("extra2")}));
    TPortEntries entries;
    ListSerialPorts(entries);
    const auto numbers = Numbers(entries);
    ASSERT_TRUE(numbers.count(Link("extra1")));
    ASSERT_TRUE(numbers.count(Link("extra2")));
    EXPECT_FALSE(numbers.count(QStringLiteral("/nonexistent/port")));
    // Five entries: the three fixture ports plus the two bench links.
    EXPECT_EQ(entries.size(), 5);
    for (const TPortEntry& e : entries) {
        if (e.Text.contains(Link("extra1"))) {
            EXPECT_TRUE(e.Text.endsWith(QStringLiteral(" Pseudo-terminal"))) << e.Text.toStdString();
        }
    }
}

TEST_F(SerialPortsTest, NumbersStayWithTheirDevicesAcrossRuns) {
    qputenv("ONDREL_EXTRA_PORTS", Link("extra1").toUtf8());
    TPortEntries first;
    ListSerialPorts(first);
    const auto before = Numbers(first);
    // Next run: the USB adapter is gone, another port came.
    QFile::remove(m_sys + QStringLiteral("/ttyUSB0/device"));
    qputenv("ONDREL_EXTRA_PORTS", (Link("extra2") + QLatin1Char(':') + Link("extra1")).toUtf8());
    InvalidatePortCache();
    TPortEntries second;
    EXPECT_TRUE(ListSerialPorts(second));
    const auto after = Numbers(second);
    // Four devices took 1 to 4 in the first run and the absent adapter keeps 3, so 5 is the lowest
    // free number for extra2.
    EXPECT_EQ(after.at(Link("extra1")), before.at(Link("extra1")));
    EXPECT_EQ(after.at(m_dev + QStringLiteral("/rfcomm0")), before.at(m_dev + QStringLiteral("/rfcomm0")));
    EXPECT_FALSE(after.count(m_dev + QStringLiteral("/ttyUSB0")));
    // The new port takes the lowest free number; the absent adapter keeps its own.
    EXPECT_EQ(after.at(Link("extra2")), 5);
    // COM3 still resolves to the absent adapter's node, and the map file records the new number.
    EXPECT_EQ(SerialPortDevicePath(QStringLiteral("COM3")), m_dev + QStringLiteral("/ttyUSB0"));
    const TIniFile map(SettingsFolder() + QStringLiteral("SerialPortMap.cfg"));
    EXPECT_EQ(map.ReadString(QStringLiteral("Ports"), QStringLiteral("COM5"), QString()), Link("extra2"));
}

TEST_F(SerialPortsTest, CacheRebuildsOnlyWhenTheNumbersChange) {
    TPortEntries first, second, third;
    EXPECT_TRUE(ListSerialPorts(first));
    // The USB port becomes busy, but the numbers are the same: cached entries.
    TMyComPort holder(QStringLiteral("Holder"));
    // Holding ttyUSB0 open makes it busy; false from the second listing means the cached entries
    // came back unchanged.
    holder.SetPort(m_dev + QStringLiteral("/ttyUSB0"));
    ASSERT_TRUE(holder.OpenPort(false));
    EXPECT_FALSE(ListSerialPorts(second));
    EXPECT_EQ(second, first);
    InvalidatePortCache();
    EXPECT_TRUE(ListSerialPorts(third));
    ASSERT_EQ(third.size(), 3);
    // Rebuilt after invalidation, the USB entry is marked *NA because it cannot be opened while
    // held.
    EXPECT_TRUE(third[2].Text.endsWith(QStringLiteral("FTDI FT232R USB UART *NA")))
        << third[2].Text.toStdString();
    // A new port changes the numbers.
    qputenv("ONDREL_EXTRA_PORTS", Link("extra1").toUtf8());
    TPortEntries fourth;
    // No invalidation here: a new extra port changes the numbers, which rebuilds the list on its
    // own.
    EXPECT_TRUE(ListSerialPorts(fourth));
    EXPECT_EQ(fourth.size(), 4);
}

TEST_F(SerialPortsTest, UnreadableDeviceListKeepsTheCachedEntries) {
    TPortEntries first, second;
    ASSERT_TRUE(ListSerialPorts(first));
    // A missing system folder makes the numbers unreadable; the listing then returns false with
    // the earlier entries.
    SetSerialPortSystemFolders(m_root.filePath(QStringLiteral("missing")), m_dev);
    TPortList numbers;
    EXPECT_FALSE(ReadSerialPortNumbers(numbers));
    EXPECT_FALSE(ListSerialPorts(second));
    EXPECT_EQ(second, first);
}

TEST_F(SerialPortsTest, FullMapReusesTheNumberOfAVanishedDevice) {
    TIniFile map(SettingsFolder() + QStringLiteral("SerialPortMap.cfg"));
    // Every number from 1 to kMaxPortNumber is mapped to a path that does not exist.
    for (int n = 1; n <= kMaxPortNumber; ++n)
        map.WriteString(QStringLiteral("Ports"), SerialPortName(n), QStringLiteral("/gone/tty%1").arg(n));
    ASSERT_TRUE(map.UpdateFile());
    TPortList numbers;
    ASSERT_TRUE(ReadSerialPortNumbers(numbers));
    // The three present devices still get numbers, taking 1 to 3 over from vanished entries, while
    // COM4 keeps its vanished path.
    EXPECT_EQ(numbers, TPortList({1, 2, 3}));
    EXPECT_EQ(SerialPortDevicePath(QStringLiteral("COM1")), m_dev + QStringLiteral("/rfcomm0"));
    EXPECT_EQ(SerialPortDevicePath(QStringLiteral("COM4")), QStringLiteral("/gone/tty4"));
}

TEST(SerialPortNames, NamesAndPathsResolve) {
    EXPECT_EQ(SerialPortName(12), QStringLiteral("COM12"));
    EXPECT_EQ(PortNumberOfName(QStringLiteral("COM12")), 12);
    EXPECT_EQ(PortNumberOfName(QStringLiteral("COMx")), 0);
    // A path resolves to itself; a name that is not COM and the numbers 0 and 255 resolve to
    // nothing, and a COM name without digits has number 0.
    EXPECT_EQ(SerialPortDevicePath(QStringLiteral("/dev/ttyUSB3")), QStringLiteral("/dev/ttyUSB3"));
    EXPECT_EQ(SerialPortDevicePath(QStringLiteral("LPT1")), QString());
    EXPECT_EQ(SerialPortDevicePath(QStringLiteral("COM0")), QString());
    EXPECT_EQ(SerialPortDevicePath(QStringLiteral("COM255")), QString());
}

TEST(BaudRates, ListsAsOffered) {
    // Each list must match exactly, order included.
    EXPECT_EQ(SerialBaudRates().join(QLatin1Char(',')),
              QStringLiteral("9600,14400,19200,38400,57600,115200"));
    EXPECT_EQ(FlightCtrlBaudRates().join(QLatin1Char(',')),
              QStringLiteral("9600,14400,19200,38400,57600,115200,256000,460800"));
    EXPECT_EQ(
        AllBaudRates().join(QLatin1Char(',')),
        QStringLiteral("9600,14400,19200,28800,38400,56000,57600,115200,128000,230400,250000,256000,460800,"
                       "500000,921600,1000000"));
}

} // namespace

namespace {

TEST_F(SerialPortsTest, AutoTakesTheOnlyUsbPortAndNamesTheCandidatesOtherwise) {
    // The fixture has one USB adapter beside an on-board and a Bluetooth port.
    QList<TSerialPortInfo> ports = SerialPortInfos();
    ASSERT_EQ(ports.size(), 3);
    QString path, error;
    ASSERT_TRUE(PickInterfacePort(ports, path, error)) << error.toStdString();
    EXPECT_EQ(path, m_dev + QStringLiteral("/ttyUSB0"));
    const TSerialPortInfo usb = ports.last();
    EXPECT_TRUE(usb.Usb);
    EXPECT_EQ(usb.Number, 3);
    EXPECT_EQ(usb.Description, QStringLiteral("FTDI FT232R USB UART"));

    // A second USB adapter (an ACM device): both are named, none is taken.
    const QString acmDevice = m_root.filePath(QStringLiteral("sys/devices/usb1/1-2"));
    Write(acmDevice + QStringLiteral("/product"), "Flight Controller");
    QDir().mkpath(acmDevice + QStringLiteral("/1-2:1.0/ttyACM3"));
    // ttyACM3 has no /dev node, yet it counts as a second USB candidate.
    AddTty(QStringLiteral("ttyACM3"), acmDevice + QStringLiteral("/1-2:1.0/ttyACM3"), QByteArray());
    ports = SerialPortInfos();
    path.clear();
    EXPECT_FALSE(PickInterfacePort(ports, path, error));
    EXPECT_TRUE(path.isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("2 USB serial ports could be the interface: %1/ttyUSB0 (FTDI FT232R USB "
                                              "UART), %1/ttyACM3 (Flight Controller)")
                                   .arg(m_dev)))
        << error.toStdString();

    // Only ports that are no USB adapters.
    ports.erase(std::remove_if(ports.begin(), ports.end(), [](const TSerialPortInfo& p) { return p.Usb; }),
                ports.end());
    EXPECT_FALSE(PickInterfacePort(ports, path, error));
    EXPECT_TRUE(error.contains(QStringLiteral("no USB serial port is present"))) << error.toStdString();

    // The only adapter is held by another program.
    TSerialPortInfo busy = usb;
    // A lone adapter that is not available gives its own error instead of being picked.
    busy.Available = false;
    EXPECT_FALSE(PickInterfacePort({busy}, path, error));
    EXPECT_TRUE(error.contains(QStringLiteral("cannot be opened"))) << error.toStdString();
}

} // namespace
