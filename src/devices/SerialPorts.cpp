/*
 * Lists the machine's serial devices from sysfs and the extra-port list, gives each device path a
 * stable number kept in the port map file, and builds port-box entries and details from them.
 * presentPorts finds the devices. TPortMap, under a file lock, assigns numbers. scanPorts joins
 * the two and sorts by number. ListSerialPorts caches its entries in a process-wide state keyed by
 * the number list, so the entries are rebuilt only when that list changes or InvalidatePortCache
 * empties it.
 */
#include "devices/SerialPorts.h"

#include "core/base/IniFile.h"
#include "core/base/PlatformInfo.h"
#include "core/state/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSerialPort>

#include <algorithm>
#include <map>
#include <set>

namespace {

// Process-wide listing state: the folders scanned, which tests may replace, and the last number
// list with the entries built from it.
struct TListingState {
    QString SysClassTty = QStringLiteral("/sys/class/tty");
    QString DevFolder = QStringLiteral("/dev");
    TPortList Cache;
    TPortEntries CacheEntries;
};

TListingState& state() {
    // A function-local static, created on first use and shared by every call.
    static TListingState s;
    return s;
}

// A serial device found on the machine.
struct TPresentPort {
    QString Path;
    QString Description;
    bool Bluetooth = false;
    bool Usb = false;
};

const QString kMapSection = QStringLiteral("Ports");

QString portMapFile() {
    return SettingsFolder() + QStringLiteral("SerialPortMap.cfg");
}

QString readText(const QString& fileName) {
    QFile file(fileName);
    // A missing or unreadable file gives an empty text, which callers treat as absent.
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Kernel names of the serial devices listed, by prefix.
struct TTtyKind {
    const char* Prefix;
    const char* Fallback; // description when the device tells none
    bool NeedsDevice;     // must have a device link in sysfs
    bool Bluetooth;
};
constexpr TTtyKind kTtyKinds[] = {
    {"ttyUSB", "USB serial port", true, false},
    {"ttyACM", "USB ACM serial port", true, false},
    {"ttyS", "On-board serial port", true, false},
    {"rfcomm", "Bluetooth serial port", false, true},
};

const TTtyKind* ttyKind(const QString& name) {
    // The name must be letters followed by digits: "ttyUSB0" gives the prefix "ttyUSB", while
    // "ttyUSB0.1" matches no kind.
    static const QRegularExpression numbered(QStringLiteral("^([A-Za-z]+)(\\d+)$"));
    const QRegularExpressionMatch m = numbered.match(name);
    if (!m.hasMatch()) return nullptr;
    for (const auto& kind : kTtyKinds)
        if (m.captured(1) == QLatin1String(kind.Prefix)) return &kind;
    return nullptr;
}

// Manufacturer and product from the udev database of the device number.
QString udevDescription(const QString& ttyDir) {
    // The dev file holds the device number, which names the udev data file "c" followed by that
    // number.
    const QString devNumber = readText(ttyDir + QStringLiteral("/dev"));
    if (devNumber.isEmpty()) return QString();
    const QString data = readText(QStringLiteral("/run/udev/data/c") + devNumber);
    QString vendor, model;
    for (const QString& line : data.split(QLatin1Char('\n'))) {
        // Database names are used only while nothing is set yet; the device's own ID_VENDOR and
        // ID_MODEL replace them in any order, with underscores turned into spaces.
        if (line.startsWith(QLatin1String("E:ID_VENDOR_FROM_DATABASE=")) && vendor.isEmpty())
            vendor = line.section(QLatin1Char('='), 1);
        else if (line.startsWith(QLatin1String("E:ID_VENDOR=")))
            vendor = line.section(QLatin1Char('='), 1).replace(QLatin1Char('_'), QLatin1Char(' '));
        else if (line.startsWith(QLatin1String("E:ID_MODEL_FROM_DATABASE=")) && model.isEmpty())
            model = line.section(QLatin1Char('='), 1);
        else if (line.startsWith(QLatin1String("E:ID_MODEL=")))
            model = line.section(QLatin1Char('='), 1).replace(QLatin1Char('_'), QLatin1Char(' '));
    }
    // Trimming drops the space when one part is missing; both parts empty give an empty text.
    return (vendor + QLatin1Char(' ') + model).trimmed();
}

// "manufacturer product" of the USB device above a tty, from sysfs.
QString sysfsDescription(const QString& ttyDir) {
    QString dir = QFileInfo(ttyDir + QStringLiteral("/device")).canonicalFilePath();
    // Starts at the resolved device folder and checks at most six folders toward /, stopping at
    // the first one that has a manufacturer or product file.
    for (int up = 0; up < 6 && !dir.isEmpty() && dir != QLatin1String("/"); ++up) {
        const QString manufacturer = readText(dir + QStringLiteral("/manufacturer"));
        const QString product = readText(dir + QStringLiteral("/product"));
        if (!manufacturer.isEmpty() || !product.isEmpty()) {
            // A product that already begins with the manufacturer is used alone; an empty
            // manufacturer also matches here, which gives just the product.
            if (product.startsWith(manufacturer)) return product;
            return (manufacturer + QLatin1Char(' ') + product).trimmed();
        }
        dir = QFileInfo(dir).path();
    }
    return QString();
}

// The serial devices present (sorted by path) and the extra ports that exist.
bool presentPorts(std::vector<TPresentPort>& ports) {
    ports.clear();
    const TListingState& s = state();
    QDir classDir(s.SysClassTty);
    // The result only tells whether the class folder exists; without it, the extra ports are still
    // listed.
    const bool readable = classDir.exists();
    const QStringList names =
        classDir.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const TTtyKind* kind = ttyKind(name);
        if (!kind) continue;
        const QString ttyDir = s.SysClassTty + QLatin1Char('/') + name;
        // Kinds other than rfcomm are skipped when their sysfs folder has no device link.
        if (kind->NeedsDevice && !QFileInfo::exists(ttyDir + QStringLiteral("/device"))) continue;
        // An on-board port without a UART behind it reports type 0.
        const QString uartType = readText(ttyDir + QStringLiteral("/type"));
        if (!uartType.isEmpty() && uartType == QLatin1String("0")) continue;
        TPresentPort port;
        port.Path = s.DevFolder + QLatin1Char('/') + name;
        port.Bluetooth = kind->Bluetooth;
        // Only ttyUSB and ttyACM count as USB; PickInterfacePort filters on this flag.
        port.Usb = name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM"));
        port.Description = sysfsDescription(ttyDir);
        // The description falls back from sysfs to the udev database to the kind's fixed text, so
        // a kernel device always gets one.
        if (port.Description.isEmpty()) port.Description = udevDescription(ttyDir);
        if (port.Description.isEmpty()) port.Description = QString::fromLatin1(kind->Fallback);
        ports.push_back(port);
    }
    for (const QString& path : ExtraSerialPorts()) {
        // Extra ports that do not exist are left out, and a path already found in sysfs is not
        // listed twice.
        if (!QFileInfo::exists(path)) continue;
        if (std::any_of(ports.begin(), ports.end(), [&](const TPresentPort& p) { return p.Path == path; }))
            continue;
        TPresentPort port;
        port.Path = path;
        const QString target = QFileInfo(path).canonicalFilePath();
        // The resolved target decides the text: a link into /dev/pts/ is shown as a
        // pseudo-terminal.
        port.Description = target.startsWith(QLatin1String("/dev/pts/")) ? QStringLiteral("Pseudo-terminal")
                                                                         : QStringLiteral("Extra port");
        ports.push_back(port);
    }
    return readable;
}

// Holds the lock of the port map file while a map is read, changed and saved:
// other instances of the program (a second window, ondrel-cli, scripts that
// run several at once) number ports in the same file. Without it two of them
// could give one number to two devices, and a port chosen by its number
// would then open another device.
struct TPortMapLock {
    QLockFile file;
    TPortMapLock() : file(portMapFile() + QStringLiteral(".lock")) {
        QDir().mkpath(QFileInfo(file.fileName()).absolutePath());
        // A lock older than 10 s counts as stale, so an instance that died holding it blocks
        // others only briefly; tryLock waits up to 5 s and its result is not checked.
        file.setStaleLockTime(10000);
        // Without the lock (a folder that cannot be written) the map is
        // still read, as before.
        file.tryLock(5000);
    }
};

// The port map: number -> device path.
class TPortMap {
public:
    TPortMap() : m_ini(portMapFile()) {
        for (const QString& key : m_ini.ReadSection(kMapSection)) {
            const int n = PortNumberOfName(key);
            const QString path = m_ini.ReadString(kMapSection, key, QString());
            // Keys go through PortNumberOfName, so "COM3" gives 3. Numbers outside 1..254, empty
            // paths and later keys for a number already read are dropped.
            if (n >= 1 && n <= kMaxPortNumber && !path.isEmpty() && !m_paths.count(n)) m_paths[n] = path;
        }
    }
    QString PathOf(int number) const {
        const auto it = m_paths.find(number);
        return it == m_paths.end() ? QString() : it->second;
    }
    // The number of a path; new paths take the lowest free number, else the
    // number of a mapped path that no longer exists and is not in keep.
    int NumberOf(const QString& path, const std::set<QString>& keep) {
        // A path already mapped keeps its number, which is what keeps the numbers stable.
        for (const auto& [n, p] : m_paths)
            if (p == path) return n;
        int number = 0;
        // First choice is the lowest number with no entry: with 1, 2 and 4 mapped, a new path gets
        // 3.
        for (int n = 1; n <= kMaxPortNumber && number == 0; ++n)
            if (!m_paths.count(n)) number = n;
        for (auto it = m_paths.begin(); it != m_paths.end() && number == 0; ++it)
            if (!keep.count(it->second) && !QFileInfo::exists(it->second)) number = it->first;
        // 0 means every number belongs to a live device; callers drop such a port.
        if (number == 0) return 0;
        m_paths[number] = path;
        // The key is the COM name, the form the constructor reads back.
        m_ini.WriteString(kMapSection, SerialPortName(number), path);
        m_changed = true;
        return number;
    }
    void Save() {
        // The file is written only when a number was assigned.
        if (m_changed) m_ini.UpdateFile();
        m_changed = false;
    }

private:
    TPortMapLock m_lock; // first: taken before the file is read
    TIniFile m_ini;
    std::map<int, QString> m_paths;
    bool m_changed = false;
};

// Numbers and entries of the present ports, in ascending number order.
bool scanPorts(TPortList& numbers, std::vector<std::pair<int, TPresentPort>>* found) {
    std::vector<TPresentPort> ports;
    const bool ok = presentPorts(ports);
    // keep holds every present path, so none of their numbers is handed to a new device.
    std::set<QString> keep;
    for (const auto& p : ports)
        keep.insert(p.Path);
    // The map and its file lock live until the function returns, after Save.
    TPortMap map;
    std::vector<std::pair<int, TPresentPort>> numbered;
    for (const auto& p : ports) {
        const int n = map.NumberOf(p.Path, keep);
        // A port that received no number is left out of the listing.
        if (n > 0) numbered.emplace_back(n, p);
    }
    map.Save();
    // Sorting by number puts COM2 /dev/ttyUSB1 before COM5 /dev/ttyACM0, whatever order the paths
    // came in.
    std::sort(numbered.begin(), numbered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    numbers.clear();
    for (const auto& [n, p] : numbered)
        numbers.push_back(quint8(n));
    if (found) *found = std::move(numbered);
    return ok;
}

// Whether the port can be opened now: the same open the port object does,
// with its lock, closed again at once.
bool canOpen(const QString& path) {
    QSerialPort probe;
    probe.setPortName(path);
    // A failed open (busy, no permission) marks the port unavailable; a successful one is closed
    // at once so the probe does not hold the port.
    if (!probe.open(QIODevice::ReadWrite)) return false;
    probe.close();
    return true;
}

TSerialPortInfo portInfo(int number, const TPresentPort& port) {
    TSerialPortInfo info;
    info.Number = number;
    info.Path = port.Path;
    info.Description = port.Description;
    info.Usb = port.Usb;
    // Bluetooth ports are never test-opened: opening one can take long.
    info.Available = port.Bluetooth || canOpen(port.Path);
    // The name is padded to eight characters: "COM12" becomes "COM12" plus three spaces before the
    // path, and " *NA" is appended last.
    info.Text = SerialPortName(number).leftJustified(8) + QLatin1Char(' ') + port.Path;
    if (!port.Description.isEmpty()) info.Text += QLatin1Char(' ') + port.Description;
    if (!info.Available) info.Text += QStringLiteral(" *NA");
    return info;
}

QStringList rateList(std::initializer_list<int> rates) {
    QStringList list;
    for (int rate : rates)
        list << QString::number(rate);
    return list;
}

} // namespace

QString SerialPortName(int number) {
    return QStringLiteral("COM%1").arg(number);
}

int PortNumberOfName(const QString& portName) {
    // Skips the first three characters whatever they are, so "COM7" and "XYZ7" both give 7, while
    // "COM" and "/dev/ttyUSB0" give 0.
    return portName.mid(3).trimmed().toInt();
}

QStringList ExtraSerialPorts() {
    QStringList paths;
    const auto add = [&paths](const QString& list) {
        // Parts are colon-separated; empty parts and repeats are skipped, and the environment's
        // entries come first.
        for (const QString& part : list.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            const QString path = part.trimmed();
            if (!path.isEmpty() && !paths.contains(path)) paths << path;
        }
    };
    add(qEnvironmentVariable("ONDREL_EXTRA_PORTS"));
    // The settings file is read only when it exists.
    if (QFileInfo::exists(MainSettingsFile()))
        add(TIniFile(MainSettingsFile())
                .ReadString(QStringLiteral("SerialPorts"), QStringLiteral("ExtraPorts"), QString()));
    return paths;
}

void SetSerialPortSystemFolders(const QString& sysClassTty, const QString& devFolder) {
    state().SysClassTty = sysClassTty;
    state().DevFolder = devFolder;
    // The cache is emptied so the next listing reflects the new folders.
    InvalidatePortCache();
}

QString SerialPortDevicePath(const QString& portName) {
    const QString name = portName.trimmed();
    // An absolute path is passed through without checking that it exists.
    if (name.startsWith(QLatin1Char('/'))) return name;
    if (!name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) return QString();
    bool ok = false;
    const int n = name.mid(3).toInt(&ok);
    // The prefix is matched case-insensitively. "COM0", "COM255" and "COMx" give an empty path, as
    // does a number with no map entry.
    if (!ok || n < 1 || n > kMaxPortNumber) return QString();
    return TPortMap().PathOf(n);
}

int SerialPortNumber(const QString& devicePath) {
    // Unlike scanPorts, this function locks the map before the scan, so the lock covers both the
    // scan and the assignment.
    TPortMap map;
    std::vector<TPresentPort> ports;
    presentPorts(ports);
    std::set<QString> keep;
    for (const auto& p : ports)
        keep.insert(p.Path);
    const int n = map.NumberOf(devicePath, keep);
    map.Save();
    return n;
}

bool ReadSerialPortNumbers(TPortList& numbers) {
    return scanPorts(numbers, nullptr);
}

void InvalidatePortCache() {
    state().Cache.clear();
}

void ListSerialPortsPlain(TPortEntries& items) {
    // Under Wine every name from COM1 to COM99 is offered, without any scan.
    if (IsRunningOnWine()) {
        items.clear();
        for (int n = 1; n <= 99; ++n)
            items.append({SerialPortName(n), n});
        return;
    }
    TPortList numbers;
    // When the device list cannot be read, items keep their previous content.
    if (!ReadSerialPortNumbers(numbers)) return;
    items.clear();
    for (quint8 n : numbers)
        items.append({SerialPortName(n), n});
}

bool ListSerialPorts(TPortEntries& items, bool useWmi) {
    Q_UNUSED(useWmi);
    TListingState& s = state();
    if (IsRunningOnWine()) {
        ListSerialPortsPlain(items);
        return false;
    }
    TPortList numbers;
    std::vector<std::pair<int, TPresentPort>> found;
    // On a failed scan or an unchanged number list, the cached entries are returned. A change of
    // description or availability under the same numbers is not seen until InvalidatePortCache
    // runs.
    if (!scanPorts(numbers, &found) || numbers == s.Cache) {
        items = s.CacheEntries;
        return false;
    }
    s.Cache = numbers;
    s.CacheEntries.clear();
    for (const auto& [n, port] : found)
        s.CacheEntries.append({portInfo(n, port).Text, n});
    items = s.CacheEntries;
    return true;
}

QList<TSerialPortInfo> SerialPortInfos() {
    QList<TSerialPortInfo> infos;
    TPortList numbers;
    std::vector<std::pair<int, TPresentPort>> found;
    scanPorts(numbers, &found);
    for (const auto& [n, port] : found)
        infos.append(portInfo(n, port));
    return infos;
}

bool PickInterfacePort(const QList<TSerialPortInfo>& ports, QString& path, QString& error) {
    QList<TSerialPortInfo> usb;
    for (const TSerialPortInfo& p : ports)
        if (p.Usb) usb.append(p);
    if (usb.isEmpty()) {
        error = QStringLiteral("--port auto: no USB serial port is present; plug the interface in (ondrel-cli "
                               "ports lists the ports) or name its port");
        return false;
    }
    if (usb.size() > 1) {
        QStringList names;
        for (const TSerialPortInfo& p : usb)
            names << QStringLiteral("%1 (%2)").arg(p.Path, p.Description);
        error = QStringLiteral("--port auto: %1 USB serial ports could be the interface: %2; name one with --port")
                    .arg(usb.size())
                    .arg(names.join(QStringLiteral(", ")));
        return false;
    }
    // Availability is checked only after uniqueness, so two USB ports fail as ambiguous even when
    // one of them is busy.
    if (!usb.first().Available) {
        error = QStringLiteral("--port auto: the only USB serial port %1 (%2) cannot be opened: another program "
                               "holds it or access is not permitted (see the udev rule in README)")
                    .arg(usb.first().Path, usb.first().Description);
        return false;
    }
    path = usb.first().Path;
    return true;
}

const QStringList& SerialBaudRates() {
    // Built once on first use; every caller gets a reference to the same list.
    static const QStringList list = rateList({9600, 14400, 19200, 38400, 57600, 115200});
    return list;
}

const QStringList& FlightCtrlBaudRates() {
    static const QStringList list = rateList({9600, 14400, 19200, 38400, 57600, 115200, 256000, 460800});
    return list;
}

const QStringList& AllBaudRates() {
    static const QStringList list = rateList({9600, 14400, 19200, 28800, 38400, 56000, 57600, 115200, 128000,
                                              230400, 250000, 256000, 460800, 500000, 921600, 1000000});
    return list;
}
