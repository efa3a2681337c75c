#pragma once
// A thumbnail a run wrote, as its contact sheet takes it. Plain value, no Qt: the command line hands
// these to the sheet's library, which alone loads Qt's GUI library.

#include <cstdint>
#include <string>

// A thumbnail a run wrote: its file, and where its frame lies in the video.
struct TSheetPiece {
    std::string Path;
    int64_t PositionMs = 0;
};
