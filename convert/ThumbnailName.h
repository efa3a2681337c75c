#pragma once
// How a thumbnail's file is named, and how such a name is told from other files: the one rule the
// run plan names files by and the folder's clean-up and earlier-run checks read by. Pure functions,
// any thread.

#include "convert/OutputChoices.h"

#include <cstdint>
#include <string>

// "<videoName>_<stem>.<ext>": the stem is the index (plain), the index with as many digits as
// total - 1 needs (padded; total is the run's expected count), or TimeName(positionMs) with
// "_<index>" added when the frame before had the same millisecond (time).
std::string ThumbnailFileName(const std::string& videoName, TNameStyle style, TOutputFormat format,
                              int64_t index, int64_t total, int64_t positionMs, bool repeatedMs);

// "HH-MM-SS.mmm", hours in two digits or more; negative positions count as 0.
std::string TimeName(int64_t positionMs);

// Whether fileName is a thumbnail of the video with that extension (no dot): "<videoName>_<n>.<ext>"
// with n decimal digits (plain and padded names), or "<videoName>_<HH-MM-SS.mmm>[_<n>].<ext>" (time).
bool IsThumbnailName(const std::string& fileName, const std::string& videoName,
                     const std::string& extension = "jpg");
