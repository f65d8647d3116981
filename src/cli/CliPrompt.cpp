#include "cli/CliPrompt.h"

TCliPrompt::TCliPrompt() { m_previous = SetUserPrompt(this); }

TCliPrompt::~TCliPrompt() { SetUserPrompt(m_previous); }

TMsgButton TCliPrompt::MessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons) {
    Q_UNUSED(kind);
    QString flat = text;
    flat.replace(QLatin1String("\r\n"), QLatin1String(" "));
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    m_last = flat.simplified();
    return SafeDefaultAnswer(buttons);
}
