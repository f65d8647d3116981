#pragma once

#include <functional>

class QAction;

// Runs user actions. The silent abort (EAbortSilent) ends an action without a
// word; any other exception is shown in a standard error box. Guards of the
// action's steps restore their state on the way out.
class TActionDispatcher {
public:
    // True when the action ran to its end.
    static bool Run(const std::function<void()>& action);
    // Runs handler through Run whenever the action is triggered.
    static void Connect(QAction* action, std::function<void()> handler);
};
