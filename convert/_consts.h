#pragma once
// Helpers shared by the pipeline, the conversion thread and the video panel: the 32-bit word copy,
// the copy of a bitmap into a FreeImage bitmap, and the program's own folder.
// CopyWords and CopyToFreeBitmap touch only what they are given; ApplicationFolder may be called
// from any thread.

#include <cstddef>
#include <cstdint>
#include <string>

class TFastDIB;
class TFreeBitmap;

// Copies count 32-bit words; does nothing when both addresses are the same. Overlap is allowed.
void CopyWords(const uint32_t* source, uint32_t* destination, std::size_t count);

// Gives target a new 32-bit FreeImage bitmap of the bitmap's size holding its pixels, with the
// bitmap's row 0 as FreeImage's first (bottom) row. An empty bitmap or a failed allocation leaves
// target empty, never holding an earlier picture.
void CopyToFreeBitmap(const TFastDIB& bitmap, TFreeBitmap& target);

// The folder of the running program file with a trailing "/", read once from /proc/self/exe.
// Throws EOSError when the link cannot be read.
const std::string& ApplicationFolder();
