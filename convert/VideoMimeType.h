#pragma once
// The MIME types of the videos the program offers to open, by file extension. The file manager's
// thumbnailer entry (app/data/quorvane.thumbnailer) lists the same types, and each thumbnail made for
// a file manager records its video's. Constant tables and pure functions, any thread.

#include <string>
#include <vector>

struct TVideoMimeType {
    const char* Extension; // lower case, without the dot
    const char* MimeType;  // as shared-mime-info names it
};

// Every extension the window's file filter takes, with its type.
const std::vector<TVideoMimeType>& VideoMimeTypes();

// The type of path's extension, in any case; empty when it is none of those.
std::string VideoMimeType(const std::string& path);
