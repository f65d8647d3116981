#pragma once

#include "core/UserPrompt.h"

#include <QString>

// The prompt of the command-line tool: it never shows anything and never
// waits. Every message is kept (the last one serves as the text of a one-line
// error) and answered with the safe default. Installed for its lifetime.
class TCliPrompt : public IUserPrompt {
public:
    TCliPrompt();
    ~TCliPrompt() override;
    TCliPrompt(const TCliPrompt&) = delete;
    TCliPrompt& operator=(const TCliPrompt&) = delete;

    TMsgButton MessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons) override;

    // The last message on one line (line breaks become blanks); empty if none.
    QString LastMessage() const { return m_last; }

private:
    IUserPrompt* m_previous = nullptr;
    QString m_last;
};
