// Test videos made with FFmpeg's encoders, and the reader for the frame index they show.
//
// Picture layout, in coordinates relative to the whole frame (so any scaling keeps it):
//   - a mid-grey background;
//   - the code grid, x 6%..94%, y 6%..70%: 8 columns x 4 rows of black and white blocks, 32 bits:
//     bits 0..23 the frame index XOR a whitening constant (so frame 0 is not all black),
//     bits 24..31 a CRC-8 of the index XOR a constant (the check bits);
//     bit b sits in row b / 8, column b % 8, the lowest bit top left;
//   - the index as big white digits, y 74%..90% (or there: colour or grey patches, the moving bar);
//   - an orange progress bar, y 93%..97%.
// The reader averages the middle of each block, takes the threshold halfway between the darkest and
// the brightest block, and accepts the word only with good contrast, every block clearly on its side
// of the threshold and matching check bits.

#include "TestVideo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <FreeImage.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace testvideo {
namespace {

// Bump when the picture or the encoding changes, so cached videos of an older layout are not reused.
constexpr int kGeneratorVersion = 1;

// Together the 8 x 4 blocks hold exactly one 32-bit code word. The constructor of TPainter and
// ReadLuma both derive every block edge from these counts and the grid fractions below, so a
// change here moves writer and reader together.
constexpr int kCols = 8;
constexpr int kRows = 4;
// Bits 0..23 of the word carry the index, so the index range is 0..2^24-1. CheckRecipe caps Frames
// at kIndexMask so that every frame's index fits.
constexpr int kIndexBits = 24;
// The mask is 0xFFFFFF. CodeWord masks its argument with it, so larger indexes would wrap rather
// than fail.
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
// XORed into the index bits by CodeWord and XORed out again by DecodeWord. With it, frame 0 paints
// a mix of black and white blocks rather than all black ones.
constexpr uint32_t kWhiten = 0xA5C35Au;
// XORed into the CRC byte, so the check bits of index 0, whose CRC is 0, are not all black either.
constexpr uint32_t kCheckXor = 0x5Bu;

// These are fractions of the whole frame. PixelFrom turns them into pixel edges for whatever size
// is painted or read, so a scaled thumbnail keeps the same layout.
constexpr double kGridX0 = 0.06, kGridX1 = 0.94;
constexpr double kGridY0 = 0.06, kGridY1 = 0.70;
constexpr double kDigitsY0 = 0.74, kDigitsY1 = 0.90;
constexpr double kBarX0 = 0.06, kBarX1 = 0.94;
constexpr double kBarY0 = 0.93, kBarY1 = 0.97;

// Limited-range luma (what the decoders turn into 0, 128 and 255) and colours of the progress bar.
constexpr uint8_t kYBlack = 16, kYWhite = 235, kYGrey = 126, kYTrack = 80;
// The orange is 8-bit limited-range BT.601 Y, Cb, Cr. Luma8 and Chroma8 rescale these values to
// the recipe's depth and range before they are painted.
constexpr uint8_t kYBar = 152, kUBar = 50, kVBar = 188; // orange, BT.601

// A CRC-8 over the three low bytes of the index, lowest byte first. It starts from 0 and shifts
// each bit out MSB-first, XORing in 0x07 on a carry. The top byte of the argument never enters the
// sum.
uint8_t Crc8(uint32_t index) {
    uint8_t crc = 0;
    for (int i = 0; i < 3; ++i) {
        crc ^= static_cast<uint8_t>(index >> (8 * i));
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// Packs the whitened index into bits 0..23 and the check byte into bits 24..31. Worked example for
// index 0: Crc8(0) is 0, so the word is 0x5B << 24 | 0xA5C35A = 0x5BA5C35A.
uint32_t CodeWord(uint32_t index) {
    index &= kIndexMask;
    return ((index ^ kWhiten) & kIndexMask) | (static_cast<uint32_t>(Crc8(index) ^ kCheckXor) << kIndexBits);
}

// Undoes the whitening to get a candidate index, then re-encodes it and compares all 32 bits. A
// word whose top byte does not match the CRC of its low 24 bits is rejected, and any accepted
// result lies in 0..2^24-1.
std::optional<int> DecodeWord(uint32_t word) {
    const uint32_t index = (word & kIndexMask) ^ kWhiten;
    if (CodeWord(index) != word)
        return std::nullopt;
    return static_cast<int>(index);
}

// Pixel j of n belongs to [u0, u1) when its centre does.
int PixelFrom(double u, int n) {
    // Returns the first pixel whose centre (j + 0.5) / n is at or after u. Example: u = 0.06 and n
    // = 320 give ceil(18.7) = 19, because pixel 18's centre 0.0578 lies before 0.06. The result is
    // clamped to 0..n, so a band [PixelFrom(u0), PixelFrom(u1)) can come out empty.
    return std::clamp(static_cast<int>(std::ceil(u * n - 0.5)), 0, n);
}

// 5 x 7 digits, top row first, bit 4 the leftmost column.
constexpr uint8_t kFont[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

// The recipe's sample format: how the painter's 8-bit limited-range BT.601 levels and the patches'
// RGB colours become samples.
struct TSampleFormat {
    // Bits per sample, taken from the pixel format descriptor: 8 or 10 for the formats
    // PixelFormatOf picks.
    int Depth = 8;
    // log2 of the chroma subsampling: 1, 1 for 4:2:0, 1, 0 for 4:2:2 and 0, 0 for 4:4:4. Chroma
    // planes are painted at Width >> ChromaShiftX by Height >> ChromaShiftY.
    int ChromaShiftX = 1, ChromaShiftY = 1;
    // True for full range, where 0..1 maps onto 0..Max(). Otherwise luma maps onto 16..235 and
    // chroma onto 16..240, both scaled by 2^(Depth-8).
    bool Full = false;
    double Kr = 0.299, Kb = 0.114; // the matrix's luma weights

    // The largest code of the depth: 255 at 8 bits, 1023 at 10.
    int Max() const { return (1 << Depth) - 1; }
    // Rounds to the nearest code and clamps to 0..Max(), so colours outside the gamut saturate
    // instead of wrapping.
    int Clamp(double v) const { return std::clamp(static_cast<int>(std::lround(v)), 0, Max()); }
    // y' in 0..1, c' in -0.5..0.5
    int LumaOf(double y) const { return Clamp(Full ? y * Max() : (16 + 219 * y) * (1 << (Depth - 8))); }
    // Chroma is centred at 2^(Depth-1) in full range, or at 128 scaled by 2^(Depth-8) in limited
    // range. With c = 0 both come out neutral: 128 at 8 bits, 512 at 10.
    int ChromaOf(double c) const {
        return Clamp(Full ? (1 << (Depth - 1)) + c * Max() : (128 + 224 * c) * (1 << (Depth - 8)));
    }
    // Maps an 8-bit limited-range level onto the recipe's format by way of 0..1. Example: kYBlack
    // = 16 gives 0.0, which becomes 64 in 10-bit limited range or 0 in 8-bit full range. kYWhite =
    // 235 gives 940 or 255.
    int Luma8(int y8) const { return LumaOf((y8 - 16) / 219.0); }
    // 128 maps to 0 and so to the format's neutral chroma. This is how Paint gets its neutral
    // value for every depth.
    int Chroma8(int c8) const { return ChromaOf((c8 - 128) / 224.0); }
    // Y, Cb, Cr of an RGB colour of 0..255 components.
    void FromRgb(const TColour& rgb, int* y, int* cb, int* cr) const {
        // Normalises to 0..1. The weights Kr and Kb come from SampleFormatOf, so the same RGB
        // colour gets the codes of whichever matrix the stream declares.
        const double r = rgb.R / 255.0, g = rgb.G / 255.0, b = rgb.B / 255.0;
        // Green's weight is whatever Kr and Kb leave over. Example: white (255, 255, 255) gives
        // luma 1 and both chroma differences 0, so it paints full white with neutral chroma.
        const double luma = Kr * r + (1 - Kr - Kb) * g + Kb * b;
        *y = LumaOf(luma);
        *cb = ChromaOf((b - luma) / (2 * (1 - Kb)));
        *cr = ChromaOf((r - luma) / (2 * (1 - Kr)));
    }
};

// Fills the half-open rectangle [x0, x1) x [y0, y1) of one plane. x counts samples while linesize
// counts bytes, and depths above 8 write 16-bit words. Nothing is clipped, so callers keep the
// rectangle inside the plane. At 8 bits memset keeps only the low byte of value.
void FillRect(uint8_t* plane, int linesize, int x0, int y0, int x1, int y1, int value, int depth = 8) {
    // Empty widths return at once. An empty height needs no check, because the row loop then never
    // runs.
    if (x1 <= x0)
        return;
    for (int y = y0; y < y1; ++y) {
        uint8_t* row = plane + static_cast<ptrdiff_t>(y) * linesize;
        if (depth == 8) {
            std::memset(row + x0, value, static_cast<size_t>(x1 - x0));
        } else {
            auto* words = reinterpret_cast<uint16_t*>(row);
            std::fill(words + x0, words + x1, static_cast<uint16_t>(value));
        }
    }
}

// Patch p of the strip under the grid covers x [PatchX(p), PatchX(p + 1)), y kDigitsY0..kDigitsY1.
constexpr int kPatches = static_cast<int>(std::size(kPatchColours));
// Paint indexes the grey codes by patch number, so both sets must have the same count.
static_assert(kPatches == kGreyPatches);
// Splits the grid's width evenly. PatchX(0) is kGridX0 and PatchX(kPatches) is kGridX1, so
// neighbouring patches share an edge.
double PatchX(int p) {
    return kGridX0 + (kGridX1 - kGridX0) * p / kPatches;
}

// The middle half of patch p, in pixels: clear of the chroma blur at its edges.
TBand PatchMiddle(int p, int width, int height) {
    // A quarter of the patch width in from each side, and a quarter of the strip height in from
    // top and bottom, leaves the middle half in both directions. ReadPatchColours and
    // ReadPatchLuma average only this part.
    const double u0 = PatchX(p) + (PatchX(p + 1) - PatchX(p)) * 0.25;
    const double u1 = PatchX(p + 1) - (PatchX(p + 1) - PatchX(p)) * 0.25;
    const double v0 = kDigitsY0 + (kDigitsY1 - kDigitsY0) * 0.25;
    const double v1 = kDigitsY1 - (kDigitsY1 - kDigitsY0) * 0.25;
    return TBand{PixelFrom(u0, width), PixelFrom(v0, height), PixelFrom(u1, width), PixelFrom(v1, height)};
}

// The strip of the digits (and patches, and the moving bar), in pixels; rows from an even one on,
// so 4:2:0 chroma rows and the fields both split it evenly.
TBand StripOf(int width, int height) {
    // Masking with ~1 makes every edge even. At 4:2:0 the chroma rows and columns of the strip
    // then line up with the luma ones, and each field gets the same number of rows.
    return TBand{PixelFrom(kGridX0, width) & ~1, PixelFrom(kDigitsY0, height) & ~1,
                 PixelFrom(kGridX1, width) & ~1, PixelFrom(kDigitsY1, height) & ~1};
}

// Gives the left edge of the moving bar for a field number. The bar advances kMovingBarStep pixels
// per field and wraps within the strip.
int BarXIn(const TBand& strip, int field) {
    // The room left for the bar's left edge. Positions run from X0 to X0 + travel, so the bar
    // never leaves the strip.
    const int travel = strip.X1 - strip.X0 - kMovingBarWidth;
    // The product is taken in 64 bits so long interlaced videos do not overflow. The modulo by
    // travel + 1 makes the bar start over from the left.
    return strip.X0 + static_cast<int>(static_cast<int64_t>(kMovingBarStep) * field % (travel + 1));
}

// What a frame shows besides the grid and the progress bar.
struct TLook {
    // Paints the strip under the grid as colour patches, filling them through FromRgb.
    bool ColourPatches = false;
    // Paints the strip as patches of the 10-bit codes from GreyPatchCodes with neutral chroma.
    // CheckRecipe allows this only at 10 bits and never together with ColourPatches.
    bool GreyPatches = false;
    // Set from the recipe's Interlaced flag. The strip then shows a bar whose position differs
    // between the two fields of a frame.
    bool MovingBar = false;
    // Chooses the grid's white: the SDR white from Luma8, or HdrGridWhite for PQ and HLG.
    TTransfer Transfer = TTransfer::Sdr;
    // Frames with an index below this are painted all black, with no grid, digits or bar.
    int DullFrames = 0;
    // Together with FlatFramesCount, this gives the range [FlatFramesFrom, FlatFramesFrom +
    // FlatFramesCount) of frames painted as plain grey. A count of 0 means no frame is flat.
    int FlatFramesFrom = 0;
    int FlatFramesCount = 0;
};

// Copies the recipe's picture options. The moving bar is tied to interlacing, so Interlaced fills
// MovingBar.
TLook LookOf(const TVideoRecipe& s) {
    return TLook{s.ColourPatches, s.GreyPatches,    s.Interlaced,     s.Transfer,
                 s.DullFrames,    s.FlatFramesFrom, s.FlatFramesCount};
}

// Draws frames into planar YUV pictures: a prepared background, then the blocks, digits (or colour
// patches, or the moving bar) and bar.
class TPainter {
public:
    // Turns all the layout fractions into pixel edges once per picture size, so Paint only fills
    // rectangles. WriteVideoImpl builds a new painter whenever the frame size changes.
    TPainter(int width, int height, int frames, const TSampleFormat& format, const TLook& look)
        : Width(width), Height(height), Frames(frames), Format(format), Look(look) {
        // kCols + 1 edges. Block c spans ColX[c]..ColX[c + 1], so neighbouring blocks share an
        // edge and the grid has no gaps or overlaps.
        for (int c = 0; c <= kCols; ++c)
            ColX[c] = PixelFrom(kGridX0 + (kGridX1 - kGridX0) * c / kCols, width);
        for (int r = 0; r <= kRows; ++r)
            RowY[r] = PixelFrom(kGridY0 + (kGridY1 - kGridY0) * r / kRows, height);
        // The bar's edges are made even so that its chroma, drawn at the shifted coordinates,
        // covers exactly the luma part.
        BarX0 = PixelFrom(kBarX0, width) & ~1;
        BarX1 = PixelFrom(kBarX1, width) & ~1;
        BarY0 = PixelFrom(kBarY0, height) & ~1;
        // The bar keeps at least two rows on small pictures, enough for one 4:2:0 chroma row. The
        // next line keeps it inside the picture's even height. Example at height 240: rows
        // 222..231.
        BarY1 = std::max(BarY0 + 2, PixelFrom(kBarY1, height) & ~1);
        BarY1 = std::min(BarY1, height & ~1);
        const int digitsY0 = PixelFrom(kDigitsY0, height);
        const int digitsY1 = PixelFrom(kDigitsY1, height);
        // The digit cell is a seventh of the strip height, for the font's 7 rows. Example at
        // height 240: the strip spans rows 178..215 (38 rows), so Cell is 5 and DigitsY is 178 +
        // (38 - 35) / 2 = 179.
        Cell = std::max(1, (digitsY1 - digitsY0) / 7);
        DigitsY = digitsY0 + ((digitsY1 - digitsY0) - 7 * Cell) / 2;
        // The patches start and end on even rows so that 4:2:0 chroma covers them exactly.
        PatchY0 = digitsY0 & ~1;
        PatchY1 = digitsY1 & ~1;
        Strip = StripOf(width, height);
        // Black is the same code for SDR and HDR: limited-range black at the recipe's depth.
        Black = Format.Luma8(kYBlack);
        // HDR white at the declared peak (PQ) or near the top of HLG's range: far enough above the
        // grey for a tone mapper to keep it white, and still white to a reader that maps nothing.
        White = Look.Transfer == TTransfer::Sdr ? Format.Luma8(kYWhite) : HdrGridWhite(Look.Transfer);
    }

    // Paints in layers, each overwriting the last: grey background and neutral chroma, the grid,
    // the strip under it, then the progress bar. Dull and flat frames stop after the background.
    void Paint(AVFrame* frame, int index) const {
        uint8_t* y = frame->data[0];
        uint8_t* u = frame->data[1];
        uint8_t* v = frame->data[2];
        const int ly = frame->linesize[0], lu = frame->linesize[1], lv = frame->linesize[2];
        // Depth and chroma shifts come from the format, so the same code paints 8- or 10-bit
        // pictures at 4:2:0, 4:2:2 or 4:4:4.
        const int d = Format.Depth, sx = Format.ChromaShiftX, sy = Format.ChromaShiftY;
        const int neutral = Format.Chroma8(128);
        // Dull frames cover indexes 0..DullFrames-1. CheckRecipe places any flat range after them.
        const bool dull = index < Look.DullFrames;
        const bool flat = index >= Look.FlatFramesFrom && index - Look.FlatFramesFrom < Look.FlatFramesCount;
        // The whole luma plane is overwritten, which clears everything left from the previous
        // frame when a buffer is reused.
        FillRect(y, ly, 0, 0, Width, Height, dull ? Black : Format.Luma8(kYGrey), d);
        FillRect(u, lu, 0, 0, Width >> sx, Height >> sy, neutral, d);
        FillRect(v, lv, 0, 0, Width >> sx, Height >> sy, neutral, d);
        // With no grid, a dull or flat frame has no contrast between blocks, so ReadLuma returns
        // nullopt for it.
        if (dull || flat)
            return;

        // Bit r * kCols + c selects the block, so bit 0 is the top-left block and bit 31 the
        // bottom-right one.
        const uint32_t word = CodeWord(static_cast<uint32_t>(index));
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                const bool one = (word >> (r * kCols + c)) & 1;
                FillRect(y, ly, ColX[c], RowY[r], ColX[c + 1], RowY[r + 1], one ? White : Black, d);
            }

        // The patches take the strip instead of the digits. The grey codes are fetched even for
        // colour patches, but FromRgb then overwrites all three values.
        if (Look.ColourPatches || Look.GreyPatches) {
            const std::array<int, kGreyPatches> greys = GreyPatchCodes(Look.Transfer);
            for (int p = 0; p < kPatches; ++p) {
                // Even patch edges line up with the 4:2:0 chroma samples, so no chroma sample is
                // shared between two patches.
                const int x0 = PixelFrom(PatchX(p), Width) & ~1, x1 = PixelFrom(PatchX(p + 1), Width) & ~1;
                int py = greys[static_cast<size_t>(p)], pu = neutral, pv = neutral;
                if (Look.ColourPatches)
                    Format.FromRgb(kPatchColours[p], &py, &pu, &pv);
                FillRect(y, ly, x0, PatchY0, x1, PatchY1, py, d);
                FillRect(u, lu, x0 >> sx, PatchY0 >> sy, x1 >> sx, PatchY1 >> sy, pu, d);
                FillRect(v, lv, x0 >> sx, PatchY0 >> sy, x1 >> sx, PatchY1 >> sy, pv, d);
            }
        } else if (Look.MovingBar) {
            // The whole strip turns black first, then each row gets a white bar of kMovingBarWidth
            // pixels.
            FillRect(y, ly, Strip.X0, Strip.Y0, Strip.X1, Strip.Y1, Black, d);
            for (int row = Strip.Y0; row < Strip.Y1; ++row) {
                // Even rows use field 2 * index and odd rows field 2 * index + 1, so each field
                // shows its own bar position. Example for frame 3: even rows follow field 6 and
                // odd rows field 7.
                const int x0 = BarXIn(Strip, 2 * index + row % 2);
                FillRect(y, ly, x0, row, x0 + kMovingBarWidth, row + 1, White, d);
            }
        } else {
            // Digits, centred; shrunk when they would not fit the width.
            char text[16];
            // Indexes are never negative, so text holds only digits and text[i] - '0' is always a
            // valid glyph number.
            const int len = std::snprintf(text, sizeof text, "%d", index);
            // Each glyph takes 5 cells plus a 1-cell gap, 6 in all. The cell shrinks until the
            // text fits. Example: index 1234 in a 48-pixel-wide picture needs 24 pixels per cell,
            // so the cell drops to 2.
            int cell = Cell;
            while (cell > 1 && len * 6 * cell > Width)
                --cell;
            // When even a 1-pixel cell is too wide, no digits are drawn at all.
            if (len * 6 * cell <= Width) {
                // The trailing gap after the last glyph is not drawn, so the text is (len * 6 - 1)
                // * cell wide. Example: width 320, 2 digits and cell 5 give x0 = (320 - 55) / 2 =
                // 132.
                const int x0 = (Width - (len * 6 - 1) * cell) / 2;
                for (int i = 0; i < len; ++i) {
                    // kFont rows hold 5 bits with bit 4 as the leftmost column, which is why the
                    // test below shifts 0x10 right by gx.
                    const auto& glyph = kFont[text[i] - '0'];
                    for (int gy = 0; gy < 7; ++gy)
                        for (int gx = 0; gx < 5; ++gx)
                            if (glyph[gy] & (0x10 >> gx)) {
                                const int px = x0 + (i * 6 + gx) * cell;
                                const int py = DigitsY + gy * cell;
                                FillRect(y, ly, px, py, px + cell, py + cell, White, d);
                            }
                }
            }
        }

        // Progress bar: the track, then the part done.
        if (BarY1 > BarY0 && BarX1 > BarX0) {
            // The last frame shows a full bar. A one-frame video also counts as done, which avoids
            // dividing by zero.
            const double done = Frames > 1 ? static_cast<double>(index) / (Frames - 1) : 1.0;
            // The split between done and remaining is kept even so the chroma edge matches.
            // Example: 320 wide, 50 frames, frame 24 gives bar 18..300 and split 18 + (138 & ~1) =
            // 156.
            const int split =
                std::clamp(BarX0 + (static_cast<int>(done * (BarX1 - BarX0)) & ~1), BarX0, BarX1);
            // The track is grey luma over the whole bar and keeps the neutral chroma from the
            // background. Only the done part gets orange luma and chroma.
            FillRect(y, ly, BarX0, BarY0, BarX1, BarY1, Format.Luma8(kYTrack), d);
            FillRect(y, ly, BarX0, BarY0, split, BarY1, Format.Luma8(kYBar), d);
            // Shifting the even edges gives the chroma rectangle exactly, at any of the three
            // subsamplings.
            FillRect(u, lu, BarX0 >> sx, BarY0 >> sy, split >> sx, BarY1 >> sy, Format.Chroma8(kUBar), d);
            FillRect(v, lv, BarX0 >> sx, BarY0 >> sy, split >> sx, BarY1 >> sy, Format.Chroma8(kVBar), d);
        }
    }

private:
    // Width and Height are the size of the picture painted, which is the shown size when a display
    // matrix turns it.
    int Width, Height, Frames;
    TSampleFormat Format;
    TLook Look;
    // The edges of the block columns and rows, in pixels.
    int ColX[kCols + 1];
    int RowY[kRows + 1];
    // The progress bar's rectangle, all even, with BarY1 never below BarY0 + 2 unless the picture
    // is too short.
    int BarX0, BarX1, BarY0, BarY1;
    int Cell, DigitsY;
    int PatchY0, PatchY1;
    // The strip that the moving bar uses; MovingBarBand and MovingBarX compute the same band.
    TBand Strip;
    int Black, White;
};

// The linear part of a display matrix, as signs: display point (a x + c y, b x + d y) of stored point
// (x, y), about the picture's centre, y downwards.
struct TTurn {
    // Each entry is -1, 0 or 1, and the default is the identity.
    int A = 1, B = 0, C = 0, D = 1;
    // A is 0 only for a quarter turn, where stored x feeds display y; the stored picture then has
    // its sides traded.
    bool Swaps() const { return A == 0; }
};

// FFmpeg's display matrix is 16.16 fixed point. Entries 0, 1, 3 and 4 are its linear part. Any
// value beyond half of one in size counts as ±1, so the rounding of the sines and cosines of
// quarter turns comes out as clean signs.
TTurn TurnOf(const int32_t matrix[9]) {
    auto sign = [](int32_t v) { return v > 0x8000 ? 1 : v < -0x8000 ? -1 : 0; };
    return TTurn{sign(matrix[0]), sign(matrix[1]), sign(matrix[3]), sign(matrix[4])};
}

// Fills `stored` so that turning it by `turn` gives `shown`, plane by plane.
void StoreTurned(const AVFrame& shown, AVFrame* stored, const TTurn& turn, int bytesPerSample, int shiftX,
                 int shiftY) {
    // For each stored sample, this finds the shown sample that the turn maps it to and copies it.
    // Samples are copied one by one at their nearest positions, with no filtering. Chroma planes
    // are turned with their own shifted sizes.
    for (int plane = 0; plane < 3; ++plane) {
        const int w = stored->width >> (plane ? shiftX : 0), h = stored->height >> (plane ? shiftY : 0);
        const int sw = shown.width >> (plane ? shiftX : 0), sh = shown.height >> (plane ? shiftY : 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Doubled coordinates about the centre keep the halves exact.
                const int cx = 2 * x + 1 - w, cy = 2 * y + 1 - h;
                // Example with the identity and w = sw = 4: x = 0 gives cx = -3 and tx = (-3 + 3)
                // / 2 = 0; x = 3 gives cx = 3 and tx = 3.
                const int dx = turn.A * cx + turn.C * cy, dy = turn.B * cx + turn.D * cy;
                // The sum is never negative when the shown side matches the stored side it maps
                // to, so integer division lands on the exact sample.
                const int tx = (dx + sw - 1) / 2, ty = (dy + sh - 1) / 2;
                std::memcpy(stored->data[plane] + static_cast<ptrdiff_t>(y) * stored->linesize[plane] +
                                x * bytesPerSample,
                            shown.data[plane] + static_cast<ptrdiff_t>(ty) * shown.linesize[plane] +
                                tx * bytesPerSample,
                            bytesPerSample);
            }
    }
}

// ---- FFmpeg ownership ----

struct TCodecContextDeleter {
    // The FFmpeg free functions take a pointer to a pointer and null it. Here they null only the
    // local copy, which unique_ptr no longer uses.
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct TFrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct TPacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct TOutputDeleter {
    // The file is closed only when the muxer writes to one and it was opened. WriteVideoImpl
    // closes pb itself on success, which leaves nothing to close here.
    void operator()(AVFormatContext* f) const {
        if (f->pb && !(f->oformat->flags & AVFMT_NOFILE))
            avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
using TCodecContextPtr = std::unique_ptr<AVCodecContext, TCodecContextDeleter>;
using TFramePtr = std::unique_ptr<AVFrame, TFrameDeleter>;
using TPacketPtr = std::unique_ptr<AVPacket, TPacketDeleter>;
using TOutputPtr = std::unique_ptr<AVFormatContext, TOutputDeleter>;

// Builds "what: FFmpeg's message for err". The zeroed buffer keeps the string terminated even when
// av_strerror fills nothing.
std::string AvError(const char* what, int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return std::string(what) + ": " + buf;
}

// How each kind of test video is written.
struct TFormat {
    // The key that FormatOf looks up.
    TCodec Codec;
    const char* Name; // in cached file names
    // The FFmpeg muxer name given to av_guess_format.
    const char* Muxer;
    // Extension returns this for the codec, and CachedVideo appends it to the cached file name.
    const char* Extension;
    // The encoder name that OpenEncoder looks up. It also picks the encoder-specific option
    // branch.
    const char* Encoder;
    // When false, the recipe's BFrames is ignored: it is not checked, the native encoders get 0,
    // and cached names show b0.
    bool BFrames;       // the encoder makes B-frames and the container keeps their order
    // CheckRecipe rejects Rotation and Mirror for formats where this is false.
    bool DisplayMatrix; // the container stores a display matrix
};

// One row per codec. FormatOf returns the first match.
constexpr TFormat kFormats[] = {
    {TCodec::Flv1, "flv1", "flv", ".flv", "flv", false, false},
    {TCodec::H264Flv, "h264", "flv", ".flv", "libx264", true, false},
    {TCodec::H264Mp4, "f4v", "mp4", ".f4v", "libx264", true, true},
    {TCodec::H264Mov, "h264mov", "mov", ".mov", "libx264", true, true},
    {TCodec::H264Mkv, "h264mkv", "matroska", ".mkv", "libx264", true, false},
    {TCodec::H264Ts, "h264ts", "mpegts", ".ts", "libx264", true, false},
    {TCodec::Mpeg4Mp4, "mpeg4mp4", "mp4", ".mp4", "mpeg4", true, true},
    {TCodec::Mpeg4Mov, "mpeg4mov", "mov", ".mov", "mpeg4", true, true},
    // AVI keeps no presentation times: B-frames would come out in decoding order.
    {TCodec::Mpeg4Avi, "mpeg4avi", "avi", ".avi", "mpeg4", false, false},
    {TCodec::Mpeg4AviNoIndex, "mpeg4avi-noidx", "avi", ".avi", "mpeg4", false, false},
    {TCodec::Mpeg4_3gp, "mpeg4-3gp", "3gp", ".3gp", "mpeg4", true, true},
    {TCodec::Mpeg2Ps, "mpeg2ps", "vob", ".mpg", "mpeg2video", true, false},
    {TCodec::HevcMp4, "hevcmp4", "mp4", ".mp4", "libx265", true, true},
    {TCodec::Vp8Webm, "vp8webm", "webm", ".webm", "libvpx", false, false},
    {TCodec::Vp8Mkv, "vp8mkv", "matroska", ".mkv", "libvpx", false, false},
    {TCodec::Vp9Webm, "vp9webm", "webm", ".webm", "libvpx-vp9", false, false},
    {TCodec::Vp9Mkv, "vp9mkv", "matroska", ".mkv", "libvpx-vp9", false, false},
    {TCodec::Av1Mkv, "av1mkv", "matroska", ".mkv", "libaom-av1", false, false},
    {TCodec::Wmv2Asf, "wmv2asf", "asf", ".wmv", "wmv2", false, false},
    {TCodec::TheoraOgv, "theoraogv", "ogg", ".ogv", "libtheora", false, false},
    {TCodec::H264M2ts, "h264m2ts", "mpegts", ".m2ts", "libx264", true, false},
    {TCodec::ProresMov, "proresmov", "mov", ".mov", "prores_ks", false, true},
    {TCodec::MjpegAvi, "mjpegavi", "avi", ".avi", "mjpeg", false, false},
};

// Returns nullptr for a codec not in the table. Code that runs after CheckRecipe dereferences the
// result directly.
const TFormat* FormatOf(TCodec codec) {
    for (const TFormat& format : kFormats)
        if (format.Codec == codec)
            return &format;
    return nullptr;
}

// FLV stores times in milliseconds and has no negative dts, so TTimestamps raises early decode
// times only for these two codecs.
bool IsFlv(TCodec codec) {
    return codec == TCodec::Flv1 || codec == TCodec::H264Flv;
}

// The formats CheckRecipe allows for PQ and HLG.
bool IsHdrCodec(TCodec codec) {
    return codec == TCodec::HevcMp4 || codec == TCodec::Vp9Webm || codec == TCodec::Vp9Mkv;
}

// MPEG-2 and every libx264 format can code fields. CheckRecipe allows interlacing only for these.
bool CodesFields(TCodec codec) {
    return codec == TCodec::Mpeg2Ps || std::string(FormatOf(codec)->Encoder) == "libx264";
}

// The mastering display: BT.2020 primaries and D65 white in x265's units of 0.00002, luminance in
// units of 0.0001 cd/m2.
constexpr int kMasteringPrimaries[3][2] = {{35400, 14600}, {8500, 39850}, {6550, 2300}}; // R, G, B
// The same units as the primaries above. AddHdrMetadata divides both by 50000 for FFmpeg's
// rationals.
constexpr int kMasteringWhite[2] = {15635, 16450};
// In units of 0.0001 cd/m2, which is why AddHdrMetadata divides it by 10000.
constexpr int kMasteringMin = 50; // 0.005 cd/m2

// The recipe's chroma enum indexes the three tables in the order 4:2:0, 4:2:2, 4:4:4. CheckRecipe
// keeps the index in 0..2.
AVPixelFormat PixelFormatOf(const TVideoRecipe& s) {
    static constexpr AVPixelFormat kFormats8[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P};
    static constexpr AVPixelFormat kFormats10[] = {AV_PIX_FMT_YUV420P10, AV_PIX_FMT_YUV422P10,
                                                   AV_PIX_FMT_YUV444P10};
    // Motion JPEG takes full range through formats of its own.
    static constexpr AVPixelFormat kFormatsJpeg[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P,
                                                     AV_PIX_FMT_YUVJ444P};
    const int chroma = static_cast<int>(s.Chroma);
    // 8-bit Motion JPEG uses the full-range YUVJ formats. CheckRecipe accepts Motion JPEG only
    // with FullRange.
    if (s.Codec == TCodec::MjpegAvi && s.BitDepth == 8)
        return kFormatsJpeg[chroma];
    return s.BitDepth == 10 ? kFormats10[chroma] : kFormats8[chroma];
}

// The matrix the samples are written with: the declared one, else the one players guess.
TMatrix WrittenMatrix(const TVideoRecipe& s) {
    // Used by SampleFormatOf to choose Kr and Kb, so the painted samples match the matrix a player
    // will assume.
    if (s.Matrix != TMatrix::Unspecified)
        return s.Matrix;
    if (s.Transfer != TTransfer::Sdr)
        return TMatrix::Bt2020;
    // After a quarter turn the stored height is the recipe's width. Example: 1280x720 turned by 90
    // stores 1280 rows and gets BT.709, while 640x480 unturned gets BT.601.
    const int storedHeight = s.Rotation % 180 ? s.Width : s.Height;
    return storedHeight >= 720 ? TMatrix::Bt709 : TMatrix::Bt601;
}

// Depth and chroma shifts come from the pixel format itself. Range comes from the recipe, and the
// luma weights from WrittenMatrix.
TSampleFormat SampleFormatOf(const TVideoRecipe& s) {
    TSampleFormat format;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(PixelFormatOf(s));
    format.Depth = desc->comp[0].depth;
    format.ChromaShiftX = desc->log2_chroma_w;
    format.ChromaShiftY = desc->log2_chroma_h;
    format.Full = s.FullRange;
    // The defaults Kr 0.299 and Kb 0.114 cover BT.601.
    switch (WrittenMatrix(s)) {
    case TMatrix::Bt709:
        format.Kr = 0.2126;
        format.Kb = 0.0722;
        break;
    case TMatrix::Bt2020:
        format.Kr = 0.2627;
        format.Kb = 0.0593;
        break;
    default:
        break;
    }
    return format;
}

// Gives "unknown" for a codec missing from the table. CachedVideo calls it only after CheckRecipe
// has accepted the codec.
std::string CodecName(TCodec codec) {
    const TFormat* format = FormatOf(codec);
    return format ? format->Name : "unknown";
}

// Returns the first rule the recipe breaks, as a message, or an empty string. WriteVideoImpl and
// CachedVideo both call it first, so the code after it can index tables and dereference FormatOf
// freely.
std::string CheckRecipe(const TVideoRecipe& s) {
    const TFormat* format = FormatOf(s.Codec);
    if (!format)
        return "unknown codec";
    // Sizes must be 16..8192 on each side.
    if (s.Width < 16 || s.Height < 16 || s.Width > 8192 || s.Height > 8192)
        return "size " + std::to_string(s.Width) + "x" + std::to_string(s.Height) +
               " out of range (16..8192)";
    // Odd sizes would leave 4:2:0 chroma planes a sample short, because Paint uses Width >> sx.
    if (s.Width % 2 || s.Height % 2)
        return "size " + std::to_string(s.Width) + "x" + std::to_string(s.Height) + " is odd; use even sizes";
    // Allows at most 1000 fps and at least about 0.01 fps. The lower bound uses integer division:
    // 1/200 fails because 1 < 2, while 1/100 passes.
    if (s.RateNum <= 0 || s.RateDen <= 0 || s.RateNum > 1000 * s.RateDen || s.RateNum < s.RateDen / 100)
        return "frame rate " + std::to_string(s.RateNum) + "/" + std::to_string(s.RateDen) + " out of range";
    // Every frame index must fit the 24 index bits of the code word.
    if (s.Frames < 1 || s.Frames > static_cast<int>(kIndexMask))
        return "frame count " + std::to_string(s.Frames) + " out of range";
    if (s.KeyframeInterval < 1)
        return "keyframe interval must be at least 1";
    // B-frames are checked only where the format uses them. Elsewhere any value passes and is
    // ignored.
    if (format->BFrames && (s.BFrames < 0 || s.BFrames > 16))
        return "B-frames must be 0..16";
    if (s.SarNum <= 0 || s.SarDen <= 0)
        return "sample aspect ratio must be positive";
    if (s.Rotation != 0 && s.Rotation != 90 && s.Rotation != 180 && s.Rotation != 270)
        return "rotation must be 0, 90, 180 or 270";
    // A turn or mirror is written only as a display matrix, so the container must store one.
    if ((s.Rotation || s.Mirror) && !format->DisplayMatrix)
        return std::string("the ") + format->Muxer + " container stores no display matrix";
    // AddCover writes a Matroska attachment, which only this muxer takes.
    if (s.Cover && std::string(format->Muxer) != "matroska")
        return "cover pictures go into Matroska only";
    if (s.Codec == TCodec::MjpegAvi && !s.FullRange)
        return "Motion JPEG is full range only";
    if (s.BitDepth != 8 && s.BitDepth != 10)
        return "bit depth must be 8 or 10";
    // These casts keep the enums within the tables of PixelFormatOf and Variant.
    if (static_cast<int>(s.Chroma) < 0 || static_cast<int>(s.Chroma) > 2 || static_cast<int>(s.Matrix) < 0 ||
        static_cast<int>(s.Matrix) > 3)
        return "unknown chroma format or matrix";
    // A first-frame size of 0 x 0 means the first frame uses the regular size. Any other value
    // must be valid on both sides.
    const bool firstSize = s.FirstWidth != 0 || s.FirstHeight != 0;
    if ((firstSize || s.EveryFrameResized) && s.Codec != TCodec::Flv1)
        return "only flv1 streams change their picture size";
    // Sorenson H.263 codes sizes up to 65535.
    if (firstSize && (s.FirstWidth < 2 || s.FirstHeight < 2 || s.FirstWidth > 65534 ||
                      s.FirstHeight > 65534 || s.FirstWidth % 2 || s.FirstHeight % 2))
        return "first frame size " + std::to_string(s.FirstWidth) + "x" + std::to_string(s.FirstHeight) +
               " out of range (even, 2..65534)";
    // Only a rewritten H.264 SPS or an MPEG-2 sequence header can declare a size of its own.
    const bool spsSize = s.SpsWidth != 0 || s.SpsHeight != 0;
    const bool h264 = std::string(format->Encoder) == "libx264";
    if (spsSize && !h264 && s.Codec != TCodec::Mpeg2Ps)
        return "only H.264 and MPEG-2 streams declare a size of their own";
    // H.264 declares the size in whole macroblocks, so each side must be a multiple of 16.
    if (spsSize && h264 &&
        (s.SpsWidth < 16 || s.SpsHeight < 16 || s.SpsWidth % 16 || s.SpsHeight % 16 || s.SpsWidth > 65536 ||
         s.SpsHeight > 65536))
        return "declared size " + std::to_string(s.SpsWidth) + "x" + std::to_string(s.SpsHeight) +
               " out of range (multiples of 16 up to 65536)";
    // The sequence header has 12 bits for each side.
    if (spsSize && !h264 && (s.SpsWidth < 16 || s.SpsHeight < 16 || s.SpsWidth > 4095 || s.SpsHeight > 4095))
        return "declared size " + std::to_string(s.SpsWidth) + "x" + std::to_string(s.SpsHeight) +
               " out of range (16 to 4095)";
    // Bounds the transfer so it can index kTransfers in Variant.
    if (static_cast<int>(s.Transfer) < 0 || static_cast<int>(s.Transfer) > 2)
        return "unknown transfer";
    // HDR needs a codec that carries it, 10 bits, limited range, and the BT.2020 matrix or none
    // declared.
    if (s.Transfer != TTransfer::Sdr) {
        if (!IsHdrCodec(s.Codec))
            return "HDR streams are hevcmp4, vp9webm or vp9mkv only";
        if (s.BitDepth != 10)
            return "HDR streams are 10-bit";
        if (s.FullRange)
            return "HDR streams are limited range";
        if (s.Matrix != TMatrix::Unspecified && s.Matrix != TMatrix::Bt2020)
            return "HDR streams use the BT.2020 matrix";
    }
    // The grey codes are 10-bit values that Paint writes without conversion.
    if (s.GreyPatches && s.BitDepth != 10)
        return "grey patches are 10-bit codes: they need a bit depth of 10";
    if (s.GreyPatches && s.ColourPatches)
        return "grey and colour patches take the same place: ask for one of them";
    // The moving bar takes the strip, so interlaced frames can have no patches. Width 64 leaves
    // room for the bar to travel.
    if (s.Interlaced) {
        if (!CodesFields(s.Codec))
            return "interlaced streams are mpeg2ps or H.264 only";
        if (s.Rotation || s.Mirror)
            return "interlaced streams are not turned: their fields are rows of the stored picture";
        if (s.ColourPatches || s.GreyPatches)
            return "the moving bar of interlaced streams takes the patches' place";
        if (s.Width < 64)
            return "interlaced streams are at least 64 pixels wide, room for the moving bar";
    }
    // Allows 0..Frames dull frames; with Frames dull frames, every frame is black.
    if (s.DullFrames < 0 || s.DullFrames > s.Frames)
        return "dull frames must be 0.." + std::to_string(s.Frames);
    // A non-empty flat range must start at or after the last dull frame and end by Frames.
    // Example: with 50 frames and 5 dull ones, From 5 and Count 45 pass because 5 <= 50 - 45.
    if (s.FlatFramesCount < 0 || s.FlatFramesFrom < 0 ||
        (s.FlatFramesCount > 0 &&
         (s.FlatFramesFrom < s.DullFrames || s.FlatFramesFrom > s.Frames - s.FlatFramesCount)))
        return "flat frames must come after the dull ones and end by the last frame";
    // 0 and 1 both leave every PES header its times. Only values above 1 trigger DropPesTimes.
    if (s.TimedEvery < 0)
        return "TimedEvery must be 0 or more";
    if (s.TimedEvery > 1 && s.Codec != TCodec::Mpeg2Ps)
        return "only MPEG-PS videos leave frames without times";
    // Empty means the recipe is accepted.
    return {};
}

// ---- Rewriting the size in an H.264 sequence parameter set ----

class TBitReader {
public:
    // Keeps a reference, so the vector must outlive the reader.
    explicit TBitReader(const std::vector<uint8_t>& bytes) : Bytes(bytes) {}
    // Reads count bits, MSB first, from the current position. Past the end it yields zeros, so
    // reading a short SPS never goes outside the vector.
    uint32_t Bits(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++Position) {
            const size_t byte = Position / 8;
            const uint32_t bit = byte < Bytes.size() ? (Bytes[byte] >> (7 - Position % 8)) & 1 : 0;
            value = value << 1 | bit;
        }
        return value;
    }
    // Unsigned Exp-Golomb: count the leading zeros, skip the 1, then read that many more bits.
    // Example: 00111 gives 2 zeros and then 3, so the value is 3 + 3 = 6.
    uint32_t Golomb() {
        int zeros = 0;
        while (Bits(1) == 0 && zeros < 32)
            ++zeros;
        return (1u << zeros) - 1 + Bits(zeros);
    }
    // True once every bit has been read. It ends the copy of the SPS tail in RewriteSpsSize.
    bool AtEnd() const { return Position >= Bytes.size() * 8; }

private:
    const std::vector<uint8_t>& Bytes;
    size_t Position = 0;
};

// Appends bits MSB first, adding a zeroed byte whenever a new one starts. The last byte is
// therefore padded with zero bits.
class TBitWriter {
public:
    // Writes the low count bits of value, highest first.
    void Bits(int count, uint32_t value) {
        for (int i = count - 1; i >= 0; --i) {
            if (Used % 8 == 0)
                Bytes.push_back(0);
            Bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (7 - Used % 8));
            ++Used;
        }
    }
    // Writes value + 1 in length + 1 bits after length zeros. Example: 6 becomes coded 7 (111),
    // length 2, so the bits are 00111.
    void Golomb(uint32_t value) {
        // Computed in 64 bits so that value 0xFFFFFFFF + 1 does not wrap to 0.
        const uint64_t coded = uint64_t{value} + 1;
        int length = 0;
        while ((coded >> length) > 1)
            ++length;
        Bits(length, 0);
        Bits(length + 1, static_cast<uint32_t>(coded));
    }
    // Public so RewriteSpsSize can move the finished bytes out.
    std::vector<uint8_t> Bytes;

private:
    // The number of bits written so far; Used % 8 is the position within the last byte.
    size_t Used = 0;
};

// The payload of a NAL unit without its emulation prevention bytes, and back.
std::vector<uint8_t> Unescape(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        if (zeros >= 2 && data[i] == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(data[i]);
        zeros = data[i] == 0 ? zeros + 1 : 0;
    }
    return out;
}

// Inserts 03 before any byte 00..03 that follows two zero bytes. Example: 00 00 01 becomes 00 00
// 03 01, so no start code appears inside the payload.
std::vector<uint8_t> Escape(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (uint8_t byte : payload) {
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
}

// The SPS payload (after the NAL header byte) declaring width x height, without cropping; the rest
// (VUI included) copied bit for bit. Handles what x264 writes: no scaling matrices, POC type 0 or 2.
std::string RewriteSpsSize(const std::vector<uint8_t>& payload, int width, int height,
                           std::vector<uint8_t>& out) {
    // Reads the old SPS and writes the new one field by field. Fields before the size are copied,
    // the size is replaced, cropping is dropped, and everything after is copied as raw bits.
    TBitReader in(payload);
    TBitWriter w;
    const uint32_t profile = in.Bits(8);
    w.Bits(8, profile);
    w.Bits(16, in.Bits(16)); // constraint flags, level
    w.Golomb(in.Golomb());   // seq_parameter_set_id
    // These profiles carry chroma_format_idc, bit depths and scaling-matrix fields, which must be
    // copied to reach the fields after them.
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 ||
        profile == 83 || profile == 86 || profile == 118 || profile == 128) {
        const uint32_t chroma = in.Golomb();
        w.Golomb(chroma);
        // chroma_format_idc 3 is followed by separate_colour_plane_flag.
        if (chroma == 3)
            w.Bits(1, in.Bits(1));
        w.Golomb(in.Golomb()); // bit depths
        w.Golomb(in.Golomb());
        // qpprime_y_zero_transform_bypass_flag.
        w.Bits(1, in.Bits(1));
        // Scaling matrices would need parsing the lists that follow, so such an SPS is refused.
        // Otherwise the flag is written back as 0.
        const uint32_t matrices = in.Bits(1);
        if (matrices)
            return "the SPS has scaling matrices";
        w.Bits(1, 0);
    }
    w.Golomb(in.Golomb()); // log2_max_frame_num_minus4
    // POC type 0 adds log2_max_pic_order_cnt_lsb_minus4, type 2 adds nothing, and type 1 adds a
    // list that is not parsed.
    const uint32_t pocType = in.Golomb();
    w.Golomb(pocType);
    if (pocType == 0)
        w.Golomb(in.Golomb());
    else if (pocType != 2)
        return "the SPS has picture order count type 1";
    w.Golomb(in.Golomb()); // max_num_ref_frames
    w.Bits(1, in.Bits(1)); // gaps_in_frame_num_value_allowed_flag
    // Reads and discards the old pic_width_in_mbs_minus1 and pic_height_in_map_units_minus1.
    in.Golomb();
    in.Golomb();
    // Example: a width of 7680 becomes 479.
    w.Golomb(static_cast<uint32_t>(width / 16 - 1));
    // frame_mbs_only_flag is read before the height is written, because only when it is 1 do map
    // units equal macroblock rows and height / 16 - 1 hold.
    const uint32_t frameMbsOnly = in.Bits(1);
    if (!frameMbsOnly)
        return "the SPS codes fields";
    w.Golomb(static_cast<uint32_t>(height / 16 - 1));
    w.Bits(1, frameMbsOnly);
    w.Bits(1, in.Bits(1)); // direct_8x8_inference_flag
    // With frame_cropping_flag set, the four offsets are read and dropped. The declared size is
    // then whole macroblocks.
    if (in.Bits(1))
        for (int i = 0; i < 4; ++i)
            in.Golomb();
    w.Bits(1, 0); // no cropping
    // The copy runs to the end of the buffer, so the old stop bit and alignment zeros move along
    // with the VUI.
    while (!in.AtEnd())
        w.Bits(1, in.Bits(1)); // VUI and the trailing bits
    // The shifted alignment can leave whole zero bytes after the stop bit. Dropping them leaves
    // the stop bit in the last byte, followed only by zero bits.
    while (!w.Bytes.empty() && w.Bytes.back() == 0)
        w.Bytes.pop_back();
    out = std::move(w.Bytes);
    return {};
}

// Rewrites the size of every SPS in Annex B extradata (start codes before each NAL unit).
std::string DeclareSpsSize(AVCodecParameters* par, int width, int height) {
    // Splits Annex B extradata at its start codes, rewrites each SPS, copies every other NAL unit,
    // and then replaces the stream's extradata and size.
    const uint8_t* data = par->extradata;
    const size_t size = static_cast<size_t>(par->extradata_size);
    std::vector<size_t> starts; // first byte of each NAL unit
    for (size_t i = 0; i + 3 <= size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            starts.push_back(i + 3);
            // Skips past the start code so its bytes are not scanned again.
            i += 2;
        }
    if (starts.empty())
        return "the encoder wrote no Annex B headers";
    std::vector<uint8_t> out;
    bool rewritten = false;
    for (size_t n = 0; n < starts.size(); ++n) {
        // A unit ends where the next start code's three bytes begin, or at the end of the data.
        size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : size;
        while (end > starts[n] && data[end - 1] == 0)
            --end; // the zero of a four-byte start code belongs to the next unit
        const uint8_t* nal = data + starts[n];
        const size_t length = end - starts[n];
        // Every unit is written back with a four-byte start code, whatever length it had.
        out.insert(out.end(), {0, 0, 0, 1});
        // The low 5 bits of the NAL header give the unit type; 7 is a sequence parameter set.
        if (length > 1 && (nal[0] & 0x1F) == 7) {
            std::vector<uint8_t> payload;
            if (std::string err = RewriteSpsSize(Unescape(nal + 1, length - 1), width, height, payload);
                !err.empty())
                return err;
            out.push_back(nal[0]);
            const std::vector<uint8_t> escaped = Escape(payload);
            out.insert(out.end(), escaped.begin(), escaped.end());
            rewritten = true;
        } else {
            out.insert(out.end(), nal, nal + length);
        }
    }
    if (!rewritten)
        return "the encoder wrote no SPS";
    // FFmpeg expects extradata to have AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes after it, which
    // av_mallocz provides.
    auto* extradata = static_cast<uint8_t*>(av_mallocz(out.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!extradata)
        throw std::bad_alloc();
    std::memcpy(extradata, out.data(), out.size());
    av_freep(&par->extradata);
    par->extradata = extradata;
    par->extradata_size = static_cast<int>(out.size());
    // These assignments replace the size WriteVideoImpl had just put into the codec parameters, so
    // the container announces the declared size too.
    par->width = width;
    par->height = height;
    return {};
}

// An encoder without a pixel format list is taken to accept any format.
bool EncoderTakes(const AVCodec* codec, AVPixelFormat format) {
    if (!codec->pix_fmts)
        return true;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == format)
            return true;
    return false;
}

// Opens the encoder for the recipe's pictures of that size (as shown: a quarter turn stores them
// with their sides traded).
std::string OpenEncoder(const TVideoRecipe& recipe, TFrameSize size, bool globalHeader,
                        TCodecContextPtr& out) {
    // Called again for each new frame size in a resized Flv1 stream. Each call builds a fresh
    // context from the recipe alone.
    const TFormat& format = *FormatOf(recipe.Codec);
    const std::string encoder = format.Encoder;
    const AVCodec* codec = avcodec_find_encoder_by_name(format.Encoder);
    if (!codec)
        return "FFmpeg has no " + encoder + " encoder";
    const AVPixelFormat pixelFormat = PixelFormatOf(recipe);
    if (!EncoderTakes(codec, pixelFormat))
        return encoder + " cannot encode " + av_get_pix_fmt_name(pixelFormat);
    TCodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx)
        throw std::bad_alloc();
    // Example: a 1280x720 recipe turned by 90 opens a 720x1280 encoder.
    const bool turned = recipe.Rotation % 180 != 0;
    ctx->width = turned ? size.Height : size.Width;
    ctx->height = turned ? size.Width : size.Height;
    ctx->pix_fmt = pixelFormat;
    // The time base is the inverse of the reduced rate, so pts count frames. Example: 30000/1001
    // gives 1001/30000, and 25/2 gives 2/25.
    AVRational rate{recipe.RateNum, recipe.RateDen};
    av_reduce(&rate.num, &rate.den, rate.num, rate.den, INT_MAX);
    ctx->framerate = rate;
    ctx->time_base = av_inv_q(rate);
    // gop_size and keyint_min are both the interval. Together with the encoder options below, this
    // fixes the keyframe spacing.
    ctx->gop_size = recipe.KeyframeInterval;
    ctx->keyint_min = recipe.KeyframeInterval;
    AVRational sar{recipe.SarNum, recipe.SarDen};
    // Reduced with components at most 65535. Example: 10/10 becomes 1/1.
    av_reduce(&sar.num, &sar.den, sar.num, sar.den, 65535);
    ctx->sample_aspect_ratio = sar;
    // Set for muxers with AVFMT_GLOBALHEADER, so the encoder puts its headers into extradata.
    if (globalHeader)
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Colour tags are written only when a matrix is declared or the range is full. Otherwise they
    // stay unspecified and players guess, as WrittenMatrix assumes.
    if (recipe.Matrix != TMatrix::Unspecified || recipe.FullRange) {
        ctx->color_range = recipe.FullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        switch (recipe.Matrix) {
        case TMatrix::Bt601:
            ctx->colorspace = AVCOL_SPC_SMPTE170M;
            ctx->color_primaries = AVCOL_PRI_SMPTE170M;
            ctx->color_trc = AVCOL_TRC_SMPTE170M;
            break;
        case TMatrix::Bt709:
            ctx->colorspace = AVCOL_SPC_BT709;
            ctx->color_primaries = AVCOL_PRI_BT709;
            ctx->color_trc = AVCOL_TRC_BT709;
            break;
        case TMatrix::Bt2020:
            ctx->colorspace = AVCOL_SPC_BT2020_NCL;
            ctx->color_primaries = AVCOL_PRI_BT2020;
            ctx->color_trc = AVCOL_TRC_BT2020_10;
            break;
        case TMatrix::Unspecified:
            break;
        }
    }
    // HDR overrides any SDR tags with BT.2020 and the PQ or HLG transfer, always in limited range.
    if (recipe.Transfer != TTransfer::Sdr) {
        ctx->color_range = AVCOL_RANGE_MPEG;
        ctx->colorspace = AVCOL_SPC_BT2020_NCL;
        ctx->color_primaries = AVCOL_PRI_BT2020;
        ctx->color_trc = recipe.Transfer == TTransfer::Pq ? AVCOL_TRC_SMPTE2084 : AVCOL_TRC_ARIB_STD_B67;
    }
    // Top field first, with interlaced DCT and motion estimation for the encoders that read these
    // flags.
    if (recipe.Interlaced) {
        ctx->field_order = AV_FIELD_TT;
        ctx->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    }

    const std::string keyint = std::to_string(recipe.KeyframeInterval);
    if (encoder == "libx264") {
        ctx->max_b_frames = recipe.BFrames;
        // 0 lets libx264 choose the number of threads.
        ctx->thread_count = 0; // as many as the machine has
        av_opt_set(ctx->priv_data, "preset", "superfast", 0);
        av_opt_set(ctx->priv_data, "crf", "20", 0);
        // A GOP of exactly the asked length: no scene-cut keyframes, no adaptive B-frame decisions.
        std::string params = "scenecut=0:b-adapt=0:open-gop=0:keyint=" + keyint + ":min-keyint=" + keyint;
        // pic-struct: picture timing SEI with the field order, which decoders turn into the frames'
        // field flags.
        if (recipe.Interlaced)
            params += ":interlaced=1:tff=1:pic-struct=1";
        // These parameters fix the GOP. keyint equals min-keyint, with no scene cuts and a fixed
        // B-frame pattern.
        av_opt_set(ctx->priv_data, "x264-params", params.c_str(), 0);
    } else if (encoder == "libx265") {
        // libx265 gets the same fixed GOP, with the B-frame count passed through its parameters.
        ctx->thread_count = 0;
        av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
        av_opt_set(ctx->priv_data, "crf", "20", 0);
        std::string params = "log-level=error:scenecut=0:b-adapt=0:open-gop=0:keyint=" + keyint +
                             ":min-keyint=" + keyint + ":bframes=" + std::to_string(recipe.BFrames);
        if (recipe.Transfer != TTransfer::Sdr) {
            // The VUI as the tags say; readers that look only at the bitstream find them there.
            params += std::string(":range=limited:colorprim=bt2020:colormatrix=bt2020nc:transfer=") +
                      (recipe.Transfer == TTransfer::Pq ? "smpte2084" : "arib-std-b67");
        }
        if (recipe.Transfer == TTransfer::Pq) {
            const auto xy = [](const int* p) {
                return "(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + ")";
            };
            // The mastering display in x265's order G, B, R, white point, then luminance. Peak
            // nits times 10000 converts to its 0.0001 cd/m2 units.
            params += ":master-display=G" + xy(kMasteringPrimaries[1]) + "B" + xy(kMasteringPrimaries[2]) +
                      "R" + xy(kMasteringPrimaries[0]) + "WP" + xy(kMasteringWhite) + "L(" +
                      std::to_string(kHdrPeakNits * 10000) + "," + std::to_string(kMasteringMin) + ")" +
                      ":max-cll=" + std::to_string(kHdrPeakNits) + "," + std::to_string(kHdrMaxFall) +
                      ":hdr10=1";
        }
        av_opt_set(ctx->priv_data, "x265-params", params.c_str(), 0);
    } else if (encoder == "libvpx" || encoder == "libvpx-vp9") {
        // Real-time mode: fast, and no hidden alternate reference frames.
        ctx->thread_count = 2;
        // VP8 gets a 4 Mb/s bit rate, while VP9 gets 0 and is left to crf.
        ctx->bit_rate = encoder == "libvpx" ? 4000000 : 0;
        ctx->qmin = 0;
        // qmax 30 bounds the quantiser for both VPx encoders.
        ctx->qmax = 30;
        av_opt_set(ctx->priv_data, "deadline", "realtime", 0);
        av_opt_set(ctx->priv_data, "cpu-used", "8", 0);
        av_opt_set(ctx->priv_data, "crf", "10", 0);
        av_opt_set(ctx->priv_data, "lag-in-frames", "0", 0);
        // No lag and no alternate reference frames, so every input frame comes out as a shown
        // frame in order.
        av_opt_set(ctx->priv_data, "auto-alt-ref", "0", 0);
    } else if (encoder == "libaom-av1") {
        ctx->thread_count = 2;
        ctx->bit_rate = 0;
        av_opt_set(ctx->priv_data, "usage", "realtime", 0);
        av_opt_set(ctx->priv_data, "cpu-used", "8", 0);
        av_opt_set(ctx->priv_data, "crf", "20", 0);
        av_opt_set(ctx->priv_data, "lag-in-frames", "0", 0);
    } else {
        // flv, mpeg4, mpeg2video, wmv2, libtheora: fixed, high quality, so the blocks stay crisp.
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        // A fixed quantiser of 3 in lambda units. WriteVideoImpl also copies it into each frame's
        // quality.
        ctx->global_quality = FF_QP2LAMBDA * 3;
        // These encoders use the recipe's B-frames only where the format keeps their order.
        ctx->max_b_frames = format.BFrames ? recipe.BFrames : 0;
        ctx->thread_count = 1;
        // Keyframes only at the interval.
        av_opt_set_int(ctx->priv_data, "sc_threshold", 1000000000, 0);
    }
    // Opening can still fail on options the encoder rejects; the message names the encoder.
    if (int err = avcodec_open2(ctx.get(), codec, nullptr); err < 0)
        return AvError(("cannot open the " + encoder + " encoder").c_str(), err);
    // Replaces the caller's context, which frees any encoder it held before.
    out = std::move(ctx);
    return {};
}

// Timestamps written to the container, kept regular: frame i has pts i / rate. FLV cannot store a
// negative dts, so the decode times of the first frames before the first B-frame are squeezed into
// the first milliseconds instead of shifting every frame's pts.
class TTimestamps {
public:
    // Frames from `slowFrom` on (in frame periods) last two periods.
    TTimestamps(AVRational encoderBase, AVRational streamBase, bool nonNegativeDts, int64_t slowFrom)
        : EncoderBase(encoderBase), StreamBase(streamBase), NonNegativeDts(nonNegativeDts),
          SlowFrom(slowFrom) {}

    // Runs on each packet before it is written. It turns encoder times into stream times and, for
    // FLV, raises decode times to stay increasing and not negative.
    void Fix(AVPacket* pkt) {
        // A missing dts falls back to the pts.
        if (pkt->dts == AV_NOPTS_VALUE)
            pkt->dts = pkt->pts;
        // From SlowFrom on, counted in encoder ticks, frames last two periods. This matches
        // FramePts, which doubles the spacing after the middle frame.
        pkt->duration = pkt->pts >= SlowFrom ? 2 : 1;
        // StreamBase must be the base after avformat_write_header, which a muxer may change, for
        // example to milliseconds in FLV.
        av_packet_rescale_ts(pkt, EncoderBase, StreamBase);
        if (NonNegativeDts) {
            // Example for FLV at 25 fps with B-frames: encoder dts -80, -40, 0 ms become 0, 1, 2.
            // Each is kept at or below its pts, so the decode order survives.
            int64_t dts = std::max<int64_t>(pkt->dts, LastDts + 1);
            pkt->dts = std::min(dts, pkt->pts);
        }
        // Starts at -1, so the first FLV dts is at least 0.
        LastDts = pkt->dts;
    }

private:
    AVRational EncoderBase, StreamBase;
    bool NonNegativeDts;
    int64_t SlowFrom;
    // Carries over across the encoders of a resized stream, so their decode times stay increasing.
    int64_t LastDts = -1;
};

// Writes width x height into every MPEG-2 sequence header of the packet (start code 00 00 01 B3,
// then 12 bits of width and 12 of height). Start codes cannot occur inside coded data, so a plain
// search finds them all.
std::string DeclareSequenceSize(AVPacket* pkt, TFrameSize declared) {
    // The packet data may be shared with the encoder, so it is copied if needed before being
    // changed in place.
    if (int err = av_packet_make_writable(pkt); err < 0)
        return AvError("cannot rewrite a packet", err);
    uint8_t* data = pkt->data;
    const size_t size = static_cast<size_t>(pkt->size);
    for (size_t i = 0; i + 7 <= size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB3) {
            const auto width = static_cast<uint32_t>(declared.Width);
            const auto height = static_cast<uint32_t>(declared.Height);
            // Example: 1920x1080 (0x780 by 0x438) is written as 78 04 38.
            data[i + 4] = static_cast<uint8_t>(width >> 4);
            data[i + 5] = static_cast<uint8_t>((width & 0xF) << 4 | height >> 8);
            data[i + 6] = static_cast<uint8_t>(height & 0xFF);
            // Skips the header bytes just written, so they are not scanned again.
            i += 6;
        }
    return {};
}

// declared: the size MPEG-2 sequence headers are to state, 0 x 0 for the encoder's own.
std::string Drain(AVCodecContext* ctx, AVFormatContext* oc, AVStream* st, AVPacket* pkt, TTimestamps& ts,
                  TFrameSize declared) {
    // Moves every ready packet from the encoder into the muxer. It returns on EAGAIN, when the
    // encoder needs another frame, or on EOF after a flush.
    for (;;) {
        int err = avcodec_receive_packet(ctx, pkt);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            return {};
        if (err < 0)
            return AvError("encoding failed", err);
        // A width of 0 means no size is to be declared, so the packets pass through unchanged.
        if (declared.Width != 0)
            if (std::string error = DeclareSequenceSize(pkt, declared); !error.empty()) {
                av_packet_unref(pkt);
                return error;
            }
        pkt->stream_index = st->index;
        // Must run before writing: it sets the stream index's times and duration in the stream's
        // time base.
        ts.Fix(pkt);
        err = av_interleaved_write_frame(oc, pkt);
        // Leaves pkt empty for the next avcodec_receive_packet.
        av_packet_unref(pkt);
        if (err < 0)
            return AvError("writing a packet failed", err);
    }
}

// The PQ clips' mastering display and content light levels, for the containers that store them
// (Matroska's Colour element, MP4's mdcv and clli boxes).
void AddHdrMetadata(AVStream* st) {
    // Side data added to the stream before the header is written, so the muxer can put it into its
    // header.
    auto* display = reinterpret_cast<AVMasteringDisplayMetadata*>(av_stream_new_side_data(
        st, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, sizeof(AVMasteringDisplayMetadata)));
    auto* light = reinterpret_cast<AVContentLightMetadata*>(
        av_stream_new_side_data(st, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, sizeof(AVContentLightMetadata)));
    if (!display || !light)
        throw std::bad_alloc();
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 2; ++i)
            display->display_primaries[c][i] = AVRational{kMasteringPrimaries[c][i], 50000};
    display->white_point[0] = AVRational{kMasteringWhite[0], 50000};
    display->white_point[1] = AVRational{kMasteringWhite[1], 50000};
    display->min_luminance = AVRational{kMasteringMin, 10000};
    // The peak is given in whole cd/m2.
    display->max_luminance = AVRational{kHdrPeakNits, 1};
    display->has_primaries = 1;
    display->has_luminance = 1;
    light->MaxCLL = kHdrPeakNits;
    light->MaxFALL = kHdrMaxFall;
}

// A Matroska attachment holding a PNG picture, which readers take for a cover: an orange square
// larger than the test videos, so it cannot pass for one of their frames.
std::string AddCover(AVFormatContext* oc) {
    // An RGB24 square of (255, 128, 0) encoded as one PNG picture.
    constexpr int kSide = 320;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec)
        return "FFmpeg has no PNG encoder";
    TCodecContextPtr ctx(avcodec_alloc_context3(codec));
    TFramePtr frame(av_frame_alloc());
    TPacketPtr pkt(av_packet_alloc());
    if (!ctx || !frame || !pkt)
        throw std::bad_alloc();
    // A PNG encoder needs a time base to open, though a single picture never uses it.
    ctx->width = ctx->height = kSide;
    ctx->pix_fmt = AV_PIX_FMT_RGB24;
    ctx->time_base = AVRational{1, 1};
    if (int err = avcodec_open2(ctx.get(), codec, nullptr); err < 0)
        return AvError("cannot open the PNG encoder", err);
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = frame->height = kSide;
    if (int err = av_frame_get_buffer(frame.get(), 0); err < 0)
        return AvError("cannot allocate the cover", err);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            uint8_t* p = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0] + 3 * x;
            p[0] = 255;
            p[1] = 128;
            p[2] = 0;
        }
    // PNG codes each frame on its own, so one send and one receive yield the whole picture without
    // a flush.
    if (int err = avcodec_send_frame(ctx.get(), frame.get()); err < 0)
        return AvError("cannot encode the cover", err);
    if (int err = avcodec_receive_packet(ctx.get(), pkt.get()); err < 0)
        return AvError("cannot encode the cover", err);

    // Must be added before avformat_write_header, since streams cannot be added once the header is
    // written.
    AVStream* st = avformat_new_stream(oc, nullptr);
    if (!st)
        throw std::bad_alloc();
    st->codecpar->codec_type = AVMEDIA_TYPE_ATTACHMENT;
    st->codecpar->codec_id = AV_CODEC_ID_PNG;
    // An attachment carries its file in extradata, padded as FFmpeg requires.
    st->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(pkt->size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!st->codecpar->extradata)
        throw std::bad_alloc();
    std::memcpy(st->codecpar->extradata, pkt->data, pkt->size);
    st->codecpar->extradata_size = pkt->size;
    // The file name and MIME type are what readers use to pick the attachment as a cover.
    av_dict_set(&st->metadata, "filename", "cover.png", 0);
    av_dict_set(&st->metadata, "mimetype", "image/png", 0);
    return {};
}

// One second of silence at 8 kHz in an MKV with a cover picture.
std::string WriteAudioWithCover(const std::string& path) {
    // Writes a Matroska file with a mono 16-bit PCM track and a PNG cover attachment. There is no
    // video stream.
    AVFormatContext* rawOc = nullptr;
    if (int err = avformat_alloc_output_context2(&rawOc, nullptr, "matroska", path.c_str());
        err < 0 || !rawOc)
        return AvError("cannot create the output", err < 0 ? err : AVERROR(ENOMEM));
    TOutputPtr oc(rawOc);
    AVStream* audio = avformat_new_stream(oc.get(), nullptr);
    if (!audio)
        throw std::bad_alloc();
    // 8000 samples per second, written as ten packets of 800 samples, or 1600 bytes each.
    constexpr int kRate = 8000;
    audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    audio->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    audio->codecpar->sample_rate = kRate;
    audio->codecpar->format = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&audio->codecpar->ch_layout, 1);
    // A hint only; the rescales below use audio->time_base after the header, which the muxer may
    // have changed.
    audio->time_base = AVRational{1, kRate};
    if (std::string err = AddCover(oc.get()); !err.empty())
        return err;
    if (int err = avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE); err < 0)
        return AvError(("cannot open " + path + " for writing").c_str(), err);
    if (int err = avformat_write_header(oc.get(), nullptr); err < 0)
        return AvError("cannot write the file header", err);
    TPacketPtr pkt(av_packet_alloc());
    if (!pkt)
        throw std::bad_alloc();
    constexpr int kSamples = kRate / 10;
    for (int i = 0; i < 10; ++i) {
        if (int err = av_new_packet(pkt.get(), 2 * kSamples); err < 0)
            return AvError("cannot allocate a packet", err);
        // Zero samples are silence in signed 16-bit PCM.
        std::memset(pkt->data, 0, pkt->size);
        pkt->stream_index = audio->index;
        // Packet i starts at sample 800 * i, rescaled into the stream's final time base.
        pkt->pts = pkt->dts =
            av_rescale_q(static_cast<int64_t>(i) * kSamples, AVRational{1, kRate}, audio->time_base);
        pkt->duration = av_rescale_q(kSamples, AVRational{1, kRate}, audio->time_base);
        // With a single stream of packets, av_write_frame is enough, with no interleaving.
        const int err = av_write_frame(oc.get(), pkt.get());
        av_packet_unref(pkt.get());
        if (err < 0)
            return AvError("writing a packet failed", err);
    }
    if (int err = av_write_trailer(oc.get()); err < 0)
        return AvError("cannot finish the file", err);
    return {};
}

// An AVI as a broken muxer or a cut-off recording leaves it: the idx1 index after the data is gone,
// and the main header no longer claims one.
std::string DropAviIndex(const std::string& path) {
    // Reads the whole file into memory, then patches two header words in place and cuts the file
    // at idx1.
    std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!io)
        return "cannot open " + path + " to drop its index";
    std::vector<char> bytes((std::istreambuf_iterator<char>(io)), std::istreambuf_iterator<char>());
    auto le32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
    };
    auto put32 = [&](size_t at, uint32_t value) {
        io.seekp(static_cast<std::streamoff>(at));
        const char le[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                            static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
        io.write(le, 4);
    };
    // Only RIFF files are changed. The form type "AVI " at bytes 8..11 is not checked.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0)
        return path + " is no RIFF file";
    // The top-level chunks after "RIFF size AVI ": hdrl, movi, idx1.
    size_t at = 12, index = 0;
    while (at + 8 <= bytes.size()) {
        if (std::memcmp(&bytes[at], "idx1", 4) == 0) {
            index = at;
            break;
        }
        // Chunk data is padded to an even length. Example: a chunk of size 13 advances 8 + 14 = 22
        // bytes.
        at += 8 + ((le32(at + 4) + 1) & ~1u);
    }
    // The first "avih" found anywhere in the file is taken as the main header.
    const auto avih = std::search(bytes.begin(), bytes.end(), "avih", "avih" + 4);
    if (!index || avih == bytes.end())
        return path + " has no idx1 index or no main header";
    constexpr uint32_t kHasIndex = 0x10, kMustUseIndex = 0x20;
    // dwFlags is the fourth 32-bit field of the main header, after 8 bytes of chunk header and
    // three fields.
    const size_t flags = static_cast<size_t>(avih - bytes.begin()) + 8 + 12;
    // Clears AVIF_HASINDEX and AVIF_MUSTUSEINDEX, so readers do not look for the index.
    put32(flags, le32(flags) & ~(kHasIndex | kMustUseIndex));
    // The RIFF size counts everything after its own 8 bytes. Once the file ends at idx1, that is
    // index - 8.
    put32(4, static_cast<uint32_t>(index - 8));
    // Closing flushes the patched words before resize_file shortens the file.
    io.close();
    if (!io)
        return "cannot rewrite " + path;
    std::error_code ec;
    std::filesystem::resize_file(path, index, ec);
    return ec ? "cannot cut the index off " + path + ": " + ec.message() : std::string();
}

// Keeps the times of only every `keepEvery`-th video PES header of an MPEG-2 program stream that has
// them. A header's length stays: the PTS and DTS fields become stuffing bytes (0xFF), which the
// header may hold.
std::string DropPesTimes(const std::string& path, int keepEvery) {
    // Rewrites the file in place at the same length. Only the flags and time fields of some video
    // PES headers change.
    std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!io)
        return "cannot open " + path + " to drop its times";
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(io)), std::istreambuf_iterator<char>());
    constexpr uint8_t kPackHeader = 0xBA, kEndCode = 0xB9, kFirstStream = 0xBB, kVideoStream = 0xE0;
    // Counts the video PES headers that carry times, so every keepEvery-th of them keeps its
    // times.
    int timed = 0;
    size_t at = 0;
    while (at + 9 <= bytes.size()) {
        // Moves forward one byte at a time until a 00 00 01 start code.
        if (bytes[at] != 0 || bytes[at + 1] != 0 || bytes[at + 2] != 1) {
            ++at;
            continue;
        }
        const uint8_t code = bytes[at + 3];
        if (code == kPackHeader) {
            // An MPEG-2 pack header is 14 bytes plus the stuffing count in the low 3 bits of byte
            // 13.
            at += 14 + (bytes[at + 13] & 7); // MPEG-2 pack header and its stuffing
            continue;
        }
        // Other system start codes below 0xBB, and the end code, are skipped by their 4 bytes.
        if (code < kFirstStream || code == kEndCode) {
            at += 4;
            continue;
        }
        // PES_packet_length counts the bytes after the 6-byte prefix, so the next packet starts at
        // at + 6 + length.
        const size_t length = static_cast<size_t>(bytes[at + 4]) << 8 | bytes[at + 5];
        const bool mpeg2Header = (bytes[at + 6] & 0xC0) == 0x80;
        const int times = bytes[at + 7] >> 6; // 2: PTS, 3: PTS and DTS
        // Only the first video stream's MPEG-2 PES headers with a PTS count. Example with
        // keepEvery 3: headers 0, 3 and 6 keep their times, while 1, 2, 4 and 5 lose them.
        if (code == kVideoStream && mpeg2Header && times >= 2 && timed++ % keepEvery != 0) {
            // Clearing PTS_DTS_flags makes readers skip the time fields. The header data length is
            // unchanged, so those bytes are read as stuffing.
            bytes[at + 7] &= 0x3F;
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 9), times == 3 ? 10 : 5, 0xFF);
        }
        at += 6 + length;
    }
    // The buffer is as long as the file, so writing it back from the start overwrites every byte.
    io.seekp(0);
    io.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    io.close();
    return io ? std::string() : "cannot rewrite " + path;
}

// The order matters: check the recipe, open the encoder so its parameters and extradata exist, set
// up the stream and its side data, set the muxer options, write the header, then paint, encode and
// drain each frame, flush, and finish.
std::string WriteVideoImpl(const std::string& path, const TVideoRecipe& recipe) {
    if (std::string bad = CheckRecipe(recipe); !bad.empty())
        return bad;
    // x264 and the muxers chatter at the info level; quiet them unless someone chose a level already.
    if (av_log_get_level() == AV_LOG_INFO)
        av_log_set_level(AV_LOG_ERROR);

    // CheckRecipe has passed, so the codec is in the table.
    const TFormat& kind = *FormatOf(recipe.Codec);
    // The muxer is chosen by the codec's format, never by the path's extension.
    const AVOutputFormat* format = av_guess_format(kind.Muxer, nullptr, nullptr);
    if (!format)
        return std::string("FFmpeg has no ") + kind.Muxer + " muxer";
    AVFormatContext* rawOc = nullptr;
    if (int err = avformat_alloc_output_context2(&rawOc, format, nullptr, path.c_str()); err < 0 || !rawOc)
        return AvError("cannot create the output", err < 0 ? err : AVERROR(ENOMEM));
    TOutputPtr oc(rawOc);

    const bool globalHeader = (format->flags & AVFMT_GLOBALHEADER) != 0;
    // The first frame can have its own size (FirstWidth x FirstHeight), so the encoder opens at
    // that size.
    TFrameSize size = FrameSizeOf(recipe, 0);
    TCodecContextPtr ctx;
    if (std::string err = OpenEncoder(recipe, size, globalHeader, ctx); !err.empty())
        return err;

    AVStream* st = avformat_new_stream(oc.get(), nullptr);
    if (!st)
        throw std::bad_alloc();
    if (int err = avcodec_parameters_from_context(st->codecpar, ctx.get()); err < 0)
        return AvError("cannot copy the codec parameters", err);
    // The container announces the recipe's stored size, whatever the first picture says.
    st->codecpar->width = recipe.Rotation % 180 != 0 ? recipe.Height : recipe.Width;
    st->codecpar->height = recipe.Rotation % 180 != 0 ? recipe.Width : recipe.Height;
    TFrameSize declared;
    // MPEG-2 gets its size patched into every packet by Drain, while H.264 gets it in extradata
    // once, here.
    if (recipe.SpsWidth != 0 || recipe.SpsHeight != 0) {
        if (recipe.Codec == TCodec::Mpeg2Ps) {
            declared = {recipe.SpsWidth, recipe.SpsHeight};
        } else if (std::string err = DeclareSpsSize(st->codecpar, recipe.SpsWidth, recipe.SpsHeight);
                   !err.empty()) {
            return err;
        }
    }
    // Only a starting value: avformat_write_header may replace it, and TTimestamps reads it
    // afterwards.
    st->time_base = ctx->time_base;
    st->avg_frame_rate = ctx->framerate;
    st->r_frame_rate = ctx->framerate;
    st->sample_aspect_ratio = ctx->sample_aspect_ratio;

    // Filled even when nothing is turned, in which case it is the identity. TurnOf reads it for
    // StoreTurned.
    int32_t matrix[9];
    av_display_rotation_set(matrix, recipe.Rotation);
    if (recipe.Mirror)
        av_display_matrix_flip(matrix, 1, 0);
    const TTurn turn = TurnOf(matrix);
    // Side data is added only when there is a turn or mirror, so plain videos carry no display
    // matrix.
    const bool turned = recipe.Rotation != 0 || recipe.Mirror;
    if (turned) {
        uint8_t* side = av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, sizeof matrix);
        if (!side)
            throw std::bad_alloc();
        std::memcpy(side, matrix, sizeof matrix);
    }
    if (recipe.Transfer == TTransfer::Pq)
        AddHdrMetadata(st);

    // The program stream muxer cannot tell the rate of quantiser-driven MPEG-2 and would underflow.
    if (recipe.Codec == TCodec::Mpeg2Ps)
        av_opt_set_int(oc->priv_data, "muxrate", 10080000, 0);
    // M2TS mode writes the 192-byte packets of the .m2ts extension.
    if (recipe.Codec == TCodec::H264M2ts)
        av_opt_set_int(oc->priv_data, "mpegts_m2ts_mode", 1, 0);
    if (recipe.Cover)
        if (std::string err = AddCover(oc.get()); !err.empty())
            return err;
    // The stream stays a plain MP4 with edit lists; only the brand changes.
    if (recipe.Codec == TCodec::H264Mp4) // an MP4 (with edit lists, so pts start at 0) branded as F4V
        av_opt_set(oc->priv_data, "brand", "f4v ", 0);
    // Muxers that write to no file of their own skip opening one here and closing it at the end.
    if (!(format->flags & AVFMT_NOFILE))
        if (int err = avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE); err < 0)
            return AvError(("cannot open " + path + " for writing").c_str(), err);
    // Every stream, side data and muxer option must be in place by now.
    if (int err = avformat_write_header(oc.get(), nullptr); err < 0)
        return AvError("cannot write the file header", err);

    TPacketPtr pkt(av_packet_alloc());
    TFramePtr shown(av_frame_alloc());
    if (!pkt || !shown)
        throw std::bad_alloc();
    TFramePtr frame;
    // Allocates a frame with the encoder's format, size and colour tags. It runs again after each
    // reopening for a new size, so frame and encoder always agree.
    const auto newFrame = [&]() -> std::string {
        frame.reset(av_frame_alloc());
        if (!frame)
            throw std::bad_alloc();
        frame->format = ctx->pix_fmt;
        frame->width = ctx->width;
        frame->height = ctx->height;
        frame->sample_aspect_ratio = ctx->sample_aspect_ratio;
        frame->color_range = ctx->color_range;
        frame->colorspace = ctx->colorspace;
        frame->color_primaries = ctx->color_primaries;
        frame->color_trc = ctx->color_trc;
        if (int err = av_frame_get_buffer(frame.get(), 0); err < 0)
            return AvError("cannot allocate a frame", err);
        return {};
    };
    if (std::string err = newFrame(); !err.empty())
        return err;
    // Turned videos are painted at the shown size into shown, then stored turned into frame at the
    // encoder's size.
    if (turned) {
        shown->format = ctx->pix_fmt;
        shown->width = recipe.Width;
        shown->height = recipe.Height;
        if (int err = av_frame_get_buffer(shown.get(), 0); err < 0)
            return AvError("cannot allocate a frame", err);
    }

    const TSampleFormat samples = SampleFormatOf(recipe);
    // Built after the header so it sees the stream's final time base. Without VariableRate,
    // SlowFrom is INT64_MAX and every frame lasts one period.
    TTimestamps ts(ctx->time_base, st->time_base, IsFlv(recipe.Codec),
                   recipe.VariableRate ? FramePts(recipe, recipe.Frames / 2) : INT64_MAX);
    auto painter =
        std::make_unique<TPainter>(size.Width, size.Height, recipe.Frames, samples, LookOf(recipe));
    for (int i = 0; i < recipe.Frames; ++i) {
        // Only Flv1 recipes change size. For them, the old encoder is flushed and drained, then a
        // new encoder, frame and painter take over.
        if (const TFrameSize next = FrameSizeOf(recipe, i);
            next.Width != size.Width || next.Height != size.Height) {
            // Sorenson H.263 codes the size in every picture header: a new encoder simply starts
            // writing pictures of the new size into the same stream.
            if (int err = avcodec_send_frame(ctx.get(), nullptr); err < 0)
                return AvError("flushing the encoder failed", err);
            if (std::string err = Drain(ctx.get(), oc.get(), st, pkt.get(), ts, declared); !err.empty())
                return err;
            size = next;
            if (std::string err = OpenEncoder(recipe, size, globalHeader, ctx); !err.empty())
                return err;
            if (std::string err = newFrame(); !err.empty())
                return err;
            painter =
                std::make_unique<TPainter>(size.Width, size.Height, recipe.Frames, samples, LookOf(recipe));
        }
        // The encoder may still hold the previous frame's buffers, so they are copied if shared
        // before the next frame is painted.
        if (int err = av_frame_make_writable(frame.get()); err < 0)
            return AvError("cannot get a writable frame", err);
        if (turned) {
            painter->Paint(shown.get(), i);
            StoreTurned(*shown, frame.get(), turn, samples.Depth > 8 ? 2 : 1, samples.ChromaShiftX,
                        samples.ChromaShiftY);
        } else {
            painter->Paint(frame.get(), i);
        }
        // Counted in frame periods, the encoder's time base. FramePts spaces the second half twice
        // as far apart in variable-rate videos.
        frame->pts = FramePts(recipe, i);
        // Leaving the type to the encoder means only the GOP settings decide keyframes.
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        frame->interlaced_frame = recipe.Interlaced;
        frame->top_field_first = recipe.Interlaced;
        // QSCALE encoders take the quantiser from each frame's quality.
        if (ctx->flags & AV_CODEC_FLAG_QSCALE)
            frame->quality = ctx->global_quality;
        if (int err = avcodec_send_frame(ctx.get(), frame.get()); err < 0)
            return AvError("encoding failed", err);
        if (std::string err = Drain(ctx.get(), oc.get(), st, pkt.get(), ts, declared); !err.empty())
            return err;
    }
    // A null frame flushes the encoder. The drain after it writes any B-frames still held back.
    if (int err = avcodec_send_frame(ctx.get(), nullptr); err < 0)
        return AvError("flushing the encoder failed", err);
    if (std::string err = Drain(ctx.get(), oc.get(), st, pkt.get(), ts, declared); !err.empty())
        return err;
    if (int err = av_write_trailer(oc.get()); err < 0)
        return AvError("cannot finish the file", err);
    if (!(format->flags & AVFMT_NOFILE)) {
        // Closed here so that a failing close is reported. TOutputDeleter then finds pb null.
        if (int err = avio_closep(&oc->pb); err < 0)
            return AvError(("cannot close " + path).c_str(), err);
    }
    // These post-passes edit the finished file, so they run after the file is closed.
    if (recipe.Codec == TCodec::Mpeg4AviNoIndex)
        return DropAviIndex(path);
    if (recipe.TimedEvery > 1)
        return DropPesTimes(path, recipe.TimedEvery);
    return {};
}

// ---- Reading ----

std::optional<int> ReadLuma(const std::vector<int>& luma, int width, int height) {
    // luma: width * height values, 0..255 * 4 (a sum of R + 2G + B).
    double sample[kRows * kCols];
    // Samples the middle of each of the 32 blocks and averages it to 0..255.
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            const double bu0 = kGridX0 + (kGridX1 - kGridX0) * c / kCols;
            const double bu1 = kGridX0 + (kGridX1 - kGridX0) * (c + 1) / kCols;
            const double bv0 = kGridY0 + (kGridY1 - kGridY0) * r / kRows;
            const double bv1 = kGridY0 + (kGridY1 - kGridY0) * (r + 1) / kRows;
            // The middle 40% of the block; at least one pixel.
            const double cu = (bu0 + bu1) / 2, cv = (bv0 + bv1) / 2;
            // Spreading 0.2 of the block to each side of the centre gives its middle 40%. Example
            // in a 48x27 picture: block 0 takes columns 4..6 and rows 3..4.
            const double hu = (bu1 - bu0) * 0.2, hv = (bv1 - bv0) * 0.2;
            int x0 = PixelFrom(cu - hu, width), x1 = PixelFrom(cu + hu, width);
            int y0 = PixelFrom(cv - hv, height), y1 = PixelFrom(cv + hv, height);
            // In very small pictures the middle can round to no pixel, so the single pixel at the
            // centre is used instead.
            if (x1 <= x0) {
                x0 = std::clamp(static_cast<int>(cu * width), 0, width - 1);
                x1 = x0 + 1;
            }
            if (y1 <= y0) {
                y0 = std::clamp(static_cast<int>(cv * height), 0, height - 1);
                y1 = y0 + 1;
            }
            int64_t sum = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    sum += luma[static_cast<size_t>(y) * width + x];
            // Dividing by 4 undoes the R + 2G + B weighting, giving a mean on the 0..255 scale.
            sample[r * kCols + c] = static_cast<double>(sum) / (4.0 * (x1 - x0) * (y1 - y0));
        }
    const auto [lo, hi] = std::minmax_element(std::begin(sample), std::end(sample));
    const double black = *lo, white = *hi;
    // Accepts only a darkest block at most 110, a brightest at least 145, and a gap of at least
    // 90. A flat grey or black frame fails here.
    if (black > 110 || white < 145 || white - black < 90)
        return std::nullopt;
    // The threshold is halfway between the darkest and the brightest block.
    const double mid = (black + white) / 2;
    // Frames of ours, even as 48 x 27 JPEGs, keep every block at least 0.35 of the contrast away from the
    // threshold; noise has blocks within 0.1 of it.
    const double margin = (white - black) * 0.2;
    uint32_t word = 0;
    for (int b = 0; b < kRows * kCols; ++b) {
        if (std::abs(sample[b] - mid) < margin)
            return std::nullopt;
        // Blocks above the threshold set their bit at position b = r * kCols + c, the same order
        // Paint uses.
        if (sample[b] > mid)
            word |= 1u << b;
    }
    return DecodeWord(word);
}

// Averages each channel of the rectangle, rounded to the nearest integer. An empty rectangle gives
// nullopt.
std::optional<TColour> MeanColour(const uint32_t* pixels, int strideWords, int x0, int y0, int x1, int y1) {
    if (x1 <= x0 || y1 <= y0)
        return std::nullopt;
    int64_t r = 0, g = 0, b = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint32_t p = pixels[static_cast<ptrdiff_t>(y) * strideWords + x];
            r += (p >> 16) & 0xFF;
            g += (p >> 8) & 0xFF;
            b += p & 0xFF;
        }
    // Computed in 64 bits, along with the sums, so large rectangles do not overflow.
    const int64_t n = static_cast<int64_t>(x1 - x0) * (y1 - y0);
    return TColour{static_cast<int>((r + n / 2) / n), static_cast<int>((g + n / 2) / n),
                   static_cast<int>((b + n / 2) / n)};
}

// The name's part for the fields beyond the first recipes: empty for their defaults, so videos of
// those recipes keep their names.
std::string Variant(const TVideoRecipe& s) {
    // Each option adds its tag only when it differs from its default. The order of the tags here
    // fixes the names that CachedVideo reuses.
    std::string name = s.VariableRate ? "-vfr" : "";
    // Indexed by the enum's value, so the empty string stands for Unspecified. CheckRecipe keeps
    // the index in range before CachedVideo gets here.
    static const char* const kMatrices[] = {"", "-m601", "-m709", "-m2020"};
    static const char* const kChromas[] = {"", "-c422", "-c444"};
    if (s.Rotation)
        name += "-rot" + std::to_string(s.Rotation);
    if (s.Mirror)
        name += "-mirror";
    if (s.Cover)
        name += "-cover";
    if (s.ColourPatches)
        name += "-patches";
    name += kMatrices[static_cast<int>(s.Matrix)];
    if (s.FullRange)
        name += "-full";
    if (s.BitDepth != 8)
        name += "-d" + std::to_string(s.BitDepth);
    name += kChromas[static_cast<int>(s.Chroma)];
    if (s.FirstWidth != 0 || s.FirstHeight != 0)
        name += "-first" + std::to_string(s.FirstWidth) + "x" + std::to_string(s.FirstHeight);
    if (s.EveryFrameResized)
        name += "-resized";
    if (s.SpsWidth != 0 || s.SpsHeight != 0)
        name += "-sps" + std::to_string(s.SpsWidth) + "x" + std::to_string(s.SpsHeight);
    static const char* const kTransfers[] = {"", "-pq", "-hlg"};
    name += kTransfers[static_cast<int>(s.Transfer)];
    if (s.GreyPatches)
        name += "-grey";
    if (s.Interlaced)
        name += "-interlaced";
    if (s.DullFrames)
        name += "-dull" + std::to_string(s.DullFrames);
    if (s.FlatFramesFrom || s.FlatFramesCount)
        name += "-flat" + std::to_string(s.FlatFramesFrom) + "x" + std::to_string(s.FlatFramesCount);
    if (s.TimedEvery > 1)
        name += "-timed" + std::to_string(s.TimedEvery);
    return name;
}

// An unset or empty variable falls through to the next choice.
std::string CacheFolder() {
    if (const char* d = std::getenv("QV_TEST_DATA"); d && *d)
        return d;
    if (const char* d = std::getenv("TMPDIR"); d && *d)
        return d;
    return "/tmp";
}

// Each kind writes a fixed result, so tests get the same bytes every run. Truncated and Corrupted
// start from a real H.264 FLV.
std::string ValidWriteBroken(const std::string& path, TBroken kind) {
    // Truncates any existing file. The result is checked after close, so a failed flush is
    // reported.
    auto writeBytes = [&](const std::vector<uint8_t>& bytes) -> std::string {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out)
            return "cannot open " + path + " for writing";
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out)
            return "cannot write " + path;
        return {};
    };
    switch (kind) {
    case TBroken::Empty:
        return writeBytes({});
    case TBroken::Garbage: {
        std::vector<uint8_t> bytes(64 * 1024);
        // A xorshift generator with a fixed seed, so the 64 KiB are the same every time.
        uint64_t state = 0x9E3779B97F4A7C15ull;
        for (auto& b : bytes) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            b = static_cast<uint8_t>(state >> 24);
        }
        // The first byte is forced to 0 so that no container signature can start the file.
        bytes[0] = 0x00; // never looks like "FLV" or an MP4 box by chance
        return writeBytes(bytes);
    }
    case TBroken::HeaderOnly:
        // "FLV", version 1, video only, header size 9, then PreviousTagSize0 = 0.
        return writeBytes({'F', 'L', 'V', 0x01, 0x01, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00});
    case TBroken::AudioWithCover:
        return WriteAudioWithCover(path);
    case TBroken::Truncated:
    case TBroken::Corrupted: {
        // The rest of the recipe keeps its defaults, so it passes CheckRecipe.
        TVideoRecipe recipe;
        recipe.Codec = TCodec::H264Flv;
        recipe.Width = 160;
        recipe.Height = 120;
        recipe.Frames = 60;
        recipe.KeyframeInterval = 10;
        if (std::string err = WriteVideoImpl(path, recipe); !err.empty())
            return err;
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (ec)
            return "cannot read the size of " + path + ": " + ec.message();
        if (kind == TBroken::Truncated) {
            // Keeps a little more than half the file. The odd extra 7 bytes are meant to cut into
            // a tag.
            std::filesystem::resize_file(path, size / 2 + 7, ec); // odd cut: in the middle of a tag
            if (ec)
                return "cannot truncate " + path + ": " + ec.message();
            return {};
        }
        std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
        if (!io)
            return "cannot open " + path + " to corrupt it";
        // The run is at most 1 KiB and at most an eighth of the file. It is written from the
        // middle on, so it never runs past the end.
        std::vector<char> run(std::min<size_t>(1024, size / 8));
        uint32_t state = 12345;
        for (auto& c : run) {
            // A fixed-seed linear congruential generator; only bits 16..23 of each state are kept.
            state = state * 1103515245u + 12345u;
            c = static_cast<char>(state >> 16);
        }
        io.seekp(static_cast<std::streamoff>(size / 2));
        io.write(run.data(), static_cast<std::streamsize>(run.size()));
        io.close();
        if (!io)
            return "cannot corrupt " + path;
        return {};
    }
    }
    return "unknown kind of broken file";
}

} // namespace

// Example with 320x240 and EveryFrameResized: frame 0 is 288x224, frame 1 is 304x240, and frame 2
// is 320x256. Sides are never below 16.
TFrameSize FrameSizeOf(const TVideoRecipe& recipe, int index) {
    // Only frame 0 takes the first size, even when every frame is resized.
    if (index == 0 && (recipe.FirstWidth != 0 || recipe.FirstHeight != 0))
        return {recipe.FirstWidth, recipe.FirstHeight};
    if (recipe.EveryFrameResized)
        return {std::max(16, recipe.Width + 16 * (index % 5) - 32),
                std::max(16, recipe.Height + 16 * (index % 3) - 16)};
    return {recipe.Width, recipe.Height};
}

// Other exceptions become an error message, while bad_alloc still propagates, as the header
// promises.
std::string WriteVideo(const std::string& path, const TVideoRecipe& recipe) {
    try {
        return WriteVideoImpl(path, recipe);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return std::string("writing the video failed: ") + e.what();
    }
}

// Needs at least 8 x 4 pixels, one per block. Each pixel is reduced to R + 2G + B, in 0..1020, and
// ReadLuma does the rest.
std::optional<int> ReadFrameIndex(const uint32_t* pixels, int width, int height, int strideWords) {
    if (!pixels || width < 8 || height < 4)
        return std::nullopt;
    std::vector<int> luma(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = pixels + static_cast<ptrdiff_t>(y) * strideWords;
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x];
            luma[static_cast<size_t>(y) * width + x] = static_cast<int>((p >> 16) & 0xFF) +
                                                       2 * static_cast<int>((p >> 8) & 0xFF) +
                                                       static_cast<int>(p & 0xFF);
        }
    }
    return ReadLuma(luma, width, height);
}

std::optional<int> ReadFrameIndexFromFile(const std::string& path) {
    // The file type is taken from the content, falling back to the name when the content is not
    // recognised.
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
    if (fif == FIF_UNKNOWN)
        fif = FreeImage_GetFIFFromFilename(path.c_str());
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif))
        return std::nullopt;
    struct TBitmapDeleter {
        void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
    };
    // JPEG_ACCURATE: FreeImage's default (fast) JPEG decoding overflows on hard black and white edges
    // in small pictures and paints full-contrast checkerboards into whole 8 x 8 blocks.
    std::unique_ptr<FIBITMAP, TBitmapDeleter> loaded(
        FreeImage_Load(fif, path.c_str(), fif == FIF_JPEG ? JPEG_ACCURATE : 0));
    if (!loaded)
        return std::nullopt;
    // Converting to 32 bits gives the loop below one pixel layout whatever the file held.
    std::unique_ptr<FIBITMAP, TBitmapDeleter> bits(FreeImage_ConvertTo32Bits(loaded.get()));
    if (!bits)
        return std::nullopt;
    const int width = static_cast<int>(FreeImage_GetWidth(bits.get()));
    const int height = static_cast<int>(FreeImage_GetHeight(bits.get()));
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        // FreeImage keeps the bottom row first; its 32-bit pixels are B, G, R, A in memory.
        const BYTE* row = FreeImage_GetScanLine(bits.get(), height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const BYTE* p = row + 4 * x;
            pixels[static_cast<size_t>(y) * width + x] = (static_cast<uint32_t>(p[FI_RGBA_RED]) << 16) |
                                                         (static_cast<uint32_t>(p[FI_RGBA_GREEN]) << 8) |
                                                         p[FI_RGBA_BLUE];
        }
    }
    // The copied pixels are packed, so the stride is the width.
    return ReadFrameIndex(pixels.data(), width, height, width);
}

std::string WriteBroken(const std::string& path, TBroken kind) {
    try {
        return ValidWriteBroken(path, kind);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return std::string("writing the broken file failed: ") + e.what();
    }
}

// A codec not in the table gets ".flv".
std::string Extension(TCodec codec) {
    const TFormat* format = FormatOf(codec);
    return format ? format->Extension : ".flv";
}

// The first half of the frames are one period apart and the rest two apart. Example with 50
// frames: frame 25 has pts 25, frame 26 has 27, and frame 49 has 73.
int64_t FramePts(const TVideoRecipe& recipe, int index) {
    const int half = recipe.Frames / 2;
    if (!recipe.VariableRate || index <= half)
        return index;
    return half + 2 * static_cast<int64_t>(index - half);
}

// Gives one mean colour per patch, left to right, or an empty vector when the picture is under 16
// pixels on a side or any patch middle is empty.
std::vector<TColour> ReadPatchColours(const uint32_t* pixels, int width, int height, int strideWords) {
    std::vector<TColour> colours;
    if (!pixels || width < 16 || height < 16)
        return colours;
    for (int p = 0; p < kPatches; ++p) {
        const TBand middle = PatchMiddle(p, width, height);
        const auto colour = MeanColour(pixels, strideWords, middle.X0, middle.Y0, middle.X1, middle.Y1);
        if (!colour)
            return {};
        colours.push_back(*colour);
    }
    return colours;
}

// The same for luma samples, read without conversion. The stride counts samples, not bytes, and
// the means are not rounded.
std::vector<double> ReadPatchLuma(const uint16_t* luma, int width, int height, int strideSamples) {
    std::vector<double> levels;
    if (!luma || width < 16 || height < 16)
        return levels;
    for (int p = 0; p < kPatches; ++p) {
        const TBand m = PatchMiddle(p, width, height);
        if (m.X1 <= m.X0 || m.Y1 <= m.Y0)
            return {};
        int64_t sum = 0;
        for (int y = m.Y0; y < m.Y1; ++y)
            for (int x = m.X0; x < m.X1; ++x)
                sum += luma[static_cast<ptrdiff_t>(y) * strideSamples + x];
        levels.push_back(static_cast<double>(sum) / (static_cast<int64_t>(m.X1 - m.X0) * (m.Y1 - m.Y0)));
    }
    return levels;
}

// 10-bit limited-range codes that Paint writes directly as luma. PQ has a set of its own, and HLG
// and SDR share the other.
std::array<int, kGreyPatches> GreyPatchCodes(TTransfer transfer) {
    if (transfer == TTransfer::Pq)
        return {281, 377, 450, 509, 571, 674};
    return {283, 414, 502, 590, 721, 852};
}

// The grid's white for HDR pictures. The SDR case gives 940, the top of 10-bit limited range,
// though the painter takes SDR white from Luma8 instead.
int HdrGridWhite(TTransfer transfer) {
    switch (transfer) {
    case TTransfer::Pq:
        return 723;
    case TTransfer::Hlg:
        return 852;
    case TTransfer::Sdr:
        break;
    }
    return 940;
}

// Uses the same StripOf as the painter, so tests can find the bar exactly where it was painted.
TBand MovingBarBand(const TVideoRecipe& recipe) {
    return StripOf(recipe.Width, recipe.Height);
}

// The bar's left edge for a field, where field 2 * i is the even rows of frame i and 2 * i + 1 the
// odd ones.
int MovingBarX(const TVideoRecipe& recipe, int field) {
    return BarXIn(StripOf(recipe.Width, recipe.Height), field);
}

// Builds the file name from every recipe field, returns an existing file, and otherwise writes
// under a unique temporary name and renames it into place.
std::string CachedVideo(const TVideoRecipe& recipe) {
    // Checking first makes a bad recipe throw before anything touches the disk, and keeps the enum
    // indexes in Variant in range.
    if (std::string bad = CheckRecipe(recipe); !bad.empty())
        throw std::runtime_error("test video: " + bad);
    namespace fs = std::filesystem;
    const fs::path folder = CacheFolder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        throw std::runtime_error("test video: cannot create " + folder.string() + ": " + ec.message());
    // Formats without B-frames always show b0, so recipes that differ only in an ignored BFrames
    // share one file.
    const std::string name = "qv-v" + std::to_string(kGeneratorVersion) + "-" + CodecName(recipe.Codec) +
                             "-" + std::to_string(recipe.Width) + "x" + std::to_string(recipe.Height) + "-r" +
                             std::to_string(recipe.RateNum) + "_" + std::to_string(recipe.RateDen) + "-n" +
                             std::to_string(recipe.Frames) + "-g" + std::to_string(recipe.KeyframeInterval) +
                             "-b" + std::to_string(FormatOf(recipe.Codec)->BFrames ? recipe.BFrames : 0) +
                             "-sar" + std::to_string(recipe.SarNum) + "_" + std::to_string(recipe.SarDen) +
                             Variant(recipe) + Extension(recipe.Codec);
    const fs::path final = folder / name;
    // Only complete files ever carry the final name, so an existing one can be returned as it is.
    if (fs::exists(final, ec))
        return final.string();

    // The process id, a per-process counter and a clock stamp keep temporary names apart across
    // processes and threads.
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path temp =
        folder / (name + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
                  std::to_string(stamp) + Extension(recipe.Codec));
    // WriteVideo picks the container from the codec, so the temporary name's extension does not
    // matter to it.
    if (std::string err = WriteVideo(temp.string(), recipe); !err.empty()) {
        fs::remove(temp, ec);
        throw std::runtime_error("test video " + final.string() + ": " + err);
    }
    // On POSIX, a rename replaces any file of that name in one step. When two processes race, the
    // later rename wins, and both files are complete.
    fs::rename(temp, final, ec);
    if (ec) {
        const std::string why = ec.message();
        fs::remove(temp, ec);
        throw std::runtime_error("test video: cannot rename to " + final.string() + ": " + why);
    }
    return final.string();
}

} // namespace testvideo
