/*
 * Decodes a fixed list of positions ahead of the caller on a thread of its own, using a twin of
 * the given decoder limited to one decode thread. Pixel buffers circulate between FFree and
 * FReady: Work takes a free buffer, seeks, decodes into it and queues the result, while Take hands
 * out the oldest result and returns a buffer to the free list.
 */
#include "convert/TwinDecoder.h"

TTwinDecoder::TTwinDecoder(const TDecoder& decoder, std::vector<int64_t> positions, TSeekMode seek,
                           const std::vector<uint8_t>& rows)
    : FDecoder(decoder.Twin()), FPositions(std::move(positions)), FSeek(seek) {
    FDecoder->SetDecodeThreads(1);
    if (!rows.empty())
        FDecoder->SetWantedRows(rows);
    // kAhead + 1 buffers let Work run that many positions ahead before it blocks.
    for (std::size_t i = 0; i <= kAhead; ++i)
        FFree.emplace_back(FDecoder->Info().FrameWords());
    // Started last, once the buffers it waits for exist.
    FThread = std::thread([this] { Work(); });
}

TTwinDecoder::~TTwinDecoder() {
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    // Both Work and Take wait on FChanged, so all waiters are woken.
    FChanged.notify_all();
    FThread.join();
}

void TTwinDecoder::Work() {
    for (const int64_t position : FPositions) {
        std::vector<uint32_t> pixels;
        {
            std::unique_lock lock(FMutex);
            FChanged.wait(lock, [this] { return FStop || !FFree.empty(); });
            if (FStop)
                return;
            pixels = std::move(FFree.back());
            FFree.pop_back();
        }
        TDecoded decoded;
        FDecoder->SeekTime(position, FSeek);
        // A position without a frame is still queued, so results stay one per position and in
        // order.
        if (FDecoder->NextFrame(pixels.data()))
            decoded.Frame =
                TFrame{.Found = true, .Converted = FDecoder->Converted(), .TimeUs = FDecoder->TimeUs()};
        decoded.Pixels = std::move(pixels);
        {
            std::lock_guard lock(FMutex);
            FReady.push_back(std::move(decoded));
        }
        FChanged.notify_all();
    }
}

TTwinDecoder::TFrame TTwinDecoder::Take(std::vector<uint32_t>& pixels) {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return !FReady.empty(); });
    TDecoded decoded = std::move(FReady.front());
    FReady.pop_front();
    lock.unlock();
    // When a frame was found, the caller gets the decoded buffer and its own vector joins the free
    // list in exchange; otherwise the caller's pixels are left untouched.
    if (decoded.Frame.Found)
        pixels.swap(decoded.Pixels);
    lock.lock();
    FFree.push_back(std::move(decoded.Pixels));
    lock.unlock();
    FChanged.notify_all();
    return decoded.Frame;
}
