#include "app/OperationLock.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QWidget>

TOperationLock::TOperationLock(QMainWindow* window) : QObject(window), m_window(window) {
    m_hold = new QActionGroup(this);
    m_hold->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
}

void TOperationLock::MarkHarmless(QAction* action) {
    if (action) m_harmless.insert(action);
}

void TOperationLock::Lock() {
    if (m_locked) return;
    m_locked = true;
    QWidget* focus = QApplication::focusWidget();
    m_focus = focus && m_window->isAncestorOf(focus) ? focus : nullptr;
    m_hold->setEnabled(false);
    for (QAction* a : m_window->findChildren<QAction*>(Qt::FindDirectChildrenOnly)) {
        if (m_harmless.contains(a) || a->menu()) continue;
        QActionGroup* own = a->actionGroup();
        if (!own) {
            m_hold->addAction(a);
        } else if (own != m_hold && own->isEnabled() && !m_groups.contains(own)) {
            own->setEnabled(false);
            m_groups.append(own);
        }
    }
    if (QWidget* central = m_window->centralWidget()) central->setEnabled(false);
}

void TOperationLock::Unlock() {
    if (!m_locked) return;
    m_locked = false;
    // Each action gets back the state the program gave it last.
    m_hold->setEnabled(true);
    for (QAction* a : m_hold->actions())
        m_hold->removeAction(a);
    for (const QPointer<QActionGroup>& g : m_groups)
        if (g) g->setEnabled(true);
    m_groups.clear();
    if (QWidget* central = m_window->centralWidget()) central->setEnabled(true);
    if (m_focus && m_focus->isEnabled() && m_focus->isVisible()) m_focus->setFocus();
    m_focus = nullptr;
}
