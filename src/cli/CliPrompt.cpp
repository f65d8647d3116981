/*
 * Answers every driver question without asking anyone. Each message is stored for later reporting,
 * and the answer is SafeDefaultAnswer of the offered buttons. The message and answer are echoed to
 * standard error only when echo is on.
 */
#include "cli/CliPrompt.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstdio>

TMsgButton TCliPrompt::MessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons) {
    m_lastMessage = text;
    m_hasMessage = true;
    const TMsgButton answer = SafeDefaultAnswer(buttons);
    if (m_echo) {
        QString caption = MsgButtonCaption(answer);
        // The "&" markers in a button caption are removed before printing.
        caption.remove(QLatin1Char('&'));
        std::fprintf(stderr, "ondrel-cli: %s: %s [%s]\n", MsgKindTitle(kind).toLocal8Bit().constData(),
                     LastMessageLine().toLocal8Bit().constData(), caption.toLocal8Bit().constData());
        std::fflush(stderr);
    }
    return answer;
}

QString TCliPrompt::LastMessageLine() const {
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    // "Write failed.\r\n\r\n  Retry? " splits into "Write failed." and "  Retry? ", which are
    // trimmed and joined as "Write failed. Retry?"; removeAll drops lines that are blank after
    // trimming.
    QStringList lines = m_lastMessage.split(lineBreaks, Qt::SkipEmptyParts);
    for (QString& l : lines) l = l.trimmed();
    lines.removeAll(QString());
    return lines.join(QLatin1Char(' '));
}

void TCliPrompt::Clear() {
    m_lastMessage.clear();
    m_hasMessage = false;
}

TCliPrompt& TCliPrompt::Instance() {
    static TCliPrompt prompt;
    return prompt;
}
