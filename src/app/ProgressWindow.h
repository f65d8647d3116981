#pragma once

// module FormInfo

#include "core/base/Progress.h"

#include <QWidget>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The progress window: a text, a gauge (or, while waiting, a running bar) and
// a Cancel button. It only shows the state kept by core/base/Progress.h; install
// it once with InstallProgressWindow and use ShowProgress, ShowWait,
// ProgressAdd, ProgressSet, ProgressText and CloseProgress.
class TfrmInfo : public QWidget, public IProgressView {
    Q_OBJECT
public:
    explicit TfrmInfo(QWidget* parent = nullptr);

    void Open(TMode mode, int total, bool cancelVisible, const QString& text) override;
    void SetPosition(int position) override;
    void SetText(const QString& text) override;
    void ProcessMessages() override;
    void Release() override;
    void SetTitle(const QString& title) override;

    // Components, for tests.
    QFrame* pnlMain = nullptr;
    QLabel* Memo = nullptr;
    QProgressBar* gauInfo = nullptr;
    QFrame* barWait = nullptr;
    QWidget* sweepWait = nullptr;
    QFrame* pnlBottom = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    // Refused while the operation runs; with Cancel offered it cancels.
    void closeEvent(QCloseEvent* event) override;

private:
    void StepSweep();
    void placeOverOwner();

    QTimer* m_sweepTimer = nullptr;
    int m_sweepX = 0;
    bool m_released = false;
};

// Makes every progress window of the program a TfrmInfo on top of parent.
void InstallProgressWindow(QWidget* parent = nullptr);
