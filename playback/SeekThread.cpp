/*
 * Shows one second's frame from a worker: seeks, takes a frame, retries one second earlier when
 * none comes, and draws it when it was converted. Execute keeps any error text and then raises
 * OnShown once, whether or not anything was shown.
 */
#include "playback/SeekThread.h"

#include "playback/SDLPanel.h"
#include "source/DecoderLoader.h"

#include <vector>

TSeekThread::TSeekThread(TDecoder& decoder, int32_t second) : FDecoder(decoder), FSecond(second) {}

TSeekThread::~TSeekThread() {
    StopNotifying();
    Terminate();
    WaitFor();
}

void TSeekThread::Execute() {
    // Nothing leaves the worker: a frame that cannot be shown leaves the one before on show.
    try {
        Show();
    } catch (const std::exception& error) {
        FErrorMessage = error.what();
    } catch (...) {
        FErrorMessage = "The video could not be decoded.";
    }
    try {
        Notify(OnShown);
    } catch (...) {
    }
}

void TSeekThread::Show() {
    const TVideoInfo& video = FDecoder.Info();
    std::vector<uint32_t> pixels(video.FrameWords());
    FDecoder.Seek(FSecond);
    bool taken = FDecoder.NextFrame(pixels.data());
    // No retry once a Terminate was asked for, nor before second 0.
    if (!taken && FSecond > 0 && !Terminated()) {
        FDecoder.Seek(FSecond - 1);
        taken = FDecoder.NextFrame(pixels.data());
    }
    // Checking Terminated here keeps a cancelled seek from drawing over a newer picture.
    if (!taken || !FDecoder.Converted() || Panel == nullptr || Terminated())
        return;
    const TDecoderFrame frame{pixels.data()};
    Panel->DrawFrame(&frame, video.FrameWidth, video.FrameHeight);
    FShown = true;
}
