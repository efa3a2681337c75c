/*
 * Maps output formats and naming styles to and from their text names through two fixed tables.
 * Shared templates search the tables in order, so each enum's name and the list the user sees come
 * from one place.
 */
#include "convert/OutputChoices.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<TOutputFormat, const char*>, 3> Formats{
    {{TOutputFormat::Jpeg, "jpg"}, {TOutputFormat::Png, "png"}, {TOutputFormat::Webp, "webp"}}};
constexpr std::array<std::pair<TNameStyle, const char*>, 3> Styles{
    {{TNameStyle::Plain, "plain"}, {TNameStyle::Padded, "padded"}, {TNameStyle::Time, "time"}}};

template <typename ValueType, std::size_t N>
std::string NameOf(const std::array<std::pair<ValueType, const char*>, N>& table, ValueType value) {
    for (const auto& [v, name] : table)
        if (v == value)
            return name;
    // A value missing from the table gets the first entry's name, so some name is always returned.
    return table[0].second;
}

template <typename ValueType, std::size_t N>
std::optional<ValueType> Parse(const std::array<std::pair<ValueType, const char*>, N>& table,
                               const std::string& name) {
    for (const auto& [v, text] : table)
        if (name == text)
            return v;
    // Matching is exact and case-sensitive: "JPG" or "jpeg" gives nullopt.
    return std::nullopt;
}

template <typename ValueType, std::size_t N>
std::string Joined(const std::array<std::pair<ValueType, const char*>, N>& table) {
    std::string text;
    for (const auto& entry : table)
        text += (text.empty() ? "" : "|") + std::string(entry.second);
    return text;
}

} // namespace

std::string FormatName(TOutputFormat format) {
    return NameOf(Formats, format);
}

std::optional<TOutputFormat> ParseFormat(const std::string& name) {
    return Parse(Formats, name);
}

std::string NameStyleName(TNameStyle style) {
    return NameOf(Styles, style);
}

std::optional<TNameStyle> ParseNameStyle(const std::string& name) {
    return Parse(Styles, name);
}

std::string FormatNames() {
    return Joined(Formats);
}

std::string NameStyleNames() {
    return Joined(Styles);
}

int32_t MaxPictureSide(TOutputFormat format) {
    switch (format) {
    case TOutputFormat::Jpeg:
        return 65500; // libjpeg's JPEG_MAX_DIMENSION
    case TOutputFormat::Webp:
        return 16383; // WEBP_MAX_DIMENSION
    case TOutputFormat::Png:
        break;
    }
    return 1000000; // what libpng reads back by default
}
