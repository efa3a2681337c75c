#pragma once
// TPlayManager: the controller's one handle on the video. Opens the file, shows still frames, starts
// and ends the playback and conversion threads, keeps what the window shows about the open video and
// passes the threads' events on to the controller.
// Ownership: owns the decoder, the still frames' buffer and the worker threads (freed seek and conversion
// threads first, decoder last); borrows the panel, which may be null. Threading: GUI thread only; the
// workers' events reach it inside their synchronised calls, while they wait.

#include "convert/ConvertThread.h"
#include "playback/PlayThread.h"
#include "playback/SeekThread.h"
#include "source/DecoderLoader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TSDLPanel;

class TPlayManager {
public:
    // Loads decoder.so from the program's folder; a load failure passes out.
    TPlayManager();
    virtual ~TPlayManager();

    TPlayManager(const TPlayManager&) = delete;
    TPlayManager& operator=(const TPlayManager&) = delete;

    // Opens a video, shows its first frame and rewinds. A refused file raises EMPEG2Error and leaves
    // every field as it was. Ends a running playback first.
    void Open(const std::string& fileName);
    // Playback commands; they do nothing before the first Open and while a conversion runs.
    void Play();
    void Pause();
    // Shows the first frame; a following Play begins with the second.
    void Stop();
    // Shows the frame at that second; playback that was running goes on right after it. Ends a
    // preview first, which then shows nothing more.
    void Seek(int32_t second);
    // Shows the frame after (forward) or before the one on show, found by the frames' own times, so
    // that a video of changing rate steps frame by frame too; a following Play goes on right after
    // it. false, and nothing changes, before Open, while playing or converting, and at either end.
    // Ends a preview first.
    bool StepFrame(bool forward);
    // Shows the frame at that second from a worker and returns at once: one seek at a time, and a
    // second asked for while one runs waits in its place, replacing any that waited before. Does
    // nothing before Open, while playing and while a conversion runs. Every other command ends it
    // first; OnPreviewShown follows each frame shown.
    void Preview(int32_t second);
    // A preview's seek runs or waits.
    bool PreviewPending() const { return FSeekThread != nullptr || FPreviewNext >= 0; }
    // Carries out a copy of the plan, made for the open video. Ignored before Open and while a
    // conversion runs; ends a running playback first.
    void StartConversion(const TRunPlan& plan);
    // Asks the running job to end after the file being written; it then ends with OnConvertStopped.
    // Does nothing when no conversion runs.
    void StopConversion();
    // Copies the decoder's information into the fields below.
    void UpdateInfo();
    // How the decoder deinterlaces; it takes the choice as it opens a file. A change with a video open
    // and no conversion running opens the video again at the frame on show, playback going on if it
    // was, so that both the picture and the next run follow it; a refused reopen raises EMPEG2Error and
    // leaves the video open as it was, paused. Otherwise it waits for the next Open.
    void SetDeinterlace(TDeinterlace mode);
    TDeinterlace Deinterlace() const { return FDeinterlace; }

    // Set by the controller; every use tolerates null.
    TSDLPanel* Panel = nullptr;
    // How far a job may run ahead of its progress events (TConvertThread::EventLead); set before
    // StartConversion.
    int32_t ConvertEventLead = TConvertThread::DefaultEventLead;

    // Set by the controller; each may be empty. The progress record is valid during the call only.
    // A new frame of the playback is on show.
    std::function<void()> OnPlayFrame;
    // Timestamp and FrameRate are new: after each measured rate and at the end of the video.
    std::function<void()> OnPlayProgress;
    // A preview's seek is over: its frame is on show and Timestamp is its second (another may be on
    // its way). Raised inside the seek's synchronised call: the handler gives no command.
    std::function<void()> OnPreviewShown;
    // The video played to its end; raised while Playing is still true.
    std::function<void()> OnPlayEnd;
    // Playback failed: raised while Playing is still true, which is cleared right after; the text is
    // in PlayError().
    std::function<void()> OnPlayError;
    // After each file written, each new rate and the end of the job's frames.
    std::function<void(const TConvertProgress&)> OnConvertProgress;
    // The job ended normally; raised while Converting is still true, which is cleared (and the
    // decoder rewound) right after.
    std::function<void(const TConvertProgress&)> OnConvertDone;
    // The job failed, as OnConvertDone; the text is in ConvertError().
    std::function<void(const TConvertProgress&)> OnConvertError;
    // StopConversion ended the job before its end, as OnConvertDone; the files written stay.
    std::function<void(const TConvertProgress&)> OnConvertStopped;

    // The open video's facts as of the last UpdateInfo; an aspect ratio of 1 before the first Open.
    const TVideoInfo& Video() const { return FVideo; }
    // Second, and microseconds, of the frame last reported (on show once paused) from the first one.
    int64_t Timestamp() const { return FTimestamp; }
    int64_t TimeUs() const { return FTimeUs; }
    // The frame on show was reached by a frame step, not at a second: where the user is lies
    // between seconds, at TimeUs. Until the next command that shows another frame; a reopen and a
    // run keep the frame.
    bool FrameStepped() const { return FFrameStepped; }
    // The rate playback shows frames at: the file's own (Video().FrameRate) after Open, Stop and Seek,
    // the measured one after each report.
    double PlaybackRate() const { return FPlaybackRate; }
    bool Opened() const { return FOpened; }
    bool Playing() const { return FPlaying; }
    // From StartConversion until the job's final event has returned: the worker waits inside it.
    bool Converting() const { return FConverting; }
    // A job runs and has not ended yet: false already while its final event is handled.
    bool Running() const { return FConverting && !FEnding; }

    // Why the last playback or conversion failed; empty when it did not.
    std::string PlayError() const;
    std::string ConvertError() const;

    // The current or last worker; null before the first one and after Pause.
    TPlayThread* PlayThread() const { return FPlayThread.get(); }
    TConvertThread* ConvertThread() const { return FConvertThread.get(); }

private:
    void PlayProgress();
    void PlayEnded();
    void PlayFailed();
    void ConvertEnded(const std::function<void(const TConvertProgress&)>& event,
                      const TConvertProgress& progress);
    // Takes the next frame, refreshes the fields (when asked) and shows the frame; false when there
    // was none.
    bool ShowNextFrame(bool updateInfo);
    // Shows the first frame at or after that time.
    bool ShowFrameAt(int64_t microseconds);
    // The time of the last frame before `microseconds`; none when no frame lies before it.
    std::optional<int64_t> TimeBefore(int64_t microseconds);
    void StartPreview(int32_t second);
    void PreviewShown();
    // Waits for the preview's seek and drops the one waiting: the decoder is free again.
    void EndPreview();

    // Declared in the reverse order of freeing.
    std::unique_ptr<TDecoder> FDecoder;
    std::unique_ptr<TPlayThread> FPlayThread;
    std::unique_ptr<TConvertThread> FConvertThread;
    // The preview's seek; the one before it, kept from its own event until it has ended.
    std::unique_ptr<TSeekThread> FSeekThread;
    std::unique_ptr<TSeekThread> FSeekThreadEnding;
    // The still frames of Open, Stop and Seek; the workers have buffers of their own.
    std::vector<uint32_t> FPixels;

    TVideoInfo FVideo{.AspectRatio = 1.0};
    // The file the decoder opened last, for a reopen.
    std::string FFileName;
    TDeinterlace FDeinterlace = TDeinterlace::Auto;
    int64_t FTimestamp = 0;
    int64_t FTimeUs = 0;
    bool FFrameStepped = false;
    // The second on show when a run began (or the frame's time, after a frame step): after the run,
    // Play goes on from there.
    int64_t FRunFromSecond = 0;
    int64_t FRunFromUs = 0;
    bool FRunFromStep = false;
    // The second a preview waits to show while another seek runs; -1: none.
    int32_t FPreviewNext = -1;
    double FPlaybackRate = 0;
    bool FOpened = false;
    bool FPlaying = false;
    bool FConverting = false;
    bool FEnding = false;
};
