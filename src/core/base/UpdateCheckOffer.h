#pragma once

#include <QString>

#include <functional>

// A message whose cause an update may mend (an ESC whose MCU this version
// does not know). A front end that can run the update check installs it
// here; the message then asks whether to check now, and Yes runs the check.
// Without one (the command-line tool) the message is shown as an error.
void SetUpdateCheckRunner(std::function<void()> runner);
void ShowOfferingUpdateCheck(const QString& text);
