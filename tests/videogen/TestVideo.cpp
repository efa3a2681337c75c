// Test videos made with FFmpeg's encoders, and the reader for the frame index they show.
//
// Picture layout, in coordinates relative to the whole frame (so any scaling keeps it):
//   - a mid-grey background;
//   - the code grid, x 6%..94%, y 6%..70%: 8 columns x 4 rows of black and white blocks, 32 bits:
//     bits 0..23 the frame index XOR a whitening constant (so frame 0 is not all black),
//     bits 24..31 a CRC-8 of the index XOR a constant (the check bits);
//     bit b sits in row b / 8, column b % 8, the lowest bit top left;
//   - the index as big white digits, y 74%..90%;
//   - an orange progress bar, y 93%..97%.
// The reader averages the middle of each block, takes the threshold halfway between the darkest and
// the brightest block, and accepts the word only with good contrast, every block clearly on its side
// of the threshold and matching check bits.

#include "TestVideo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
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
#include <memory>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace testvideo {
namespace {

// Bump when the picture or the encoding changes, so cached videos of an older layout are not reused.
constexpr int kGeneratorVersion = 1;

// The code grid has kCols * kRows = 32 blocks, one per bit of the word that CodeWord builds:
// kIndexBits bits of whitened index and the remaining 8 bits of check. CheckSpec caps the frame
// count at kIndexMask, so every index of a valid recipe fits in the low field.
constexpr int kCols = 8;
constexpr int kRows = 4;
constexpr int kIndexBits = 24;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kWhiten = 0xA5C35Au;
constexpr uint32_t kCheckXor = 0x5Bu;

// Fractions of the frame width and height. PixelFrom turns them into pixel edges separately in the
// painter and in the reader, so both land on the same blocks at any frame size.
constexpr double kGridX0 = 0.06, kGridX1 = 0.94;
constexpr double kGridY0 = 0.06, kGridY1 = 0.70;
constexpr double kDigitsY0 = 0.74, kDigitsY1 = 0.90;
constexpr double kBarX0 = 0.06, kBarX1 = 0.94;
constexpr double kBarY0 = 0.93, kBarY1 = 0.97;

// Limited-range luma (what the decoders turn into 0, 128 and 255) and colours of the progress bar.
constexpr uint8_t kYBlack = 16, kYWhite = 235, kYGrey = 126, kYTrack = 80;
// The bar colour is set in all three planes. The grey background gets U = V = 128, which means no
// colour.
constexpr uint8_t kYBar = 152, kUBar = 50, kVBar = 188; // orange, BT.601

// Bitwise CRC-8 with polynomial 0x07, initial value 0 and most significant bit first. It runs over
// the three low bytes of the index, lowest byte first, and ignores anything above bit 23.
uint8_t Crc8(uint32_t index) {
    uint8_t crc = 0;
    for (int i = 0; i < 3; ++i) {
        crc ^= static_cast<uint8_t>(index >> (8 * i));
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// Indices wrap to 24 bits before both the whitening and the CRC. The CRC byte, XORed with
// kCheckXor, goes into bits 24..31.
uint32_t CodeWord(uint32_t index) {
    index &= kIndexMask;
    return ((index ^ kWhiten) & kIndexMask) | (static_cast<uint32_t>(Crc8(index) ^ kCheckXor) << kIndexBits);
}

// Undoes the whitening to get a candidate index, then re-encodes it and compares the whole 32-bit
// word. A flipped bit in either field gives a word that differs from the re-encoding, so the word
// is rejected.
std::optional<int> DecodeWord(uint32_t word) {
    const uint32_t index = (word & kIndexMask) ^ kWhiten;
    if (CodeWord(index) != word)
        return std::nullopt;
    return static_cast<int>(index);
}

// Pixel j of n belongs to [u0, u1) when its centre does.
int PixelFrom(double u, int n) {
    // Returns the first pixel whose centre is at or past u, so [PixelFrom(u0), PixelFrom(u1)) are
    // the pixels whose centres lie in [u0, u1). For example, u = 0.06 and n = 160 give ceil(9.1) =
    // 10: pixel 9 has its centre at 9.5, before 9.6. The result is clamped to 0..n.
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

// Half-open rectangle [x0, x1) x [y0, y1), one memset per row, with rows linesize bytes apart. The
// caller keeps the rectangle inside the plane.
void FillRect(uint8_t* plane, int linesize, int x0, int y0, int x1, int y1, uint8_t value) {
    if (x1 <= x0)
        return;
    for (int y = y0; y < y1; ++y)
        std::memset(plane + static_cast<ptrdiff_t>(y) * linesize + x0, value, static_cast<size_t>(x1 - x0));
}

// Draws frames into YUV 4:2:0 pictures: a prepared background, then the blocks, digits and bar.
class TPainter {
public:
    // Pixel edges are computed once per size. At 160 x 120 the grid columns run from 10 to 150 and
    // the bar covers x 10..150, y 112..116. The digit band is y 89..108, which gives Cell = 19 / 7
    // = 2 and DigitsY = 89 + (19 - 14) / 2 = 91.
    TPainter(int width, int height, int frames) : Width(width), Height(height), Frames(frames) {
        for (int c = 0; c <= kCols; ++c)
            ColX[c] = PixelFrom(kGridX0 + (kGridX1 - kGridX0) * c / kCols, width);
        for (int r = 0; r <= kRows; ++r)
            RowY[r] = PixelFrom(kGridY0 + (kGridY1 - kGridY0) * r / kRows, height);
        // Bar edges are rounded down to even pixels, so halving them in Paint gives chroma
        // rectangles that cover exactly the bar's 2 x 2 luma groups in 4:2:0.
        BarX0 = PixelFrom(kBarX0, width) & ~1;
        BarX1 = PixelFrom(kBarX1, width) & ~1;
        BarY0 = PixelFrom(kBarY0, height) & ~1;
        // Keeps the bar at least two rows tall on tiny frames, but never past the last even row of
        // the picture.
        BarY1 = std::max(BarY0 + 2, PixelFrom(kBarY1, height) & ~1);
        BarY1 = std::min(BarY1, height & ~1);
        const int digitsY0 = PixelFrom(kDigitsY0, height);
        const int digitsY1 = PixelFrom(kDigitsY1, height);
        // One digit is 7 cells tall, so Cell is the largest whole cell size that fits the band,
        // and at least 1. DigitsY then centres the 7 * Cell rows inside the band.
        Cell = std::max(1, (digitsY1 - digitsY0) / 7);
        DigitsY = digitsY0 + ((digitsY1 - digitsY0) - 7 * Cell) / 2;
    }

    // The frame must already be writable and sized Width x Height. Every pixel is repainted, so
    // nothing from the previous frame shows through.
    void Paint(AVFrame* frame, int index) const {
        uint8_t* y = frame->data[0];
        uint8_t* u = frame->data[1];
        uint8_t* v = frame->data[2];
        const int ly = frame->linesize[0], lu = frame->linesize[1], lv = frame->linesize[2];
        // Background first, then blocks, digits and bar on top of it. Later fills overwrite
        // earlier ones, so this order decides what is visible.
        FillRect(y, ly, 0, 0, Width, Height, kYGrey);
        FillRect(u, lu, 0, 0, Width / 2, Height / 2, 128);
        FillRect(v, lv, 0, 0, Width / 2, Height / 2, 128);

        // Bit r * kCols + c of the word sets block (r, c) white or black, so the lowest bit is the
        // top-left block.
        const uint32_t word = CodeWord(static_cast<uint32_t>(index));
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                const bool one = (word >> (r * kCols + c)) & 1;
                FillRect(y, ly, ColX[c], RowY[r], ColX[c + 1], RowY[r + 1], one ? kYWhite : kYBlack);
            }

        // Digits, centred; shrunk when they would not fit the width.
        char text[16];
        // index is at most 24 bits, so the decimal text fits the buffer. Every character is a
        // digit 0..9, which makes text[i] - '0' a valid row of kFont.
        const int len = std::snprintf(text, sizeof text, "%d", index);
        int cell = Cell;
        // Each glyph takes 6 cells across: 5 for the glyph and 1 for the gap. The cell size
        // shrinks until the text fits the width; if even cells of 1 pixel do not fit, the digits
        // are left out.
        while (cell > 1 && len * 6 * cell > Width)
            --cell;
        if (len * 6 * cell <= Width) {
            // The last glyph has no trailing gap, so the text is (len * 6 - 1) * cell wide. For
            // example, "59" at cell 2 is 22 pixels wide, which starts it at x0 = (160 - 22) / 2 =
            // 69.
            const int x0 = (Width - (len * 6 - 1) * cell) / 2;
            for (int i = 0; i < len; ++i) {
                const auto& glyph = kFont[text[i] - '0'];
                for (int gy = 0; gy < 7; ++gy)
                    for (int gx = 0; gx < 5; ++gx)
                        if (glyph[gy] & (0x10 >> gx)) {
                            const int px = x0 + (i * 6 + gx) * cell;
                            const int py = DigitsY + gy * cell;
                            FillRect(y, ly, px, py, px + cell, py + cell, kYWhite);
                        }
            }
        }

        // Progress bar: the track, then the part done.
        if (BarY1 > BarY0 && BarX1 > BarX0) {
            // The fraction done goes from 0 at the first frame to 1 at the last; a single-frame
            // video shows a full bar. At 60 frames, index 30 gives 30 / 59 of 140 pixels, which is
            // 71 rounded down to even 70, so split is 80.
            const double done = Frames > 1 ? static_cast<double>(index) / (Frames - 1) : 1.0;
            const int split =
                std::clamp(BarX0 + (static_cast<int>(done * (BarX1 - BarX0)) & ~1), BarX0, BarX1);
            // The whole track is painted in dark luma, then the part done is painted over it in
            // luma and in both chroma planes. The track's chroma stays at 128, so only the part
            // done is orange.
            FillRect(y, ly, BarX0, BarY0, BarX1, BarY1, kYTrack);
            FillRect(y, ly, BarX0, BarY0, split, BarY1, kYBar);
            FillRect(u, lu, BarX0 / 2, BarY0 / 2, split / 2, BarY1 / 2, kUBar);
            FillRect(v, lv, BarX0 / 2, BarY0 / 2, split / 2, BarY1 / 2, kVBar);
        }
    }

private:
    int Width, Height, Frames;
    int ColX[kCols + 1];
    int RowY[kRows + 1];
    int BarX0, BarX1, BarY0, BarY1;
    int Cell, DigitsY;
};

// ---- FFmpeg ownership ----

struct TCodecContextDeleter {
    // Each deleter calls FFmpeg's matching free function, which takes the address of the pointer.
    // These free functions accept null.
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct TFrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct TPacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct TOutputDeleter {
    // The AVIO handle is closed only for formats that write a file. WriteVideoImpl closes it early
    // through avio_closep, which sets pb to null, so this deleter then skips it.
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

// Joins a caller's label with FFmpeg's text for the error code, in the form "label: reason".
std::string AvError(const char* what, int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return std::string(what) + ": " + buf;
}

// Used only in cache file names. The two H.264 flavours get different names, so their cached files
// never collide.
std::string CodecName(TCodec codec) {
    switch (codec) {
    case TCodec::Flv1:
        return "flv1";
    case TCodec::H264Flv:
        return "h264";
    case TCodec::H264Mp4:
        return "f4v";
    }
    return "unknown";
}

// Returns an empty string when the recipe is usable, otherwise the first problem found. Both
// WriteVideoImpl and CachedVideo call it before doing any work.
std::string CheckSpec(const TVideoSpec& s) {
    if (s.Codec != TCodec::Flv1 && s.Codec != TCodec::H264Flv && s.Codec != TCodec::H264Mp4)
        return "unknown codec";
    if (s.Width < 16 || s.Height < 16 || s.Width > 8192 || s.Height > 8192)
        return "size " + std::to_string(s.Width) + "x" + std::to_string(s.Height) +
               " out of range (16..8192)";
    if (s.Width % 2 || s.Height % 2)
        return "size " + std::to_string(s.Width) + "x" + std::to_string(s.Height) + " is odd; use even sizes";
    // RateNum / RateDen must lie between about 1/100 and 1000 frames per second. The lower bound
    // uses integer division, so 1/150 passes but 1/200 does not.
    if (s.RateNum <= 0 || s.RateDen <= 0 || s.RateNum > 1000 * s.RateDen || s.RateNum < s.RateDen / 100)
        return "frame rate " + std::to_string(s.RateNum) + "/" + std::to_string(s.RateDen) + " out of range";
    // Frame indices 0..Frames-1 must fit the 24-bit index field of the code word.
    if (s.Frames < 1 || s.Frames > static_cast<int>(kIndexMask))
        return "frame count " + std::to_string(s.Frames) + " out of range";
    if (s.KeyframeInterval < 1)
        return "keyframe interval must be at least 1";
    // B-frames are checked only for H.264; OpenEncoder forces 0 for flv1 whatever the recipe says.
    if (s.Codec != TCodec::Flv1 && (s.BFrames < 0 || s.BFrames > 16))
        return "B-frames must be 0..16";
    if (s.SarNum <= 0 || s.SarDen <= 0)
        return "sample aspect ratio must be positive";
    const bool firstSize = s.FirstWidth != 0 || s.FirstHeight != 0;
    // A different first size or per-frame resizing is possible only because flv1 codes the size in
    // every picture header; OpenEncoder reopens the encoder for each new size.
    if ((firstSize || s.EveryFrameResized) && s.Codec != TCodec::Flv1)
        return "only flv1 streams change their picture size";
    // Sorenson H.263 codes sizes up to 65535.
    if (firstSize && (s.FirstWidth < 2 || s.FirstHeight < 2 || s.FirstWidth > 65534 ||
                      s.FirstHeight > 65534 || s.FirstWidth % 2 || s.FirstHeight % 2))
        return "first frame size " + std::to_string(s.FirstWidth) + "x" + std::to_string(s.FirstHeight) +
               " out of range (even, 2..65534)";
    const bool spsSize = s.SpsWidth != 0 || s.SpsHeight != 0;
    if (spsSize && s.Codec == TCodec::Flv1)
        return "only H.264 streams have a sequence parameter set";
    // The SPS states the size in whole 16-pixel macroblocks and RewriteSpsSize drops cropping, so
    // only multiples of 16 can be declared.
    if (spsSize && (s.SpsWidth < 16 || s.SpsHeight < 16 || s.SpsWidth % 16 || s.SpsHeight % 16 ||
                    s.SpsWidth > 65536 || s.SpsHeight > 65536))
        return "declared size " + std::to_string(s.SpsWidth) + "x" + std::to_string(s.SpsHeight) +
               " out of range (multiples of 16 up to 65536)";
    return {};
}

// ---- Rewriting the size in an H.264 sequence parameter set ----

class TBitReader {
public:
    // Holds a reference to the vector, so the vector must outlive the reader. Bits are read most
    // significant first.
    explicit TBitReader(const std::vector<uint8_t>& bytes) : Bytes(bytes) {}
    uint32_t Bits(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++Position) {
            const size_t byte = Position / 8;
            // Reading past the end yields zero bits instead of failing. RewriteSpsSize relies on
            // AtEnd to stop copying.
            const uint32_t bit = byte < Bytes.size() ? (Bytes[byte] >> (7 - Position % 8)) & 1 : 0;
            value = value << 1 | bit;
        }
        return value;
    }
    // Unsigned Exp-Golomb: count the leading zeros, then read that many more bits. For example,
    // 00111 gives 2 zeros and then 3, so the value is (1 << 2) - 1 + 3 = 6.
    uint32_t Golomb() {
        int zeros = 0;
        while (Bits(1) == 0 && zeros < 32)
            ++zeros;
        return (1u << zeros) - 1 + Bits(zeros);
    }
    // True once every bit of the buffer has been consumed, trailing padding included.
    bool AtEnd() const { return Position >= Bytes.size() * 8; }

private:
    const std::vector<uint8_t>& Bytes;
    size_t Position = 0;
};

class TBitWriter {
public:
    // Appends the low count bits of value, most significant first. A new zero byte is started
    // whenever the bit count reaches a byte boundary.
    void Bits(int count, uint32_t value) {
        for (int i = count - 1; i >= 0; --i) {
            if (Used % 8 == 0)
                Bytes.push_back(0);
            Bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (7 - Used % 8));
            ++Used;
        }
    }
    // The inverse of TBitReader::Golomb: write value + 1 in length + 1 bits after length zeros.
    // For example, 6 becomes coded 7 (binary 111) with length 2, written as 00111. The 64-bit sum
    // keeps the value 0xFFFFFFFF from overflowing.
    void Golomb(uint32_t value) {
        const uint64_t coded = uint64_t{value} + 1;
        int length = 0;
        while ((coded >> length) > 1)
            ++length;
        Bits(length, 0);
        Bits(length + 1, static_cast<uint32_t>(coded));
    }
    std::vector<uint8_t> Bytes;

private:
    // Counts the bits written so far, which is how Bits knows when to start a new byte.
    size_t Used = 0;
};

// The payload of a NAL unit without its emulation prevention bytes, and back.
std::vector<uint8_t> Unescape(const uint8_t* data, size_t size) {
    // Drops a 03 that follows two or more zero bytes. For example, 00 00 03 01 becomes 00 00 01.
    // The zero count restarts after a dropped byte, so a 03 right after it is kept.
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

// Inserts a 03 wherever two zero bytes would be followed by a byte of 03 or less, so no start code
// can appear inside the unit. For example, 00 00 01 becomes 00 00 03 01.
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
    // Fields are copied in SPS order, one read matched by one write, so the stream position stays
    // aligned. Only the size and cropping fields differ from the input. An error string leaves out
    // untouched.
    TBitReader in(payload);
    TBitWriter w;
    const uint32_t profile = in.Bits(8);
    w.Bits(8, profile);
    w.Bits(16, in.Bits(16)); // constraint flags, level
    w.Golomb(in.Golomb());   // seq_parameter_set_id
    // These profile_idc values carry the chroma format, bit depth and scaling matrix fields, as
    // the H.264 standard sets out. Other profiles go straight on to log2_max_frame_num.
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 ||
        profile == 83 || profile == 86 || profile == 118 || profile == 128) {
        const uint32_t chroma = in.Golomb();
        w.Golomb(chroma);
        // The separate colour plane flag exists only for 4:4:4, which is chroma_format_idc 3.
        if (chroma == 3)
            w.Bits(1, in.Bits(1));
        w.Golomb(in.Golomb()); // bit depths
        w.Golomb(in.Golomb());
        // Copies qpprime_y_zero_transform_bypass_flag. The next bit says whether scaling matrices
        // follow, and those are not parsed here.
        w.Bits(1, in.Bits(1));
        const uint32_t matrices = in.Bits(1);
        if (matrices)
            return "the SPS has scaling matrices";
        w.Bits(1, 0);
    }
    w.Golomb(in.Golomb()); // log2_max_frame_num_minus4
    const uint32_t pocType = in.Golomb();
    w.Golomb(pocType);
    // POC type 0 carries log2_max_pic_order_cnt_lsb_minus4, which is copied. Type 2 has no further
    // fields. Type 1 has a variable-length list that is not parsed, so it is refused.
    if (pocType == 0)
        w.Golomb(in.Golomb());
    else if (pocType != 2)
        return "the SPS has picture order count type 1";
    w.Golomb(in.Golomb()); // max_num_ref_frames
    w.Bits(1, in.Bits(1)); // gaps_in_frame_num_value_allowed_flag
    // The old pic_width_in_mbs_minus1 and pic_height_in_map_units_minus1 are read and thrown away.
    // The width is written in their place at once, and the height after the frame_mbs_only check.
    in.Golomb();
    in.Golomb();
    // For example, 1920 becomes 1920 / 16 - 1 = 119. With frame_mbs_only set, height map units
    // equal macroblock rows, so the height uses the same formula.
    w.Golomb(static_cast<uint32_t>(width / 16 - 1));
    const uint32_t frameMbsOnly = in.Bits(1);
    if (!frameMbsOnly)
        return "the SPS codes fields";
    w.Golomb(static_cast<uint32_t>(height / 16 - 1));
    w.Bits(1, frameMbsOnly);
    w.Bits(1, in.Bits(1)); // direct_8x8_inference_flag
    // frame_cropping_flag: when set, its four offsets are read and discarded, because the flag
    // written after this is always 0.
    if (in.Bits(1))
        for (int i = 0; i < 4; ++i)
            in.Golomb();
    w.Bits(1, 0); // no cropping
    // Everything after cropping is copied bit by bit up to the end of the buffer, including the
    // stop bit and any zero padding that was read.
    while (!in.AtEnd())
        w.Bits(1, in.Bits(1)); // VUI and the trailing bits
    // The copied padding can leave whole zero bytes after the byte holding the stop bit. Removing
    // them keeps the payload ending on its stop bit, and Escape never has to handle trailing
    // zeros.
    while (!w.Bytes.empty() && w.Bytes.back() == 0)
        w.Bytes.pop_back();
    out = std::move(w.Bytes);
    return {};
}

// Rewrites the size of every SPS in Annex B extradata (start codes before each NAL unit).
std::string DeclareSpsSize(AVCodecParameters* par, int width, int height) {
    // Finds each 00 00 01 start code. Skipping two extra bytes after a match means the search
    // starts again after the code itself.
    const uint8_t* data = par->extradata;
    const size_t size = static_cast<size_t>(par->extradata_size);
    std::vector<size_t> starts; // first byte of each NAL unit
    for (size_t i = 0; i + 3 <= size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    if (starts.empty())
        return "the encoder wrote no Annex B headers";
    std::vector<uint8_t> out;
    bool rewritten = false;
    for (size_t n = 0; n < starts.size(); ++n) {
        // A unit ends where the next start code begins. Trailing zeros are trimmed, so the leading
        // zero of a four-byte start code is not counted as part of this unit.
        size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : size;
        while (end > starts[n] && data[end - 1] == 0)
            --end; // the zero of a four-byte start code belongs to the next unit
        const uint8_t* nal = data + starts[n];
        const size_t length = end - starts[n];
        // Every unit is written back with a four-byte start code, whichever form the encoder used.
        out.insert(out.end(), {0, 0, 0, 1});
        // NAL type 7 is a sequence parameter set. Its header byte is kept, the payload after it is
        // unescaped, rewritten and escaped again, and all other units are copied unchanged.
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
    // The new extradata is allocated with FFmpeg's padding so decoders may read past its end. It
    // replaces the old buffer only after the whole rebuild has succeeded, so a failure leaves par
    // as it was.
    auto* extradata = static_cast<uint8_t*>(av_mallocz(out.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!extradata)
        throw std::bad_alloc();
    std::memcpy(extradata, out.data(), out.size());
    av_freep(&par->extradata);
    par->extradata = extradata;
    par->extradata_size = static_cast<int>(out.size());
    // The codec parameters then announce the declared size, overriding the recipe size
    // WriteVideoImpl set just before.
    par->width = width;
    par->height = height;
    return {};
}

// Opens the encoder for the recipe's frames of that size.
std::string OpenEncoder(const TVideoSpec& recipe, TFrameSize size, bool globalHeader, TCodecContextPtr& out) {
    // flv1 uses FFmpeg's own flv encoder; both H.264 flavours use libx264. On success the new
    // context replaces out, which frees any encoder it held before.
    const bool h264 = recipe.Codec != TCodec::Flv1;
    const AVCodec* codec = avcodec_find_encoder_by_name(h264 ? "libx264" : "flv");
    if (!codec)
        return std::string("FFmpeg has no ") + (h264 ? "libx264" : "flv") + " encoder";
    TCodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx)
        throw std::bad_alloc();
    ctx->width = size.Width;
    ctx->height = size.Height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    AVRational rate{recipe.RateNum, recipe.RateDen};
    // Reducing the rate keeps the time base small. For example, 50/2 becomes 25/1, so time_base is
    // 1/25 and frame i has pts i.
    av_reduce(&rate.num, &rate.den, rate.num, rate.den, INT_MAX);
    ctx->framerate = rate;
    ctx->time_base = av_inv_q(rate);
    ctx->gop_size = recipe.KeyframeInterval;
    ctx->keyint_min = recipe.KeyframeInterval;
    AVRational sar{recipe.SarNum, recipe.SarDen};
    // The aspect ratio is reduced so both terms are at most 65535. Fractions that cannot be
    // reduced that far come out approximated.
    av_reduce(&sar.num, &sar.den, sar.num, sar.den, 65535);
    ctx->sample_aspect_ratio = sar;
    // Set when the container keeps codec headers outside the packets. For H.264 these headers are
    // the extradata that DeclareSpsSize rewrites.
    if (globalHeader)
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    if (h264) {
        ctx->max_b_frames = recipe.BFrames;
        ctx->thread_count = 0; // as many as the machine has
        av_opt_set(ctx->priv_data, "preset", "superfast", 0);
        av_opt_set(ctx->priv_data, "crf", "20", 0);
        // A GOP of exactly the asked length: no scene-cut keyframes, no adaptive B-frame decisions.
        const std::string params =
            "scenecut=0:b-adapt=0:open-gop=0:keyint=" + std::to_string(recipe.KeyframeInterval) +
            ":min-keyint=" + std::to_string(recipe.KeyframeInterval);
        av_opt_set(ctx->priv_data, "x264-params", params.c_str(), 0);
    } else {
        // Fixed, high quality: the blocks stay crisp at any bitrate.
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        // A fixed quantiser of 3 in lambda units. With AV_CODEC_FLAG_QSCALE the encoder reads each
        // frame's quality, which is why WriteVideoImpl also sets frame->quality.
        ctx->global_quality = FF_QP2LAMBDA * 3;
        ctx->max_b_frames = 0;
        ctx->thread_count = 1;
    }
    // If opening fails, ctx is freed on return and out keeps whatever encoder it held.
    if (int err = avcodec_open2(ctx.get(), codec, nullptr); err < 0)
        return AvError(h264 ? "cannot open the libx264 encoder" : "cannot open the flv encoder", err);
    out = std::move(ctx);
    return {};
}

// Timestamps written to the container, kept regular: frame i has pts i / rate. FLV cannot store a
// negative dts, so the decode times of the first frames before the first B-frame are squeezed into
// the first milliseconds instead of shifting every frame's pts.
class TTimestamps {
public:
    // encoderBase is the time base of the packets the encoder emits and streamBase is the one the
    // muxer uses. nonNegativeDts turns on the clamping for FLV.
    TTimestamps(AVRational encoderBase, AVRational streamBase, bool nonNegativeDts)
        : EncoderBase(encoderBase), StreamBase(streamBase), NonNegativeDts(nonNegativeDts) {}

    // Must see every packet of the stream in decode order, because LastDts carries over from one
    // call to the next, across encoder restarts too.
    void Fix(AVPacket* pkt) {
        // Packets without a decode time get their presentation time as the decode time.
        if (pkt->dts == AV_NOPTS_VALUE)
            pkt->dts = pkt->pts;
        // Each packet lasts one frame in encoder units and is rescaled along with its timestamps.
        pkt->duration = 1;
        av_packet_rescale_ts(pkt, EncoderBase, StreamBase);
        // Decode times are forced to rise strictly, start at 0 or later, and never exceed pts. For
        // example, at 25 fps x264's dts of -2 and -1 frames become -80 and -40 ms. They are
        // clamped to 0, then to 1 (if the second packet's pts allows), and later packets pass
        // through unchanged.
        if (NonNegativeDts) {
            int64_t dts = std::max<int64_t>(pkt->dts, LastDts + 1);
            pkt->dts = std::min(dts, pkt->pts);
        }
        LastDts = pkt->dts;
    }

private:
    AVRational EncoderBase, StreamBase;
    bool NonNegativeDts;
    int64_t LastDts = -1;
};

// Writes every packet the encoder has ready. EAGAIN means it wants more input, and EOF means a
// flush is complete. Either ends the loop without an error.
std::string Drain(AVCodecContext* ctx, AVFormatContext* oc, AVStream* st, AVPacket* pkt, TTimestamps& ts) {
    for (;;) {
        int err = avcodec_receive_packet(ctx, pkt);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            return {};
        if (err < 0)
            return AvError("encoding failed", err);
        pkt->stream_index = st->index;
        ts.Fix(pkt);
        err = av_interleaved_write_frame(oc, pkt);
        // The packet is unreferenced after every write, so pkt is empty and reusable for the next
        // receive.
        av_packet_unref(pkt);
        if (err < 0)
            return AvError("writing a packet failed", err);
    }
}

// Order matters: muxer, encoder, stream parameters, then file header, frames, flush and trailer.
// On any error the smart pointers free what was made, and the partly written file stays on disk
// for the caller to remove.
std::string WriteVideoImpl(const std::string& path, const TVideoSpec& recipe) {
    if (std::string bad = CheckSpec(recipe); !bad.empty())
        return bad;
    // x264 and the muxers chatter at the info level; quiet them unless someone chose a level already.
    if (av_log_get_level() == AV_LOG_INFO)
        av_log_set_level(AV_LOG_ERROR);

    // H264Mp4 goes into an MP4 muxer; both other codecs go into FLV.
    const char* formatName = recipe.Codec == TCodec::H264Mp4 ? "mp4" : "flv";
    const AVOutputFormat* format = av_guess_format(formatName, nullptr, nullptr);
    if (!format)
        return std::string("FFmpeg has no ") + formatName + " muxer";
    AVFormatContext* rawOc = nullptr;
    if (int err = avformat_alloc_output_context2(&rawOc, format, nullptr, path.c_str()); err < 0 || !rawOc)
        return AvError("cannot create the output", err < 0 ? err : AVERROR(ENOMEM));
    TOutputPtr oc(rawOc);

    // Read before the first OpenEncoder call so that every reopened encoder uses the same header
    // setting.
    const bool globalHeader = (format->flags & AVFMT_GLOBALHEADER) != 0;
    // The first frame may have its own size (FirstWidth x FirstHeight), so the encoder opens at
    // that size rather than at Width x Height.
    TFrameSize size = FrameSizeOf(recipe, 0);
    TCodecContextPtr ctx;
    if (std::string err = OpenEncoder(recipe, size, globalHeader, ctx); !err.empty())
        return err;

    AVStream* st = avformat_new_stream(oc.get(), nullptr);
    if (!st)
        throw std::bad_alloc();
    if (int err = avcodec_parameters_from_context(st->codecpar, ctx.get()); err < 0)
        return AvError("cannot copy the codec parameters", err);
    // The container announces the recipe's size, whatever the first picture says.
    st->codecpar->width = recipe.Width;
    st->codecpar->height = recipe.Height;
    // Runs after the parameters are copied from the encoder, because it edits the copied
    // extradata. The later encoder reopens do not touch the stream parameters again.
    if (recipe.SpsWidth != 0 || recipe.SpsHeight != 0)
        if (std::string err = DeclareSpsSize(st->codecpar, recipe.SpsWidth, recipe.SpsHeight); !err.empty())
            return err;
    // avformat_write_header may still change st->time_base (FLV, for example, counts in
    // milliseconds). For that reason the TTimestamps object below is built after the header, from
    // the final base.
    st->time_base = ctx->time_base;
    st->avg_frame_rate = ctx->framerate;
    st->r_frame_rate = ctx->framerate;
    st->sample_aspect_ratio = ctx->sample_aspect_ratio;

    if (recipe.Codec == TCodec::H264Mp4) // an MP4 (with edit lists, so pts start at 0) branded as F4V
        av_opt_set(oc->priv_data, "brand", "f4v ", 0);
    if (!(format->flags & AVFMT_NOFILE))
        if (int err = avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE); err < 0)
            return AvError(("cannot open " + path + " for writing").c_str(), err);
    if (int err = avformat_write_header(oc.get(), nullptr); err < 0)
        return AvError("cannot write the file header", err);

    TPacketPtr pkt(av_packet_alloc());
    if (!pkt)
        throw std::bad_alloc();
    TFramePtr frame;
    // Allocates a fresh frame buffer of the current size. It is called again after each size
    // change, because an AVFrame's buffer has fixed dimensions.
    const auto newFrame = [&]() -> std::string {
        frame.reset(av_frame_alloc());
        if (!frame)
            throw std::bad_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = size.Width;
        frame->height = size.Height;
        frame->sample_aspect_ratio = ctx->sample_aspect_ratio;
        if (int err = av_frame_get_buffer(frame.get(), 0); err < 0)
            return AvError("cannot allocate a frame", err);
        return {};
    };
    if (std::string err = newFrame(); !err.empty())
        return err;

    // Clamping is on for both FLV codecs and off for MP4.
    TTimestamps ts(ctx->time_base, st->time_base, recipe.Codec != TCodec::H264Mp4);
    // The painter caches pixel edges for one size, so it is rebuilt whenever the size changes.
    auto painter = std::make_unique<TPainter>(size.Width, size.Height, recipe.Frames);
    for (int i = 0; i < recipe.Frames; ++i) {
        // Only flv1 recipes can reach this branch, because CheckSpec refuses size changes for
        // H.264. Before the new encoder opens, the old one is flushed and drained, so no packet of
        // the old size is lost.
        if (const TFrameSize next = FrameSizeOf(recipe, i);
            next.Width != size.Width || next.Height != size.Height) {
            // Sorenson H.263 codes the size in every picture header: a new encoder simply starts
            // writing pictures of the new size into the same stream.
            if (int err = avcodec_send_frame(ctx.get(), nullptr); err < 0)
                return AvError("flushing the encoder failed", err);
            if (std::string err = Drain(ctx.get(), oc.get(), st, pkt.get(), ts); !err.empty())
                return err;
            size = next;
            if (std::string err = OpenEncoder(recipe, size, globalHeader, ctx); !err.empty())
                return err;
            if (std::string err = newFrame(); !err.empty())
                return err;
            painter = std::make_unique<TPainter>(size.Width, size.Height, recipe.Frames);
        }
        // The encoder may still hold a reference to the previous buffer. In that case a new buffer
        // is allocated before painting, so frames already queued are not overwritten.
        if (int err = av_frame_make_writable(frame.get()); err < 0)
            return AvError("cannot get a writable frame", err);
        painter->Paint(frame.get(), i);
        frame->pts = i;
        // Leaves the choice of frame type to the encoder. The GOP settings from OpenEncoder then
        // fix where keyframes fall.
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        if (recipe.Codec == TCodec::Flv1)
            frame->quality = ctx->global_quality;
        if (int err = avcodec_send_frame(ctx.get(), frame.get()); err < 0)
            return AvError("encoding failed", err);
        if (std::string err = Drain(ctx.get(), oc.get(), st, pkt.get(), ts); !err.empty())
            return err;
    }
    // Flushing with a null frame, then draining, writes the frames held back for B-frame
    // reordering before the trailer is written.
    if (int err = avcodec_send_frame(ctx.get(), nullptr); err < 0)
        return AvError("flushing the encoder failed", err);
    if (std::string err = Drain(ctx.get(), oc.get(), st, pkt.get(), ts); !err.empty())
        return err;
    if (int err = av_write_trailer(oc.get()); err < 0)
        return AvError("cannot finish the file", err);
    // Closing explicitly reports write errors that the deleter would otherwise ignore. avio_closep
    // nulls pb, so the deleter does not close it again.
    if (!(format->flags & AVFMT_NOFILE)) {
        if (int err = avio_closep(&oc->pb); err < 0)
            return AvError(("cannot close " + path).c_str(), err);
    }
    return {};
}

// ---- Reading ----

std::optional<int> ReadLuma(const std::vector<int>& luma, int width, int height) {
    // luma: width * height values, 0..255 * 4 (a sum of R + 2G + B).
    double sample[kRows * kCols];
    // Each block is found again from the same fractions the painter used, turned into pixels at
    // the size of the picture being read, so scaled copies line up.
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            const double bu0 = kGridX0 + (kGridX1 - kGridX0) * c / kCols;
            const double bu1 = kGridX0 + (kGridX1 - kGridX0) * (c + 1) / kCols;
            const double bv0 = kGridY0 + (kGridY1 - kGridY0) * r / kRows;
            const double bv1 = kGridY0 + (kGridY1 - kGridY0) * (r + 1) / kRows;
            // The middle 40% of the block; at least one pixel.
            const double cu = (bu0 + bu1) / 2, cv = (bv0 + bv1) / 2;
            // A half-width of 20% of the block keeps the samples away from the edges, where
            // scaling and compression blur neighbouring blocks together.
            const double hu = (bu1 - bu0) * 0.2, hv = (bv1 - bv0) * 0.2;
            int x0 = PixelFrom(cu - hu, width), x1 = PixelFrom(cu + hu, width);
            int y0 = PixelFrom(cv - hv, height), y1 = PixelFrom(cv + hv, height);
            // On very small pictures the sampling window can round to nothing. The code then
            // samples the single pixel under the block centre, clamped inside the picture.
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
            // Dividing by 4 turns R + 2G + B sums back into a 0..255 average for the window.
            sample[r * kCols + c] = static_cast<double>(sum) / (4.0 * (x1 - x0) * (y1 - y0));
        }
    const auto [lo, hi] = std::minmax_element(std::begin(sample), std::end(sample));
    const double black = *lo, white = *hi;
    // Rejects pictures whose darkest block is not dark, whose brightest is not bright, or whose
    // spread is under 90 levels. A blank or uniform frame fails here before any bits are read.
    if (black > 110 || white < 145 || white - black < 90)
        return std::nullopt;
    const double mid = (black + white) / 2;
    // Frames of ours, even as 48 x 27 JPEGs, keep every block at least 0.35 of the contrast away from the
    // threshold; noise has blocks within 0.1 of it.
    const double margin = (white - black) * 0.2;
    uint32_t word = 0;
    for (int b = 0; b < kRows * kCols; ++b) {
        if (std::abs(sample[b] - mid) < margin)
            return std::nullopt;
        // Blocks brighter than mid are ones. Bit b is block b in reading order, matching Paint's
        // layout.
        if (sample[b] > mid)
            word |= 1u << b;
    }
    return DecodeWord(word);
}

// Empty for streams of one size, so the names of those stay what they were.
std::string SizeChangeName(const TVideoSpec& recipe) {
    // Each active option adds a suffix, so cache names differ for recipes that differ only in
    // their size changes. Recipes with no size change add nothing.
    std::string name;
    if (recipe.FirstWidth != 0 || recipe.FirstHeight != 0)
        name += "-first" + std::to_string(recipe.FirstWidth) + "x" + std::to_string(recipe.FirstHeight);
    if (recipe.EveryFrameResized)
        name += "-resized";
    if (recipe.SpsWidth != 0 || recipe.SpsHeight != 0)
        name += "-sps" + std::to_string(recipe.SpsWidth) + "x" + std::to_string(recipe.SpsHeight);
    return name;
}

// QV_TEST_DATA comes first, then TMPDIR, then /tmp. An empty variable counts as unset.
std::string CacheFolder() {
    if (const char* d = std::getenv("QV_TEST_DATA"); d && *d)
        return d;
    if (const char* d = std::getenv("TMPDIR"); d && *d)
        return d;
    return "/tmp";
}

std::string ValidWriteBroken(const std::string& path, TBroken kind) {
    // Truncates or creates the file. A failed open or write becomes an error string instead of an
    // exception.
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
        // 64 KiB of xorshift output from a fixed seed, so the same bytes are written on every run.
        std::vector<uint8_t> bytes(64 * 1024);
        uint64_t state = 0x9E3779B97F4A7C15ull;
        for (auto& b : bytes) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            b = static_cast<uint8_t>(state >> 24);
        }
        bytes[0] = 0x00; // never looks like "FLV" or an MP4 box by chance
        return writeBytes(bytes);
    }
    case TBroken::HeaderOnly:
        // "FLV", version 1, video only, header size 9, then PreviousTagSize0 = 0.
        return writeBytes({'F', 'L', 'V', 0x01, 0x01, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00});
    case TBroken::Truncated:
    case TBroken::Corrupted: {
        // A small, valid H.264 FLV (60 frames at 160 x 120, a keyframe every 10) is written first,
        // then damaged in place.
        TVideoSpec recipe;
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
            // The file is cut to just past its midpoint. For example, 20000 bytes leave 10007.
            std::filesystem::resize_file(path, size / 2 + 7, ec); // odd cut: in the middle of a tag
            if (ec)
                return "cannot truncate " + path + ": " + ec.message();
            return {};
        }
        std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
        if (!io)
            return "cannot open " + path + " to corrupt it";
        // A run of up to 1024 pseudo-random bytes, and no more than an eighth of the file,
        // overwrites the middle. The start and end of the file stay intact.
        std::vector<char> run(std::min<size_t>(1024, size / 8));
        uint32_t state = 12345;
        for (auto& c : run) {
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

// Frame 0 takes the first size when either first dimension is set. With EveryFrameResized, the
// width steps through -32..+32 on a cycle of 5 and the height through -16..+16 on a cycle of 3,
// never below 16. For example, at 160 x 120 frame 0 is 128 x 104 and frame 7 is 160 x 120.
TFrameSize FrameSizeOf(const TVideoSpec& recipe, int index) {
    if (index == 0 && (recipe.FirstWidth != 0 || recipe.FirstHeight != 0))
        return {recipe.FirstWidth, recipe.FirstHeight};
    if (recipe.EveryFrameResized)
        return {std::max(16, recipe.Width + 16 * (index % 5) - 32),
                std::max(16, recipe.Height + 16 * (index % 3) - 16)};
    return {recipe.Width, recipe.Height};
}

// Out-of-memory errors propagate to the caller; any other standard exception becomes an error
// string.
std::string WriteVideo(const std::string& path, const TVideoSpec& recipe) {
    try {
        return WriteVideoImpl(path, recipe);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return std::string("writing the video failed: ") + e.what();
    }
}

// pixels holds 0x00RRGGBB words with rows strideWords words apart. The minimum of 8 x 4 gives
// roughly one pixel per block of the grid.
std::optional<int> ReadFrameIndex(const uint32_t* pixels, int width, int height, int strideWords) {
    if (!pixels || width < 8 || height < 4)
        return std::nullopt;
    std::vector<int> luma(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = pixels + static_cast<ptrdiff_t>(y) * strideWords;
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x];
            // R + 2G + B as a cheap luma, 0..1020. ReadLuma divides by 4.
            luma[static_cast<size_t>(y) * width + x] = static_cast<int>((p >> 16) & 0xFF) +
                                                       2 * static_cast<int>((p >> 8) & 0xFF) +
                                                       static_cast<int>(p & 0xFF);
        }
    }
    return ReadLuma(luma, width, height);
}

std::optional<int> ReadFrameIndexFromFile(const std::string& path) {
    // The file type is guessed from the file's content first and from its name only when that
    // fails.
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
    // Every loaded format is turned into 32-bit pixels, so the loop below reads one layout. Both
    // bitmaps are freed by their owners on every return.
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
    // The copied pixels are tightly packed, so the stride equals the width.
    return ReadFrameIndex(pixels.data(), width, height, width);
}

// Same handling as WriteVideo: out-of-memory errors propagate and other exceptions become
// messages.
std::string WriteBroken(const std::string& path, TBroken kind) {
    try {
        return ValidWriteBroken(path, kind);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return std::string("writing the broken file failed: ") + e.what();
    }
}

std::string Extension(TCodec codec) {
    return codec == TCodec::H264Mp4 ? ".f4v" : ".flv";
}

// Builds a name from every recipe field that changes the output, plus kGeneratorVersion, and
// returns an existing file of that name without rewriting it. Failures are thrown as runtime_error
// rather than returned.
std::string CachedVideo(const TVideoSpec& recipe) {
    if (std::string bad = CheckSpec(recipe); !bad.empty())
        throw std::runtime_error("test video: " + bad);
    namespace fs = std::filesystem;
    const fs::path folder = CacheFolder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        throw std::runtime_error("test video: cannot create " + folder.string() + ": " + ec.message());
    const std::string name = "qv-v" + std::to_string(kGeneratorVersion) + "-" + CodecName(recipe.Codec) +
                             "-" + std::to_string(recipe.Width) + "x" + std::to_string(recipe.Height) + "-r" +
                             std::to_string(recipe.RateNum) + "_" + std::to_string(recipe.RateDen) + "-n" +
                             std::to_string(recipe.Frames) + "-g" + std::to_string(recipe.KeyframeInterval) +
                             "-b" + std::to_string(recipe.Codec == TCodec::Flv1 ? 0 : recipe.BFrames) +
                             "-sar" + std::to_string(recipe.SarNum) + "_" + std::to_string(recipe.SarDen) +
                             SizeChangeName(recipe) + Extension(recipe.Codec);
    const fs::path final = folder / name;
    if (fs::exists(final, ec))
        return final.string();

    // The process id, a per-process counter and a steady-clock stamp make temporary names unique.
    // Concurrent writers therefore never share a file, and readers only ever see the finished file
    // under its final name.
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path temp =
        folder / (name + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
                  std::to_string(stamp) + Extension(recipe.Codec));
    // A failed write removes its temporary file. The error names the final path, so it says which
    // video could not be made.
    if (std::string err = WriteVideo(temp.string(), recipe); !err.empty()) {
        fs::remove(temp, ec);
        throw std::runtime_error("test video " + final.string() + ": " + err);
    }
    // The finished video appears under its final name in one rename step. On POSIX this replaces a
    // file of that name that another writer may have finished first.
    fs::rename(temp, final, ec);
    if (ec) {
        const std::string why = ec.message();
        fs::remove(temp, ec);
        throw std::runtime_error("test video: cannot rename to " + final.string() + ": " + why);
    }
    return final.string();
}

} // namespace testvideo
