/*
 * Takes frames from a borrowed decoder into a picture of fixed size. The constructor sizes a
 * reused frame buffer and tells the decoder which size to convert to. Grab seeks and then takes;
 * Next takes without seeking. Take copies a converted frame straight into the picture when the
 * sizes match and resamples it otherwise. GrabClear keeps trying nearby times while the picture is
 * dull.
 */
#include "convert/FrameGrabber.h"

#include "convert/DullPicture.h"
#include "convert/FastSize.h"
#include "source/DecoderLoader.h"

#include <algorithm>
#include <cstring>

TFrameGrabber::TFrameGrabber(TDecoder& decoder, int width, int height, TGrabScaling scaling)
    : FDecoder(decoder) {
    const TVideoInfo& video = decoder.Info();
    if (width < 1 || height < 1) {
        width = video.DisplayWidth;
        height = video.DisplayHeight;
    }
    FPicture.SetSize(width, height);
    // Until the first seek the decoder writes the size in force before, whoever set it.
    const auto words = [](int32_t w, int32_t h) {
        return static_cast<size_t>(std::max(w, 0)) * std::max(h, 0);
    };
    // The buffer takes the larger of the full frame and the size the decoder writes now, so a
    // frame decoded before the new size applies cannot overrun it.
    FFrameWords = std::max(video.FrameWords(), words(decoder.PictureWidth(), decoder.PictureHeight()));
    if (FFrameWords > 0)
        FFrame = std::make_unique_for_overwrite<uint32_t[]>(FFrameWords);
    // The decoder scales only when the picture is no larger than the frame and the decoder accepts
    // the size. Otherwise it is set back to the full frame size, and Take resamples.
    const bool scaled = scaling == TGrabScaling::Decoder && words(width, height) <= video.FrameWords() &&
                        decoder.SetPictureSize(width, height);
    if (!scaled)
        decoder.SetPictureSize(video.FrameWidth, video.FrameHeight);
}

bool TFrameGrabber::Grab(int64_t timeUs, TSeekMode mode) {
    // Negative times seek to 0.
    FDecoder.SeekTime(std::max<int64_t>(timeUs, 0), mode);
    return Take();
}

bool TFrameGrabber::Next() {
    return Take();
}

bool TFrameGrabber::Take() {
    // With no buffer (a zero-sized frame) or an empty picture, no frame can be taken.
    if (!FFrame || FPicture.Empty())
        return false;
    if (!FDecoder.NextFrame(FFrame.get()))
        return false;
    FTimeUs = FDecoder.TimeUs();
    // An unconverted frame keeps the picture before it (black before any), as the runs show it.
    if (!FDecoder.Converted())
        return true;
    const TPixelView frame{FFrame.get(), FDecoder.PictureWidth(), FDecoder.PictureHeight()};
    // The sizes match when the decoder scaled; a full-size frame is resampled with ResizeBilinear
    // instead.
    if (frame.Width == FPicture.Width() && frame.Height == FPicture.Height())
        std::memcpy(FPicture.Bits(), FFrame.get(),
                    static_cast<size_t>(frame.Width) * static_cast<size_t>(frame.Height) * sizeof(uint32_t));
    else
        ResizeBilinear(frame, FPicture);
    return true;
}

bool TFrameGrabber::Dull() const {
    return IsDullPicture(FPicture.Bits(), FPicture.Width(), FPicture.Height(), {});
}

bool TFrameGrabber::GrabClear(int64_t timeUs, TSeekMode mode, int64_t windowUs) {
    if (!Grab(timeUs, mode))
        return false;
    if (!Dull() || windowUs <= 0)
        return true;
    // Quarter steps of the window, after before before, as the runs search.
    for (int step = 1; step <= 4; ++step)
        for (const int64_t offset : {step * windowUs / 4, -step * windowUs / 4}) {
            // Times before 0 are skipped, and a failed grab just moves on to the next offset.
            if (timeUs + offset < 0 || !Grab(timeUs + offset, mode))
                continue;
            if (!Dull())
                return true;
        }
    // When no frame in the window is clear, the grab at timeUs is repeated so the picture and
    // TimeUs describe that time again.
    return Grab(timeUs, mode);
}
