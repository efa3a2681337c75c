#pragma once
// Test videos made with FFmpeg's encoders. Every frame shows its own index as a grid of large
// black and white blocks that survives lossy coding and scaling, so a test can tell which frame
// (and, with the frame rate, which second) a decoded picture or a written JPEG holds.
// Stateless functions; safe to call from any thread.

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
    int BFrames = 2;           // H.264 only
    int SarNum = 1;            // sample aspect ratio stored in the stream
    int SarDen = 1;
};

// Writes the video; returns an empty string on success, else what went wrong.
std::string WriteVideo(const std::string& path, const TVideoSpec& spec);

// Reads the index back from a picture of any size that shows a whole frame (0x00RRGGBB words,
// top row first, strideWords words from one row to the next). nullopt when it is no frame of ours.
std::optional<int> ReadFrameIndex(const uint32_t* pixels, int width, int height, int strideWords);

// The same for a JPEG (or any picture FreeImage reads) on disk.
std::optional<int> ReadFrameIndexFromFile(const std::string& path);

enum class TBroken {
    Empty,      // zero bytes
    Garbage,    // random bytes, no container
    HeaderOnly, // the FLV file header and nothing else
    Truncated,  // a real FLV cut off in the middle of its frames
    Corrupted,  // a real FLV with bytes overwritten in the middle
};

// Writes a broken file; returns an empty string on success, else what went wrong.
std::string WriteBroken(const std::string& path, TBroken kind);

// The usual file extension for the codec: ".flv" or ".f4v".
std::string Extension(TCodec codec);

// A video of this spec under the folder named by QV_TEST_DATA (else the temporary folder), written
// on first use and reused after; safe when several test processes ask at once. Throws
// std::runtime_error when the video cannot be written.
std::string CachedVideo(const TVideoSpec& spec);

} // namespace testvideo
