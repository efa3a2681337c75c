#pragma once
// TSeekThread: shows the frame at one second from a worker, so that a pointer dragged along the
// timeline never waits for the decoder. It seeks, takes the frame (the second before when the one
// asked for has none, as at the very end of a video of whole seconds) and has the panel compose it.
// Ownership: borrows the decoder and the panel, which outlive it. Threading: created, given its panel
// and handler, resumed and destroyed on the GUI thread; OnShown runs there inside a synchronised call
// while the worker waits, and the worker no longer touches the decoder from that call on.

#include "platform/NotifyingThread.h"

#include <cstdint>
#include <functional>
#include <string>

class TDecoder;
class TSDLPanel;

class TSeekThread : public TNotifyingThread {
public:
    // Created suspended.
    TSeekThread(TDecoder& decoder, int32_t second);
    ~TSeekThread() override;

    // Set by the creator before Resume. Without a panel the frame is taken, not drawn.
    TSDLPanel* Panel = nullptr;
    // The seek is over: a frame is in the panel's screen surface (Shown) or none could be drawn.
    std::function<void()> OnShown;

    int32_t Second() const { return FSecond; }
    // Whether a frame was composed; read in OnShown or after the worker has ended.
    bool Shown() const { return FShown; }
    // Why nothing was shown, when the decoder or the panel failed; empty otherwise.
    const std::string& ErrorMessage() const { return FErrorMessage; }

protected:
    void Execute() override;

private:
    void Show();

    TDecoder& FDecoder;
    const int32_t FSecond;
    bool FShown = false;
    std::string FErrorMessage;
};
