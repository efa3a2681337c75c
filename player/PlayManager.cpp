#include "player/PlayManager.h"

#include "playback/SDLPanel.h"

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
    Open(FFileName);
    if (second > 0)
        Seek(second);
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
}

void TPlayManager::Pause() {
    if (!FOpened)
        return;
    FPlayThread.reset();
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
    if (wasPlaying)
        Play();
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
    if (FRunFromSecond > 0) {
        FDecoder->Seek(static_cast<int32_t>(FRunFromSecond));
        ShowNextFrame(true);
    } else
        FDecoder->Rewind();
}
