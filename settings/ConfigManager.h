#pragma once
// The thumbnail size and the output choices for the whole run: width, height, the aspect lock, the
// files' format, quality and names, the contact sheet's columns and tile width, and how frames are
// sought and deinterlaced. The controller saves all but the size between runs.
// Ownership: a plain object; the main-window controller creates it and destroys it with itself.
// Threading: GUI thread only (a conversion job gets its own copy of the size).

#include "convert/OutputChoices.h"
#include "source/VideoInfo.h"

#include <cstdint>

class TConfigManager {
public:
    TConfigManager() = default;

    int32_t Width = 400;
    int32_t Height = 225;
    bool Constrain = true;
    // The user changed the size in the size dialog since the video opened; otherwise it is the video's
    // own, and a batch takes each video's own instead.
    bool SizeChosen = false;
    TOutputChoices Output;
    TSeekMode Seek = TSeekMode::Exact;
    // The open video's decoder takes it when it opens the file.
    TDeinterlace Deinterlace = TDeinterlace::Auto;
};
