#include "batch/JsonLine.h"

#include <cmath>
#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 when the byte there starts none.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char first = byte(i);
    std::size_t length = 0;
    uint32_t lowest = 0;
    if (first < 0x80)
        return 1;
    // The value lowest is the smallest code point that needs this length, so overlong forms such
    // as C0 80 (code 0, below 0x80) are refused.
    if ((first & 0xe0) == 0xc0) {
        length = 2;
        lowest = 0x80;
    } else if ((first & 0xf0) == 0xe0) {
        length = 3;
        lowest = 0x800;
    } else if ((first & 0xf8) == 0xf0) {
        length = 4;
        lowest = 0x10000;
    } else
        return 0;
    // A sequence cut off by the end of the text is invalid.
    if (i + length > text.size())
        return 0;
    // The mask keeps the lead byte's payload: 0x7f >> 2 is 0x1f (5 bits) for two bytes, 0x0f for
    // three and 0x07 for four.
    uint32_t code = first & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k) {
        // Each continuation byte must be 10xxxxxx and adds six bits. For C3 A9, (0x03 << 6) | 0x29
        // gives 0xe9, which is at least 0x80, so the length is 2.
        if ((byte(i + k) & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3f);
    }
    // Overlong forms, surrogates and code points past Unicode's end are not valid UTF-8.
    if (code < lowest || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
        return 0;
    return length;
}

} // namespace

std::string TJsonLine::Quoted(const std::string& text) {
    std::string quoted = "\"";
    char escape[8];
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8Length(text, i);
        if (length == 0) {
            std::snprintf(escape, sizeof escape, "\\udc%02x", byte);
            quoted += escape;
            ++i;
            continue;
        }
        // These byte tests can only match a length-1 sequence, since a multi-byte lead byte is at
        // least 0xc0.
        if (byte == '"' || byte == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(byte);
        } else if (byte == '\n')
            quoted += "\\n";
        else if (byte == '\t')
            quoted += "\\t";
        else if (byte < 0x20 || byte == 0x7f) {
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            quoted += escape;
        } else
            quoted.append(text, i, length);
        i += length;
    }
    return quoted + "\"";
}

void TJsonLine::Key(const std::string& key) {
    // The comma goes only between members, so the first Add writes none.
    if (!FMembers.empty())
        FMembers += ',';
    FMembers += Quoted(key) + ':';
}

TJsonLine& TJsonLine::Add(const std::string& key, const std::string& text) {
    Key(key);
    FMembers += Quoted(text);
    return *this;
}

TJsonLine& TJsonLine::Add(const std::string& key, int64_t number) {
    Key(key);
    FMembers += std::to_string(number);
    return *this;
}

TJsonLine& TJsonLine::Add(const std::string& key, uint64_t number) {
    Key(key);
    FMembers += std::to_string(number);
    return *this;
}

TJsonLine& TJsonLine::Add(const std::string& key, double number) {
    Key(key);
    if (!std::isfinite(number)) {
        FMembers += "null";
        return *this;
    }
    char text[64];
    // %.3f rounds to three decimals and always prints a point, so the trimming below stops there.
    // For example, 3.0 gives "3.000", then "3.", then "3", and -0.0004 gives "-0.000", then "-0",
    // then "0".
    std::snprintf(text, sizeof text, "%.3f", number);
    // "2.500" reads as 2.5: the trailing zeros say nothing.
    std::string written = text;
    while (written.back() == '0')
        written.pop_back();
    if (written.back() == '.')
        written.pop_back();
    FMembers += written == "-0" ? "0" : written;
    return *this;
}

TJsonLine& TJsonLine::Add(const std::string& key, bool value) {
    Key(key);
    FMembers += value ? "true" : "false";
    return *this;
}

TJsonLine& TJsonLine::AddJson(const std::string& key, const std::string& json) {
    Key(key);
    // The value is appended as given, without any check.
    FMembers += json;
    return *this;
}

TJsonLine& TJsonLine::AddMembers(const std::string& members) {
    // An empty string adds nothing, so no stray comma appears.
    if (members.empty())
        return *this;
    if (!FMembers.empty())
        FMembers += ',';
    FMembers += members;
    return *this;
}
