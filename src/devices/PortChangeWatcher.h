#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QFileSystemWatcher;
class QTimer;

// Tells when serial devices come or go: watches the device folder (/dev)
// and the folders of the extra ports, and after a burst of changes has
// settled empties the port cache (InvalidatePortCache) and calls back, so
// that the port boxes can be refreshed. Needs a running event loop.
class TPortChangeWatcher {
public:
    // folders: empty for DefaultFolders().
    explicit TPortChangeWatcher(std::function<void()> onChange, const QStringList& folders = {});
    ~TPortChangeWatcher();
    TPortChangeWatcher(const TPortChangeWatcher&) = delete;
    TPortChangeWatcher& operator=(const TPortChangeWatcher&) = delete;

    // "/dev" and the existing folders of the extra ports.
    static QStringList DefaultFolders();
    QStringList Folders() const;

private:
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    std::unique_ptr<QTimer> m_settle;
    std::function<void()> m_onChange;
};
