#pragma once
// Turns one decoded frame into one JPEG file through the frame bitmap, the thumbnail bitmap and the
// FreeImage holder, all owned here and reused for every frame of a job.
// Not copyable; used by the conversion thread only.

#include "convert/FastDIB.h"
#include "convert/FreeBitmap.h"

#include <string>

struct TDecoderFrame;

class TThumbnailPipeline {
public:
    // The quality FreeImage's JPEG writer reads from the save flags.
    static constexpr int JpegFlags = 100;

    TThumbnailPipeline() = default;
    TThumbnailPipeline(const TThumbnailPipeline&) = delete;
    TThumbnailPipeline& operator=(const TThumbnailPipeline&) = delete;

    // The decoder's frame size; frames are read as exactly width x height pixels.
    void SetFrameSize(int width, int height);
    // The job's thumbnail size. Throws Exception when either is below 1: such a job writes nothing.
    void SetThumbSize(int width, int height);

    // Copies the frame in and makes the picture to save: resampled when the sizes differ, then
    // flipped bottom row first. Throws Exception when the frame has no pixels.
    void TakeFrame(const TDecoderFrame& frame);
    // Writes the picture made by TakeFrame as a 24-bit JPEG. Throws EOSError naming the path and the
    // cause when no file was written.
    void SaveJpeg(const std::string& path);

    const TFastDIB& FrameDIB() const { return FFrameDIB; }
    const TFastDIB& ThumbDIB() const { return FThumbDIB; }
    const TFreeBitmap& SaveBitmap() const { return FSaveBitmap; }

private:
    bool SameSize() const;

    TFastDIB FFrameDIB;
    TFastDIB FThumbDIB;
    TFreeBitmap FSaveBitmap;
};
