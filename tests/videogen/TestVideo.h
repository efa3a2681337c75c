#pragma once
// Test videos made with FFmpeg's encoders. Every frame shows its own index as a grid of large
// black and white blocks that survives lossy coding and scaling, so a test can tell which frame
// (and, with the frame rate, which second) a decoded picture or a written JPEG holds.
// Stateless functions; safe to call from any thread. WriteVideo lowers FFmpeg's log level from
// the default (info) to errors, process-wide, to keep x264's chatter out of test output.
//
// What the videos hold:
//   - frame i has pts i / rate exactly (FLV: rounded to its milliseconds); frame 0 at 0. H.264 in
//     FLV: the decode times before the first B-frame are squeezed into the first milliseconds, since
//     FLV cannot store a negative dts; H.264 in MP4 uses an edit list (negative dts) instead;
//   - keyframes exactly every KeyframeInterval frames (x264: no scene-cut keyframes, fixed B-frames);
//   - the frame rate in the stream (FLV: onMetaData framerate; H.264: VUI timing; MP4: timescale);
//   - the sample aspect ratio in the H.264 VUI (and the MP4 pasp box). Sorenson H.263 and FLV have
//     no field for it, so Flv1 videos carry none;
//   - the picture: mid-grey, an 8 x 4 grid of black and white blocks (24 bits of index, 8 check
//     bits), the index in big white digits under it, an orange progress bar at the bottom.

#include <cstdint>
#include <optional>
#include <string>

namespace testvideo {

enum class TCodec {
    Flv1,    // Sorenson H.263 in FLV
    H264Flv, // H.264 in FLV, with B-frames
    H264Mp4, // H.264 in MP4 (what F4V is)
};

struct TVideoSpec {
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
    // Flv1 only, for streams that change their picture size: the first frame's size when it is
    // not Width x Height (0 x 0: the same; even, 2..65534), and frames that each take a size of
    // their own around Width x Height (frame i: Width + 16 * (i % 5) - 32 by Height + 16 * (i % 3)
    // - 16, at least 16). A frame whose size differs from the one before starts a new encoder, so
    // it is a keyframe.
    int FirstWidth = 0;
    int FirstHeight = 0;
    bool EveryFrameResized = false;
    // H.264 only: a size the sequence parameter set declares instead of the real one (multiples of
    // 16; 0 x 0: the real size), as a damaged or hostile header would; its level stays the one
    // the encoder chose for the real size.
    int SpsWidth = 0;
    int SpsHeight = 0;
};

// The picture size of frame `index` of the recipe.
struct TFrameSize {
    int Width = 0;
    int Height = 0;
};
TFrameSize FrameSizeOf(const TVideoSpec& recipe, int index);

// Writes the video; returns an empty string on success, else what went wrong (bad recipe: odd or
// tiny size, no frames, bad rate; missing encoder; I/O). Throws only std::bad_alloc. H.264 uses
// libx264 "superfast" with all cores: 600 s of 1280x720 at 30 fps takes about a minute on 2 cores.
// The container follows the codec, not the file name's extension.
std::string WriteVideo(const std::string& path, const TVideoSpec& recipe);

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
};

// Writes a broken file; returns an empty string on success, else what went wrong.
std::string WriteBroken(const std::string& path, TBroken kind);

// The usual file extension for the codec: ".flv" or ".f4v".
std::string Extension(TCodec codec);

// A video of this recipe under the folder named by QV_TEST_DATA (else the temporary folder), written
// on first use and reused after; safe when several test processes ask at once (written under a
// temporary name, then renamed). The file name holds every field of the recipe, e.g.
// qv-v1-h264-320x240-r25_1-n50-g25-b2-sar1_1.flv (size changes add -first2x2, -resized or -sps7680x4320).
// Folder: QV_TEST_DATA, else TMPDIR, else /tmp; created when missing. Throws std::runtime_error when the
// video cannot be written.
std::string CachedVideo(const TVideoSpec& recipe);

} // namespace testvideo
