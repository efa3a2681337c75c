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

// A pieces run's contact sheet: this many tiles wide unless set, and at most this many tiles on
// either side (the window sets the columns and lets the pieces fill the rows; the command line sets
// both).
constexpr int32_t DefaultSheetColumns = 4;
constexpr int32_t MaxSheetColumns = 100;
constexpr int32_t MaxSheetRows = 100;
// A video's animated preview: this many moments unless set, and at most this many.
constexpr int32_t DefaultPreviewMoments = 6;
constexpr int32_t MaxPreviewMoments = 100;
// The whole sheet's width, whatever the video's size: what a screen or a mail shows at once.
constexpr int32_t DefaultSheetWidth = 1600;
constexpr int32_t MinSheetWidth = 320;
constexpr int32_t MaxSheetWidth = 16000;

// The largest thumbnail: as many pixels as the largest picture the decoder takes (8K UHD), so that
// a run's memory stays in proportion to what a video can hold. Each format has its own limit on a
// side as well.
constexpr int64_t MaxThumbnailPixels = int64_t{7680} * 4320;
// The longest side a picture of the format may have.
int32_t MaxPictureSide(TOutputFormat format);

// The choices a run writes its files with, as the window keeps them and a run plan takes them.
struct TOutputChoices {
    TOutputFormat Format = TOutputFormat::Jpeg;
    int32_t Quality = DefaultQuality;
    TNameStyle Names = TNameStyle::Plain;
    int32_t SheetColumns = DefaultSheetColumns;
    int32_t SheetWidth = DefaultSheetWidth;
    int32_t PreviewMoments = DefaultPreviewMoments;
    bool operator==(const TOutputChoices&) const = default;
};

// "jpg", "png", "webp": the file extension without its dot, also the name on the command line.
std::string FormatName(TOutputFormat format);
std::optional<TOutputFormat> ParseFormat(const std::string& name);
// "plain", "padded", "time".
std::string NameStyleName(TNameStyle style);
std::optional<TNameStyle> ParseNameStyle(const std::string& name);
// The allowed names for a usage message: "jpg|png|webp", "plain|padded|time".
std::string FormatNames();
std::string NameStyleNames();
