#include "convert/FileUri.h"

#include <cctype>
#include <cstring>

namespace {

// The c != 0 test matters because strchr also finds the string's terminating NUL, so without it a
// NUL byte would count as kept.
bool KeptAsIs(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("-._~!$&'()*+,=:@/", c) != nullptr);
}

// Either case is accepted; -1 marks a non-hex character so the caller can reject the escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string FileUriOf(const std::string& absolutePath) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : absolutePath) {
        const auto byte = static_cast<unsigned char>(c);
        if (KeptAsIs(byte)) {
            uri += c;
        } else {
            uri += '%';
            // High nibble first, upper-case digits: a space (0x20) becomes %20.
            uri += Hex[byte >> 4];
            uri += Hex[byte & 15];
        }
    }
    return uri;
}

bool IsUri(const std::string& text) {
    // The scheme is everything before the first "://"; text that starts with "://" has an empty
    // scheme and is not a URI.
    const std::size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0)
        return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || ((c < '0' || c > '9') && c != '+' && c != '-' && c != '.')))
            return false;
    }
    return true;
}

std::optional<std::string> PathOfFileUri(const std::string& uri, std::string& error) {
    std::string scheme = uri.substr(0, uri.find("://"));
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!IsUri(uri) || scheme != "file") {
        error = "only local files (file:// URIs) can be read, not '" + uri + "'";
        return std::nullopt;
    }
    const std::string rest = uri.substr(scheme.size() + 3);
    const std::size_t slash = rest.find('/');
    const std::string host = rest.substr(0, slash);
    if ((host != "" && host != "localhost") || slash == std::string::npos) {
        error = "only files on this machine can be read, not '" + uri + "'";
        return std::nullopt;
    }
    std::string path;
    for (std::size_t i = slash; i < rest.size(); ++i) {
        // The query and fragment are not part of the path.
        if (rest[i] == '?' || rest[i] == '#')
            break;
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // Two characters must follow '%'; a missing or non-hex one gives -1 and the URI is
        // rejected.
        const int high = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(rest[i + 2]) : -1;
        // A NUL would cut the path short of what the URI names.
        if (low < 0 || (high == 0 && low == 0)) {
            error = "the URI '" + uri + "' holds a broken escape";
            return std::nullopt;
        }
        // "%41" gives high 4, low 1, byte 0x41; i then skips the two digits.
        path += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return path;
}
