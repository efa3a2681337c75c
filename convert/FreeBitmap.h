#pragma once
// Holder of at most one FreeImage bitmap, through which each thumbnail is written: putting a new
// handle in or destroying the holder unloads the one it held. Owns its handle; not copyable.
// One thread at a time; FreeImage's own state is shared by the process.

#include "convert/SaveFileBytes.h"

#include <memory>
#include <string>

struct FIBITMAP;
class TFastDIB;

class TFreeBitmap {
public:
    TFreeBitmap() = default;
    TFreeBitmap(const TFreeBitmap&) = delete;
    TFreeBitmap& operator=(const TFreeBitmap&) = delete;

    // Takes ownership of bitmap (may be null) after unloading the one held.
    void Reset(FIBITMAP* bitmap = nullptr);
    FIBITMAP* Handle() const { return FBitmap.get(); }
    bool Empty() const { return !FBitmap; }

    // Replaces the held bitmap by its 24-bit conversion; keeps it when the conversion fails.
    void ConvertTo24Bits();

    // Writes the held bitmap in the format the file name selects (JPEG for ".jpg"; flags 100 is
    // quality 100) through SaveFileBytes: the name shows the whole file or what it showed before.
    // The bitmap stays held. On failure Error names the path and the cause.
    [[nodiscard]] TSaveResult Save(const std::string& path, int flags) const;

private:
    struct TUnload {
        void operator()(FIBITMAP* bitmap) const;
    };
    std::unique_ptr<FIBITMAP, TUnload> FBitmap;
};

// Gives target a new 32-bit FreeImage bitmap of the bitmap's size holding its pixels, with the
// bitmap's row 0 as FreeImage's first (bottom) row. An empty bitmap or a failed allocation leaves
// target empty, never holding an earlier picture.
void CopyToFreeBitmap(const TFastDIB& bitmap, TFreeBitmap& target);
