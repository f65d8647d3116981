#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT, SIGTERM and SIGHUP ask the program to quit the way closing the
// window does: every motor test stops first (the motors get their idle
// outputs back when the page deactivates), then the event loop ends with
// 128 + the signal number. The handler itself only writes the signal number
// to a pipe; the rest runs on the GUI thread. Unix only (elsewhere the
// class does nothing).
class TQuitSignals : public QObject {
    Q_OBJECT
public:
    explicit TQuitSignals(QObject* parent = nullptr);
    ~TQuitSignals() override;

    // The signal that asked to quit, or 0.
    int ReceivedSignal() const { return m_received; }

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
    int m_received = 0;
};
