/*
 * Keeps simulated devices served on pseudo-terminals whose links all sit in one temporary folder,
 * created from a name template when the bench is built. Serve checks the folder and that the name
 * is unused, starts a TPtyServer for the device at the folder path joined with the name, and keeps
 * it in an entry under that name. Link, Server and Stop find entries by a linear search over the
 * names. Destruction stops every server, then drops the servers before the devices the bench owns.
 */
#include "sim/SimBench.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>

TSimBench::TSimBench() : m_dir(QDir::tempPath() + QStringLiteral("/ondrel-bench-XXXXXX")) {}

TSimBench::~TSimBench() {
    // Servers first: they call into the devices until they stop.
    StopAll();
    m_entries.clear();
    // Entries are cleared before the owned devices so that no server outlives a device it serves.
    m_owned.clear();
}

TPtyServer* TSimBench::Serve(TSimDevice& device, const QString& name, QString* error) {
    if (!m_dir.isValid()) {
        if (error) *error = QStringLiteral("No temporary folder for the links of the bench.");
        return nullptr;
    }
    if (Find(name)) {
        if (error) *error = QStringLiteral("A device named %1 is already on the bench.").arg(name);
        return nullptr;
    }
    auto entry = std::make_unique<TEntry>();
    entry->name = name;
    entry->server = std::make_unique<TPtyServer>(device);
    // A server whose Start fails is dropped together with its entry, so the name stays free; Start
    // supplies the error text.
    if (!entry->server->Start(m_dir.filePath(name), error)) return nullptr;
    m_entries.push_back(std::move(entry));
    return m_entries.back()->server.get();
}

void TSimBench::ServeOrDie(TSimDevice& device, const QString& name) {
    QString error;
    if (!Serve(device, name, &error)) {
        std::fprintf(stderr, "The bench cannot serve %s: %s\n", qPrintable(name), qPrintable(error));
        // Aborting here lets Add always return a device that is being served.
        std::abort();
    }
}

TSimBench::TEntry* TSimBench::Find(const QString& name) const {
    for (const auto& e : m_entries)
        if (e->name == name) return e.get();
    return nullptr;
}

QString TSimBench::Link(const QString& name) const {
    const TEntry* e = Find(name);
    return e ? e->server->LinkPath() : QString();
}

TPtyServer& TSimBench::Server(const QString& name) {
    TEntry* e = Find(name);
    if (!e) {
        std::fprintf(stderr, "No device named %s on the bench\n", qPrintable(name));
        std::abort();
    }
    return *e->server;
}

void TSimBench::Stop(const QString& name) {
    if (TEntry* e = Find(name)) e->server->Stop();
}

void TSimBench::StopAll() {
    for (auto& e : m_entries) e->server->Stop();
}
