/*
 * Runs the global HID watcher. It owns an IHidHost, taken from the factory when one is set and
 * otherwise hidapi, and enumerates it every kPollMs. A zero-interval single-shot timer also lets
 * it look at once. Each look compares the enumeration with the last one by path. Every served
 * change goes through Changed: it first calls the unplug handler of whoever holds a removed
 * device, then rebuilds the present list and the per-vendor name lists, then calls every
 * registered plug handler. Opened devices stay owned by m_checkedOut, and transports hold raw
 * pointers until CheckIn. StopController makes every holder let go before the host is destroyed.
 */
#include "devices/HidMain.h"

#include "core/base/HexText.h"
#include "core/log/MsgLog.h"
#include "devices/HidApiHost.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

THidMain* g_hidMain = nullptr;
// True only while FreeHidMain deletes the instance, so HidMainAvailable reports false to code that
// the destructor's unplug handlers reach.
bool g_destroying = false;

THidMain::THostFactory& HostFactory() {
    // Read by StartController, so a factory must be set before the watcher is constructed to take
    // effect.
    static THidMain::THostFactory factory;
    return factory;
}

bool Served(const THidDeviceInfo& d) {
    return !THidMain::EntryName(d.VendorId, d.ProductId, d.DeviceNumber).isEmpty();
}

// "FVT-USB-Link", "EeagleTree Vector", "EeagleTree MicroVector" for the log.
QString KindName(quint16 vendorId, quint16 productId) {
    const QString name = THidMain::EntryName(vendorId, productId, 0);
    // Cuts the name at its last " #": "FVT-USB-Link #0" becomes "FVT-USB-Link".
    return name.left(name.lastIndexOf(QLatin1String(" #")));
}

} // namespace

void THidMain::SetHostFactory(THostFactory factory) {
    HostFactory() = std::move(factory);
}

QString THidMain::EntryName(quint16 vendorId, quint16 productId, int deviceNumber) {
    const QString number = QStringLiteral(" #") + QString::number(deviceNumber);
    if (vendorId == kFvtVendorId && productId == kFvtProductId)
        return QStringLiteral("FVT-USB-Link") + number;
    if (vendorId == kEagleTreeVendorId && productId == kVectorProductId)
        return QStringLiteral("EeagleTree Vector") + number;
    if (vendorId == kEagleTreeVendorId && productId == kMicroVectorProductId)
        return QStringLiteral("EeagleTree MicroVector") + number;
    return QString();
}

THidMain::THidMain() {
    StartController();
}

THidMain::~THidMain() {
    StopController();
}

// ---------------------------------------------------------------- controller

void THidMain::StartController() {
    if (LogActive()) {
        LogWriteLnBlack(QStringLiteral("HidMain HID controller start"));
        LogIndent(1);
    }
    // The factory is called on every start; an empty factory means the hidapi host.
    m_host = HostFactory() ? HostFactory()() : std::make_unique<THidApiHost>();
    m_soon = std::make_unique<QTimer>();
    m_soon->setSingleShot(true);
    m_soon->setInterval(0);
    // Each timer is its own connection context, so destroying it also drops the connection to
    // Poll.
    QObject::connect(m_soon.get(), &QTimer::timeout, m_soon.get(), [this] { Poll(); });
    m_host->SetChangeNotifier([this] { RequestPoll(); });
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    // The first enumeration is logged and fills m_present before the poll timer starts, so the
    // first Poll has a baseline to compare against.
    Enumerate();
    m_pollTimer = std::make_unique<QTimer>();
    m_pollTimer->setInterval(kPollMs);
    QObject::connect(m_pollTimer.get(), &QTimer::timeout, m_pollTimer.get(), [this] { Poll(); });
    m_pollTimer->start();
    if (LogActive()) LogOutdent(1);
}

void THidMain::StopController() {
    if (!m_host) return;
    if (LogActive()) LogWriteLnBlack(QStringLiteral("HidMain HID controller stop"));
    // Both timers go first, so no Poll can run while the devices are handed back and the host is
    // destroyed.
    m_pollTimer.reset();
    m_soon.reset();
    // Whoever still holds a device lets it go now.
    while (!m_checkedOut.empty()) {
        const size_t before = m_checkedOut.size();
        // Called through a copy, because the handler normally reaches CheckIn, which erases this
        // entry.
        std::function<void()> unplug = m_checkedOut.back().unplug;
        if (unplug) unplug();
        // A handler that did not check the device in leaves the size unchanged, so the entry is
        // dropped here. That drop destroys the device and also keeps the loop finite.
        if (m_checkedOut.size() == before) m_checkedOut.pop_back();
    }
    m_host->SetChangeNotifier(nullptr);
    m_host.reset();
}

// ---------------------------------------------------------------- handlers

void THidMain::RegisterPlugHandler(THIDPlugEventHAndler handler, void* owner) {
    // An owner that already has a live handler keeps it, and the new handler is dropped.
    for (const TPlugSlot& s : m_plugHandlers)
        if (s.handler && s.owner == owner) return;
    for (TPlugSlot& s : m_plugHandlers)
        if (!s.handler) {
            s = TPlugSlot{std::move(handler), owner};
            return;
        }
    m_plugHandlers.push_back(TPlugSlot{std::move(handler), owner});
}

void THidMain::UnregisterPlugHandler(void* owner) {
    for (TPlugSlot& s : m_plugHandlers)
        if (s.owner == owner) s = TPlugSlot();
}

// ---------------------------------------------------------------- lists

void THidMain::TakeList(const THidDeviceInfos& devices, bool logged) {
    m_present = devices;
    m_fvtList.clear();
    m_eagleTreeList.clear();
    for (const THidDeviceInfo& d : devices) {
        if (logged && LogActive())
            LogWriteLnBlack(QStringLiteral("DevID: $") + HexText(quint32(d.DeviceNumber), 4) +
                            QStringLiteral(" VID: $") + HexText(d.VendorId, 4) + QStringLiteral(" PID: $") +
                            HexText(d.ProductId, 4));
        const QString name = EntryName(d.VendorId, d.ProductId, d.DeviceNumber);
        if (name.isEmpty()) continue;
        // FVT vendor entries go to the FVT list. Every other served entry goes to the EagleTree
        // list, since EntryName only names the three known devices.
        if (d.VendorId == kFvtVendorId)
            m_fvtList.append(name);
        else
            m_eagleTreeList.append(name);
    }
}

void THidMain::Enumerate() {
    if (!m_host) return;
    const bool logged = LogActive();
    if (logged) {
        LogWriteLnBlack(QStringLiteral("HidMain Enumerate"));
        LogIndent(1);
    }
    TakeList(m_host->Enumerate(), true);
    // Indentation is undone only if it was applied; logging may have been switched off in between.
    if (logged && LogActive()) LogOutdent(1);
}

int THidMain::CountDevices(quint16 vendorId, quint16 productId) const {
    int n = 0;
    for (const THidDeviceInfo& d : m_present)
        if (d.VendorId == vendorId && d.ProductId == productId) ++n;
    return n;
}

// ---------------------------------------------------------------- arrival and removal

void THidMain::RequestPoll() {
    if (m_soon) m_soon->start();
}

void THidMain::Poll() {
    // A Poll started while another is still running returns at once. TDone clears the flag on
    // every return path, the early one included.
    if (!m_host || m_polling) return;
    m_polling = true;
    struct TDone {
        bool& flag;
        ~TDone() { flag = false; }
    } done{m_polling};
    const THidDeviceInfos now = m_host->Enumerate();
    THidDeviceInfos gone;
    THidDeviceInfos came;
    for (const THidDeviceInfo& d : m_present) {
        bool still = false;
        for (const THidDeviceInfo& n : now)
            still = still || n.Path == d.Path;
        if (!still) gone.append(d);
    }
    for (const THidDeviceInfo& n : now) {
        bool known = false;
        for (const THidDeviceInfo& d : m_present)
            known = known || n.Path == d.Path;
        if (!known) came.append(n);
    }
    // A device that has gone but was not yet seen missing (it left and came
    // back between two looks) counts as removed and arrived.
    for (const TCheckedOut& c : m_checkedOut)
        if (c.device->Removed() && !gone.contains(c.device->Info())) {
            bool listed = false;
            for (const THidDeviceInfo& d : m_present)
                listed = listed || d.Path == c.device->Info().Path;
            if (listed) gone.append(c.device->Info());
        }
    if (gone.isEmpty() && came.isEmpty()) return;
    // Removals are handled before arrivals, so a holder lets go of a device before anything about
    // new devices is announced.
    for (const THidDeviceInfo& d : gone)
        if (Served(d)) Changed(d, false);
    for (const THidDeviceInfo& d : came)
        if (Served(d)) Changed(d, true);
    // The final rebuild is unlogged, so a quiet poll leaves the log unchanged.
    TakeList(m_host->Enumerate(), false);
}

void THidMain::Changed(const THidDeviceInfo& device, bool arrived) {
    const QString name = EntryName(device.VendorId, device.ProductId, device.DeviceNumber);
    const QStringList& list = device.VendorId == kFvtVendorId ? m_fvtList : m_eagleTreeList;
    const bool listed = list.contains(name);
    // Logs only when the event disagrees with the current list: an arrival not yet listed, or a
    // removal still listed.
    if (LogActive() && (arrived ? !listed : listed))
        LogWriteLnBlack(QStringLiteral("HIDMain: ") + KindName(device.VendorId, device.ProductId) +
                        (arrived ? QStringLiteral(" arrival #") : QStringLiteral(" removed #")) +
                        QString::number(device.DeviceNumber));
    if (!arrived) {
        // The holder of the device hears of it first.
        for (const TCheckedOut& c : m_checkedOut)
            if (c.device->Info().Path == device.Path) {
                // Copied before the call, because the handler may erase this entry through
                // CheckIn; the loop stops right after.
                std::function<void()> unplug = c.unplug;
                if (unplug) unplug();
                break;
            }
        THidDeviceInfos rest;
        for (const THidDeviceInfo& d : m_present)
            if (d.Path != device.Path) rest.append(d);
        m_present = rest;
    } else if (!m_present.contains(device)) {
        m_present.append(device);
    }
    // A logged rebuild from a fresh enumeration, which replaces m_present as edited above.
    Enumerate();
    if (!arrived) {
        // Enumerate may still list a device that has not quite gone.
        THidDeviceInfos rest;
        for (const THidDeviceInfo& d : m_present)
            if (d.Path != device.Path) rest.append(d);
        // Drops the removed path again, because the fresh enumeration can still list it.
        TakeList(rest, false);
    }
    // Handlers run from a copy, so registering or unregistering during dispatch does not disturb
    // this loop.
    const std::vector<TPlugSlot> handlers = m_plugHandlers;
    for (const TPlugSlot& s : handlers)
        if (s.handler)
            s.handler(s.owner, device.VendorId, device.ProductId, arrived,
                      arrived ? QString() : device.Serial, quint16(device.DeviceNumber));
}

// ---------------------------------------------------------------- check-out

bool THidMain::CheckedOut(const QString& path) const {
    for (const TCheckedOut& c : m_checkedOut)
        if (c.device->Info().Path == path) return true;
    return false;
}

IHidDevice* THidMain::CheckOut(quint16 vendorId, quint16 productId, IHidHost::TOpenFailure& failure) {
    // Reset first, so "no free device" comes back with empty text and PermissionDenied false.
    failure = IHidHost::TOpenFailure();
    if (!m_host) return nullptr;
    for (const THidDeviceInfo& d : m_present) {
        // Skips paths already checked out, so two callers asking for the same ids get different
        // devices.
        if (d.VendorId != vendorId || d.ProductId != productId || CheckedOut(d.Path)) continue;
        std::unique_ptr<IHidDevice> device = m_host->Open(d, failure);
        if (!device) {
            if (LogActive()) {
                LogWriteLnRed(QStringLiteral("DoOnDeviceCreateError:"));
                LogIndent(1);
                LogWriteLnRed(QStringLiteral("DeviceID: ") + QString::number(d.DeviceNumber));
                LogWriteLnRed(QStringLiteral("DevicePath: ") + d.Path);
                LogWriteLnRed(QStringLiteral("DeviceDescr: ") + d.Product);
                LogWriteLnRed(failure.Text);
                LogOutdent(1);
            }
            // The first device that fails to open ends the search; later matching devices are not
            // tried.
            return nullptr;
        }
        IHidDevice* raw = device.get();
        // Starts with no unplug handler; SetUnplugHandler fills it in.
        m_checkedOut.push_back(TCheckedOut{std::move(device), {}});
        return raw;
    }
    return nullptr;
}

void THidMain::CheckIn(IHidDevice* device) {
    for (auto it = m_checkedOut.begin(); it != m_checkedOut.end(); ++it)
        if (it->device.get() == device) {
            // Handlers are called through copies, so the entry can go now.
            m_checkedOut.erase(it);
            return;
        }
}

void THidMain::SetUnplugHandler(IHidDevice* device, std::function<void()> handler) {
    for (TCheckedOut& c : m_checkedOut)
        if (c.device.get() == device) c.unplug = std::move(handler);
}

// ---------------------------------------------------------------- the global instance

void EnsureHidMain() {
    // Any existing instance is kept, even one being destroyed, so a second watcher is never
    // created.
    if (g_hidMain && !g_destroying) return;
    if (g_hidMain) return;
    g_hidMain = new THidMain();
}

void FreeHidMain() {
    if (!g_hidMain || g_destroying) return;
    // While the delete runs, StopController's unplug handlers see HidMainAvailable false.
    // Transports then skip CheckIn, and StopController drops their entries itself.
    g_destroying = true;
    delete g_hidMain;
    g_hidMain = nullptr;
    g_destroying = false;
}

bool HidMainAvailable() {
    return g_hidMain && !g_destroying;
}

THidMain& HidMain() {
    return *g_hidMain;
}
