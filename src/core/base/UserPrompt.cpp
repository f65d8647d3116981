/*
 * Routes every message box and file dialog through one IUserPrompt: the installed front end, or a
 * fallback that writes one line to stderr and answers with the safest button. ShowMessageDialog
 * counts each dialog before delegating, and ShowError, ShowInfo, ShowWarning and AbortWithError
 * build on it. PromptSaveFile fits the chosen name's extension to the selected filter after the
 * dialog returns. The button helpers pick default and cancel buttons from a button mask.
 */
#include "core/base/UserPrompt.h"

#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

// Fallback used while no prompt is installed; it never waits for input.
class TStdErrPrompt final : public IUserPrompt {
public:
    TMsgButton MessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons) override {
        // Example: Yes|No is answered No. Line breaks become " / " so each message stays on one
        // stderr line.
        const TMsgButton answer = SafeDefaultAnswer(buttons);
        QString flat = text;
        flat.replace(QLatin1String("\r\n"), QLatin1String(" / "));
        flat.replace(QLatin1Char('\n'), QLatin1String(" / "));
        QString line = MsgKindTitle(kind) + QLatin1String(": ") + flat;
        // buttons & (buttons - 1) is non-zero only when two or more bits are set; Yes|No then
        // prints "[answered No]" with the '&' removed.
        if (buttons & (buttons - 1)) // more than one button: say what was answered
            line += QLatin1String(" [answered ") + QString(MsgButtonCaption(answer)).remove(QLatin1Char('&')) +
                    QLatin1Char(']');
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
        return answer;
    }
    bool OpenFileDialog(TFileDialogRequest& request) override { return cancelled(request); }
    bool SaveFileDialog(TFileDialogRequest& request) override { return cancelled(request); }

private:
    // Reports the dialog as cancelled, so callers take their cancel path.
    static bool cancelled(const TFileDialogRequest& request) {
        std::fprintf(stderr, "%s: no file dialog here, cancelled\n", request.Title.toLocal8Bit().constData());
        std::fflush(stderr);
        return false;
    }
};

// Lives for the whole program; a null g_prompt selects it.
TStdErrPrompt g_stdErrPrompt;
IUserPrompt* g_prompt = nullptr;

} // namespace

QString MsgKindTitle(TMsgKind kind) {
    switch (kind) {
    case TMsgKind::Warning:
        return QStringLiteral("Warning");
    case TMsgKind::Error:
        return QStringLiteral("Error");
    case TMsgKind::Information:
        return QStringLiteral("Information");
    case TMsgKind::Confirmation:
        return QStringLiteral("Confirm");
    }
    return {};
}

QString MsgButtonCaption(TMsgButton button) {
    switch (button) {
    case mbYes:
        return QStringLiteral("&Yes");
    case mbNo:
        return QStringLiteral("&No");
    case mbOK:
        return QStringLiteral("OK");
    case mbCancel:
        return QStringLiteral("Cancel");
    case mbAbort:
        return QStringLiteral("&Abort");
    case mbRetry:
        return QStringLiteral("&Retry");
    case mbIgnore:
        return QStringLiteral("&Ignore");
    default:
        return {};
    }
}

// Priority is OK, then Yes, then Retry; otherwise mbNone.
TMsgButton DefaultButton(TMsgButtons buttons) {
    if (buttons & mbOK) return mbOK;
    if (buttons & mbYes) return mbYes;
    if (buttons & mbRetry) return mbRetry;
    return mbNone;
}

// Priority is Cancel, then No, then OK; otherwise mbNone.
TMsgButton CancelButton(TMsgButtons buttons) {
    if (buttons & mbCancel) return mbCancel;
    if (buttons & mbNo) return mbNo;
    if (buttons & mbOK) return mbOK;
    return mbNone;
}

// Prefers Cancel, No, Abort, then OK. Failing those, it takes the lowest-valued set bit up to
// mbIgnore; with no button at all it returns mbCancel.
TMsgButton SafeDefaultAnswer(TMsgButtons buttons) {
    for (TMsgButton b : {mbCancel, mbNo, mbAbort, mbOK})
        if (buttons & b) return b;
    for (unsigned bit = 1; bit <= mbIgnore; bit <<= 1)
        if (buttons & bit) return TMsgButton(bit);
    return mbCancel;
}

// A front end without file dialogs cancels them.
bool IUserPrompt::OpenFileDialog(TFileDialogRequest&) { return false; }
bool IUserPrompt::SaveFileDialog(TFileDialogRequest&) { return false; }
int IUserPrompt::FlashAssistant(const TFlashAssistantRequest&) { return -1; }

bool PromptOpenFile(TFileDialogRequest& request) { return UserPrompt().OpenFileDialog(request); }
// Filters alternate description and pattern, and the index is 1-based. In "Bin|*.bin|All|*.*",
// index 1 gives "bin", while index 2 gives empty because its extension is "*". Several patterns,
// or none, also give empty.
QString FileFilterExtension(const QString& filter, int index) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    const qsizetype at = qsizetype(index - 1) * 2 + 1;
    if (index < 1 || at >= parts.size()) return {};
    const QStringList patterns = parts[at].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (patterns.size() != 1) return {};
    const QString pattern = patterns[0].trimmed();
    if (!pattern.startsWith(QLatin1String("*."))) return {};
    const QString ext = pattern.mid(2);
    if (ext.isEmpty() || ext.contains(QLatin1Char('*')) || ext.contains(QLatin1Char('?'))) return {};
    return ext;
}

// Example with "Bin|*.bin|Hex|*.hex" and index 2: "fw.bin" becomes "fw.hex" and "fw" becomes
// "fw.hex". "fw.v2" is kept because no filter claims "v2". "fw.HEX" is kept because the comparison
// ignores case.
QString FileNameForFilter(const QString& fileName, const QString& filter, int index) {
    const QString ext = FileFilterExtension(filter, index);
    if (ext.isEmpty() || fileName.isEmpty()) return fileName;
    const QFileInfo info(fileName);
    const QString suffix = info.suffix();
    if (suffix.compare(ext, Qt::CaseInsensitive) == 0) return fileName;
    // Counts description and pattern pairs; an odd trailing part is ignored.
    const int filters = int(filter.split(QLatin1Char('|')).size() / 2);
    bool otherType = false;
    for (int i = 1; i <= filters; ++i)
        otherType |= i != index && suffix.compare(FileFilterExtension(filter, i), Qt::CaseInsensitive) == 0;
    if (!suffix.isEmpty() && !otherType) return fileName; // an extension of the user's own
    const QString base = suffix.isEmpty() ? fileName : fileName.left(fileName.size() - suffix.size() - 1);
    return base + QLatin1Char('.') + ext;
}

bool PromptSaveFile(TFileDialogRequest& request) {
    if (!UserPrompt().SaveFileDialog(request)) return false;
    // The chosen type decides the extension (the dialog may have added the
    // proposed type's, or kept the name as typed for another type).
    const QString fitted = FileNameForFilter(request.FileName, request.Filter, request.FilterIndex);
    if (fitted == request.FileName) return true;
    // The fitted name is a different file, so it asks about overwriting again only when the
    // request asks for that and the file exists. Any answer but Yes cancels the save and leaves
    // request.FileName unchanged.
    if (request.OverwritePrompt && QFileInfo::exists(fitted) &&
        ShowMessageDialog(QStringLiteral("\"%1\" already exists. Overwrite?").arg(fitted), TMsgKind::Confirmation,
                          mbYes | mbNo) != mbYes)
        return false;
    request.FileName = fitted;
    return true;
}

IUserPrompt& UserPrompt() { return g_prompt ? *g_prompt : g_stdErrPrompt; }

IUserPrompt* SetUserPrompt(IUserPrompt* prompt) {
    IUserPrompt* previous = g_prompt;
    g_prompt = prompt;
    return previous;
}

namespace {
// Counts every dialog, the stderr fallback's included.
int g_messageDialogs = 0;
}

TMsgButton ShowMessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons) {
    ++g_messageDialogs;
    return UserPrompt().MessageDialog(text, kind, buttons);
}

int MessageDialogCount() {
    return g_messageDialogs;
}

TMsgButton ShowError(const QString& text) {
    return ShowMessageDialog(text, TMsgKind::Error, mbOK);
}
TMsgButton ShowInfo(const QString& text) { return ShowMessageDialog(text, TMsgKind::Information, mbOK); }
TMsgButton ShowWarning(const QString& text) { return ShowMessageDialog(text, TMsgKind::Warning, mbOK); }

// Shows the error with the aborted note, then throws through AbortSilently, so it never returns
// normally.
void AbortWithError(const QString& text) {
    ShowError(text + QLatin1String("\r\n\r\nOperation aborted"));
    AbortSilently();
}

void AbortSilently() { throw EAbortSilent(QStringLiteral("Operation aborted")); }
