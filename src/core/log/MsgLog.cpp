/*
 * Implements the global log as one module-wide state g shared by all the free functions. LogWrite
 * opens a line at the current indent depth as a child of perDepth[depth-1], adding placeholder
 * parents when depth jumps ahead. Further writes add coloured segments until LogEndLine copies the
 * accumulated text into the node. LogAppend and LogReplaceLine reach back to an earlier line
 * through findLine. Writing takes effect only while a model is attached and the log is not
 * suspended, and the node pointers in g are dropped whenever the model is attached, detached or
 * cleared.
 */
#include "core/log/MsgLog.h"

#include <QCoreApplication>

namespace {

struct TLogState {
    TLogModel* model = nullptr;
    std::function<void()> processEvents;
    std::function<void()> headerWriter;
    int level = 0;
    bool windowOpen = false;
    bool active = false;
    bool suspended = false;
    bool held = false;
    // True until the first non-empty LogWrite after a line ends; it decides whether the next write
    // opens a new node.
    bool lineStart = true;
    quint32 color = LogColor::Black;
    // The plain text of the open line; LogEndLine stores it into the node's Text.
    QString lineText;
    TLogNode* openLine = nullptr;
    TLogNode* lastLine = nullptr;
    int depth = 0;
    // perDepth[i] is the latest line opened at depth i, the parent for a line at depth i+1.
    std::vector<TLogNode*> perDepth;
};

TLogState g;

void processEvents() {
    if (g.processEvents)
        g.processEvents();
    else if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

bool usable() { return g.active && g.model; }

// Starts at the open line, or else at the last closed one, and walks up until its depth is at most
// level. For example, a last line at depth 3 with level 1 returns its grandparent; a level below 0
// returns the root.
TLogNode* findLine(int level) {
    TLogNode* node = g.openLine ? g.openLine : g.lastLine;
    if (!node) return nullptr;
    while (node->Parent && node->Level() > level) node = node->Parent;
    return node;
}

} // namespace

void LogAttach(TLogModel* model, std::function<void()> events) {
    g.model = model;
    g.processEvents = std::move(events);
    g.windowOpen = model != nullptr;
    g.active = g.windowOpen && !g.suspended;
    // Only a level of 0 is raised to 1, so a level set before attaching is kept.
    if (g.windowOpen && g.level == 0) g.level = 1;
    LogForgetLines();
}

void LogDetach() {
    g.model = nullptr;
    g.processEvents = nullptr;
    g.windowOpen = false;
    g.active = false;
    g.held = false;
    LogForgetLines();
}

TLogModel* LogCurrentModel() { return g.model; }
void LogSetHeaderWriter(std::function<void()> writer) { g.headerWriter = std::move(writer); }

bool LogWindowOpen() { return g.windowOpen; }
bool LogActive() { return g.active; }
int LogLevel() { return g.level; }
void SetLogLevel(int level) { g.level = level; }

void LogForgetLines() {
    g.openLine = nullptr;
    g.lastLine = nullptr;
    g.perDepth.clear();
    g.lineText.clear();
    g.lineStart = true;
}

void ClearLog() {
    if (!g.model) return;
    g.model->BeginUpdate();
    g.model->Clear();
    LogForgetLines();
    g.model->EndUpdate();
    // The header is written only when a writer is installed and the log is active.
    if (g.headerWriter && g.active) g.headerWriter();
}

void LogWrite(const QString& text, quint32 color) {
    if (!usable()) return;
    // The colour is stored even for empty text, but an empty text opens no line.
    g.color = color;
    if (text.isEmpty()) return;
    if (g.lineStart) {
        const int k = g.depth;
        TLogNode* node = nullptr;
        if (k == 0) {
            // A top-level line resets perDepth to this line alone, and its plain text starts as
            // the text plus a space.
            g.perDepth.clear();
            node = g.model->AddNode(nullptr);
            node->HasSegments = true;
            node->Segments.append({g.color, text});
            g.lineText = text + QLatin1Char(' ');
            g.perDepth.push_back(node);
        } else {
            // Fills missing parent depths. For example, depth 2 with perDepth empty creates a
            // top-level placeholder and a child of it, then adds the line under that child. Each
            // placeholder carries the line's text as plain Text and one empty segment.
            while (int(g.perDepth.size()) < k) {
                TLogNode* parent = g.perDepth.empty() ? nullptr : g.perDepth.back();
                TLogNode* placeholder = g.model->AddNode(parent);
                placeholder->Text = text;
                placeholder->HasSegments = true;
                placeholder->Segments.append({g.color, QString()});
                g.model->NotifyChanged(placeholder);
                g.perDepth.push_back(placeholder);
            }
            node = g.model->AddNode(g.perDepth[size_t(k - 1)]);
            node->HasSegments = true;
            node->Segments.append({g.color, text});
            g.lineText = text;
            // Entry k becomes this line; entries deeper than k are left as they were.
            if (int(g.perDepth.size()) > k)
                g.perDepth[size_t(k)] = node;
            else
                g.perDepth.push_back(node);
        }
        node->ImageIndex = -1;
        g.model->NotifyChanged(node);
        g.openLine = node;
    } else {
        // Continuation text becomes a segment only when a line is open; lineText grows regardless.
        if (g.openLine && g.openLine->HasSegments) {
            g.openLine->Segments.append({g.color, text});
            g.model->NotifyChanged(g.openLine);
        }
        g.lineText += text;
    }
    g.lineStart = false;
}

void LogEndLine() {
    if (!usable()) return;
    if (g.openLine) {
        g.openLine->Text = g.lineText;
        g.model->NotifyChanged(g.openLine);
        g.lastLine = g.openLine;
        g.openLine = nullptr;
    }
    g.lineStart = true;
}

void LogWriteLn(const QString& text, quint32 color) {
    if (!usable()) return;
    LogWrite(text, color);
    LogEndLine();
    // Pending events are processed after each finished line unless messages are held.
    if (!g.held) processEvents();
}

#define ONDREL_LOG_SHORTHAND(Name, Color)                                                                    \
    void LogWrite##Name(const QString& text) { LogWrite(text, LogColor::Color); }                            \
    void LogWriteLn##Name(const QString& text) { LogWriteLn(text, LogColor::Color); }
ONDREL_LOG_SHORTHAND(Black, Black)
ONDREL_LOG_SHORTHAND(Red, Red)
ONDREL_LOG_SHORTHAND(Green, Green)
ONDREL_LOG_SHORTHAND(Blue, Blue)
ONDREL_LOG_SHORTHAND(Navy, Navy)
ONDREL_LOG_SHORTHAND(Purple, Purple)
ONDREL_LOG_SHORTHAND(Maroon, Maroon)
ONDREL_LOG_SHORTHAND(Fuchsia, Fuchsia)
#undef ONDREL_LOG_SHORTHAND

void LogIndent(int n) {
    if (g.active) g.depth += n;
}

void LogOutdent(int n) {
    if (!g.active) return;
    // Clamps at 0 instead of going negative.
    g.depth = n < g.depth ? g.depth - n : 0;
}

void LogSetIndent(int n) {
    if (g.active) g.depth = n;
}

int LogIndentLevel() { return g.depth; }

// Adds " text" to both the segments and Text. If the node is the open line, lineText gets it too,
// so that LogEndLine does not overwrite the addition.
void LogAppend(int level, const QString& text, quint32 color) {
    if (!usable()) return;
    TLogNode* node = findLine(level);
    if (!node) return;
    node->HasSegments = true;
    node->Segments.append({color, QLatin1Char(' ') + text});
    node->Text += QLatin1Char(' ') + text;
    if (node == g.openLine) g.lineText += QLatin1Char(' ') + text;
    g.model->NotifyChanged(node);
}

void LogReplaceLine(int level, const QString& text) {
    if (!usable()) return;
    TLogNode* node = findLine(level);
    if (!node) return;
    // Every segment gets the whole new text, and Text is replaced.
    for (auto& segment : node->Segments) segment.Text = text;
    node->Text = text;
    if (node == g.openLine) g.lineText = text;
    g.model->NotifyChanged(node);
}

void LogResult(bool ok) {
    // Uses the current depth. TLogStep outdents before this call, so findLine walks up from the
    // step's last line to its title.
    if (ok)
        LogAppend(g.depth, QStringLiteral("OK"), LogColor::Green);
    else
        LogAppend(g.depth, QStringLiteral("FAILED"), LogColor::Red);
}

void LogSuspend() {
    if (g.active && !g.suspended) {
        g.active = false;
        g.suspended = true;
    }
}

void LogResume() {
    if (!g.suspended) return;
    g.suspended = false;
    // The log becomes active again only if a window and model are still attached.
    g.active = g.windowOpen && g.model;
    // A line left open while suspended is closed so the next write starts a fresh node.
    if (g.active && g.openLine) LogEndLine();
}

void LogHoldMessages() {
    if (g.active && !g.held) g.held = true;
}

void LogReleaseMessages() {
    if (!g.held) return;
    g.held = false;
    processEvents();
}

// Whether the step was logged is fixed here; the destructor does nothing unless it was and the log
// is still active.
TLogStep::TLogStep(const QString& title, quint32 color) : m_logged(LogActive()) {
    if (!m_logged) return;
    LogWriteLn(title, color);
    LogIndent(1);
}

TLogStep::~TLogStep() {
    if (!m_logged || !LogActive()) return;
    LogOutdent(1);
    LogResult(m_ok);
}
