#pragma once

#include "core/log/MsgLog.h"

#include <QStringList>

// Opens the log on a model of its own for the lifetime of the object, as if
// the log window were open, so that tests can read what was logged.
class TLogCapture {
public:
    explicit TLogCapture(int level = 1) {
        LogAttach(&m_model, [] {});
        SetLogLevel(level);
    }
    ~TLogCapture() { LogDetach(); }
    TLogCapture(const TLogCapture&) = delete;
    TLogCapture& operator=(const TLogCapture&) = delete;

    TLogModel& Model() { return m_model; }
    // Plain texts of all lines in tree order.
    QStringList Lines() const {
        QStringList out;
        for (const TLogNode* node : m_model.NodesInOrder()) out << node->Text;
        return out;
    }
    bool Contains(const QString& text) const {
        for (const QString& line : Lines())
            if (line.contains(text)) return true;
        return false;
    }

private:
    TLogModel m_model;
};
