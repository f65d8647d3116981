/*
 * Draws a progress line on standard error and, in verbose mode, echoes log lines there.
 * InstallTerminalFeedback registers a factory that creates one TTerminalProgressView per
 * operation, and attaches a log model whose observer holds back each new node until the next one
 * arrives. FinishTerminalFeedback prints the node still held. SetProgressContext sets a prefix
 * that every view reads when it draws.
 */
#include "cli/CliTerminal.h"

#include "core/base/Progress.h"
#include "core/base/ProgressLine.h"
#include "core/log/MsgLog.h"

#include <QElapsedTimer>

#include <cstdio>

namespace {

// Prefix shown before each progress title, such as "ESC 2 of 4"; empty means none.
QString g_context;

// The line is drawn at most this often; the last state always.
constexpr qint64 kRedrawMs = 100;

class TTerminalProgressView : public IProgressView {
public:
    void Open(TMode mode, int total, bool, const QString& text) override {
        m_mode = mode;
        m_total = total;
        m_position = 0;
        m_text = text;
        m_clock.start();
        // Setting the last draw one interval in the past lets the first unforced draw through at
        // once.
        m_lastDraw = -kRedrawMs;
        draw(true);
    }
    void SetPosition(int position) override {
        m_position = position;
        // Reaching the total forces a draw, so the final position is shown despite the throttle.
        draw(position >= m_total);
    }
    void SetText(const QString& text) override {
        m_text = text;
        draw(false);
    }
    void ProcessMessages() override { draw(false); }
    // Release ends the line with a newline and deletes the view, so the caller must not use it
    // afterwards.
    void Release() override {
        draw(true);
        std::fputs("\n", stderr);
        std::fflush(stderr);
        delete this;
    }
    void SetTitle(const QString& title) override { m_title = title; }

private:
    void draw(bool force) {
        const qint64 now = m_clock.elapsed();
        if (!force && now - m_lastDraw < kRedrawMs) return;
        m_lastDraw = now;
        // An explicit title wins; otherwise the text, with runs of whitespace collapsed, serves as
        // the title.
        QString title = m_title.isEmpty() ? m_text.simplified() : m_title;
        if (!g_context.isEmpty()) title = g_context + QStringLiteral(": ") + title;
        const QString line = m_mode == TMode::Wait ? WaitLineText(title, m_text, now)
                                                   : ProgressLineText(title, m_position, m_total, now);
        // Carriage return, the line, and the rest of the old line cleared.
        std::fprintf(stderr, "\r%s\x1b[K", line.toLocal8Bit().constData());
        std::fflush(stderr);
    }

    TMode m_mode = TMode::Progress;
    int m_total = 0;
    int m_position = 0;
    QString m_text;
    QString m_title;
    QElapsedTimer m_clock;
    qint64 m_lastDraw = 0;
};

// --verbose: each log line on standard error once it is complete (when the
// next one starts, or at the end), indented by its depth.
TLogModel* g_log = nullptr;
// The node last added is printed only when another one arrives or at the end, so changes to its
// text made after it was added still appear.
const TLogNode* g_pending = nullptr;

void writePending() {
    if (!g_pending) return;
    // Indents two spaces per level: a node of level 2 is printed with four blanks after "log: ".
    std::fprintf(stderr, "log: %s%s\n", QString(2 * g_pending->Level(), QLatin1Char(' ')).toLocal8Bit().constData(),
                 g_pending->Text.toLocal8Bit().constData());
    std::fflush(stderr);
    g_pending = nullptr;
}

} // namespace

void InstallTerminalFeedback(bool progress, bool verbose) {
    // The factory creates a fresh view for every operation, and each view deletes itself on
    // Release.
    if (progress) SetProgressViewFactory([] { return new TTerminalProgressView(); });
    if (verbose) {
        g_log = new TLogModel();
        TLogModel::Observer observer;
        observer.NodeAdded = [](TLogNode* node) {
            writePending();
            g_pending = node;
        };
        // A reset drops the held node without printing it.
        observer.Reset = [] { g_pending = nullptr; };
        g_log->SetObserver(observer);
        LogAttach(g_log, [] {});
    }
}

void SetProgressContext(const QString& context) {
    g_context = context;
}

void FinishTerminalFeedback() {
    writePending();
}
