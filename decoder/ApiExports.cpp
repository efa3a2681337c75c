// The handle functions of decoder.so (DecoderApi.h) over TFrameReader. Every function catches what
// the reader throws and leaves its text in the handle.

#include "DecoderApi.h"
#include "DecoderContract.h"
#include "FrameReader.h"
#include "VideoInput.h"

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
    // Mutable: a const query that fails still says why.
    mutable std::string LastError;
};

namespace {

constexpr const char* kNoFile = "no video file is open";
constexpr const char* kTooLarge =
    "its pictures are too large: over 16384 pixels on a side, over 7680x4320 in "
    "all, or over what its H.264 level allows";

TDecoderVideoInfo InfoOf(const TDecoderFileInfo& file) {
    return TDecoderVideoInfo{.FrameWidth = file.FrameWidth,
                             .FrameHeight = file.FrameHeight,
                             .DisplayWidth = file.DisplayWidth,
                             .DisplayHeight = file.DisplayHeight,
                             .FrameRate = file.FrameRate,
                             .AspectRatio = file.AspectRatio,
                             .Duration = file.Duration};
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
        auto reader = std::make_unique<TFrameReader>(path);
        video->Info = InfoOf(reader->FileInfo());
        video->Reader = std::move(reader);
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
    if (!video)
        return 1;
    video->LastError.clear();
    if (!video->Reader || !info) {
        video->LastError = video->Reader ? "no place for the information" : kNoFile;
        return 1;
    }
    *info = video->Info;
    return 0;
}

QV_EXPORT int32_t qvdSeek(TDecoderVideo* video, int32_t second) {
    if (!video)
        return 1;
    video->LastError.clear();
    if (!video->Reader) {
        video->LastError = kNoFile;
        return 1;
    }
    try {
        video->Reader->Seek(second);
        return 0;
    } catch (...) {
        video->LastError = CaughtText();
        return 1;
    }
}

QV_EXPORT int32_t qvdNextFrame(TDecoderVideo* video, uint32_t* pixels, int64_t* timestamp) {
    if (!video)
        return kNextFailed;
    video->LastError.clear();
    if (!video->Reader || !pixels) {
        video->LastError = video->Reader ? "no frame buffer" : kNoFile;
        return kNextFailed;
    }
    try {
        const TFrameReader::TFrame frame = video->Reader->Next(pixels);
        if (frame.Ended)
            return kNextEnded;
        if (timestamp)
            *timestamp = frame.Timestamp;
        if (!frame.Converted) {
            video->LastError = "a frame could not be converted";
            return kNextUnconverted;
        }
        return kNextFrame;
    } catch (...) {
        video->LastError = CaughtText();
        return kNextFailed;
    }
}

QV_EXPORT int32_t qvdSetWantedRows(TDecoderVideo* video, const uint8_t* rows, int32_t count) {
    if (!video)
        return 1;
    video->LastError.clear();
    if (!video->Reader) {
        video->LastError = kNoFile;
        return 1;
    }
    if (count < 0 || (count > 0 && !rows)) {
        video->LastError = "no rows given";
        return 1;
    }
    try {
        if (video->Reader->SetWantedRows(std::vector<uint8_t>(rows, rows + count)))
            return 0;
        video->LastError = "one entry per row of the frame height, or none";
        return 1;
    } catch (...) {
        video->LastError = CaughtText();
        return 1;
    }
}

QV_EXPORT int32_t qvdSetDecodeThreads(TDecoderVideo* video, int32_t threads) {
    if (!video)
        return 1;
    video->LastError.clear();
    if (!video->Reader) {
        video->LastError = kNoFile;
        return 1;
    }
    if (video->Reader->SetDecodeThreads(threads))
        return 0;
    video->LastError = "a negative thread count";
    return 1;
}

QV_EXPORT const char* qvdLastError(const TDecoderVideo* video) {
    return video ? video->LastError.c_str() : "";
}
