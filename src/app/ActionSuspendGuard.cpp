/*
 * Disables only the actions that are enabled when it is built and enables those again in its
 * destructor; they are held as QPointer, so an action deleted in the meantime is skipped.
 */
#include "app/ActionSuspendGuard.h"

#include <QAction>
#include <QWidget>

TActionSuspendGuard::TActionSuspendGuard(const QList<QAction*>& actions) { suspend(actions); }

TActionSuspendGuard::TActionSuspendGuard(QWidget* owner) {
    // A null owner suspends nothing.
    if (owner) suspend(owner->findChildren<QAction*>());
}

void TActionSuspendGuard::suspend(const QList<QAction*>& actions) {
    for (QAction* action : actions) {
        if (!action || !action->isEnabled()) continue;
        action->setEnabled(false);
        m_suspended.append(action);
    }
}

TActionSuspendGuard::~TActionSuspendGuard() {
    for (const QPointer<QAction>& action : m_suspended)
        if (action) action->setEnabled(true);
}
