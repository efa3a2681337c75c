#pragma once
// TPlayThread: plays the open video on a worker thread. It takes the decoder's frames one after
// another into a frame buffer of its own, has the panel compose each, reports every frame, measures the
// achieved rate over windows of at least a second and paces itself to the file's frame rate. Ownership:
// borrows the decoder and the panel, which outlive it; owns its pacer and frame buffer. Threading: created,
// given its panel and handlers, resumed and destroyed on the GUI thread; the events run there too,
// inside a synchronised call while the worker waits, so Rate, Outcome and ErrorMessage are read
// there without locks.

#include "platform/NotifyingThread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TDecoder;
class TSDLPanel;

class TPlayThread : public TNotifyingThread {
public:
    // The clock and the sleep of the pacing; the default ones are steady_clock and sleep_for.
    class TPacer {
    public:
        using TClock = std::chrono::steady_clock;
        virtual ~TPacer() = default;
        virtual TClock::time_point Now();
        // Ends early once owner is asked to terminate: a file may claim a frame period of minutes.
        virtual void Sleep(std::chrono::milliseconds duration, const TThread& owner);
    };

    // Created suspended; a null pacer means the real clock.
    explicit TPlayThread(TDecoder& decoder, std::unique_ptr<TPacer> pacer = nullptr);
    ~TPlayThread() override;

    // Set by the creator before Resume. Without a panel frames are taken and reported, not drawn.
    TSDLPanel* Panel = nullptr;
    // The rate the frames are paced to: the open file's, taken by the constructor; the creator may
    // set another before Resume.
    double FrameRate = 0;
    // Set by the creator before Resume; each may be empty.
    // A new picture is in the panel's screen surface.
    std::function<void()> OnFrame;
    // Right after an OnFrame that closed a measuring window: Rate() has changed.
    std::function<void()> OnRate;
    // The video played to its end; the loop is over.
    std::function<void()> OnEnded;
    // An error ended playback; the text is in ErrorMessage().
    std::function<void()> OnError;

    // How the loop ended: Running until then, and also after a Terminate.
    enum class TOutcome { Running, Ended, Failed };
    TOutcome Outcome() const { return FOutcome; }
    // Frames per second over the last finished measuring window; 0 until one has closed.
    double Rate() const { return FRate; }
    // Why playback stopped; empty unless OnError came.
    const std::string& ErrorMessage() const { return FErrorMessage; }

protected:
    void Execute() override;

private:
    void Play();

    TDecoder& FDecoder;
    std::unique_ptr<TPacer> FPacer;
    TOutcome FOutcome = TOutcome::Running;
    double FRate = 0;
    std::string FErrorMessage;
};
