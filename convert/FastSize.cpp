#include "convert/FastSize.h"

#include "convert/FastDIB.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Centre-aligned sample positions for one axis: index, neighbour (the last one being its own) and
// the 16-bit fraction that weighs the neighbour.
struct TSamples {
    std::vector<int32_t> Index;
    std::vector<int32_t> Next;
    std::vector<uint32_t> Fraction;
};

// Positions start at step/2 - 0.5 and are clamped to the first sample left of it. They are 64-bit so
// that no source size overflows them; below 32768 pixels they equal the 32-bit arithmetic exactly.
void Sample(int sourceLength, int destinationLength, TSamples& samples) {
    const int64_t step = (static_cast<int64_t>(sourceLength) * 65536) / destinationLength;
    const auto n = static_cast<std::size_t>(destinationLength);
    samples.Index.resize(n);
    samples.Next.resize(n);
    samples.Fraction.resize(n);
    int64_t position = (step >> 1) - 32768;
    for (std::size_t i = 0; i < n; ++i, position += step) {
        int32_t index = 0;
        uint32_t fraction = 0;
        if (position >= 0) {
            index = static_cast<int32_t>(std::min<int64_t>(position >> 16, sourceLength - 1));
            fraction = static_cast<uint32_t>(position & 0xFFFF);
        }
        samples.Index[i] = index;
        samples.Next[i] = index < sourceLength - 1 ? index + 1 : index;
        samples.Fraction[i] = fraction;
    }
}

// The four source pixels of every destination pixel of one row, gathered into plain arrays so that
// the arithmetic below runs over contiguous memory without indexing.
struct TRowScratch {
    std::vector<uint32_t> A0, A1, B0, B1;
    void Resize(std::size_t n) {
        A0.resize(n);
        A1.resize(n);
        B0.resize(n);
        B1.resize(n);
    }
};

// Every lane is independent and branch-free, so the compiler turns it into vector code; the AVX2
// clone is picked at load time where the processor has it.
__attribute__((target_clones("avx2", "default"))) void
BlendRow(const uint32_t* __restrict a0, const uint32_t* __restrict a1, const uint32_t* __restrict b0,
         const uint32_t* __restrict b1, const uint32_t* __restrict fx, uint32_t fy, uint32_t* __restrict out,
         int count) {
    const uint32_t wTop = 65536 - fy;
    for (int x = 0; x < count; ++x) {
        const uint32_t w01 = (wTop * fx[x]) >> 16;
        const uint32_t w00 = wTop - w01;
        const uint32_t w11 = (fy * fx[x]) >> 16;
        const uint32_t w10 = fy - w11;
        uint32_t pixel = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t sum = ((a0[x] >> shift) & 0xFF) * w00 + ((a1[x] >> shift) & 0xFF) * w01 +
                                 ((b0[x] >> shift) & 0xFF) * w10 + ((b1[x] >> shift) & 0xFF) * w11 + 32768;
            pixel |= (sum >> 16) << shift;
        }
        out[x] = pixel;
    }
}

// Where the destination divides the source exactly, every sample of an axis has the same fraction:
// 0 (one source pixel) for odd ratios, one half (two neighbours) for even ones. The blend above then
// reduces to these rounded means, worked on two bytes at once in 16-bit lanes.
constexpr uint32_t EvenBytes = 0x00FF00FF;

inline uint32_t Mean2(uint32_t a, uint32_t b) {
    const uint32_t even = ((a & EvenBytes) + (b & EvenBytes) + 0x00010001) >> 1;
    const uint32_t odd = (((a >> 8) & EvenBytes) + ((b >> 8) & EvenBytes) + 0x00010001) >> 1;
    return (even & EvenBytes) | (odd & EvenBytes) << 8;
}

inline uint32_t Mean4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t even =
        ((a & EvenBytes) + (b & EvenBytes) + (c & EvenBytes) + (d & EvenBytes) + 0x00020002) >> 2;
    const uint32_t odd = (((a >> 8) & EvenBytes) + ((b >> 8) & EvenBytes) + ((c >> 8) & EvenBytes) +
                          ((d >> 8) & EvenBytes) + 0x00020002) >>
                         2;
    return (even & EvenBytes) | (odd & EvenBytes) << 8;
}

// Mean4 of the two pixels at a and the two at b, for count destination pixels kx source pixels
// apart, two at a time in 16-bit lanes (SSE2, which every x86-64 processor has): the same sums and
// the same rounding, so the same bytes.
void Mean4Row(const uint32_t* a, const uint32_t* b, int kx, uint32_t* out, int count) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    for (; x + 1 < count; x += 2, a += 2 * kx, b += 2 * kx) {
        const __m128i rowA = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + kx)));
        const __m128i rowB = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + kx)));
        // Columns summed: the first output's two pixels in one, the second's in the other.
        const __m128i first = _mm_add_epi16(_mm_unpacklo_epi8(rowA, zero), _mm_unpacklo_epi8(rowB, zero));
        const __m128i second = _mm_add_epi16(_mm_unpackhi_epi8(rowA, zero), _mm_unpackhi_epi8(rowB, zero));
        const __m128i sums =
            _mm_add_epi16(_mm_unpacklo_epi64(first, second), _mm_unpackhi_epi64(first, second));
        const __m128i means = _mm_srli_epi16(_mm_add_epi16(sums, two), 2);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(means, means));
    }
#endif
    for (; x < count; ++x, a += kx, b += kx)
        out[x] = Mean4(a[0], a[1], b[0], b[1]);
}

void ResizeWholeRatio(const TPixelView& source, TFastDIB& destination) {
    const int dw = destination.Width();
    const int dh = destination.Height();
    const int kx = source.Width / dw;
    const int ky = source.Height / dh;
    const bool pairX = kx % 2 == 0;
    const bool pairY = ky % 2 == 0;
    const auto stride = static_cast<std::ptrdiff_t>(source.Width);
    for (int y = 0; y < dh; ++y) {
        const uint32_t* a =
            source.Pixels + static_cast<std::ptrdiff_t>(y * ky + (ky - 1) / 2) * stride + (kx - 1) / 2;
        const uint32_t* b = a + stride;
        uint32_t* out = destination.Row(y);
        if (pairX && pairY) {
            Mean4Row(a, b, kx, out, dw);
        } else if (pairX) {
            for (int x = 0; x < dw; ++x, a += kx)
                out[x] = Mean2(a[0], a[1]);
        } else if (pairY) {
            for (int x = 0; x < dw; ++x, a += kx, b += kx)
                out[x] = Mean2(a[0], b[0]);
        } else {
            for (int x = 0; x < dw; ++x, a += kx)
                out[x] = a[0];
        }
    }
}

} // namespace

void ResizeBilinearSampled(const TPixelView& source, TFastDIB& destination) {
    if (source.Empty() || destination.Empty())
        return;
    const int dw = destination.Width();
    const int dh = destination.Height();
    const auto stride = static_cast<std::ptrdiff_t>(source.Width);

    // Reused between frames: the per-frame work allocates nothing once the sizes are known.
    thread_local TSamples columns;
    thread_local TSamples rows;
    thread_local TRowScratch scratch;
    Sample(source.Width, dw, columns);
    Sample(source.Height, dh, rows);
    scratch.Resize(static_cast<std::size_t>(dw));
    const int32_t* ix = columns.Index.data();
    const int32_t* ix2 = columns.Next.data();

    for (int y = 0; y < dh; ++y) {
        const uint32_t* a = source.Pixels + rows.Index[static_cast<std::size_t>(y)] * stride;
        const uint32_t* b = source.Pixels + rows.Next[static_cast<std::size_t>(y)] * stride;
        for (int x = 0; x < dw; ++x) {
            scratch.A0[x] = a[ix[x]];
            scratch.A1[x] = a[ix2[x]];
            scratch.B0[x] = b[ix[x]];
            scratch.B1[x] = b[ix2[x]];
        }
        BlendRow(scratch.A0.data(), scratch.A1.data(), scratch.B0.data(), scratch.B1.data(),
                 columns.Fraction.data(), rows.Fraction[static_cast<std::size_t>(y)], destination.Row(y), dw);
    }
}

void ResizeBilinear(const TPixelView& source, TFastDIB& destination) {
    if (source.Empty() || destination.Empty())
        return;
    if (source.Width % destination.Width() == 0 && source.Height % destination.Height() == 0)
        ResizeWholeRatio(source, destination);
    else
        ResizeBilinearSampled(source, destination);
}

void ResizeBilinear(const TFastDIB& source, TFastDIB& destination) {
    ResizeBilinear(TPixelView{source.Bits(), source.Width(), source.Height()}, destination);
}

std::vector<uint8_t> RowsRead(int sourceHeight, int destinationHeight) {
    std::vector<uint8_t> read(static_cast<std::size_t>(std::max(sourceHeight, 0)), 0);
    if (sourceHeight < 1 || destinationHeight < 1)
        return read;
    // The sampled road's rows; the whole-ratio road reads a subset of them.
    TSamples rows;
    Sample(sourceHeight, destinationHeight, rows);
    for (std::size_t y = 0; y < rows.Index.size(); ++y) {
        read[static_cast<std::size_t>(rows.Index[y])] = 1;
        read[static_cast<std::size_t>(rows.Next[y])] = 1;
    }
    return read;
}
