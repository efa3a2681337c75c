/*
 * Writes pictures through FreeImage. TFreeBitmap owns one FIBITMAP through a unique_ptr whose
 * deleter unloads it, and CopyToFreeBitmap fills it from a TFastDIB. Save encodes it into a memory
 * stream in the format its file name picks, then hands the bytes to SaveFileBytes. Failure causes
 * come from FreeImage's process-wide message callback, which is installed once and records the
 * message per thread.
 */
#include "convert/FreeBitmap.h"

#include "convert/FastDIB.h"
#include "platform/WordCopy.h"

#include <FreeImage.h>

#include <memory>
#include <mutex>

namespace {

// FreeImage reports the cause of a failed save only through its message callback, which is
// process-wide; each thread keeps the last message it caused.
thread_local std::string LastFreeImageMessage;

// A null message is stored as empty, so Save falls back to its own text.
void KeepFreeImageMessage(FREE_IMAGE_FORMAT, const char* message) {
    LastFreeImageMessage = message ? message : "";
}

void InstallMessageHandler() {
    static std::once_flag once;
    // call_once installs the callback a single time even when several threads save at once.
    std::call_once(once, [] { FreeImage_SetOutputMessage(KeepFreeImageMessage); });
}

TSaveResult Failure(const std::string& path, const std::string& cause, int code = 0) {
    return {false, "Cannot write \"" + path + "\": " + cause, code};
}

struct TCloseMemory {
    void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
};

} // namespace

void TFreeBitmap::TUnload::operator()(FIBITMAP* bitmap) const {
    FreeImage_Unload(bitmap);
}

void TFreeBitmap::Reset(FIBITMAP* bitmap) {
    FBitmap.reset(bitmap);
}

void TFreeBitmap::ConvertTo24Bits() {
    if (!FBitmap)
        return;
    if (FIBITMAP* converted = FreeImage_ConvertTo24Bits(FBitmap.get()))
        FBitmap.reset(converted);
}

TSaveResult TFreeBitmap::Save(const std::string& path, int flags) const {
    if (!FBitmap)
        return Failure(path, "there is no picture to save");

    // The format depends on the file name's extension alone.
    const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(path.c_str());
    if (format == FIF_UNKNOWN)
        return Failure(path, "the file name selects no image format");

    FIBITMAP* bitmap = FBitmap.get();
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap);
    // Ordinary bitmaps are checked by writer support and bit depth; other image types are checked
    // by type instead.
    const bool supported = type == FIT_BITMAP
                               ? FreeImage_FIFSupportsWriting(format) &&
                                     FreeImage_FIFSupportsExportBPP(format, FreeImage_GetBPP(bitmap))
                               : FreeImage_FIFSupportsExportType(format, type);
    if (!supported)
        return Failure(path, "FreeImage cannot write this picture in the " +
                                 std::string(FreeImage_GetFormatFromFIF(format)) + " format");

    InstallMessageHandler();
    // Cleared so that a message left by an earlier failure on this thread is not reported for this
    // one.
    LastFreeImageMessage.clear();
    // Encoded in memory first: the file is written in one piece, and a picture that fails to encode
    // never touches the disk.
    const std::unique_ptr<FIMEMORY, TCloseMemory> memory(FreeImage_OpenMemory(nullptr, 0));
    if (!memory)
        return Failure(path, "there is no memory for the encoded picture");
    BYTE* data = nullptr;
    DWORD size = 0;
    // AcquireMemory points into the stream, not a copy. The stream closes at scope end, after
    // SaveFileBytes has used the bytes.
    if (!FreeImage_SaveToMemory(format, bitmap, memory.get(), flags) ||
        !FreeImage_AcquireMemory(memory.get(), &data, &size))
        return Failure(path, LastFreeImageMessage.empty() ? "FreeImage could not encode the picture"
                                                          : LastFreeImageMessage);
    return SaveFileBytes(path, data, size);
}

void CopyToFreeBitmap(const TFastDIB& bitmap, TFreeBitmap& target) {
    // Emptied first, so an empty source or failed allocation never leaves the earlier picture
    // held.
    target.Reset();
    if (bitmap.Empty())
        return;
    target.Reset(FreeImage_Allocate(bitmap.Width(), bitmap.Height(), 32, 0, 0, 0));
    FIBITMAP* dib = target.Handle();
    if (!dib)
        return;

    const std::size_t width = static_cast<std::size_t>(bitmap.Width());
    // When the pitch equals width * 4 the rows are contiguous, and one copy of PixelCount words
    // covers the whole picture.
    if (FreeImage_GetPitch(dib) == width * 4) {
        CopyWords(bitmap.Bits(), reinterpret_cast<uint32_t*>(FreeImage_GetBits(dib)), bitmap.PixelCount());
        return;
    }
    // FreeImage pads rows to 4 bytes, which 32-bit rows already are; kept for a build that aligns more.
    for (int y = 0; y < bitmap.Height(); ++y)
        CopyWords(bitmap.Row(y), reinterpret_cast<uint32_t*>(FreeImage_GetScanLine(dib, y)), width);
}
