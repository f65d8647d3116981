#pragma once

#include "core/log/LogModel.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The global message log: module state and free functions, used from the GUI
// thread only. Entries are taken only while a view is attached (the log
// window is open) and the log is not suspended; callers test LogActive()
// before building expensive text.

// Attaches the model of an open log window. processEvents is called where
// the log lets the window stay alive (LogWriteLn, LogReleaseMessages); when
// empty, pending events of the Qt application are processed if one exists.
// Turns the log active; LogLevel becomes 1 the first time.
void LogAttach(TLogModel* model, std::function<void()> processEvents = {});
// The window is closed: the log becomes inactive and forgets the model.
void LogDetach();
// The model of the open window, or null.
TLogModel* LogCurrentModel();
// Writes the header lines after a clear. The log window installs the
// platform's header writer; without one ClearLog writes no header.
void LogSetHeaderWriter(std::function<void()> writer);

bool LogWindowOpen();
bool LogActive();
int LogLevel();
void SetLogLevel(int level);

// Deletes all lines, forgets open and parent lines and writes the header.
void ClearLog();
// Forgets the open line, the last line and the per-depth list (after a load).
void LogForgetLines();

void LogWrite(const QString& text, quint32 color);
void LogWriteLn(const QString& text, quint32 color);
void LogEndLine();

void LogWriteBlack(const QString& text);
void LogWriteRed(const QString& text);
void LogWriteGreen(const QString& text);
void LogWriteBlue(const QString& text);
void LogWriteNavy(const QString& text);
void LogWritePurple(const QString& text);
void LogWriteMaroon(const QString& text);
void LogWriteFuchsia(const QString& text);
void LogWriteLnBlack(const QString& text);
void LogWriteLnRed(const QString& text);
void LogWriteLnGreen(const QString& text);
void LogWriteLnBlue(const QString& text);
void LogWriteLnNavy(const QString& text);
void LogWriteLnPurple(const QString& text);
void LogWriteLnMaroon(const QString& text);
void LogWriteLnFuchsia(const QString& text);

void LogIndent(int n = 1);
void LogOutdent(int n = 1);
void LogSetIndent(int n);
int LogIndentLevel();

void LogAppend(int level, const QString& text, quint32 color);
void LogReplaceLine(int level, const QString& text);
void LogResult(bool ok);

void LogSuspend();
void LogResume();
void LogHoldMessages();
void LogReleaseMessages();

// Data as rows of 16 hex bytes ("$[..]"), with a character row each above
// LogLevel 2; "[]" for no data, "[...]" when ShowBytes is false. At most
// maxBytes bytes when 0 < maxBytes (callers pass 2048).
void LogHexDump(const QByteArray& data, bool showBytes, int maxBytes);
// A written block and its read-back, the differing and missing bytes in red.
// Runs only when enable and the log is active, and showVerified or LogLevel > 1.
void LogWrittenVerified(const QByteArray& written, const QByteArray& verified, bool showVerified, bool enable);
// The version resource of a file (only this program's own file has one here).
void LogFileVersionInfo(const QString& fileName);
// The header that ClearLog writes: date and time, the operating system, its
// kernel (and Wine) line, and the version resource of the program.
void LogWriteHeader();

// Suspends the log for the lifetime of the guard (only if it was active).
class TLogSuspendGuard {
public:
    TLogSuspendGuard() : m_did(LogActive()) {
        if (m_did) LogSuspend();
    }
    ~TLogSuspendGuard() {
        if (m_did) LogResume();
    }
    TLogSuspendGuard(const TLogSuspendGuard&) = delete;
    TLogSuspendGuard& operator=(const TLogSuspendGuard&) = delete;

private:
    bool m_did;
};

// Suspends the log for its lifetime at log level 1, so that the many
// exchanges of a repeated cycle show only from level 2 on.
class TLogQuiet {
public:
    TLogQuiet() : m_on(LogLevel() < 2) {
        if (m_on) LogSuspend();
    }
    ~TLogQuiet() {
        if (m_on) LogResume();
    }
    TLogQuiet(const TLogQuiet&) = delete;
    TLogQuiet& operator=(const TLogQuiet&) = delete;

private:
    bool m_on;
};

// One logged step: a title line and one level of indent while the step runs;
// on destruction the indent is undone and "OK" or "FAILED" appended to the
// title (FAILED unless Succeeded() was called), also when an exception leaves.
class TLogStep {
public:
    explicit TLogStep(const QString& title, quint32 color = LogColor::Black);
    ~TLogStep();
    void Succeeded(bool ok = true) { m_ok = ok; }
    TLogStep(const TLogStep&) = delete;
    TLogStep& operator=(const TLogStep&) = delete;

private:
    bool m_logged;
    bool m_ok = false;
};
