#pragma once
// TPlayThread: plays the open video on a worker thread. It takes the decoder's frames one after
// another, has the panel compose each, reports every frame through OnStatus, measures the achieved
// rate over windows of at least a second and paces itself to the file's frame rate.
// Ownership: borrows the decoder and the panel, which outlive it; owns its pacer. Threading: created,
// given its panel and status target, resumed and destroyed on the GUI thread; OnStatus runs there
// too, inside a synchronised call while the worker waits, so Rate, Status and ErrorMessage are read
// there without locks.

#include "platform/Thread.h"
#include "playback/StatusEvent.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class TDecoder;
class TSDLPanel;

class TPlayThread : public TThread {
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
    // GUI thread only; may be empty, and then the worker never waits for the GUI thread.
    void SetOnStatus(TStatusEvent handler);

    uint16_t Status() const { return FStatus; }
    // Frames per second over the last finished measuring window; 0 until one has closed.
    double Rate() const { return FRate; }
    // Why playback stopped; empty unless evPlayError came.
    const std::string& ErrorMessage() const { return FErrorMessage; }

protected:
    void Execute() override;

private:
    void Play();
    void Deliver(uint16_t status);
    void DoStatus();

    TDecoder& FDecoder;
    std::unique_ptr<TPacer> FPacer;
    TStatusEvent FOnStatus;
    // The worker's view of whether FOnStatus is set; the destructor clears it before it waits.
    std::atomic<bool> FStatusAssigned{false};
    uint16_t FStatus = 0;
    double FRate = 0;
    std::string FErrorMessage;
};
