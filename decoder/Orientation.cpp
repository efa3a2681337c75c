#include "Orientation.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/display.h>
}

namespace {

// The 16.16 entry as -1, 0 or 1 of the matrix's scale; false when it is none of them.
bool UnitEntry(int32_t entry, double scale, int* unit) {
    const double value = entry / 65536.0 / scale;
    const double rounded = std::round(value);
    if (std::abs(value - rounded) > 0.01 || std::abs(rounded) > 1)
        return false;
    *unit = static_cast<int>(rounded);
    return true;
}

} // namespace

TOrientation TOrientation::OfStream(const AVStream& stream) {
    size_t size = 0;
    const auto* matrix =
        reinterpret_cast<const int32_t*>(av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (!matrix || size < 9 * sizeof(int32_t))
        return {};
    // Containers may scale the matrix as a whole; only its shape counts.
    const double det = static_cast<double>(matrix[0]) / 65536.0 * matrix[4] / 65536.0 -
                       static_cast<double>(matrix[1]) / 65536.0 * matrix[3] / 65536.0;
    const double scale = std::sqrt(std::abs(det));
    if (!std::isfinite(scale) || scale < 1e-6)
        return {};
    int a = 0, b = 0, c = 0, d = 0;
    if (!UnitEntry(matrix[0], scale, &a) || !UnitEntry(matrix[1], scale, &b) ||
        !UnitEntry(matrix[3], scale, &c) || !UnitEntry(matrix[4], scale, &d))
        return {};
    // A quarter turn, mirrored or not: one unit in each row and column.
    const bool straight = a != 0 && d != 0 && b == 0 && c == 0;
    const bool crossed = a == 0 && d == 0 && b != 0 && c != 0;
    if (!straight && !crossed)
        return {};
    return TOrientation(a, b, c, d);
}

void TOrientation::Turn(const uint32_t* from, int width, int height, uint32_t* to) const {
    const int outWidth = SwapsSides() ? height : width;
    const int outHeight = SwapsSides() ? width : height;
    // Where stored pixel (0, 0) lands and how far one step right or down in the stored picture moves
    // in the turned one, in words. Derived from the doubled centred coordinates of the matrix's map.
    auto place = [&](int x, int y) {
        const int cx = 2 * x + 1 - width, cy = 2 * y + 1 - height;
        const int tx = (FA * cx + FC * cy + outWidth - 1) / 2;
        const int ty = (FB * cx + FD * cy + outHeight - 1) / 2;
        return static_cast<ptrdiff_t>(ty) * outWidth + tx;
    };
    const ptrdiff_t origin = place(0, 0);
    const ptrdiff_t stepX = width > 1 ? place(1, 0) - origin : 0;
    const ptrdiff_t stepY = height > 1 ? place(0, 1) - origin : 0;
    // Tiles keep both pictures' rows in the cache when the sides swap.
    constexpr int kTile = 32;
    for (int y0 = 0; y0 < height; y0 += kTile)
        for (int x0 = 0; x0 < width; x0 += kTile) {
            const int y1 = std::min(height, y0 + kTile), x1 = std::min(width, x0 + kTile);
            for (int y = y0; y < y1; ++y) {
                const uint32_t* row = from + static_cast<ptrdiff_t>(y) * width;
                uint32_t* out = to + origin + stepY * y + stepX * x0;
                for (int x = x0; x < x1; ++x, out += stepX)
                    *out = row[x];
            }
        }
}
