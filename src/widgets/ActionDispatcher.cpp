/*
 * Runs UI action handlers so that no exception escapes a Qt slot. Run returns true on success and
 * stays silent on EAbortSilent. It shows std::exception text or "Unknown error." in an error
 * dialog. Connect routes an action's triggered signal through Run.
 */
#include "widgets/ActionDispatcher.h"

#include "core/base/UserPrompt.h"

#include <QAction>

#include <exception>

bool TActionDispatcher::Run(const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (const EAbortSilent&) {
        return false;
    } catch (const std::exception& e) {
        ShowMessageDialog(QString::fromLocal8Bit(e.what()), TMsgKind::Error, mbOK);
    } catch (...) {
        ShowMessageDialog(QStringLiteral("Unknown error."), TMsgKind::Error, mbOK);
    }
    return false;
}

void TActionDispatcher::Connect(QAction* action, std::function<void()> handler) {
    // The handler is moved into the lambda, and using action as the context ends the connection
    // when the action is destroyed.
    QObject::connect(action, &QAction::triggered, action, [handler = std::move(handler)] { Run(handler); });
}
