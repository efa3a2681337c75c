#include "convert/DullPicture.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

// Brightness on the 0..255 scale: a picture whose brightest hundredth stays below this is black.
constexpr int kBlackBelow = 32;
// A picture with this share of its samples within kFlatSpread levels of the middle one is flat.
constexpr double kFlatShare = 0.98;
constexpr int kFlatSpread = 10;
// Every fourth column of every read row: plenty for a verdict on the whole picture.
constexpr int kColumnStep = 4;

} // namespace

bool IsDullPicture(const uint32_t* pixels, int width, int height, const std::vector<uint8_t>& rows) {
    std::array<int64_t, 256> histogram{};
    int64_t samples = 0;
    for (int y = 0; y < height; ++y) {
        if (!rows.empty() && (static_cast<std::size_t>(y) >= rows.size() || !rows[y]))
            continue;
        const uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = 0; x < width; x += kColumnStep) {
            const uint32_t pixel = row[x];
            // BT.709 weights, to 8 bits.
            const int luma =
                (54 * static_cast<int>(pixel >> 16 & 0xFF) + 183 * static_cast<int>(pixel >> 8 & 0xFF) +
                 19 * static_cast<int>(pixel & 0xFF)) >>
                8;
            ++histogram[luma];
            ++samples;
        }
    }
    if (samples == 0)
        return false;
    int64_t seen = 0;
    int median = 0;
    int top = 255;
    for (int level = 0; level < 256; ++level) {
        const int64_t before = seen;
        seen += histogram[level];
        if (before * 2 < samples && seen * 2 >= samples)
            median = level;
        if (before * 100 < samples * 99 && seen * 100 >= samples * 99) {
            top = level;
            break;
        }
    }
    if (top < kBlackBelow)
        return true;
    int64_t near = 0;
    for (int level = std::max(0, median - kFlatSpread); level <= std::min(255, median + kFlatSpread); ++level)
        near += histogram[level];
    return static_cast<double>(near) >= kFlatShare * static_cast<double>(samples);
}
