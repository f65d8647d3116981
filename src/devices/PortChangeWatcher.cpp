/*
 * Turns each burst of directory changes in the watched device folders into one callback. Every
 * change restarts a single-shot settle timer. Only when the timer fires is the port cache emptied
 * and onChange called. Folders that are not directories at construction are never watched.
 */
#include "devices/PortChangeWatcher.h"

#include "core/base/WaitClock.h"
#include "devices/SerialPorts.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace {

// Plugging an adapter creates several nodes within a few milliseconds.
constexpr int kSettleMs = 250;

} // namespace

TPortChangeWatcher::TPortChangeWatcher(std::function<void()> onChange, const QStringList& folders)
    : m_watcher(std::make_unique<QFileSystemWatcher>()), m_settle(std::make_unique<QTimer>()),
      m_onChange(std::move(onChange)) {
    m_settle->setSingleShot(true);
    m_settle->setInterval(WaitClock::Ms(kSettleMs));
    // The cache is emptied before the callback, so a listing made inside it rescans.
    QObject::connect(m_settle.get(), &QTimer::timeout, m_settle.get(), [this] {
        InvalidatePortCache();
        if (m_onChange) m_onChange();
    });
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, m_settle.get(),
                     [this](const QString&) { m_settle->start(); });
    const QStringList watched = folders.isEmpty() ? DefaultFolders() : folders;
    for (const QString& folder : watched)
        if (QFileInfo(folder).isDir()) m_watcher->addPath(folder);
}

TPortChangeWatcher::~TPortChangeWatcher() = default;

QStringList TPortChangeWatcher::DefaultFolders() {
    QStringList folders{QStringLiteral("/dev")};
    for (const QString& port : ExtraSerialPorts()) {
        const QString folder = QFileInfo(port).absolutePath();
        // Duplicate and missing folders are dropped, e.g. two extra ports under one folder add it
        // once.
        if (!folders.contains(folder) && QFileInfo(folder).isDir()) folders << folder;
    }
    return folders;
}

QStringList TPortChangeWatcher::Folders() const {
    return m_watcher->directories();
}
