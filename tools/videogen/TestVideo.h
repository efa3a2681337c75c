#pragma once
// Test videos made with FFmpeg's encoders. Every frame shows its own index as a grid of large
// black and white blocks that survives lossy coding and scaling, so a test can tell which frame
// (and, with the frame rate, which second) a decoded picture or a written JPEG holds.
// Stateless functions; safe to call from any thread. WriteVideo lowers FFmpeg's log level from
// the default (info) to errors, process-wide, to keep x264's chatter out of test output.
//
// What the videos hold:
//   - frame i has pts i / rate exactly (VariableRate: FramePts(i) / rate) (FLV: rounded to its milliseconds);
//   frame 0 at 0. H.264 in
//     FLV: the decode times before the first B-frame are squeezed into the first milliseconds, since
//     FLV cannot store a negative dts; H.264 in MP4 uses an edit list (negative dts) instead;
//   - keyframes exactly every KeyframeInterval frames (x264: no scene-cut keyframes, fixed B-frames);
//   - the frame rate in the stream (FLV: onMetaData framerate; H.264: VUI timing; MP4: timescale);
//   - the sample aspect ratio in the H.264 VUI (and the MP4 pasp box). Sorenson H.263 and FLV have
//     no field for it, so Flv1 videos carry none;
//   - the picture: mid-grey, an 8 x 4 grid of black and white blocks (24 bits of index, 8 check
//     bits), the index in big white digits under it, an orange progress bar at the bottom;
//   - with ColourPatches, six saturated patches (PatchColours) in place of the digits, written with
//     the recipe's matrix, range and bit depth, so a reader can tell a wrong conversion by a few levels;
//   - with Rotation or Mirror, the picture is stored turned the other way and the stream's display
//     matrix turns it back: only a reader that applies the matrix sees the upright picture, of
//     Width x Height;
//   - with a Transfer of Pq or Hlg, an HDR10 or HLG stream: 10-bit, limited range, tagged BT.2020
//     primaries and matrix with the transfer on the stream and in the codec's own header (x265: VUI;
//     VP9 has room for the matrix only, Matroska carries the rest). PQ also carries mastering-display
//     and content-light metadata (kHdrPeakNits): x265 writes them as SEI, the containers as stream
//     side data. The grid's blocks are written at codes 64 and HdrGridWhite, which read as black and
//     white both when the signal is shown as it is (converted without tone mapping) and when it is
//     tone mapped to SDR. On 2 cores libx265 ("ultrafast") writes 3 s of 640x360 in under a second
//     and 3 s of 1080p in about 7 s; libvpx-vp9 (realtime) takes about 3 s for the 1080p;
//   - with GreyPatches, six uniform grey patches in place of the digits (same places as the colour
//     patches) at the luma codes GreyPatchCodes gives, chroma 512: known PQ luminances or HLG signal
//     levels, for checking tone mapping;
//   - with Interlaced, a stream coded as interlaced, top field first (field order on the stream,
//     field flags on every frame). Each frame is woven from two fields half a frame period apart:
//     the even rows (the top field, shown first) and the odd rows. The grid stays still; in the
//     digits' place a white bar on black moves kMovingBarStep pixels to the right each field, so a
//     woven frame combs at the bar's edges (MovingBarBand, MovingBarX);
//   - with TimedEvery above 1, an MPEG-PS whose frames mostly carry no time of their own;
//   - the first DullFrames frames are uniform black (code 16, or 64 at 10 bits, neutral chroma), and
//     frames FlatFramesFrom to FlatFramesFrom + FlatFramesCount - 1 uniform mid-grey (the background's
//     level): nothing to read in them, for features that skip dull frames. The others show their
//     index as usual.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testvideo {

enum class TCodec {
    Flv1,    // Sorenson H.263 in FLV
    H264Flv, // H.264 in FLV, with B-frames
    H264Mp4, // H.264 in MP4 (what F4V is)
    // Further containers, for the decoder's format coverage. B-frames where the codec has them.
    H264Mov,         // H.264 in QuickTime MOV
    H264Mkv,         // H.264 in Matroska
    H264Ts,          // H.264 in MPEG-TS
    Mpeg4Mp4,        // MPEG-4 Part 2 in MP4
    Mpeg4Mov,        // MPEG-4 Part 2 in MOV
    Mpeg4Avi,        // MPEG-4 Part 2 in AVI, with its idx1 index
    Mpeg4AviNoIndex, // the same AVI with the idx1 index cut off and its flag cleared
    Mpeg4_3gp,       // MPEG-4 Part 2 in 3GP
    Mpeg2Ps,         // MPEG-2 in MPEG-PS
    HevcMp4,         // HEVC (libx265) in MP4
    Vp8Webm,         // VP8 in WebM
    Vp8Mkv,          // VP8 in Matroska
    Vp9Webm,         // VP9 in WebM
    Vp9Mkv,          // VP9 in Matroska
    Av1Mkv,          // AV1 (libaom) in Matroska
    Wmv2Asf,         // Windows Media Video 8 in ASF
    TheoraOgv,       // Theora in Ogg
    H264M2ts,        // H.264 in Blu-ray MPEG-TS (192-byte packets)
    ProresMov,       // Apple ProRes 422 (10-bit 4:2:2 only) in MOV
    MjpegAvi,        // Motion JPEG in AVI, as cameras write it (full range only: yuvj formats)
};

// The matrix the YUV samples are written with, and the one the stream declares (none: Unspecified,
// written as BT.601 below 720 rows and BT.709 from 720 rows, as players guess).
enum class TMatrix { Unspecified, Bt601, Bt709, Bt2020 };

enum class TChroma { Yuv420, Yuv422, Yuv444 };

// The transfer the stream declares: Sdr leaves it as Matrix has it; Pq (SMPTE ST 2084) and Hlg
// (ARIB STD-B67) make an HDR stream (HevcMp4, Vp9Webm or Vp9Mkv at BitDepth 10, limited range).
enum class TTransfer { Sdr, Pq, Hlg };

struct TVideoRecipe {
    TCodec Codec = TCodec::H264Flv;
    int Width = 320;
    int Height = 240;
    int RateNum = 25; // frame rate as a fraction: 30000/1001 for 29.97, 25/2 for 12.5
    int RateDen = 1;
    int Frames = 50;           // number of frames written
    int KeyframeInterval = 25; // frames between keyframes (the GOP size)
    int BFrames = 2;           // H.264 only (0..16); ignored for Flv1
    int SarNum = 1;            // sample aspect ratio stored in the stream
    int SarDen = 1;
    // Degrees the stored picture is turned clockwise for display (0, 90, 180, 270); Mirror flips the
    // displayed picture left to right. MP4, MOV and 3GP only (the display matrix of the track).
    int Rotation = 0;
    bool Mirror = false;
    bool ColourPatches = false;
    TMatrix Matrix = TMatrix::Unspecified;
    bool FullRange = false; // declared and written full range (0..255 luma) instead of 16..235
    int BitDepth = 8;       // 8 or 10
    TChroma Chroma = TChroma::Yuv420;
    // A 320x320 PNG cover picture attached to the file, larger than the video (Matroska only).
    bool Cover = false;
    // From the middle frame (Frames / 2) on, every frame lasts two frame periods: FramePts.
    bool VariableRate = false;
    // Flv1 only, for streams that change their picture size: the first frame's size when it is
    // not Width x Height (0 x 0: the same; even, 2..65534), and frames that each take a size of
    // their own around Width x Height (frame i: Width + 16 * (i % 5) - 32 by Height + 16 * (i % 3)
    // - 16, at least 16). A frame whose size differs from the one before starts a new encoder, so
    // it is a keyframe.
    int FirstWidth = 0;
    int FirstHeight = 0;
    bool EveryFrameResized = false;
    // H.264 and Mpeg2Ps: a size the stream's own header (the sequence parameter set, every MPEG-2
    // sequence header) declares instead of the real one (0 x 0: the real size), as a damaged or
    // hostile header would; its level stays the one the encoder chose for the real size. H.264:
    // multiples of 16; MPEG-2: 16 to 4095, the most its 12-bit fields hold.
    int SpsWidth = 0;
    int SpsHeight = 0;
    TTransfer Transfer = TTransfer::Sdr;
    bool GreyPatches = false; // BitDepth 10 only; not with ColourPatches
    // Mpeg2Ps and the H.264 codecs; at least 64 pixels wide; no patches, no rotation or mirror.
    bool Interlaced = false;
    int DullFrames = 0; // 0..Frames
    // A run of mid-grey frames, after the dull ones, within the video.
    int FlatFramesFrom = 0;
    int FlatFramesCount = 0;
    // Mpeg2Ps only: of the video packets whose headers carry times, only every TimedEvery-th keeps
    // them (the others' times become stuffing bytes), as muxers that stamp a frame only every few
    // tenths of a second write; a reader counts the frames between. 0 or 1: every one keeps them.
    int TimedEvery = 0;
};

// The picture size of frame `index` of the recipe.
struct TFrameSize {
    int Width = 0;
    int Height = 0;
};
TFrameSize FrameSizeOf(const TVideoRecipe& recipe, int index);

// The time of frame `index` in frame periods (RateDen / RateNum seconds): the index itself, or with
// VariableRate the middle frame's index plus twice the frames after it.
int64_t FramePts(const TVideoRecipe& recipe, int index);

struct TColour {
    int R, G, B;
};

// The colours of the patches, left to right: red, green, blue, yellow, cyan, magenta.
constexpr TColour kPatchColours[] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                     {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};

// The mean colour of the middle of each patch in a picture of a whole upright frame (0x00RRGGBB words
// as for ReadFrameIndex), in the order of kPatchColours, or of the grey patches left to right.
std::vector<TColour> ReadPatchColours(const uint32_t* pixels, int width, int height, int strideWords);

// The same for the luma plane of a decoded frame at its own size (samples of 8 to 16 bits, rows
// strideSamples samples apart): the mean luma code of the middle of each patch.
std::vector<double> ReadPatchLuma(const uint16_t* luma, int width, int height, int strideSamples);

// The grey patches' 10-bit limited-range luma codes, left to right. Pq: 5, 20, 50, 100, 200 and
// 600 cd/m2 (kPqPatchNits, to within half a percent); Hlg and Sdr: the signal levels
// kHlgPatchSignals (64 + 876 x level, rounded).
constexpr int kGreyPatches = 6;
constexpr double kPqPatchNits[kGreyPatches] = {5, 20, 50, 100, 200, 600};
constexpr double kHlgPatchSignals[kGreyPatches] = {0.25, 0.4, 0.5, 0.6, 0.75, 0.9};
std::array<int, kGreyPatches> GreyPatchCodes(TTransfer transfer);

// The 10-bit luma code of the grid's white blocks (and the digits) in a clip of that transfer:
// Pq: 723, 1000 cd/m2 (the declared peak); Hlg: 852 (signal 0.9); Sdr: 940. Black blocks are 64.
int HdrGridWhite(TTransfer transfer);

// PQ clips' metadata: mastering display of BT.2020 primaries, D65 white, 0.005 to kHdrPeakNits
// cd/m2; MaxCLL kHdrPeakNits, MaxFALL kHdrMaxFall.
constexpr int kHdrPeakNits = 1000;
constexpr int kHdrMaxFall = 400;

// Interlaced clips: the strip that holds the moving bar, in pixels of the whole frame (rows y0 to
// y1 - 1, y0 even), and the bar's left edge in field `field` (2 i: frame i's even rows, 2 i + 1:
// its odd rows); the bar is kMovingBarWidth pixels wide and every row of the strip's even or odd
// rows shows it at that field's place. Outside the bar the strip is black (the bar is white).
constexpr int kMovingBarWidth = 16;
constexpr int kMovingBarStep = 8;
struct TBand {
    int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
};
TBand MovingBarBand(const TVideoRecipe& recipe);
int MovingBarX(const TVideoRecipe& recipe, int field);

// Writes the video; returns an empty string on success, else what went wrong (bad recipe: odd or
// tiny size, no frames, bad rate; missing encoder; I/O). Throws only std::bad_alloc. H.264 uses
// libx264 "superfast" with all cores: 600 s of 1280x720 at 30 fps takes about a minute on 2 cores.
// The container follows the codec, not the file name's extension.
std::string WriteVideo(const std::string& path, const TVideoRecipe& recipe);

// Reads the index back from a picture of any size that shows a whole frame (0x00RRGGBB words,
// top row first, strideWords words from one row to the next; the top byte is ignored). nullopt when
// it is no frame of ours (flat, noise, too little contrast, check bits wrong). Reads thumbnails down
// to about 48 x 27, any aspect (the picture is taken to be the whole frame, no black bars).
std::optional<int> ReadFrameIndex(const uint32_t* pixels, int width, int height, int strideWords);

// The same for a JPEG (or any picture FreeImage reads) on disk; nullopt also when it cannot be read.
// (JPEGs are loaded with JPEG_ACCURATE: FreeImage's default fast JPEG decoding paints checkerboards
// into small pictures with hard black and white edges.)
std::optional<int> ReadFrameIndexFromFile(const std::string& path);

enum class TBroken {
    Empty,      // zero bytes
    Garbage,    // 64 KiB of pseudo-random bytes (always the same), no container
    HeaderOnly, // the 9-byte FLV file header and the first PreviousTagSize: 13 bytes
    Truncated,  // a real FLV (H.264, 160x120, 25 fps, 60 frames, GOP 10) cut off about halfway
    Corrupted,  // the same FLV, whole, with 1 KiB of pseudo-random bytes over its middle
    // No video at all: an MKV of one second of silence with a 320x320 PNG cover picture attached.
    AudioWithCover,
};

// Writes a broken file; returns an empty string on success, else what went wrong.
std::string WriteBroken(const std::string& path, TBroken kind);

// The usual file extension for the codec's container: ".flv", ".f4v", ".mov", ".mkv", ".avi"...
std::string Extension(TCodec codec);

// A video of this recipe under the folder named by QV_TEST_DATA (else the temporary folder), written
// on first use and reused after; safe when several test processes ask at once (written under a
// temporary name, then renamed). The file name holds every field of the recipe, e.g.
// qv-v1-h264-320x240-r25_1-n50-g25-b2-sar1_1.flv (other fields add to the name: -rot90, -first2x2,
// -resized, -sps7680x4320, -pq, -grey, -interlaced, -dull5, -flat20x10, -timed12, ...). Folder: QV_TEST_DATA,
// else TMPDIR, else /tmp; created when missing. Throws std::runtime_error when the video cannot be written.
std::string CachedVideo(const TVideoRecipe& recipe);

} // namespace testvideo
