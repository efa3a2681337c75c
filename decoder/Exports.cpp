// The C face of decoder.so. One open file per loaded copy of the library (a second instance of the
// program's decoder loads a private copy of the file); no exception leaves an export.

#include "DecoderContract.h"
#include "FrameReader.h"

#include <memory>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The records live as long as the library, so a pointer handed out stays readable even when a
// later openFile fails or replaces the file. The state dies when the library is unloaded or the
// process exits: the reader's destructor then stops and joins its worker, which at worst finishes
// the frame it is decoding, before the FFmpeg objects go.
struct TLibraryState {
    TDecoderFileInfo fileInfo{};
    TDecoderFrameInfo frameInfo{};
    TDecoderFrame frame{};
    std::unique_ptr<TFrameReader> file;
};

TLibraryState& State() {
    static TLibraryState state;
    return state;
}

} // namespace

QV_EXPORT int32_t openFile(const char* fileName, int32_t /*param1*/, int32_t /*param2*/) {
    try {
        // FFmpeg would otherwise write every complaint about a damaged file to the terminal.
        av_log_set_level(AV_LOG_QUIET);
        if (!fileName || !*fileName)
            return kOpenFailed;
        // The new file opens while the old one may still decode ahead; a failure leaves it alone.
        auto file = std::make_unique<TFrameReader>(fileName);
        TLibraryState& state = State();
        state.file = std::move(file);
        state.fileInfo = state.file->FileInfo();
        state.frameInfo.Timestamp = 0;
        state.frame.Pixels = nullptr;
        return kOpenDone;
    } catch (const EPictureTooLarge&) {
        return kOpenTooLarge;
    } catch (...) {
        return kOpenFailed;
    }
}

QV_EXPORT TDecoderFileInfo* getFileInfo() {
    return &State().fileInfo;
}

QV_EXPORT TDecoderFrameInfo* getFrameInfo() {
    return &State().frameInfo;
}

QV_EXPORT TDecoderFrame* getFrame() {
    return nullptr;
}

QV_EXPORT TDecoderFrame* getNextFrame() {
    TLibraryState& state = State();
    if (!state.file)
        return nullptr;
    try {
        // Decoding failures arrive as the end of the stream; at the end the timestamp stays that of
        // the frame handed out last.
        const TFrameReader::TFrame frame = state.file->Next();
        if (!frame.Pixels)
            return nullptr;
        state.frameInfo.Timestamp = frame.Timestamp;
        state.frame.Pixels = frame.Pixels;
        return &state.frame;
    } catch (...) {
        return nullptr;
    }
}

QV_EXPORT int32_t seek(int32_t second) {
    TLibraryState& state = State();
    if (!state.file)
        return 1;
    try {
        state.file->Seek(second);
        return 0;
    } catch (...) {
        return 1;
    }
}

QV_EXPORT int32_t setWantedRows(const uint8_t* rows, int32_t count) {
    TLibraryState& state = State();
    if (!state.file || count < 0 || (count > 0 && !rows))
        return 1;
    try {
        return state.file->SetWantedRows(std::vector<uint8_t>(rows, rows + count)) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

QV_EXPORT int32_t setDecodeThreads(int32_t threads) {
    TLibraryState& state = State();
    if (!state.file)
        return 1;
    return state.file->SetDecodeThreads(threads) ? 0 : 1;
}

QV_EXPORT int32_t convert() {
    return 0;
}
