#pragma once
// What every video of a batch is made with: the run's mode, size and output choices, the contact
// sheet, the animated preview and whether earlier thumbnails are removed first. The worker processes get them
// as quorvane-thumbs options, and a done record keeps them, so that a rerun knows whether it asks for the
// same. Plain values and pure functions, any thread.

#include "convert/RunPlan.h"

#include <cstdint>
#include <string>
#include <vector>

struct TBatchChoices {
    TRunRequest Run;          // its VideoPath, SaveFolder and FolderName are each video's own
    int32_t SheetColumns = 0; // 0: no contact sheet
    int32_t SheetRows = 0;
    bool Clean = false;         // removes the video's earlier thumbnails of the format first
    int32_t PreviewMoments = 0; // 0: no animated preview
    int32_t PreviewQuality = 0; // the preview's own, apart from the thumbnails'
    bool PreviewOnly = false;   // the preview alone: no thumbnails, no folder for them
    bool WantsSheet() const { return SheetColumns > 0; }
    // Seek-preview sprites with their WebVTT instead of thumbnails: tiles per grid image. The run is
    // an Interval one, its IntervalUs 0 until the video's length settles it.
    int32_t SpriteColumns = 0; // 0: no sprites
    int32_t SpriteRows = 0;
    bool WantsSprite() const { return SpriteColumns > 0; }
    bool WantsPreview() const { return PreviewMoments > 0; }
};

// The quorvane-thumbs options that ask for these choices, always in the same order and form.
std::vector<std::string> ChoiceArguments(const TBatchChoices& choices);
// Those options joined by spaces: equal for equal choices.
std::string ChoicesKey(const TBatchChoices& choices);
