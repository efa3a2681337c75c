#pragma once
// How a job's thumbnails are written: the picture format with its quality, and the style of the file
// names. Shared by the conversion, the window's settings and quorvane-thumbs, so all three spell and
// parse the choices alike. Plain values and pure functions, any thread.

#include <cstdint>
#include <optional>
#include <string>

enum class TOutputFormat { Jpeg, Png, Webp };
enum class TNameStyle { Plain, Padded, Time };

// The quality that keeps today's files: JPEG at 100, WebP lossless.
constexpr int32_t DefaultQuality = 100;

// "jpg", "png", "webp": the file extension without its dot, also the name on the command line.
std::string FormatName(TOutputFormat format);
std::optional<TOutputFormat> ParseFormat(const std::string& name);
// "plain", "padded", "time".
std::string NameStyleName(TNameStyle style);
std::optional<TNameStyle> ParseNameStyle(const std::string& name);
// The allowed names for a usage message: "jpg|png|webp", "plain|padded|time".
std::string FormatNames();
std::string NameStyleNames();
