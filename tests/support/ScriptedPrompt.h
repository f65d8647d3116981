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
        if ((!m_answers.isEmpty() || !m_fileAnswers.isEmpty()) && !m_allowLeftovers)
            ADD_FAILURE() << m_answers.size() + m_fileAnswers.size() << " scripted answer(s) were never asked for";
    }

    // Queue the answer to the next prompt.
    TScriptedPrompt& Answer(TMsgButton button) {
        m_answers.append(button);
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
            EXPECT_TRUE(buttons & answer) << "scripted answer not offered by prompt: " << text.toStdString();
        }
        m_records.append({text, kind, buttons, answer});
        return answer;
    }

    const QList<Record>& Records() const { return m_records; }

private:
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
    QList<Record> m_records;
    bool m_allowLeftovers = false;
};
