#pragma once

#include <QByteArray>
#include <QString>

// The PC side of a simulated port in the tests: opens the link like a serial
// program does (raw, no controlling terminal) and reads with time limits.
class TPtyHost {
public:
    TPtyHost() = default;
    ~TPtyHost() { Close(); }
    TPtyHost(const TPtyHost&) = delete;
    TPtyHost& operator=(const TPtyHost&) = delete;

    bool Open(const QString& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    bool Write(const QByteArray& bytes);
    // Reads until count bytes came or timeoutMs passed; returns what came.
    QByteArray Read(int count, int timeoutMs = 2000);
    // Reads whatever comes until the line stays quiet for quietMs.
    QByteArray ReadQuiet(int quietMs = 100);
    // Whether the other side went away (read error or hang-up).
    bool Broken() const { return m_broken; }

private:
    int m_fd = -1;
    bool m_broken = false;
};
