/*
 * Swaps rows pairwise from both ends inward; an odd height's middle row stays in place.
 */
#include "convert/FlipRows.h"

#include "convert/FastDIB.h"

#include <algorithm>

void FlipRows(TFastDIB& bitmap) {
    const int width = bitmap.Width();
    for (int top = 0, bottom = bitmap.Height() - 1; top < bottom; ++top, --bottom) {
        uint32_t* upper = bitmap.Row(top);
        std::swap_ranges(upper, upper + width, bitmap.Row(bottom));
    }
}
