/*
 * Runs playback on the worker: Play takes each frame into a buffer of its own, has the panel draw
 * the converted ones, reports every frame and every newly measured rate, and sleeps out the rest
 * of each frame period through the pacer, whose clock and sleep can be replaced. Execute turns any
 * exception into the Failed outcome and an OnError event. The destructor stops notifications
 * before asking the worker to end and waiting for it.
 */
#include "playback/PlayThread.h"

#include "platform/Exception.h"
#include "platform/RateWindow.h"
#include "platform/Rounding.h"
#include "playback/SDLPanel.h"
#include "source/DecoderLoader.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

TPlayThread::TPacer::TClock::time_point TPlayThread::TPacer::Now() {
    return TClock::now();
}

void TPlayThread::TPacer::Sleep(std::chrono::milliseconds duration, const TThread& owner) {
    constexpr std::chrono::milliseconds slice(10);
    const TClock::time_point end = TClock::now() + duration;
    // Sleeps in slices of at most 10 ms and checks Terminated between them, so a Terminate is
    // heeded within about one slice; 25 ms sleeps as 10, 10 and 5.
    for (TClock::time_point now = TClock::now(); now < end && !owner.Terminated(); now = TClock::now())
        std::this_thread::sleep_for(std::min<TClock::duration>(slice, end - now));
}

TPlayThread::TPlayThread(TDecoder& decoder, std::unique_ptr<TPacer> pacer)
    : FrameRate(decoder.Info().FrameRate), FDecoder(decoder),
      FPacer(pacer ? std::move(pacer) : std::make_unique<TPacer>()) {}

TPlayThread::~TPlayThread() {
    StopNotifying();
    Terminate();
    WaitFor();
}

void TPlayThread::Execute() {
    // Nothing leaves the worker: whatever went wrong becomes the final event.
    try {
        Play();
        return;
    } catch (const std::exception& error) {
        FErrorMessage = error.what();
    } catch (...) {
        FErrorMessage = "The video could not be decoded.";
    }
    // Reached only after an exception; a normal end or a Terminate returns from Play, leaving
    // Ended or Running.
    FOutcome = TOutcome::Failed;
    // A handler that throws is swallowed as well, since nothing may leave the worker.
    try {
        Notify(OnError);
    } catch (...) {
    }
}

void TPlayThread::Play() {
    using TClock = TPacer::TClock;
    const TVideoInfo& video = FDecoder.Info();
    // Sized once from the decoder's information; frame points into this buffer for every draw.
    std::vector<uint32_t> pixels(video.FrameWords());
    const TDecoderFrame frame{pixels.data()};
    TRateWindow rate;
    rate.Start(FPacer->Now());
    while (!Terminated()) {
        const TClock::time_point frameStart = FPacer->Now();
        if (!FDecoder.NextFrame(pixels.data())) {
            FOutcome = TOutcome::Ended;
            Notify(OnEnded);
            return;
        }
        // A frame the decoder could not convert leaves the picture before it on show.
        if (Panel != nullptr && FDecoder.Converted())
            Panel->DrawFrame(&frame, video.FrameWidth, video.FrameHeight);

        // true when a measuring window closed, which makes OnRate follow this frame's OnFrame.
        const bool newRate = rate.Count(FPacer->Now());
        FRate = rate.Rate();
        Notify(OnFrame);
        if (newRate)
            Notify(OnRate);

        const double frameRate = FrameRate;
        // Checked after the frame is drawn and reported, so a bad rate still shows one frame
        // before failing.
        if (!std::isfinite(frameRate) || frameRate <= 0)
            throw Exception("The video reports no usable frame rate.");
        // In milliseconds and extended precision, so that a period and a time spent that are whole
        // or half milliseconds give an exact difference to round.
        const long double periodMs = 1000.0L / frameRate;
        const long double spentMs =
            std::chrono::duration<long double, std::milli>(FPacer->Now() - frameStart).count();
        // At 25 fps the period is 40 ms; with 12.5 ms spent, 27.5 rounds half to even to 28. A
        // frame that took longer than its period gets no sleep, and the time lost is not made up.
        if (periodMs > spentMs)
            FPacer->Sleep(std::chrono::milliseconds(RoundHalfEven(periodMs - spentMs)), *this);
    }
}
