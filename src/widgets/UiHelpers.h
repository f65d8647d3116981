#pragma once

class QWidget;

// The hourglass cursor. BeginHourglass does nothing while the hourglass
// already shows; the first EndHourglass brings back the cursor from before,
// also when an outer operation still runs.
void BeginHourglass();
void EndHourglass();
bool HourglassShowing();

// Stops (suspend true) or restarts the redrawing of a control and its
// children; restarting repaints them all.
void SuspendRedraw(QWidget* control, bool suspend);
