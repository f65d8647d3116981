#pragma once

#include "core/base/UserPrompt.h"

#include <QString>

// The prompt of the command-line tool: it never asks and, unless told to echo,
// never prints. Every
// message is remembered (the last one is what a failing command reports on
// standard error), and every question gets the safe default answer
// (Cancel, else No, ...; see SafeDefaultAnswer), so that a missing end record
// or any other "continue anyway?" is refused.
class TCliPrompt : public IUserPrompt {
public:
    TMsgButton MessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons) override;

    bool HasMessage() const { return m_hasMessage; }
    // The last message as shown, with its line breaks.
    const QString& LastMessage() const { return m_lastMessage; }
    // The last message on one line: its non-empty lines joined by blanks.
    QString LastMessageLine() const;
    void Clear();
    // Device commands show every message on standard error as it comes,
    // with the answer given (they talk to hardware: nothing may pass unseen).
    void SetEchoToStderr(bool on) { m_echo = on; }

    // The prompt main() installs for the whole run.
    static TCliPrompt& Instance();

private:
    QString m_lastMessage;
    bool m_hasMessage = false;
    bool m_echo = false;
};
