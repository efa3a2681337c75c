#pragma once
// Encodes a 0x00RRGGBB picture as an 8-bit RGB PNG in memory with text chunks (tEXt) beside it: the
// Thumb:: facts a file manager reads from its thumbnails. Owns its bytes; one thread at a time, one
// encoder per thread.

#include "convert/PixelView.h"

#include <string>
#include <vector>

struct TPngText {
    std::string Key;   // 1 to 79 Latin-1 characters
    std::string Value; // Latin-1, written uncompressed
};

class TThumbnailerPng {
public:
    // Throws EEncodeError with libpng's cause when it cannot (an empty picture included). The bytes
    // stay valid until the next call.
    void Encode(const TPixelView& picture, const std::vector<TPngText>& texts);
    const std::vector<unsigned char>& Bytes() const { return FBytes; }

private:
    std::vector<unsigned char> FRgb;
    std::vector<unsigned char> FBytes;
};
