#pragma once

#include "core/UserPrompt.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

// Answers the program's prompts from a script and records every prompt.
// A prompt that nobody scripted fails the test and is answered with Cancel,
// so that a test never blocks on a dialog. Installed for its lifetime.
class TScriptedPrompt : public IUserPrompt {
public:
    struct Record {
        QString Text;
        TMsgKind Kind;
        TMsgButtons Buttons;
        TMsgButton Answer;
    };

    TScriptedPrompt() { m_previous = SetUserPrompt(this); }
    ~TScriptedPrompt() override {
        SetUserPrompt(m_previous);
        if (!m_answers.isEmpty() && !m_allowLeftovers)
            ADD_FAILURE() << m_answers.size() << " scripted answer(s) were never asked for";
    }

    // Queue the answer to the next prompt.
    TScriptedPrompt& Answer(TMsgButton button) {
        m_answers.append(button);
        return *this;
    }
    void AllowLeftovers() { m_allowLeftovers = true; }

    TMsgButton MessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons) override {
        TMsgButton answer = mbCancel;
        if (m_answers.isEmpty()) {
            ADD_FAILURE() << "Unscripted prompt: " << text.toStdString();
        } else {
            answer = m_answers.takeFirst();
            EXPECT_TRUE(buttons & answer) << "scripted answer not offered by prompt: " << text.toStdString();
        }
        m_records.append({text, kind, buttons, answer});
        return answer;
    }

    const QList<Record>& Records() const { return m_records; }

private:
    IUserPrompt* m_previous = nullptr;
    QList<TMsgButton> m_answers;
    QList<Record> m_records;
    bool m_allowLeftovers = false;
};
