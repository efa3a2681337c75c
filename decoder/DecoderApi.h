#pragma once
// The handle face of decoder.so: any number of open videos in one loaded library, each behind a
// handle of its own. Plain C layout, no FFmpeg; no exception leaves a function.
// Ownership: qvdCreate hands the caller a handle that only qvdDestroy frees; the library keeps no
// pointer into the caller's memory after a call returns, and the caller's picture buffer is written
// only during qvdNextFrame. Texts from qvdLastError belong to the handle.
// Threading: handles are independent, so any number may be used from any threads at once; one
// handle takes one call at a time (a caller moving one between threads orders the calls itself).

#include "DecoderContract.h" // the results of qvdOpen

#include <cstdint>

extern "C" {

enum : int32_t { kDecoderApiVersion = 4 };

// What qvdNextFrame returns.
enum : int32_t {
    kNextFailed = -1, // no file, no buffer, or a failure: the text is in qvdLastError
    kNextEnded = 0,   // the end of the stream, until a seek; decoding failures end it too
    kNextFrame = 1,
    kNextUnconverted = 2, // a frame the library could not convert: the buffer holds nothing to show
};

struct TDecoderVideo;

// The open video's facts, fixed from the open on.
struct TDecoderVideoInfo {
    int32_t FrameWidth; // the decoded picture: the size of the caller's frame buffer
    int32_t FrameHeight;
    int32_t DisplayWidth; // after rotation and pixel aspect
    int32_t DisplayHeight;
    double FrameRate; // the file's own rate
    double AspectRatio;
    int32_t Duration;   // whole seconds
    int32_t Picture;    // kPicture flags: what the pictures go through before they are handed out
    int64_t DurationUs; // microseconds from the first frame to the end; 0 when the file does not say
    // FFmpeg's short names of the video's codec and of its main audio stream's ("h264", "aac"),
    // NUL-terminated; "" for none.
    char VideoCodec[32];
    char AudioCodec[32];
};

// TDecoderVideoInfo::Picture.
enum : int32_t {
    kPictureHdr = 1,        // PQ or HLG: tone-mapped to BT.709
    kPictureInterlaced = 2, // deinterlaced (by the setting in force at the open)
};

// How qvdSeekTime lands.
enum : int32_t {
    kSeekExact = 0,    // on the first frame at or after the time
    kSeekKeyframe = 1, // on the keyframe at or before it, which decodes far less; two times with the
                       // same keyframe before them give the same frame;
                       // never a frame after the time
};

// qvdSetDeinterlace.
enum : int32_t {
    kDeinterlaceAuto = 0, // frames flagged interlaced, or all of a stream whose field order says so
    kDeinterlaceAlways = 1,
    kDeinterlaceNever = 2,
};

// kDecoderApiVersion of the library's build: a loader refuses a library of another version.
int32_t qvdApiVersion(void);

// A handle without a file; null only when memory ran out.
TDecoderVideo* qvdCreate(void);
// Stops the handle's decoding and frees it; null is fine.
void qvdDestroy(TDecoderVideo* video);

// kOpenDone, kOpenFailed or kOpenTooLarge (DecoderContract.h), the cause then in qvdLastError. A
// refusal keeps the file that was open, and its position.
int32_t qvdOpen(TDecoderVideo* video, const char* path);
// Fills `info`: 0, or 1 without an open file (`info` untouched).
int32_t qvdGetInfo(const TDecoderVideo* video, TDecoderVideoInfo* info);
// Makes the next frame the first one at or after `second` (negative means 0): 0, or 1 without a file
// or after a failure.
int32_t qvdSeek(TDecoderVideo* video, int32_t second);
// Makes the next frame the one `how` (kSeekExact, kSeekKeyframe) lands on for `microseconds` from
// the first frame (negative means 0): 0, or 1 without a file, for another `how` or after a failure.
int32_t qvdSeekTime(TDecoderVideo* video, int64_t microseconds, int32_t how);
// Converts the next frame in display order into `pixels`, FrameWidth x FrameHeight 0x00RRGGBB words
// (or the size qvdSetPictureSize set), top row first, no padding; `timestamp` (may be null) gets its whole
// seconds from the first frame. One of the results above; a caller shows the picture before a
// kNextUnconverted frame in its place.
int32_t qvdNextFrame(TDecoderVideo* video, uint32_t* pixels, int64_t* timestamp);
// Microseconds from the first frame to the frame last taken by qvdNextFrame; -1 before any.
int64_t qvdFrameTime(const TDecoderVideo* video);
// Rows of the frames from the next seek on that the caller reads: `count` entries, one per row of
// FrameHeight (nonzero: read), or null and 0 for every row; the others may hold anything. 0 when
// taken, 1 without a file or for another count.
int32_t qvdSetWantedRows(TDecoderVideo* video, const uint8_t* rows, int32_t count);
// The decoding threads from the next seek on, and for every later open from the open on: 0 (the
// first value) lets the library choose by the frame size, 1 or more asks for that many; large
// pictures take fewer, so that the threads' pictures together stay within one 8K picture. Frames
// are the same either way. 0 when taken (a handle without a file takes it too), 1 for a negative
// count.
int32_t qvdSetDecodeThreads(TDecoderVideo* video, int32_t threads);
// The size of the frames from the next seek on, as displayed (turned): the library scales each to
// width x height as it converts it, filtering over the whole picture, so that a caller after a small
// picture never holds the large one. 0 and 0 (the first value after an open) for FrameWidth x
// FrameHeight; wanted rows count only then. 0 when taken, 1 without a file or for a size beyond
// the picture limits.
int32_t qvdSetPictureSize(TDecoderVideo* video, int32_t width, int32_t height);
// Deinterlacing (kDeinterlace...) from the next open on: 0 when taken, 1 for another value. A handle
// without a file takes it too.
int32_t qvdSetDeinterlace(TDecoderVideo* video, int32_t mode);
// For a caller after one picture, or a few far apart (a file manager's thumbnail), from the next open
// on: 1 sizes the frames by the first frame alone, and the open and keyframe seeks (in MP4 and
// Matroska) hand out their frame without first decoding the ones display order waits for; reading on
// from there decodes from the keyframe again. 0 (the first value) opens as usual. 0 when taken, 1
// for another value. A handle without a file takes it too.
int32_t qvdSetQuickOpen(TDecoderVideo* video, int32_t quick);
// Why the handle's last call failed, "" when it did not; valid until the next call on the handle.
// Never null (also for a null handle).
const char* qvdLastError(const TDecoderVideo* video);
}

using TQvdApiVersion = int32_t (*)();
using TQvdCreate = TDecoderVideo* (*)();
using TQvdDestroy = void (*)(TDecoderVideo*);
using TQvdOpen = int32_t (*)(TDecoderVideo*, const char*);
using TQvdGetInfo = int32_t (*)(const TDecoderVideo*, TDecoderVideoInfo*);
using TQvdSeek = int32_t (*)(TDecoderVideo*, int32_t);
using TQvdSeekTime = int32_t (*)(TDecoderVideo*, int64_t, int32_t);
using TQvdFrameTime = int64_t (*)(const TDecoderVideo*);
using TQvdSetDeinterlace = int32_t (*)(TDecoderVideo*, int32_t);
using TQvdNextFrame = int32_t (*)(TDecoderVideo*, uint32_t*, int64_t*);
using TQvdSetWantedRows = int32_t (*)(TDecoderVideo*, const uint8_t*, int32_t);
using TQvdSetDecodeThreads = int32_t (*)(TDecoderVideo*, int32_t);
using TQvdSetQuickOpen = int32_t (*)(TDecoderVideo*, int32_t);
using TQvdSetPictureSize = int32_t (*)(TDecoderVideo*, int32_t, int32_t);
using TQvdLastError = const char* (*)(const TDecoderVideo*);
