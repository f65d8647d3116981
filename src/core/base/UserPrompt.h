#pragma once

#include <QString>

#include <exception>

// Every question the program asks the user goes through one seam, so that the
// GUI shows real dialogs, the command-line tool answers with safe defaults and
// tests answer from a script.

enum class TMsgKind { Warning, Error, Information, Confirmation };

// Buttons of a message dialog, combinable as flags. The row always stands in
// the order Yes, No, OK, Cancel, Abort, Retry, Ignore.
enum TMsgButton : unsigned {
    mbNone = 0,
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
};
using TMsgButtons = unsigned;

// The title of a dialog kind: "Warning", "Error", "Information", "Confirm".
QString MsgKindTitle(TMsgKind kind);
// Caption of one button ("&Yes", "&No", "OK", "Cancel", "&Abort", "&Retry", "&Ignore").
QString MsgButtonCaption(TMsgButton button);
// Enter answers OK when present, else Yes, else Retry when present (else none).
TMsgButton DefaultButton(TMsgButtons buttons);
// Escape answers Cancel when present, else No, else OK when present (else none).
TMsgButton CancelButton(TMsgButtons buttons);

// A file open or save dialog. Filter uses the classic form
// "Description|pattern|Description|pattern" (patterns separated by ";").
// FilterIndex is 1-based. On acceptance FileName holds the chosen file (with
// DefaultExt added when the user typed none) and FilterIndex the chosen filter.
struct TFileDialogRequest {
    QString Title;
    QString Filter;
    int FilterIndex = 1;
    QString DefaultExt;      // without the dot, e.g. "png"
    QString InitialDir;
    QString FileName;        // proposed name (may carry a folder)
    bool OverwritePrompt = false;
    bool PathMustExist = false;
    bool FileMustExist = false;
};

struct TFlashAssistantRequest;

class IUserPrompt {
public:
    virtual ~IUserPrompt() = default;
    // Shows a message and returns the button that closed it. Closing the
    // dialog by its close box answers mbCancel.
    virtual TMsgButton MessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons) = 0;
    // File dialogs: true when the user chose a file (request updated), false
    // when cancelled. By default (a front end without dialogs) they cancel.
    virtual bool OpenFileDialog(TFileDialogRequest& request);
    virtual bool SaveFileDialog(TFileDialogRequest& request);
    // The flash assistant (its opening checks have passed): a catalogue
    // index, -2 to pick a file instead, -1 when cancelled. By default (a
    // front end without dialogs) it cancels.
    virtual int FlashAssistant(const TFlashAssistantRequest& request);
};

// The prompt in use; never null. Without an installed prompt, messages are
// written to standard error and answered with the safe default
// (see SafeDefaultAnswer).
IUserPrompt& UserPrompt();
// Installs a prompt (not owned) and returns the previous one; nullptr
// restores the standard-error prompt.
IUserPrompt* SetUserPrompt(IUserPrompt* prompt);

// The answer a non-interactive front end gives: Cancel, else No, else Abort,
// else OK, else the first button of the row.
TMsgButton SafeDefaultAnswer(TMsgButtons buttons);

// File dialogs through the prompt in use. A save takes the extension of the
// chosen filter when that names one ("Text File (*.txt)": "Log" and "Log.tlg"
// become "Log.txt"); an existing file under the fitted name is only
// overwritten after a question (No cancels the save).
bool PromptOpenFile(TFileDialogRequest& request);
bool PromptSaveFile(TFileDialogRequest& request);
// The one extension filter number index (1-based) names, without the dot;
// empty when it names several or a wildcard.
QString FileFilterExtension(const QString& filter, int index);
// fileName with the extension of that filter: added when the name has none,
// put in place of another filter's extension; an extension of the user's
// own that no filter names is kept.
QString FileNameForFilter(const QString& fileName, const QString& filter, int index);

TMsgButton ShowMessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons);
// How many message dialogs were shown so far: tells whether any came between
// two points of a flow.
int MessageDialogCount();
TMsgButton ShowError(const QString& text);
TMsgButton ShowInfo(const QString& text);
TMsgButton ShowWarning(const QString& text);

// The silent abort: ends the running user action without a further message.
// The action dispatcher catches it; every step on the way out restores its
// state through its guards.
class EAbortSilent : public std::exception {
public:
    explicit EAbortSilent(QString message = QStringLiteral("Operation aborted"))
        : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const char* what() const noexcept override { return m_utf8.constData(); }
    const QString& message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Shows text + CR LF CR LF + "Operation aborted" as an error, then aborts
// silently.
[[noreturn]] void AbortWithError(const QString& text);
// The silent abort alone.
[[noreturn]] void AbortSilently();
