#pragma once

#include "windowkit/WindowServices.h"

// Waits the given seconds while every window goes on working. False when the program is
// ending: the caller returns at once.
inline bool Pause(int seconds)
{
    return windowkit::waitFor(std::chrono::seconds(seconds));
}
