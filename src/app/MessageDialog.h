#pragma once

#include "core/base/UserPrompt.h"

#include <QDialog>
#include <QList>
#include <QPair>

class QPushButton;
class QToolButton;

// The program's message dialog: the kind's title and icon, the message, a row
// of buttons in the fixed order with the default (Enter) and cancel (Escape)
// buttons, and a small screenshot button at the left that saves a picture of
// the dialog and its text. Stays on top and centres on the main window.
class TMessageDialog : public QDialog {
    Q_OBJECT
public:
    TMessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons, QWidget* parent = nullptr);

    // The button that closed the dialog (mbCancel after the close box).
    TMsgButton Answer() const { return m_answer; }
    // The button widget of a button of the row, or null.
    QPushButton* Button(TMsgButton button) const;
    QToolButton* ScreenshotButton() const { return m_screenshot; }
    // Puts the dialog's text on the clipboard in the copy layout (Ctrl+C).
    void CopyTextToClipboard();
    // What the screenshot button does: copy, read back, save a screenshot.
    void SaveScreenshotWithText();

    // Caption of the screenshot button as it appears in the copied text.
    static QString ScreenshotCaption() { return QStringLiteral("<"); }

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void finish(TMsgButton button);

    QString m_text;
    TMsgKind m_kind;
    TMsgButtons m_buttons;
    TMsgButton m_answer = mbCancel;
    QList<QPair<TMsgButton, QPushButton*>> m_row;
    QToolButton* m_screenshot = nullptr;
};
