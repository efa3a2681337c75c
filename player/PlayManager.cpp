#include "player/PlayManager.h"

#include "playback/SDLPanel.h"

#include <algorithm>
#include <cmath>

namespace {

template <class EventType, class... ArgTypes> void Raise(const EventType& event, const ArgTypes&... args) {
    if (event)
        event(args...);
}

} // namespace

TPlayManager::TPlayManager() : FDecoder(std::make_unique<TDecoder>(std::string())) {}

TPlayManager::~TPlayManager() {
    // Each thread waits for its end here, while the decoder it uses still exists.
    EndPreview();
    FConvertThread.reset();
    FPlayThread.reset();
    FDecoder.reset();
}

void TPlayManager::UpdateInfo() {
    FVideo = FDecoder->Info();
    FPlaybackRate = FVideo.FrameRate;
    FTimestamp = FDecoder->Timestamp();
    FTimeUs = FDecoder->TimeUs();
}

bool TPlayManager::ShowNextFrame(bool updateInfo) {
    const TVideoInfo& video = FDecoder->Info();
    FPixels.resize(video.FrameWords());
    const bool taken = FDecoder->NextFrame(FPixels.data());
    if (updateInfo)
        UpdateInfo();
    // A frame the decoder could not convert leaves the picture before it on show.
    if (!taken || !FDecoder->Converted() || Panel == nullptr)
        return taken;
    Panel->SetFrameSize(FVideo.DisplayWidth, FVideo.DisplayHeight);
    const TDecoderFrame frame{FPixels.data()};
    Panel->DrawFrame(&frame, video.FrameWidth, video.FrameHeight);
    Panel->Flip();
    return true;
}

void TPlayManager::Open(const std::string& fileName) {
    if (FConverting)
        return;
    EndPreview();
    // The playback thread must not read the decoder while it changes files.
    if (FPlaying)
        Pause();
    FDecoder->SetDeinterlace(FDeinterlace);
    FDecoder->Open(fileName);
    FFileName = fileName;
    FFrameStepped = false;
    UpdateInfo();
    if (Panel != nullptr) {
        Panel->SetAspect(FVideo.AspectRatio);
        Panel->Clear(0);
    }
    FOpened = true;
    // Timestamp keeps the opening value: the frame shown is the one Play starts with.
    ShowNextFrame(false);
    FDecoder->Rewind();
}

void TPlayManager::SetDeinterlace(TDeinterlace mode) {
    if (mode == FDeinterlace)
        return;
    FDeinterlace = mode;
    if (!FOpened || FConverting)
        return;
    const bool wasPlaying = FPlaying;
    if (wasPlaying)
        Pause();
    // The playback thread has stopped: the decoder's last frame is the one on show, or just after it.
    const auto second = static_cast<int32_t>(FDecoder->Timestamp());
    const bool stepped = FFrameStepped;
    const int64_t timeUs = FTimeUs;
    Open(FFileName);
    if (stepped) {
        ShowFrameAt(timeUs);
        FFrameStepped = true;
    } else if (second > 0) {
        Seek(second);
    }
    if (wasPlaying)
        Play();
}

void TPlayManager::Play() {
    if (FPlaying || !FOpened || FConverting)
        return;
    EndPreview();
    FPlayThread.reset();
    FPlayThread = std::make_unique<TPlayThread>(*FDecoder);
    FPlayThread->Panel = Panel;
    FPlayThread->OnFrame = [this] {
        if (Panel != nullptr)
            Panel->Flip();
        Raise(OnPlayFrame);
    };
    FPlayThread->OnRate = [this] { PlayProgress(); };
    FPlayThread->OnEnded = [this] { PlayEnded(); };
    FPlayThread->OnError = [this] { PlayFailed(); };
    FPlayThread->Resume();
    FPlaying = true;
    FFrameStepped = false;
}

void TPlayManager::Pause() {
    if (!FOpened)
        return;
    FPlayThread.reset();
    // The reports came once a second; the frame taken last is the one on show.
    if (FPlaying) {
        FTimestamp = FDecoder->Timestamp();
        FTimeUs = FDecoder->TimeUs();
    }
    FPlaying = false;
}

void TPlayManager::Stop() {
    if (!FOpened || FConverting)
        return;
    EndPreview();
    Pause();
    FDecoder->Rewind();
    // No rewind afterwards: the first frame is on show, so Play goes on with the second.
    ShowNextFrame(true);
    FFrameStepped = false;
}

void TPlayManager::Seek(int32_t second) {
    if (!FOpened || FConverting)
        return;
    EndPreview();
    const bool wasPlaying = FPlaying;
    if (wasPlaying)
        Pause();
    FDecoder->Seek(second);
    // A video of whole seconds has no frame in the second its length names, where the timeline
    // ends: the last second with a frame is shown rather than none.
    if (!ShowNextFrame(true) && second > 0) {
        FDecoder->Seek(second - 1);
        ShowNextFrame(true);
    }
    FFrameStepped = false;
    if (wasPlaying)
        Play();
}

bool TPlayManager::ShowFrameAt(int64_t microseconds) {
    FDecoder->SeekTime(microseconds);
    return ShowNextFrame(true);
}

std::optional<int64_t> TPlayManager::TimeBefore(int64_t microseconds) {
    // A frame period of the file's rate back holds the frame before in a steady video; a video whose
    // frames grow longer may have none there, so the span doubles until it holds one. Frames that
    // grow shorter put several there: the last one before the time counts.
    const double rate = FVideo.FrameRate;
    int64_t span = rate > 0 && std::isfinite(rate) ? static_cast<int64_t>(std::ceil(1e6 / rate)) + 1 : 40001;
    constexpr int MaxSpans = 12;
    for (int tries = 0; tries < MaxSpans; ++tries, span *= 2) {
        const int64_t from = std::max<int64_t>(0, microseconds - span);
        FDecoder->SeekTime(from);
        std::optional<int64_t> before;
        while (FDecoder->NextFrame(FPixels.data()) && FDecoder->TimeUs() < microseconds)
            before = FDecoder->TimeUs();
        if (before || from == 0)
            return before;
    }
    return std::nullopt;
}

bool TPlayManager::StepFrame(bool forward) {
    if (!FOpened || FPlaying || FConverting)
        return false;
    EndPreview();
    FPixels.resize(FDecoder->Info().FrameWords());
    const int64_t shown = FTimeUs;
    // The first frame is the one at 0: nothing lies before it.
    if (!forward && shown <= 0)
        return false;
    const std::optional<int64_t> target = forward ? std::optional<int64_t>(shown + 1) : TimeBefore(shown);
    if (target && ShowFrameAt(*target)) {
        FFrameStepped = true;
        return true;
    }
    // Past the last frame, or a search that ended elsewhere: the frame on show, and Play after it,
    // stay as they were.
    FDecoder->SeekTime(shown);
    FDecoder->NextFrame(FPixels.data());
    return false;
}

void TPlayManager::Preview(int32_t second) {
    if (!FOpened || FPlaying || FConverting)
        return;
    // The decoder serves one seek at a time; those asked for meanwhile only replace each other, so
    // the picture follows the pointer as fast as frames can be had and ends where the pointer is.
    if (FSeekThread)
        FPreviewNext = second;
    else
        StartPreview(second);
}

void TPlayManager::StartPreview(int32_t second) {
    FPreviewNext = -1;
    FFrameStepped = false;
    if (Panel != nullptr)
        Panel->SetFrameSize(FVideo.DisplayWidth, FVideo.DisplayHeight);
    FSeekThread = std::make_unique<TSeekThread>(*FDecoder, second);
    FSeekThread->Panel = Panel;
    FSeekThread->OnShown = [this] { PreviewShown(); };
    FSeekThread->Resume();
}

void TPlayManager::PreviewShown() {
    // The worker waits inside this call and is done with the decoder: the next seek may start, but
    // the worker itself can only be waited for once this call has returned.
    UpdateInfo();
    if (Panel != nullptr && FSeekThread->Shown())
        Panel->Flip();
    FSeekThreadEnding = std::move(FSeekThread);
    if (FPreviewNext >= 0)
        StartPreview(FPreviewNext);
    Raise(OnPreviewShown);
}

void TPlayManager::EndPreview() {
    FPreviewNext = -1;
    FSeekThread.reset();
    FSeekThreadEnding.reset();
}

void TPlayManager::StartConversion(const TRunPlan& plan) {
    // Before Open the thread would find no file information to read.
    if (!FOpened || FConverting)
        return;
    if (FPlaying)
        Pause();
    EndPreview();
    FRunFromSecond = FTimestamp;
    FRunFromUs = FTimeUs;
    FRunFromStep = FFrameStepped;
    FConvertThread.reset();
    FConvertThread = std::make_unique<TConvertThread>(*FDecoder, plan);
    FConvertThread->EventLead = ConvertEventLead;
    const auto progress = [this](const TConvertProgress& p) { Raise(OnConvertProgress, p); };
    // OnRate comes right after an OnSaved, which has shown the same progress.
    FConvertThread->OnSaved = progress;
    FConvertThread->OnEnded = progress;
    FConvertThread->OnDone = [this](const TConvertProgress& p) { ConvertEnded(OnConvertDone, p); };
    FConvertThread->OnError = [this](const TConvertProgress& p) { ConvertEnded(OnConvertError, p); };
    FConvertThread->OnStopped = [this](const TConvertProgress& p) { ConvertEnded(OnConvertStopped, p); };
    FConvertThread->Resume();
    FConverting = true;
}

void TPlayManager::StopConversion() {
    // The worker tests the request between files, so the file being written is finished first.
    if (FConverting && FConvertThread)
        FConvertThread->Terminate();
}

std::string TPlayManager::PlayError() const {
    if (!FPlayThread || FPlayThread->ErrorMessage().empty())
        return {};
    return "Playback stopped: " + FPlayThread->ErrorMessage();
}

std::string TPlayManager::ConvertError() const {
    return FConvertThread ? FConvertThread->ErrorMessage() : std::string();
}

void TPlayManager::PlayProgress() {
    FTimestamp = FDecoder->Timestamp();
    FPlaybackRate = FPlayThread->Rate();
    Raise(OnPlayProgress);
}

void TPlayManager::PlayEnded() {
    PlayProgress();
    Raise(OnPlayEnd);
    FPlaying = false;
}

void TPlayManager::PlayFailed() {
    // Left as it was, a failed playback would refuse every later Play.
    Raise(OnPlayError);
    FPlaying = false;
}

void TPlayManager::ConvertEnded(const std::function<void(const TConvertProgress&)>& event,
                                const TConvertProgress& progress) {
    // Done or failed, the window must leave the converting state.
    FEnding = true;
    Raise(event, progress);
    FEnding = false;
    FConverting = false;
    // The worker waits in its last event and no longer touches the decoder. The run read the video
    // from elsewhere: the picture and the timeline still show where the user was, so Play must go
    // on from there, not from the first frame.
    if (FRunFromStep) {
        ShowFrameAt(FRunFromUs);
    } else if (FRunFromSecond > 0) {
        FDecoder->Seek(static_cast<int32_t>(FRunFromSecond));
        ShowNextFrame(true);
    } else
        FDecoder->Rewind();
}
