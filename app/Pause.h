#pragma once

#include "windowkit/WindowServices.h"

// Waits the given time while every window goes on working. False when the program is
// ending: the caller returns at once.
inline bool Pause(std::chrono::milliseconds duration)
{
    return windowkit::waitFor(duration);
}
