#pragma once
// How far a run is: what its events carry. A plain value, copied to whichever thread reports it.

#include <cstdint>
#include <string>

struct TConvertProgress {
    int64_t Total = 0;   // thumbnails the run expects; reported, not a bound
    int64_t Current = 0; // index of the thumbnail written last
    // Thumbnails written so far: Current + 1 once there is one, and 0 before, where Current + 1
    // would claim a file that does not exist.
    int64_t Written = 0;
    // Thumbnails per second over the last measuring window of at least a second; 0 before one closed.
    double Rate = 0;
    // The file written last, and where its frame lies in the video; empty and 0 before the first.
    std::string Path;
    int64_t PositionMs = 0;
    int64_t AskedMs = 0; // where that frame was asked for: a dull frame or a keyframe seek moves it
};
