#pragma once

#include <QList>
#include <QPointer>

class QAction;
class QWidget;

// Suspends a list of actions for its lifetime: the actions that were enabled
// are disabled and enabled again when the guard ends, also when an abort
// unwinds through it. Actions disabled before stay disabled.
class TActionSuspendGuard {
public:
    explicit TActionSuspendGuard(const QList<QAction*>& actions);
    // Every action that belongs to the widget (its action list).
    explicit TActionSuspendGuard(QWidget* owner);
    ~TActionSuspendGuard();
    TActionSuspendGuard(const TActionSuspendGuard&) = delete;
    TActionSuspendGuard& operator=(const TActionSuspendGuard&) = delete;

private:
    void suspend(const QList<QAction*>& actions);
    QList<QPointer<QAction>> m_suspended;
};
