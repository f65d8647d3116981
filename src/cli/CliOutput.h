#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Where every result line of ondrel-cli goes. In text mode a line is printed
// on standard output as it comes; with --json the lines are collected into
// one JSON document that Finish writes to standard output, and the human
// text (errors, notes, progress) goes to standard error. The document is
// described in docs/cli-json.md:
//   "KEY=VALUE" lines (KEY of letters, digits and _) become members of "fields" (the value as text), other
//   lines items of "lines"; items of a listing go to "items"; an error is
//   {"code": ..., "message": ...}. Between BeginEsc and EndEsc everything
//   lands in that ESC's entry of "escs".
class TCliOutput {
public:
    static TCliOutput& Instance();

    void SetJson(bool on) { m_json = on; }
    bool Json() const { return m_json; }
    void SetQuiet(bool on) { m_quiet = on; }
    bool Quiet() const { return m_quiet; }
    void SetVerbose(bool on) { m_verbose = on; }
    bool Verbose() const { return m_verbose; }
    void SetCommand(const QString& command) { m_command = command; }

    // A result line.
    void Line(const QString& line);
    // A listing item: its object in JSON, its text line otherwise.
    void Item(const QJsonObject& item, const QString& text);
    // Human text beside the results: standard error ("ondrel-cli: " + text).
    void Note(const QString& text);
    // An error with its stable code; printed on standard error in both modes.
    void Error(const QString& code, const QString& message);

    // The work on one ESC; EndEsc records its outcome for the summary.
    void BeginEsc(int esc);
    void SetEscState(const QString& state) { m_escState = state; }
    QString EscState() const { return m_escState; }
    bool EscHasError() const;
    QString EscErrorMessage() const;
    void EndEsc(int exitCode, const QString& result, const QString& state, double seconds);

    // Writes the JSON document (JSON mode only) with the exit code.
    void Finish(int exitCode);

private:
    QJsonObject& scope();

    bool m_json = false;
    bool m_quiet = false;
    bool m_verbose = false;
    bool m_finished = false;
    QString m_command;
    QJsonObject m_doc;
    QJsonArray m_escs;
    bool m_inEsc = false;
    QJsonObject m_esc;
    QString m_escState;
};

// Writes a result line (TCliOutput::Line).
void CliOut(const QString& line);
// Reports an error with its code and returns 1.
int CliFailCode(const QString& code, const QString& message);
