#pragma once
// The 32-bit word copy that the pipeline and the video panel move pixels with. Touches only what it
// is given; callable from any thread.

#include <cstddef>
#include <cstdint>

// Copies count 32-bit words; does nothing when both addresses are the same. Overlap is allowed.
void CopyWords(const uint32_t* source, uint32_t* destination, std::size_t count);
