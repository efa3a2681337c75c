// The handle functions of decoder.so (DecoderApi.h) over TFrameReader. Every function catches what
// the reader throws and leaves its text in the handle.

#include "DecoderApi.h"
#include "DecoderContract.h"
#include "FrameReader.h"
#include "VideoInput.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

struct TDecoderVideo {
    std::unique_ptr<TFrameReader> Reader;
    TDecoderVideoInfo Info{};
    int32_t Deinterlace = kDeinterlaceAuto; // for the next open
    int32_t DecodeThreads = 0;              // for the next open, and the open file's next seek
    bool QuickOpen = false;                 // for the next open
    int64_t FrameTimeUs = -1;               // of the frame last taken
    // Mutable: a const query that fails still says why.
    mutable std::string LastError;
};

namespace {

constexpr const char* kNoFile = "no video file is open";
constexpr const char* kTooLarge =
    "its pictures are too large: over 16384 pixels on a side, over 7680x4320 in "
    "all, or over what its H.264 or MPEG-2 level allows";

// Copies at most size - 1 bytes and always ends the text.
void CopyName(char* target, std::size_t size, const std::string& name) {
    const std::size_t length = std::min(name.size(), size - 1);
    std::memcpy(target, name.data(), length);
    target[length] = '\0';
}

TDecoderVideoInfo InfoOf(const TFrameReader& reader) {
    const TDecoderFileInfo& file = reader.FileInfo();
    TDecoderVideoInfo info{.FrameWidth = file.FrameWidth,
                           .FrameHeight = file.FrameHeight,
                           .DisplayWidth = file.DisplayWidth,
                           .DisplayHeight = file.DisplayHeight,
                           .FrameRate = file.FrameRate,
                           .AspectRatio = file.AspectRatio,
                           .Duration = file.Duration,
                           .Picture = reader.Picture(),
                           .DurationUs = reader.DurationUs(),
                           .VideoCodec = {},
                           .AudioCodec = {}};
    CopyName(info.VideoCodec, sizeof info.VideoCodec, reader.VideoCodec());
    CopyName(info.AudioCodec, sizeof info.AudioCodec, reader.AudioCodec());
    return info;
}

// The text of what a call caught; set on the handle by the caller.
std::string CaughtText() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown failure";
    }
}

// The reader of a call that needs an open file, the handle's last error cleared; null without a
// handle or a file (the error then says so).
TFrameReader* ReaderOf(const TDecoderVideo* video) {
    if (!video)
        return nullptr;
    video->LastError.clear();
    if (!video->Reader)
        video->LastError = kNoFile;
    return video->Reader.get();
}

// What a call does with its reader; a throw becomes the handle's last error and the result `failed`.
template <class CallType> int32_t Guarded(const TDecoderVideo* video, int32_t failed, CallType&& call) {
    try {
        return call();
    } catch (...) {
        video->LastError = CaughtText();
        return failed;
    }
}

// A call's refusal: its text on the handle, and the result `failed`.
int32_t Refused(const TDecoderVideo* video, const char* why, int32_t failed) {
    video->LastError = why;
    return failed;
}

} // namespace

QV_EXPORT int32_t qvdApiVersion(void) {
    return kDecoderApiVersion;
}

QV_EXPORT TDecoderVideo* qvdCreate(void) {
    // FFmpeg would otherwise write every complaint about a damaged file to the terminal; the level
    // is process-wide, so it is set once rather than raced on by every new handle.
    static std::once_flag quiet;
    try {
        std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
        return new TDecoderVideo;
    } catch (...) {
        return nullptr;
    }
}

QV_EXPORT void qvdDestroy(TDecoderVideo* video) {
    // The reader's destructor joins its worker, which at worst finishes the frame it is decoding.
    delete video;
}

QV_EXPORT int32_t qvdOpen(TDecoderVideo* video, const char* path) {
    if (!video)
        return kOpenFailed;
    video->LastError.clear();
    try {
        if (!path || !*path) {
            video->LastError = "no file name";
            return kOpenFailed;
        }
        // The new file opens while the old one may still decode ahead; a failure leaves it alone.
        auto reader =
            std::make_unique<TFrameReader>(path, video->Deinterlace, video->DecodeThreads, video->QuickOpen);
        video->Info = InfoOf(*reader);
        video->Reader = std::move(reader);
        video->FrameTimeUs = -1;
        return kOpenDone;
    } catch (const EPictureTooLarge&) {
        video->LastError = kTooLarge;
        return kOpenTooLarge;
    } catch (...) {
        video->LastError = CaughtText();
        return kOpenFailed;
    }
}

QV_EXPORT int32_t qvdGetInfo(const TDecoderVideo* video, TDecoderVideoInfo* info) {
    if (!ReaderOf(video))
        return 1;
    if (!info)
        return Refused(video, "no place for the information", 1);
    *info = video->Info;
    return 0;
}

QV_EXPORT int32_t qvdSeek(TDecoderVideo* video, int32_t second) {
    TFrameReader* reader = ReaderOf(video);
    if (!reader)
        return 1;
    return Guarded(video, 1, [&] {
        reader->Seek(int64_t{second} * 1000000);
        return 0;
    });
}

QV_EXPORT int32_t qvdSeekTime(TDecoderVideo* video, int64_t microseconds, int32_t how) {
    TFrameReader* reader = ReaderOf(video);
    if (!reader)
        return 1;
    if (how != kSeekExact && how != kSeekKeyframe)
        return Refused(video, "no such way to seek", 1);
    return Guarded(video, 1, [&] {
        reader->Seek(microseconds, how == kSeekKeyframe);
        return 0;
    });
}

QV_EXPORT int64_t qvdFrameTime(const TDecoderVideo* video) {
    return video ? video->FrameTimeUs : -1;
}

QV_EXPORT int32_t qvdSetDeinterlace(TDecoderVideo* video, int32_t mode) {
    if (!video)
        return 1;
    video->LastError.clear();
    if (mode != kDeinterlaceAuto && mode != kDeinterlaceAlways && mode != kDeinterlaceNever)
        return Refused(video, "no such deinterlacing", 1);
    video->Deinterlace = mode;
    return 0;
}

QV_EXPORT int32_t qvdNextFrame(TDecoderVideo* video, uint32_t* pixels, int64_t* timestamp) {
    TFrameReader* reader = ReaderOf(video);
    if (!reader)
        return kNextFailed;
    if (!pixels)
        return Refused(video, "no frame buffer", kNextFailed);
    return Guarded(video, kNextFailed, [&]() -> int32_t {
        const TFrameReader::TFrame frame = reader->Next(pixels);
        if (frame.Ended)
            return kNextEnded;
        if (timestamp)
            *timestamp = frame.Timestamp;
        video->FrameTimeUs = frame.TimeUs;
        return frame.Converted ? kNextFrame
                               : Refused(video, "a frame could not be converted", kNextUnconverted);
    });
}

QV_EXPORT int32_t qvdSetWantedRows(TDecoderVideo* video, const uint8_t* rows, int32_t count) {
    TFrameReader* reader = ReaderOf(video);
    if (!reader)
        return 1;
    if (count < 0 || (count > 0 && !rows))
        return Refused(video, "no rows given", 1);
    return Guarded(video, 1, [&] {
        return reader->SetWantedRows(std::vector<uint8_t>(rows, rows + count))
                   ? 0
                   : Refused(video, "one entry per row of the frame height, or none", 1);
    });
}

QV_EXPORT int32_t qvdSetPictureSize(TDecoderVideo* video, int32_t width, int32_t height) {
    TFrameReader* reader = ReaderOf(video);
    if (!reader)
        return 1;
    return reader->SetPictureSize(width, height) ? 0 : Refused(video, "no such picture size", 1);
}

QV_EXPORT int32_t qvdSetDecodeThreads(TDecoderVideo* video, int32_t threads) {
    if (!video)
        return 1;
    video->LastError.clear();
    if (threads < 0)
        return Refused(video, "a negative thread count", 1);
    video->DecodeThreads = threads;
    if (video->Reader)
        video->Reader->SetDecodeThreads(threads);
    return 0;
}

QV_EXPORT int32_t qvdSetQuickOpen(TDecoderVideo* video, int32_t quick) {
    if (!video)
        return 1;
    video->LastError.clear();
    if (quick != 0 && quick != 1)
        return Refused(video, "quick is 0 or 1", 1);
    video->QuickOpen = quick == 1;
    return 0;
}

QV_EXPORT const char* qvdLastError(const TDecoderVideo* video) {
    return video ? video->LastError.c_str() : "";
}
