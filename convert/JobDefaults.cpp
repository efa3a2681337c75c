/*
 * Derives default names and aspect-locked sizes. The other side is computed in long double,
 * rounded half to even, and refused when the ratio or the result is unusable.
 */
#include "convert/JobDefaults.h"

#include "platform/Rounding.h"

#include <cmath>
#include <filesystem>
#include <limits>

namespace {

std::optional<int32_t> RoundedToInt32(long double value) {
    // The range is checked before rounding so the int64 conversion cannot overflow. Exactly max +
    // 0.5 passes here but rounds to even, 2147483648, which the next test rejects.
    if (!std::isfinite(value) || value < std::numeric_limits<int32_t>::min() - 0.5L ||
        value > std::numeric_limits<int32_t>::max() + 0.5L)
        return std::nullopt;
    const int64_t rounded = RoundHalfEven(value);
    if (rounded < std::numeric_limits<int32_t>::min() || rounded > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(rounded);
}

bool UsableRatio(double ratio) {
    return std::isfinite(ratio) && ratio > 0;
}

} // namespace

std::string VideoNameOf(const std::string& path) {
    return std::filesystem::path(path).stem().string();
}

std::optional<int32_t> AspectHeight(int32_t width, double aspectRatio) {
    if (!UsableRatio(aspectRatio))
        return std::nullopt;
    // Width 1280 at ratio 16/9: 1280 / 1.777… = 720.
    return RoundedToInt32(static_cast<long double>(width) / static_cast<long double>(aspectRatio));
}

std::optional<int32_t> AspectWidth(int32_t height, double aspectRatio) {
    if (!UsableRatio(aspectRatio))
        return std::nullopt;
    return RoundedToInt32(static_cast<long double>(height) * static_cast<long double>(aspectRatio));
}

int32_t ThumbHeightFor(int32_t displayWidth, int32_t displayHeight, double aspectRatio) {
    // The display height is the fallback whenever AspectHeight gives nullopt.
    return AspectHeight(displayWidth, aspectRatio).value_or(displayHeight);
}
