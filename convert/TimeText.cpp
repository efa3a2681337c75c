/*
 * Formats second and microsecond counts as clock, duration and decimal-seconds text, and parses
 * typed times (plain seconds or colon clocks, with an optional fraction) into microseconds.
 * Negative inputs are clamped to zero before formatting.
 */
#include "convert/TimeText.h"

#include <algorithm>
#include <cstdio>
#include <vector>

std::string ClockText(int64_t seconds) {
    seconds = std::max<int64_t>(seconds, 0);
    char text[32];
    // Hours do not wrap at 24: 90061 s gives "25:01:01".
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

std::string DurationText(int64_t seconds) {
    seconds = std::max<int64_t>(seconds, 0);
    char text[32];
    // 3725 s gives "1:02:05"; 125 s gives "2:05"; 45 s gives "0:45".
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

std::string SecondsText(int64_t microseconds) {
    microseconds = std::max<int64_t>(microseconds, 0);
    // Rounds to the nearest millisecond: 2499 µs becomes 2 ms ("0.002"), while 2500 µs becomes 3
    // ms ("0.003").
    const long long ms = (microseconds + 500) / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", ms / 1000, ms % 1000);
    std::string result = text;
    // The loop stops at the dot at the latest, since the integer part always comes before it:
    // "2.500" becomes "2.5", and "7.000" and "0.000" become "7" and "0".
    while (result.back() == '0')
        result.pop_back();
    if (result.back() == '.')
        result.pop_back();
    return result;
}

std::optional<int64_t> ParseTimeText(const std::string& text, bool* whole) {
    // Up to three fields apart from the fraction: hours, minutes, seconds; minutes and seconds
    // below 60 once a larger field stands before them.
    const std::size_t dot = text.find('.');
    // Without a dot, substr takes the whole text as the clock.
    const std::string clock = text.substr(0, dot);
    std::vector<int64_t> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = clock.find(':', start);
        const std::string field =
            clock.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // An empty field rejects ":5", "5:" and "1::2". Nine digits at most keep the result inside
        // int64: 999999999 hours is about 3.6e18 µs.
        if (field.empty() || field.size() > 9 ||
            !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        fields.push_back(std::stoll(field));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (fields.size() > 3)
        return std::nullopt;
    // Only the first field is unbounded: "90" and "75:00" are accepted, "1:75" is not.
    for (std::size_t i = 1; i < fields.size(); ++i)
        if (fields[i] >= 60)
            return std::nullopt;
    int64_t seconds = 0;
    // "1:02:03" gives ((1 * 60) + 2) * 60 + 3 = 3723 s.
    for (const int64_t field : fields)
        seconds = seconds * 60 + field;
    int64_t micro = 0;
    if (dot != std::string::npos) {
        const std::string fraction = text.substr(dot + 1);
        if (fraction.empty() || fraction.size() > 6 ||
            !std::all_of(fraction.begin(), fraction.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        // The fraction is padded on the right to six digits: ".25" becomes 250000 µs.
        micro = std::stoll(fraction + std::string(6 - fraction.size(), '0'));
    }
    if (whole)
        *whole = dot == std::string::npos;
    return seconds * 1000000 + micro;
}
