// The seven original exports of decoder.so (DecoderContract.h): one default handle of the handle
// functions, with the records and picture buffers that their pointer rules need. No
// exception leaves an export.

#include "DecoderApi.h"
#include "DecoderContract.h"

#include <memory>
#include <vector>

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct THandleDeleter {
    void operator()(TDecoderVideo* video) const { qvdDestroy(video); }
};

// The records live as long as the library, so a pointer handed out stays readable even when a
// later openFile fails or replaces the file. The state dies when the library is unloaded or the
// process exits: the handle's destructor then stops and joins its worker before the FFmpeg objects
// go.
struct TDefaultVideo {
    TDecoderFileInfo FileInfo{};
    TDecoderFrameInfo FrameInfo{};
    TDecoderFrame Frame{};
    std::unique_ptr<TDecoderVideo, THandleDeleter> Video;
    bool Opened = false;
    // A picture handed out stays valid until the third getNextFrame after it: each call converts
    // into the buffer after the one handed out last, in turn.
    static constexpr int kPictureBuffers = 3;
    std::vector<uint32_t> Buffers[kPictureBuffers];
    int Shown = kPictureBuffers - 1; // the buffer handed out last
};

TDefaultVideo& State() {
    static TDefaultVideo state;
    return state;
}

TDecoderFileInfo FileInfoOf(const TDecoderVideoInfo& info) {
    TDecoderFileInfo file{};
    file.FrameWidth = info.FrameWidth;
    file.FrameHeight = info.FrameHeight;
    file.DisplayWidth = info.DisplayWidth;
    file.DisplayHeight = info.DisplayHeight;
    file.FrameRate = info.FrameRate;
    file.AspectRatio = info.AspectRatio;
    file.Duration = info.Duration;
    file.DurationHours = info.Duration / 3600;
    file.DurationMinutes = info.Duration / 60 % 60;
    file.DurationSeconds = info.Duration % 60;
    return file;
}

} // namespace

QV_EXPORT int32_t openFile(const char* fileName, int32_t /*param1*/, int32_t /*param2*/) {
    try {
        TDefaultVideo& state = State();
        if (!state.Video) {
            state.Video.reset(qvdCreate());
            if (!state.Video)
                return kOpenFailed;
        }
        const int32_t result = qvdOpen(state.Video.get(), fileName);
        if (result != kOpenDone)
            return result;
        TDecoderVideoInfo info{};
        qvdGetInfo(state.Video.get(), &info);
        const size_t words = static_cast<size_t>(info.FrameWidth) * static_cast<size_t>(info.FrameHeight);
        for (std::vector<uint32_t>& buffer : state.Buffers)
            buffer.assign(words, 0);
        state.Shown = TDefaultVideo::kPictureBuffers - 1;
        state.Opened = true;
        state.FileInfo = FileInfoOf(info);
        state.FrameInfo.Timestamp = 0;
        state.Frame.Pixels = nullptr;
        return kOpenDone;
    } catch (...) {
        // Only the buffers can throw: the file is open, but without room for its pictures.
        State().Opened = false;
        return kOpenFailed;
    }
}

QV_EXPORT TDecoderFileInfo* getFileInfo() {
    return &State().FileInfo;
}

QV_EXPORT TDecoderFrameInfo* getFrameInfo() {
    return &State().FrameInfo;
}

QV_EXPORT TDecoderFrame* getFrame() {
    return nullptr;
}

QV_EXPORT TDecoderFrame* getNextFrame() {
    TDefaultVideo& state = State();
    if (!state.Opened)
        return nullptr;
    // At the end, and after a failure, the timestamp stays that of the frame handed out last.
    const int free = (state.Shown + 1) % TDefaultVideo::kPictureBuffers;
    int64_t timestamp = 0;
    switch (qvdNextFrame(state.Video.get(), state.Buffers[free].data(), &timestamp)) {
    case kNextFrame:
        state.Shown = free;
        break;
    case kNextUnconverted:
        // The picture handed out last stands in for it.
        break;
    default:
        return nullptr;
    }
    state.FrameInfo.Timestamp = timestamp;
    state.Frame.Pixels = state.Buffers[state.Shown].data();
    return &state.Frame;
}

QV_EXPORT int32_t seek(int32_t second) {
    TDefaultVideo& state = State();
    return state.Opened ? qvdSeek(state.Video.get(), second) : 1;
}

QV_EXPORT int32_t convert() {
    return 0;
}
