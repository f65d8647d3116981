/*
 * Keeps a main window's actions and central widgets disabled for the length of an operation and
 * restores them afterwards. Ungrouped actions are parked in the private disabled group m_hold, so
 * their own enabled flags stay untouched underneath. Grouped actions have their group disabled and
 * recorded in m_groups. Widgets are disabled from the top down by lockWidgets and recorded in
 * m_disabled. Lock and Unlock each do nothing when called twice in a row.
 */
#include "app/OperationLock.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QWidget>

TOperationLock::TOperationLock(QMainWindow* window) : QObject(window), m_window(window) {
    m_hold = new QActionGroup(this);
    // Without exclusion the group only switches its members off together; it must not make them
    // act like checkable radio items.
    m_hold->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
}

void TOperationLock::MarkHarmless(QAction* action) {
    if (action) m_harmless.insert(action);
}

void TOperationLock::KeepAvailable(QWidget* widget) {
    if (widget) m_keep.append(widget);
}

void TOperationLock::lockWidgets(QWidget* root) {
    // Disables root, or, when it holds a widget to keep, its children instead
    // (the kept widget itself stays as it is).
    bool holds = false;
    for (const QPointer<QWidget>& k : m_keep) {
        if (!k) continue;
        if (k == root) return;
        holds |= root->isAncestorOf(k);
    }
    if (!holds) {
        // Widgets that were already disabled are not recorded, so Unlock does not enable what the
        // program disabled itself.
        if (!root->isEnabled()) return;
        root->setEnabled(false);
        m_disabled.append(root);
        return;
    }
    for (QWidget* child : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow()) lockWidgets(child);
}

void TOperationLock::Lock() {
    if (m_locked) return;
    m_locked = true;
    QWidget* focus = QApplication::focusWidget();
    m_focus = focus && m_window->isAncestorOf(focus) ? focus : nullptr;
    m_hold->setEnabled(false);
    for (QAction* a : m_window->findChildren<QAction*>(Qt::FindDirectChildrenOnly)) {
        // Harmless actions and actions that carry a submenu are skipped.
        if (m_harmless.contains(a) || a->menu()) continue;
        QActionGroup* own = a->actionGroup();
        if (!own) {
            m_hold->addAction(a);
        } else if (own != m_hold && own->isEnabled() && !m_groups.contains(own)) {
            own->setEnabled(false);
            m_groups.append(own);
        }
    }
    if (QWidget* central = m_window->centralWidget()) lockWidgets(central);
}

void TOperationLock::Unlock() {
    if (!m_locked) return;
    m_locked = false;
    // Each action gets back the state the program gave it last.
    m_hold->setEnabled(true);
    // Leaving the group returns each action to its own enabled flag, including any change the
    // program made while locked.
    for (QAction* a : m_hold->actions())
        m_hold->removeAction(a);
    for (const QPointer<QActionGroup>& g : m_groups)
        if (g) g->setEnabled(true);
    m_groups.clear();
    for (const QPointer<QWidget>& w : m_disabled)
        if (w) w->setEnabled(true);
    m_disabled.clear();
    if (m_focus && m_focus->isEnabled() && m_focus->isVisible()) m_focus->setFocus();
    m_focus = nullptr;
}
