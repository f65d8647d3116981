#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

// The serial ports of this machine, in the numbered model of the program:
// every device path gets a stable number 1..254 kept in
// "Settings/SerialPortMap.cfg", and the port of a driver is named "COM"
// followed by that number. Tag 255 is reserved for the HID device entry the
// main window adds on top.
//
// Present ports: the serial devices under /sys/class/tty that have a device
// (USB serial ttyUSB*, ACM ttyACM*, on-board ttyS* with a real UART,
// Bluetooth rfcomm*), plus every existing path of the extra-port list
// (environment ONDREL_EXTRA_PORTS, colon-separated, and the key ExtraPorts of
// section [SerialPorts] in the main settings file, same form), for example
// the pseudo-terminal links of the bench. GUI thread only.

using TPortList = std::vector<quint8>;

// One entry of a port box: its text and its tag (the port number).
struct TPortEntry {
    QString Text;
    int Tag = 0;
    bool operator==(const TPortEntry&) const = default;
};
using TPortEntries = QList<TPortEntry>;

constexpr int kHidPortTag = 255;
constexpr int kMaxPortNumber = 254;

// One display entry per present port, tagged with its number, for example
// "COM3     /dev/ttyUSB0 FTDI FT232R"; " *NA" marks a port that cannot be
// opened (busy or no permission; Bluetooth ports are never test-opened).
// True when the cache was rebuilt, false when the port numbers had not
// changed (items then receive the cached entries). useWmi has no meaning on
// this platform and is ignored.
bool ListSerialPorts(TPortEntries& items, bool useWmi = false);
// One present port in detail: what the window's port box shows of it.
struct TSerialPortInfo {
    int Number = 0;      // n of "COMn"
    QString Path;        // device path
    QString Description; // USB manufacturer and product, or the kind of port
    bool Usb = false;    // a USB serial adapter (ttyUSB*, ttyACM*)
    bool Available = true; // could be opened now (never tested for Bluetooth)
    QString Text;        // the port box's entry
};
// The present ports in number order (not cached: each port is test-opened).
QList<TSerialPortInfo> SerialPortInfos();
// The port "auto" stands for: the only USB serial port of ports. False with
// the reason in error, which names the candidates when there are several
// and says when the only one cannot be opened.
bool PickInterfacePort(const QList<TSerialPortInfo>& ports, QString& path, QString& error);

// "COM" followed by n for each present port number n, tagged n.
void ListSerialPortsPlain(TPortEntries& items);
// The present port numbers in ascending order; true when the system's
// device list could be read.
bool ReadSerialPortNumbers(TPortList& numbers);
// The next ListSerialPorts rebuilds its entries.
void InvalidatePortCache();

// "COM3" -> "/dev/ttyUSB0" through the port map; a path ("/...") stays as
// it is; empty when the name is neither a known number nor a path.
QString SerialPortDevicePath(const QString& portName);
// The number of a device path, assigned and stored when new (0 when all
// numbers are taken by present devices).
int SerialPortNumber(const QString& devicePath);
// "COM" followed by the number.
QString SerialPortName(int number);
// The port number of a port name: the text after the first three characters
// as an integer (0 when it does not convert).
int PortNumberOfName(const QString& portName);
// The extra-port list from the environment and the main settings file.
QStringList ExtraSerialPorts();

// Where the listing looks (tests point these at a fake tree): the sysfs
// class folder (default "/sys/class/tty") and the device folder ("/dev").
void SetSerialPortSystemFolders(const QString& sysClassTty, const QString& devFolder);

// Baud-rate lists as decimal texts.
const QStringList& SerialBaudRates();
const QStringList& FlightCtrlBaudRates();
const QStringList& AllBaudRates();
