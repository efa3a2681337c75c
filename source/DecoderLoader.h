#pragma once
// TDecoder: the program's only road to decoder.so. Opens one video file through a handle of its own
// and converts its frames into the caller's buffers.
// Ownership: decoder.so is loaded once per process and stays loaded while any instance lives; an
// instance owns its handle and borrows the caller's buffer during NextFrame only.
// Threading: instances are independent, each on any thread; one thread at a time per instance.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Exception.h"
#include "source/VideoInfo.h"

struct TDecoderVideo;

// The library refused a video file. Cause says why in the user's words ("it holds no video
// stream", "it is a folder") when the library told (else it is empty); the message itself is always
// "Unable to open video file: " and the name.
class EMPEG2Error : public Exception {
public:
    explicit EMPEG2Error(const std::string& message, std::string cause = {})
        : Exception(message), Cause(std::move(cause)) {}
    std::string Cause;
};

// Loading errors are EOSError with the loader's own text. ErrorCode: the errno of a library file that
// cannot be reached (ENOENT, EACCES...), ELIBBAD when the loader rejects the file or it speaks another
// version of the handle functions, ENOSYS when one of them is missing, ENOMEM without a handle.
class TDecoder {
public:
    // An empty libFolder means the folder of the running executable.
    explicit TDecoder(const std::string& libFolder);
    // Only Twin can name the key: a handle on a module already loaded.
    struct TTwinKey;
    struct TModule;
    TDecoder(const TTwinKey&, std::shared_ptr<const TModule> module);
    virtual ~TDecoder();

    TDecoder(const TDecoder&) = delete;
    TDecoder& operator=(const TDecoder&) = delete;

    // The absolute path of decoder.so that an instance created with libFolder loads.
    static std::string LibraryPath(const std::string& libFolder);

    // On refusal raises EMPEG2Error with the library's cause and keeps the previous file, its
    // information and its position. Only regular files are opened: a folder, a device or a named
    // pipe (whose open would block) is refused with what it is.
    void Open(const std::string& fileName);
    // The open video's facts; all zero before the first Open.
    const TVideoInfo& Info() const { return FInfo; }

    // Converts the next frame into `pixels` (PictureWidth() x PictureHeight() words); false at the end
    // of the stream, before any Open, or when the library failed. The pixels are written during this
    // call only.
    bool NextFrame(uint32_t* pixels);
    // Whole seconds, and microseconds, of the frame last taken from the first frame (0 after Open);
    // the end of the stream keeps them.
    int64_t Timestamp() const { return FTimestamp; }
    int64_t TimeUs() const { return FTimeUs; }
    // false when the frame last taken could not be converted: its pixels show nothing, and a caller
    // shows the picture before it in its place.
    bool Converted() const { return FConverted; }

    void Seek(int32_t second);
    // The next frame: the first at or after that time (Exact), or the keyframe at or before it
    // (Keyframe, which decodes far less: two times after one keyframe give the same frame).
    void SeekTime(int64_t microseconds, TSeekMode mode = TSeekMode::Exact);
    void Rewind();
    // Deinterlacing from the next Open on. false when the library refused.
    bool SetDeinterlace(TDeinterlace mode);
    // A second decoder on the same library, file and deinterlacing, for work beside this one (its
    // position and settings are its own). Throws as Open, or EOSError without a handle.
    std::unique_ptr<TDecoder> Twin() const;
    // Rows of the frames from the next Seek or Rewind on that the caller reads (one entry per row of
    // FrameHeight, nonzero: read; empty: every row); the others may hold anything. false when the
    // library refused the list.
    bool SetWantedRows(const std::vector<uint8_t>& rows);
    // The decoding threads from the next Seek or Rewind on, and for later Opens from the open on
    // (one thread opens a single frame's video quicker): 0 lets the library choose by the frame
    // size, more asks for that many. The frames are the same. false when the library refused.
    bool SetDecodeThreads(int32_t threads);
    // For a caller after a picture or a few far apart, from the next Open on: the first frame alone
    // sizes the video, and the open and keyframe seeks land without decoding the frames after the
    // one they hand out; reading on from there costs a second decoding from the keyframe. The frames
    // are those of a usual open. false when the library refused.
    bool SetQuickOpen(bool quick);
    // Frames from the next Seek or Rewind on come scaled by the library to width x height, the
    // displayed picture's (the frame size itself undoes it), filtered over every pixel and without
    // the full frame ever being held. Each Open goes back to the frame size. false when the library
    // refused the size.
    bool SetPictureSize(int32_t width, int32_t height);
    // The size NextFrame writes: Info()'s frame size until a picture size is taken by a seek.
    int32_t PictureWidth() const { return FPictureWidth; }
    int32_t PictureHeight() const { return FPictureHeight; }

private:
    // The picture size set for the next seek is in force from the seek on.
    void TakePictureSize();

    struct THandleCloser {
        void (*Destroy)(TDecoderVideo*);
        void operator()(TDecoderVideo* video) const { Destroy(video); }
    };

    // Declared first so that it goes last: the handle is destroyed while its library is loaded.
    std::shared_ptr<const TModule> FModule;
    std::unique_ptr<TDecoderVideo, THandleCloser> FVideo;
    TVideoInfo FInfo;
    std::string FFileName; // as last opened
    TDeinterlace FDeinterlace = TDeinterlace::Auto;
    int64_t FTimestamp = 0;
    int64_t FTimeUs = 0;
    bool FConverted = true;
    int32_t FPictureWidth = 0; // what NextFrame writes
    int32_t FPictureHeight = 0;
    int32_t FNextPictureWidth = 0; // from the next seek on
    int32_t FNextPictureHeight = 0;
};
