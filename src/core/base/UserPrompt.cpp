#include "core/base/UserPrompt.h"

#include <cstdio>

namespace {

class TStdErrPrompt final : public IUserPrompt {
public:
    TMsgButton MessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons) override {
        const TMsgButton answer = SafeDefaultAnswer(buttons);
        QString flat = text;
        flat.replace(QLatin1String("\r\n"), QLatin1String(" / "));
        flat.replace(QLatin1Char('\n'), QLatin1String(" / "));
        QString line = MsgKindTitle(kind) + QLatin1String(": ") + flat;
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
    static bool cancelled(const TFileDialogRequest& request) {
        std::fprintf(stderr, "%s: no file dialog here, cancelled\n", request.Title.toLocal8Bit().constData());
        std::fflush(stderr);
        return false;
    }
};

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

TMsgButton DefaultButton(TMsgButtons buttons) {
    if (buttons & mbOK) return mbOK;
    if (buttons & mbYes) return mbYes;
    if (buttons & mbRetry) return mbRetry;
    return mbNone;
}

TMsgButton CancelButton(TMsgButtons buttons) {
    if (buttons & mbCancel) return mbCancel;
    if (buttons & mbNo) return mbNo;
    if (buttons & mbOK) return mbOK;
    return mbNone;
}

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
bool PromptSaveFile(TFileDialogRequest& request) { return UserPrompt().SaveFileDialog(request); }

IUserPrompt& UserPrompt() { return g_prompt ? *g_prompt : g_stdErrPrompt; }

IUserPrompt* SetUserPrompt(IUserPrompt* prompt) {
    IUserPrompt* previous = g_prompt;
    g_prompt = prompt;
    return previous;
}

namespace {
int g_messageDialogs = 0;
}

TMsgButton ShowMessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons) {
    ++g_messageDialogs;
    return UserPrompt().MessageDialog(text, kind, buttons);
}

int MessageDialogCount() {
    return g_messageDialogs;
}

TMsgButton ShowError(const QString& text) { return ShowMessageDialog(text, TMsgKind::Error, mbCancel); }
TMsgButton ShowInfo(const QString& text) { return ShowMessageDialog(text, TMsgKind::Information, mbOK); }
TMsgButton ShowWarning(const QString& text) { return ShowMessageDialog(text, TMsgKind::Warning, mbOK); }

void AbortWithError(const QString& text) {
    ShowError(text + QLatin1String("\r\n\r\nOperation aborted"));
    AbortSilently();
}

void AbortSilently() { throw EAbortSilent(QStringLiteral("Operation aborted")); }
