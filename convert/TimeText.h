#pragma once
// The ways the program writes a span of seconds, shared by the window, the command line
// and the contact sheet. Pure functions; negative spans count as 0.

#include <cstdint>
#include <optional>
#include <string>

// "hh:mm:ss", as positions and lengths of a video are shown.
std::string ClockText(int64_t seconds);

// "m:ss", or "h:mm:ss" from an hour on, as the time a run has left is shown.
std::string DurationText(int64_t seconds);

// Seconds with as many decimals as the microseconds need, at most three: "7", "2.5", "0.033".
std::string SecondsText(int64_t microseconds);

// A time as users write one: seconds ("7", "3.5") or a clock ("0:03.5", "1:02:03.250"), to the
// microsecond; nullopt for anything else. `whole`, when given, tells whether it has no fraction.
std::optional<int64_t> ParseTimeText(const std::string& text, bool* whole = nullptr);
