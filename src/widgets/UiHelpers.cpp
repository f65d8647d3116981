/*
 * Shows and removes a wait cursor through the application's override cursor, and switches the
 * painting of a widget tree off and on.
 */
#include "widgets/UiHelpers.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

bool HourglassShowing() {
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

void BeginHourglass() {
    if (HourglassShowing()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Events are processed so the cursor changes at once, before the caller's work blocks the
    // event loop.
    QApplication::processEvents();
}

void EndHourglass() {
    if (!HourglassShowing()) return;
    QApplication::restoreOverrideCursor();
    QApplication::processEvents();
}

void SuspendRedraw(QWidget* control, bool suspend) {
    if (!control) return;
    if (suspend) {
        control->setUpdatesEnabled(false);
        return;
    }
    control->setUpdatesEnabled(true);
    control->update();
    for (QWidget* child : control->findChildren<QWidget*>()) child->update();
    control->repaint();
}
