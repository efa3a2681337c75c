#pragma once
// TDecoder: the program's only road to decoder.so. Loads the library, resolves its exports, opens one
// video file and hands out its frames and information records.
// Ownership: an instance owns its loaded library and, for every instance after the first live one, a
// private copy of the library file; the records and frames it hands out belong to the library.
// Threading: one thread at a time per instance; only the live-instance count is shared (atomically).

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "decoder/DecoderContract.h"
#include "platform/Exception.h"

// The library refused a video file. Cause says why when the library told (else it is empty); the
// message itself is always "Unable to open video file: " and the name.
class EMPEG2Error : public Exception {
public:
    explicit EMPEG2Error(const std::string& message, std::string cause = {})
        : Exception(message), Cause(std::move(cause)) {}
    std::string Cause;
};

// Instances that currently hold (or are loading) a library.
int32_t DecoderInstanceCount();

// Loading errors are EOSError with the loader's own text. ErrorCode: the errno of a library file that
// cannot be reached or copied (ENOENT, EACCES, ENOSPC...), ELIBBAD when the loader rejects the file,
// ENOSYS when an export is missing.
class TDecoder {
public:
    // An empty libFolder means the folder of the running executable.
    explicit TDecoder(const std::string& libFolder);
    virtual ~TDecoder();

    TDecoder(const TDecoder&) = delete;
    TDecoder& operator=(const TDecoder&) = delete;

    // The absolute path of decoder.so that an instance created with libFolder loads or copies.
    static std::string LibraryPath(const std::string& libFolder);

    // The private copy this instance loaded; empty when the library was loaded in place.
    const std::string& TempLibName() const { return TempLib.Path; }

    // On refusal raises EMPEG2Error and keeps the previous file's information.
    void Open(const std::string& fileName, int32_t param1, int32_t param2);
    // Null at the end of the stream; FrameInfo is refreshed either way.
    TDecoderFrame* NextFrame();
    void Seek(int32_t second);
    void Rewind();
    // Rows of the frames from the next Seek or Rewind on that the caller reads (one entry per row of
    // FrameHeight, nonzero: read; empty: every row); the others may hold anything. false when the
    // library refused the list.
    bool SetWantedRows(const std::vector<uint8_t>& rows);
    // The decoding threads from the next Seek or Rewind on: 0 lets the library choose by the frame
    // size, more asks for that many. The frames are the same. false when the library refused.
    bool SetDecodeThreads(int32_t threads);

    // Read directly by the playback, conversion and play-manager code; null until a file is open.
    TDecoderFrameInfo* FrameInfo = nullptr;
    TDecoderFileInfo* FileInfo = nullptr;
    int32_t FrameHeight = 0;
    int32_t FrameWidth = 0;
    double AspectRatio = 0;
    double FrameRate = 0;

private:
    // Deletes the file it names when destroyed.
    struct TTempFile {
        TTempFile() = default;
        TTempFile(const TTempFile&) = delete;
        TTempFile& operator=(const TTempFile&) = delete;
        ~TTempFile();
        std::string Path;
    };
    // Holds one place in the live-instance count for as long as it lives.
    struct TInstanceSlot {
        TInstanceSlot();
        TInstanceSlot(const TInstanceSlot&) = delete;
        TInstanceSlot& operator=(const TInstanceSlot&) = delete;
        ~TInstanceSlot();
        int32_t Number; // the count right after this instance joined
    };
    struct TLibCloser {
        void operator()(void* handle) const;
    };

    // getFrame and convert are required although never called.
    void* Resolve(const char* name);

    // Destroyed in reverse: the library is closed, then the count given back, then the copy deleted.
    TTempFile TempLib;
    TInstanceSlot Slot;
    std::unique_ptr<void, TLibCloser> LibHandle;

    TOpenFile FOpenFile = nullptr;
    TGetFrameInfo FGetFrameInfo = nullptr;
    TGetFileInfo FGetFileInfo = nullptr;
    TGetNextFrame FGetNextFrame = nullptr;
    TSeek FSeek = nullptr;
    TSetWantedRows FSetWantedRows = nullptr;
    TSetDecodeThreads FSetDecodeThreads = nullptr;
};
