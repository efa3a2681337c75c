#pragma once
// The two ways the program writes a span of whole seconds, shared by the window, the command line
// and the contact sheet. Pure functions; negative spans count as 0.

#include <cstdint>
#include <string>

// "hh:mm:ss", as positions and lengths of a video are shown.
std::string ClockText(int64_t seconds);

// "m:ss", or "h:mm:ss" from an hour on, as the time a run has left is shown.
std::string DurationText(int64_t seconds);
