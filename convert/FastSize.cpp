#include "convert/FastSize.h"

#include "convert/FastDIB.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct TSample {
    int32_t Index;     // first source column or row
    int32_t Next;      // its neighbour, the last one being its own
    uint32_t Fraction; // 0..65535, weight of Next
};

// Centre-aligned sample positions: start at step/2 - 0.5, clamp left of the first sample to it.
// Positions are 64-bit so that no source size overflows them; below 32768 pixels they equal the
// 32-bit arithmetic exactly.
void Sample(int sourceLength, int destinationLength, std::vector<TSample>& samples) {
    const int64_t step = (static_cast<int64_t>(sourceLength) * 65536) / destinationLength;
    samples.resize(static_cast<std::size_t>(destinationLength));
    int64_t position = (step >> 1) - 32768;
    for (TSample& s : samples) {
        if (position < 0) {
            s.Index = 0;
            s.Fraction = 0;
        } else {
            s.Index = static_cast<int32_t>(std::min<int64_t>(position >> 16, sourceLength - 1));
            s.Fraction = static_cast<uint32_t>(position & 0xFFFF);
        }
        s.Next = s.Index < sourceLength - 1 ? s.Index + 1 : s.Index;
        position += step;
    }
}

inline uint32_t Channel(uint32_t a0, uint32_t a1, uint32_t b0, uint32_t b1, uint32_t w00, uint32_t w01,
                        uint32_t w10, uint32_t w11, int shift) {
    a0 = (a0 >> shift) & 0xFF;
    a1 = (a1 >> shift) & 0xFF;
    b0 = (b0 >> shift) & 0xFF;
    b1 = (b1 >> shift) & 0xFF;
    return ((a0 * w00 + a1 * w01 + b0 * w10 + b1 * w11 + 32768) >> 16) << shift;
}

} // namespace

void ResizeBilinear(const TFastDIB& source, TFastDIB& destination) {
    if (source.Empty() || destination.Empty())
        return;
    const int dw = destination.Width();
    const int dh = destination.Height();

    // Reused between frames so that the hot loop only reads precomputed tables.
    thread_local std::vector<TSample> columns;
    thread_local std::vector<TSample> rows;
    Sample(source.Width(), dw, columns);
    Sample(source.Height(), dh, rows);
    const TSample* column = columns.data();

    for (int y = 0; y < dh; ++y) {
        const TSample& row = rows[static_cast<std::size_t>(y)];
        const uint32_t* a = source.Row(row.Index);
        const uint32_t* b = source.Row(row.Next);
        const uint32_t fy = row.Fraction;
        const uint32_t wTop = 65536 - fy;
        uint32_t* out = destination.Row(y);
        for (int x = 0; x < dw; ++x) {
            const uint32_t fx = column[x].Fraction;
            const uint32_t w01 = (wTop * fx) >> 16;
            const uint32_t w00 = wTop - w01;
            const uint32_t w11 = (fy * fx) >> 16;
            const uint32_t w10 = fy - w11;
            const uint32_t a0 = a[column[x].Index];
            const uint32_t a1 = a[column[x].Next];
            const uint32_t b0 = b[column[x].Index];
            const uint32_t b1 = b[column[x].Next];
            out[x] = Channel(a0, a1, b0, b1, w00, w01, w10, w11, 0) |
                     Channel(a0, a1, b0, b1, w00, w01, w10, w11, 8) |
                     Channel(a0, a1, b0, b1, w00, w01, w10, w11, 16) |
                     Channel(a0, a1, b0, b1, w00, w01, w10, w11, 24);
        }
    }
}
