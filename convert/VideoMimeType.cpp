/*
 * Maps a file path's extension to a video MIME type through one fixed table, built once on first
 * use. The lookup lowercases the extension and scans the table in order, so the first matching
 * entry wins.
 */
#include "convert/VideoMimeType.h"

#include <algorithm>
#include <cctype>

const std::vector<TVideoMimeType>& VideoMimeTypes() {
    // Where shared-mime-info knows a type under several names (video/vnd.avi for video/x-msvideo),
    // the name it files the extension under; the entry lists the others too.
    static const std::vector<TVideoMimeType> types = {
        {"flv", "video/x-flv"},      {"f4v", "video/mp4"},       {"mp4", "video/mp4"},
        {"m4v", "video/x-m4v"},      {"mov", "video/quicktime"}, {"qt", "video/quicktime"},
        {"mkv", "video/x-matroska"}, {"webm", "video/webm"},     {"avi", "video/x-msvideo"},
        {"ts", "video/mp2t"},        {"m2ts", "video/mp2t"},     {"mts", "video/mp2t"},
        {"m2t", "video/mp2t"},       {"mpg", "video/mpeg"},      {"mpeg", "video/mpeg"},
        {"vob", "video/mpeg"},       {"wmv", "video/x-ms-wmv"},  {"asf", "video/x-ms-asf"},
        {"3gp", "video/3gpp"},       {"3g2", "video/3gpp2"},     {"ogv", "video/ogg"},
    };
    return types;
}

std::string VideoMimeType(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder name, so "dir.v/clip" has no extension. A
    // name ending in a dot gives an empty extension, which matches no entry.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string extension = path.substr(dot + 1);
    // Each byte goes through unsigned char, because tolower needs that for bytes above 127.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const TVideoMimeType& type : VideoMimeTypes())
        if (extension == type.Extension)
            return type.MimeType;
    return {};
}
