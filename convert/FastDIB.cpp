#include "convert/FastDIB.h"

#include "platform/Exception.h"

#include <string>

void TFastDIB::SetSize(int width, int height, int bpp) {
    if (bpp != 32)
        throw Exception("Unsupported bitmap depth: " + std::to_string(bpp) + " bits");
    // Release the old block before taking the new one: a job's thumbnail may be large.
    FRows = {};
    FPixels = {};
    FWidth = 0;
    FHeight = 0;
    if (width < 1 || height < 1)
        return;

    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    FPixels.resize(w * h);
    FRows.resize(h);
    for (std::size_t y = 0; y < h; ++y)
        FRows[y] = FPixels.data() + y * w;
    FWidth = width;
    FHeight = height;
}
