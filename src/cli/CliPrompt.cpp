#include "cli/CliPrompt.h"

#include <QRegularExpression>
#include <QStringList>

TMsgButton TCliPrompt::MessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons) {
    Q_UNUSED(kind);
    m_lastMessage = text;
    m_hasMessage = true;
    return SafeDefaultAnswer(buttons);
}

QString TCliPrompt::LastMessageLine() const {
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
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
