#pragma once

#include "core/base/UserPrompt.h"

// The prompt of the GUI program: real message dialogs and file dialogs.
class TGuiPrompt : public IUserPrompt {
public:
    TMsgButton MessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons) override;
    bool OpenFileDialog(TFileDialogRequest& request) override;
    bool SaveFileDialog(TFileDialogRequest& request) override;
    int FlashAssistant(const TFlashAssistantRequest& request) override;

    // "Desc|pattern|Desc|pattern" as Qt name filters ("Desc (pattern)").
    static QStringList NameFilters(const QString& filter);
};
