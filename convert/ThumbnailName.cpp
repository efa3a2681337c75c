/*
 * Builds thumbnail file names from a video name, a naming style and a frame's index or time, and
 * recognises such names again among other files. IsThumbnailName accepts the digit stems and the
 * time stems that ThumbnailFileName and TimeName write, so a later run can pick out an earlier
 * run's files.
 */
#include "convert/ThumbnailName.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

std::string ThumbnailFileName(const std::string& videoName, TNameStyle style, TOutputFormat format,
                              int64_t index, int64_t total, int64_t positionMs, bool repeatedMs) {
    std::string stem = std::to_string(index);
    if (style == TNameStyle::Padded) {
        // Padding width comes from the highest index, total - 1, clamped at 0: total 150 gives
        // "149", 3 digits, so index 7 becomes "007"; a total of 0 or 1 gives one digit and no
        // padding.
        const std::size_t digits = std::to_string(std::max<int64_t>(total - 1, 0)).size();
        if (stem.size() < digits)
            stem.insert(0, digits - stem.size(), '0');
    } else if (style == TNameStyle::Time) {
        // Two frames at the same millisecond get distinct names through the index, e.g.
        // "00-01-02.345_12".
        stem = TimeName(positionMs) + (repeatedMs ? '_' + stem : std::string());
    }
    return videoName + '_' + stem + '.' + FormatName(format);
}

std::string TimeName(int64_t positionMs) {
    const int64_t ms = std::max<int64_t>(positionMs, 0);
    char text[40];
    // Hours are not wrapped, so they grow past two digits: 3723004 ms gives "01-02-03.004".
    std::snprintf(text, sizeof text, "%02lld-%02lld-%02lld.%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return text;
}

bool IsThumbnailName(const std::string& fileName, const std::string& videoName,
                     const std::string& extension) {
    const std::string tail = '.' + extension;
    const std::size_t start = videoName.size() + 1;
    // The length test leaves room for a stem of at least one character, so "clip_.jpg" is rejected
    // before the prefix, the underscore and the suffix are compared.
    if (fileName.size() <= start + tail.size() || fileName.compare(0, videoName.size(), videoName) != 0 ||
        fileName[videoName.size()] != '_' ||
        fileName.compare(fileName.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string_view stem(fileName.data() + start, fileName.size() - start - tail.size());
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto allDigits = [&](std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
    };
    // Plain and padded stems are decimal digits only.
    if (allDigits(stem))
        return true;
    // A time name: hours (two digits or more), "-MM-SS.mmm", and an index when a millisecond repeats.
    const std::size_t dash = stem.find('-');
    // At least two hour digits, matching TimeName's zero padding.
    if (dash == std::string_view::npos || dash < 2 || !allDigits(stem.substr(0, dash)))
        return false;
    const std::string_view rest = stem.substr(dash);
    // Each '0' in Shape stands for any digit; every other character must match exactly.
    static constexpr std::string_view Shape = "-00-00.000";
    if (rest.size() < Shape.size())
        return false;
    for (std::size_t i = 0; i < Shape.size(); ++i)
        if (Shape[i] == '0' ? !isDigit(rest[i]) : rest[i] != Shape[i])
            return false;
    const std::string_view index = rest.substr(Shape.size());
    // After the time, either nothing or "_" followed by digits, the repeated-millisecond index.
    return index.empty() || (index[0] == '_' && allDigits(index.substr(1)));
}
