#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

class QAction;
class QActionGroup;
class QMainWindow;
class QWidget;

// Keeps a main window's hardware and connection controls unavailable while an
// operation runs. Locked are every action the window owns (its direct child
// actions: menus, buttons and shortcuts reach them) except those marked
// harmless, and the central widget with every page and panel in it; the menu
// bar, the status bar and other windows (the progress window with its Cancel,
// the log window) stay, and so do widgets kept available (a page's own stop
// control, with everything around it locked). What the program enables or disables meanwhile takes
// effect when the lock ends (a disabled action group keeps each action's own
// state underneath).
class TOperationLock : public QObject {
public:
    explicit TOperationLock(QMainWindow* window);

    // The action stays available during operations (log window, screenshots).
    void MarkHarmless(QAction* action);
    bool IsHarmless(QAction* action) const { return m_harmless.contains(action); }

    // The widget stays available during operations: the stop control of a
    // page that runs its own work (everything else around it is locked).
    void KeepAvailable(QWidget* widget);

    void Lock();
    void Unlock();
    bool Locked() const { return m_locked; }

private:
    QMainWindow* m_window;
    QSet<QAction*> m_harmless;
    // Holds the locked actions that belong to no group of their own.
    QActionGroup* m_hold = nullptr;
    QList<QPointer<QActionGroup>> m_groups; // their own groups, disabled
    void lockWidgets(QWidget* root);
    QList<QPointer<QWidget>> m_keep;
    QList<QPointer<QWidget>> m_disabled; // widgets the lock disabled
    QPointer<QWidget> m_focus;
    bool m_locked = false;
};
