/*
 * Skips copying when both addresses coincide or count is zero; memmove handles overlapping ranges.
 */
#include "platform/WordCopy.h"

#include <cstring>

void CopyWords(const uint32_t* source, uint32_t* destination, std::size_t count) {
    if (source == destination || count == 0)
        return;
    std::memmove(destination, source, count * sizeof(uint32_t));
}
