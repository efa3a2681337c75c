#pragma once
// Turns one decoded frame into one picture file: the thumbnail bitmap and the encoder are owned here and
// reused for every frame of a job. Not copyable; one thread at a time (each of the conversion's
// workers has its own).

#include "convert/FastDIB.h"
#include "convert/PendingFile.h"
#include "convert/PictureEncoder.h"
#include "platform/FileDescriptor.h"

#include <cstddef>
#include <memory>
#include <string>

struct TDecoderFrame;

class TThumbnailPipeline {
public:
    TThumbnailPipeline() = default;
    TThumbnailPipeline(const TThumbnailPipeline&) = delete;
    TThumbnailPipeline& operator=(const TThumbnailPipeline&) = delete;

    // The decoder's frame size; frames are read as exactly width x height pixels.
    void SetFrameSize(int width, int height);
    // The job's thumbnail size. Throws Exception when either is below 1: such a job writes nothing.
    void SetThumbSize(int width, int height);

    // Makes the thumbnail from the frame's pixels, resampled when the sizes differ. At the frame's
    // own size the frame is the thumbnail: Encode then reads its pixels (see ReadsFrameInEncode);
    // otherwise they are not read afterwards. Throws Exception when the frame has no pixels.
    void TakeFrame(const TDecoderFrame& frame);
    // Whether Encode reads the pixels of the frame TakeFrame was given.
    bool ReadsFrameInEncode() const { return FThumbIsFrame; }
    // The format and quality of the files; JPEG at quality 100 until set.
    void SetOutput(TOutputFormat format, int quality) { FEncoder.SetOutput(format, quality); }
    // Encodes the thumbnail made by TakeFrame in memory. Throws EEncodeError when it cannot.
    void Encode();
    // Writes the bytes made by Encode as the file path. Throws EOSError naming the path and the
    // cause when no file was written.
    void Save(const std::string& path) const;
    // The same in the folder held open as folder, path's folder: created and renamed relative to it.
    void Save(const TFileDescriptor& folder, const std::string& path) const;
    // TakeFrame's picture encoded and saved; the errors of both.
    void SavePicture(const std::string& path);
    // Writes the bytes made by Encode for path under a temporary name in folder, path's folder held
    // open, for CommitAhead to put in place there. Throws EOSError naming the path and the cause
    // (ENOENT once the folder was removed).
    void SaveAhead(std::shared_ptr<const TFileDescriptor> folder, const std::string& path);
    // Puts the bytes SaveAhead wrote for path in place: true when it did; false when none wait for
    // path or their folder has gone meanwhile (Save then writes them again). Throws EOSError naming
    // path for any other failure.
    bool CommitAhead(const std::string& path);
    // Removes the bytes SaveAhead wrote, if they still wait.
    void DiscardAhead() { FAhead.Discard(); }

private:
    int FFrameWidth = 0;
    int FFrameHeight = 0;
    int FThumbWidth = 0;
    int FThumbHeight = 0;
    TFastDIB FThumbDIB;         // the resampled thumbnail; empty until a frame needs resampling
    TPixelView FThumb;          // what Encode encodes: FThumbDIB or the frame itself
    bool FThumbIsFrame = false; // FThumb is the frame TakeFrame was given
    TPictureEncoder FEncoder;
    TPendingFile FAhead;
};
