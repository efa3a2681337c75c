#pragma once
// Single frames of the open video, scaled, straight into memory: for the outputs made of a few frames
// composed into one picture (sprites, animated previews, a file manager's thumbnail) rather than one
// file per frame. Borrows the decoder, which nobody else touches while the grabber is used; one
// thread at a time.

#include "convert/FastDIB.h"
#include "source/VideoInfo.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class TDecoder;

// Where a grabber's frames are scaled: by the program's bilinear resampling, as its thumbnail files
// are, or by the decoder as it converts them, which filters over every pixel and never touches the
// full frame's memory (for a small picture of a large video, that memory costs more than scaling).
enum class TGrabScaling { Program, Decoder };

class TFrameGrabber {
public:
    // Frames are scaled to width x height (the video's display size when either is below 1). The
    // decoder must hold the video open; it keeps the picture size the grabber sets from its first
    // seek on (the frame size with Program scaling, and with a decoder that refuses the picture's).
    TFrameGrabber(TDecoder& decoder, int width, int height, TGrabScaling scaling = TGrabScaling::Program);

    // Seeks to timeUs as mode lands and takes the frame there; false past the end of the video.
    bool Grab(int64_t timeUs, TSeekMode mode);
    // Takes the frame after the one taken last; false at the end of the video.
    bool Next();
    // Grab, and when the frame says nothing (IsDullPicture), the nearest one that does within
    // windowUs after, then before, timeUs; without one, the frame at timeUs.
    bool GrabClear(int64_t timeUs, TSeekMode mode, int64_t windowUs);

    // The frame taken last, scaled; its time in microseconds from the first frame.
    const TFastDIB& Picture() const { return FPicture; }
    int64_t TimeUs() const { return FTimeUs; }
    bool Dull() const;

private:
    bool Take();

    TDecoder& FDecoder;
    // The decoder's frame, reused, of the full frame's size whatever the picture size. Left unset: a
    // 1080p frame is 8 MB that zeroing would touch page by page, where the decoder writes only the
    // rows the scaler reads, or only the picture it scaled.
    std::unique_ptr<uint32_t[]> FFrame;
    std::size_t FFrameWords = 0;
    TFastDIB FPicture;
    int64_t FTimeUs = 0;
};
