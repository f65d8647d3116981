#pragma once

#include <QDialog>

// "Info about...": product name, version, copyright and licence of the
// program and a text with the licence terms and its credits; links open in the
// system's handler.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    // Creates the box, shows it modally and frees it.
    static void ShowAbout(QWidget* parent);
    // The rich text of the box.
    static QString AboutText();
    // Over the middle of owner, fully on owner's screen.
    void PlaceOver(const QWidget* owner);

protected:
    void showEvent(QShowEvent* event) override;
};
