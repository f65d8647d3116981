#pragma once

#include "sim/PtyServer.h"
#include "sim/SimDevice.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// Starts simulated devices in-process, each on its own pseudo-terminal with a
// link in a private temporary folder; everything stops and the links go when
// the bench is destroyed. Meant for tests of the drivers:
//
//     TSimBench bench;
//     auto& box = bench.Add<TFourWayBox>("box", ...);
//     OpenPort(bench.Link("box"));
//     bench.Server("box").WithDevice([](TSimDevice&) { ... });
class TSimBench {
public:
    TSimBench();
    ~TSimBench();
    TSimBench(const TSimBench&) = delete;
    TSimBench& operator=(const TSimBench&) = delete;

    bool IsValid() const { return m_dir.isValid(); }
    QString Folder() const { return m_dir.path(); }

    // Serves a device the caller keeps alive (it must outlive the bench or be
    // stopped first with Stop). Returns null and an error text on failure.
    TPtyServer* Serve(TSimDevice& device, const QString& name, QString* error = nullptr);

    // Creates a device owned by the bench and serves it; aborts the test
    // run with a message if the port cannot be served.
    template <class D, class... A>
    D& Add(const QString& name, A&&... args) {
        auto device = std::make_unique<D>(std::forward<A>(args)...);
        D& ref = *device;
        m_owned.push_back(std::move(device));
        ServeOrDie(ref, name);
        return ref;
    }

    QString Link(const QString& name) const;
    TPtyServer& Server(const QString& name);
    void Stop(const QString& name);
    void StopAll();

private:
    struct TEntry {
        QString name;
        std::unique_ptr<TPtyServer> server;
    };
    void ServeOrDie(TSimDevice& device, const QString& name);
    TEntry* Find(const QString& name) const;

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<TSimDevice>> m_owned;
    std::vector<std::unique_ptr<TEntry>> m_entries;
};
