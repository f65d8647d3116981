#pragma once

#include "widgets/UiHelpers.h"

// Shows the hourglass for its lifetime.
class THourglassGuard {
public:
    THourglassGuard() { BeginHourglass(); }
    ~THourglassGuard() { EndHourglass(); }
    THourglassGuard(const THourglassGuard&) = delete;
    THourglassGuard& operator=(const THourglassGuard&) = delete;
};
