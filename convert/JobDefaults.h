#pragma once
// What a thumbnail job takes from the video when the user sets nothing: the name of its folder and
// files, and the thumbnail height that keeps the picture's shape. The window, its size dialog and
// quorvane-thumbs all use these, so they agree on every video. Pure functions, any thread.

#include <cstdint>
#include <optional>
#include <string>

// The file name without its folder and its last suffix: "/v/my.clip.flv" gives "my.clip". A dot
// that starts the name is not a suffix (as for the shell and std::filesystem): ".flv" gives ".flv",
// so that such a file still names a folder of its own.
std::string VideoNameOf(const std::string& path);

// The aspect lock's arithmetic: the other side rounded to nearest, ties to even. nullopt when the
// ratio is not a positive finite number or the result leaves the 32-bit range.
std::optional<int32_t> AspectHeight(int32_t width, double aspectRatio);
std::optional<int32_t> AspectWidth(int32_t height, double aspectRatio);

// The default thumbnail height for the display width: from the aspect ratio, or the display
// height when the ratio gives none (unknown, not finite, or a height beyond 32 bits).
int32_t ThumbHeightFor(int32_t displayWidth, int32_t displayHeight, double aspectRatio);
