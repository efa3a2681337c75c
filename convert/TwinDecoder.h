#pragma once
// A second decoder on the run's video that takes every other single frame of a run on a thread of
// its own, so that two one-thread decoders keep both cores seeking and decoding (one decoder's own
// threads mostly wait on each other across seeks). It decodes its frames in order, a few ahead of
// the caller, each into a buffer of its own, and hands them out in that order.
// Ownership: owns its decoder, thread (joined on destruction) and buffers. Threading: one calling
// thread; the decoder is the worker's alone.

#include "source/DecoderLoader.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TTwinDecoder {
public:
    // Starts decoding the frames at `positions` (microseconds) with `seek`, reading the rows
    // given (empty: all). Throws as TDecoder::Twin when the video cannot be opened again.
    TTwinDecoder(const TDecoder& decoder, std::vector<int64_t> positions, TSeekMode seek,
                 const std::vector<uint8_t>& rows);
    ~TTwinDecoder();
    TTwinDecoder(const TTwinDecoder&) = delete;
    TTwinDecoder& operator=(const TTwinDecoder&) = delete;

    struct TFrame {
        bool Found = false;     // the position held a frame; the others are then unset
        bool Converted = false; // false: the pixels show nothing (see TDecoder::Converted)
        int64_t TimeUs = 0;
    };
    // Waits for the frame of the next position and copies its pixels into `pixels`.
    TFrame Take(std::vector<uint32_t>& pixels);

private:
    // Frames decoded ahead of the caller: enough to ride out one slow seek.
    static constexpr std::size_t kAhead = 2;

    struct TDecoded {
        TFrame Frame;
        std::vector<uint32_t> Pixels;
    };
    void Work();

    std::unique_ptr<TDecoder> FDecoder;
    const std::vector<int64_t> FPositions;
    const TSeekMode FSeek;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<TDecoded> FReady;              // decoded, in order, not yet taken
    std::vector<std::vector<uint32_t>> FFree; // buffers to decode into
    bool FStop = false;
    // Last: started once everything it uses exists.
    std::thread FThread;
};
