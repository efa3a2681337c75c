#include "playback/PlayThread.h"

#include "platform/Exception.h"
#include "platform/RateWindow.h"
#include "platform/Rounding.h"
#include "playback/DecoderLoader.h"
#include "playback/SDLPanel.h"

#include <algorithm>
#include <cmath>
#include <thread>

TPlayThread::TPacer::TClock::time_point TPlayThread::TPacer::Now() {
    return TClock::now();
}

void TPlayThread::TPacer::Sleep(std::chrono::milliseconds duration, const TThread& owner) {
    constexpr std::chrono::milliseconds slice(10);
    const TClock::time_point end = TClock::now() + duration;
    for (TClock::time_point now = TClock::now(); now < end && !owner.Terminated(); now = TClock::now())
        std::this_thread::sleep_for(std::min<TClock::duration>(slice, end - now));
}

TPlayThread::TPlayThread(TDecoder& decoder, std::unique_ptr<TPacer> pacer)
    : FDecoder(decoder), FPacer(pacer ? std::move(pacer) : std::make_unique<TPacer>()) {}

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
    FOutcome = TOutcome::Failed;
    try {
        Notify(OnError);
    } catch (...) {
    }
}

void TPlayThread::Play() {
    using TClock = TPacer::TClock;
    TRateWindow rate;
    rate.Start(FPacer->Now());
    while (!Terminated()) {
        const TClock::time_point frameStart = FPacer->Now();
        const TDecoderFrame* frame = FDecoder.NextFrame();
        if (frame == nullptr) {
            FOutcome = TOutcome::Ended;
            Notify(OnEnded);
            return;
        }
        if (Panel != nullptr)
            Panel->DrawFrame(frame, FDecoder.FrameWidth, FDecoder.FrameHeight);

        const bool newRate = rate.Count(FPacer->Now());
        FRate = rate.Rate();
        Notify(OnFrame);
        if (newRate)
            Notify(OnRate);

        // Read for every frame: the record belongs to the library.
        const double frameRate = FDecoder.FileInfo != nullptr ? FDecoder.FileInfo->FrameRate : 0.0;
        if (!std::isfinite(frameRate) || frameRate <= 0)
            throw Exception("The video reports no usable frame rate.");
        // In milliseconds and extended precision, so that a period and a time spent that are whole
        // or half milliseconds give an exact difference to round.
        const long double periodMs = 1000.0L / frameRate;
        const long double spentMs =
            std::chrono::duration<long double, std::milli>(FPacer->Now() - frameStart).count();
        if (periodMs > spentMs)
            FPacer->Sleep(std::chrono::milliseconds(RoundHalfEven(periodMs - spentMs)), *this);
    }
}
