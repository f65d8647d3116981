#pragma once

#include "core/base/UserPrompt.h"
#include "core/firmware/FlashAssistantModel.h"

#include <gtest/gtest.h>

#include <QList>

#include <QString>
#include <functional>
#include <source_location>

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
        const auto left = m_answers.size() + m_fileAnswers.size() + m_assistantAnswers.size();
        if (left > 0 && !m_allowLeftovers) ADD_FAILURE() << left << " scripted answer(s) were never asked for";
    }

    // Queue the answer to the next prompt, whose text must contain question:
    // a prompt of another text fails the test, naming both (a changed dialog
    // order shows as such, not as a later wrong result).
    // A failure names the line that queued the answer.
    TScriptedPrompt& Answer(const QString& question, TMsgButton button,
                            std::source_location queued = std::source_location::current()) {
        m_answers.append(button);
        m_expected.append(question);
        m_queuedAt.append(
            QStringLiteral("%1:%2").arg(QString::fromUtf8(queued.file_name())).arg(queued.line()));
        return *this;
    }
    void AllowLeftovers() { m_allowLeftovers = true; }

    // Queue the answer to the next file dialog: the chosen file (with the
    // chosen filter, 0 keeps the proposed one), or a cancel.
    TScriptedPrompt& AnswerFile(const QString& fileName, int filterIndex = 0) {
        m_fileAnswers.append({true, fileName, filterIndex});
        return *this;
    }
    TScriptedPrompt& CancelFile() {
        m_fileAnswers.append({false, QString(), 0});
        return *this;
    }

    struct FileRecord {
        bool Save;
        TFileDialogRequest Request; // as the program proposed it
        bool Accepted;
    };
    const QList<FileRecord>& FileRecords() const { return m_fileRecords; }

    bool OpenFileDialog(TFileDialogRequest& request) override { return fileDialog(false, request); }
    bool SaveFileDialog(TFileDialogRequest& request) override { return fileDialog(true, request); }

    TMsgButton MessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons) override {
        TMsgButton answer = mbCancel;
        if (m_answers.isEmpty()) {
            ADD_FAILURE() << "Unscripted prompt: " << text.toStdString();
        } else {
            answer = m_answers.takeFirst();
            const QString expected = m_expected.takeFirst();
            const std::string queuedAt = m_queuedAt.takeFirst().toStdString();
            EXPECT_TRUE(text.contains(expected))
                << "the answer of " << queuedAt << " was meant for a prompt with \"" << expected.toStdString()
                << "\", but the prompt was: " << text.toStdString();
            EXPECT_TRUE(buttons & answer)
                << "scripted answer of " << queuedAt << " not offered by prompt: " << text.toStdString();
        }
        m_records.append({text, kind, buttons, answer});
        return answer;
    }

    const QList<Record>& Records() const { return m_records; }

    // Queue the answer to the next flash assistant: a fixed answer, or one
    // worked out from the request (for example by a TFlashAssistantModel).
    using AssistantAnswer = std::function<int(const TFlashAssistantRequest&)>;
    TScriptedPrompt& AnswerAssistant(int answer) {
        return AnswerAssistantWith([answer](const TFlashAssistantRequest&) { return answer; });
    }
    TScriptedPrompt& AnswerAssistantWith(AssistantAnswer answer) {
        m_assistantAnswers.append(std::move(answer));
        return *this;
    }
    int FlashAssistant(const TFlashAssistantRequest& request) override {
        m_assistantRecords.append(request);
        if (m_assistantAnswers.isEmpty()) {
            ADD_FAILURE() << "Unscripted flash assistant: " << request.CaptionPrefix.toStdString();
            return FlashAssistantCancelled;
        }
        return m_assistantAnswers.takeFirst()(request);
    }
    // The requests as the program made them (the target pointer is only
    // valid while the flow runs).
    const QList<TFlashAssistantRequest>& AssistantRecords() const { return m_assistantRecords; }

private:
    QList<AssistantAnswer> m_assistantAnswers;
    QList<TFlashAssistantRequest> m_assistantRecords;
    struct FileAnswer {
        bool Accept;
        QString FileName;
        int FilterIndex;
    };

    bool fileDialog(bool save, TFileDialogRequest& request) {
        const TFileDialogRequest proposed = request;
        bool accepted = false;
        if (m_fileAnswers.isEmpty()) {
            ADD_FAILURE() << "Unscripted file dialog: " << request.Title.toStdString();
        } else {
            const FileAnswer answer = m_fileAnswers.takeFirst();
            accepted = answer.Accept;
            if (accepted) {
                request.FileName = answer.FileName;
                if (answer.FilterIndex > 0) request.FilterIndex = answer.FilterIndex;
            }
        }
        m_fileRecords.append({save, proposed, accepted});
        return accepted;
    }

    IUserPrompt* m_previous = nullptr;
    QList<FileAnswer> m_fileAnswers;
    QList<FileRecord> m_fileRecords;
    QList<TMsgButton> m_answers;
    QList<QString> m_expected; // one per answer: a part of the prompt's text
    QList<QString> m_queuedAt; // one per answer: the file and line that queued it
    QList<Record> m_records;
    bool m_allowLeftovers = false;
};
