#include "convert/FreeBitmap.h"

#include "convert/FastDIB.h"
#include "platform/WordCopy.h"

#include <FreeImage.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// FreeImage reports the cause of a failed save only through its message callback, which is
// process-wide; each thread keeps the last message it caused.
thread_local std::string LastFreeImageMessage;

void KeepFreeImageMessage(FREE_IMAGE_FORMAT, const char* message) {
    LastFreeImageMessage = message ? message : "";
}

void InstallMessageHandler() {
    static std::once_flag once;
    std::call_once(once, [] { FreeImage_SetOutputMessage(KeepFreeImageMessage); });
}

TSaveResult Failure(const std::string& path, const std::string& cause, int code = 0) {
    return {false, "Cannot write \"" + path + "\": " + cause, code};
}

struct TCloseFile {
    void operator()(FILE* stream) const { std::fclose(stream); }
};

// The encoder's writes go through this, so that the first failed write is remembered with its cause.
struct TOutputFile {
    FILE* Stream;
    int Error;
};

unsigned DLL_CALLCONV WriteToFile(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    auto* file = static_cast<TOutputFile*>(handle);
    const std::size_t written = std::fwrite(buffer, size, count, file->Stream);
    if (written != count && file->Error == 0)
        file->Error = errno != 0 ? errno : EIO;
    return static_cast<unsigned>(written);
}

int DLL_CALLCONV SeekInFile(fi_handle handle, long offset, int origin) {
    return std::fseek(static_cast<TOutputFile*>(handle)->Stream, offset, origin);
}

long DLL_CALLCONV TellInFile(fi_handle handle) {
    return std::ftell(static_cast<TOutputFile*>(handle)->Stream);
}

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

    const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(path.c_str());
    if (format == FIF_UNKNOWN)
        return Failure(path, "the file name selects no image format");

    FIBITMAP* bitmap = FBitmap.get();
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap);
    const bool supported = type == FIT_BITMAP
                               ? FreeImage_FIFSupportsWriting(format) &&
                                     FreeImage_FIFSupportsExportBPP(format, FreeImage_GetBPP(bitmap))
                               : FreeImage_FIFSupportsExportType(format, type);
    if (!supported)
        return Failure(path, "FreeImage cannot write this picture in the " +
                                 std::string(FreeImage_GetFormatFromFIF(format)) + " format");

    InstallMessageHandler();
    LastFreeImageMessage.clear();
    // Our own file rather than FreeImage_Save: that one reports neither the reason a file cannot be
    // created nor a failed write or close (a full disk), and leaves a partial file behind.
    std::unique_ptr<FILE, TCloseFile> stream(std::fopen(path.c_str(), "wb"));
    if (!stream) {
        const int error = errno;
        return Failure(path, std::strerror(error), error);
    }
    TOutputFile file{stream.get(), 0};
    FreeImageIO io{nullptr, WriteToFile, SeekInFile, TellInFile};
    const bool encoded = FreeImage_SaveToHandle(format, bitmap, &io, &file, flags);
    // Buffered data reaches the disk here, so a full disk may show only now.
    if (std::fclose(stream.release()) != 0 && file.Error == 0)
        file.Error = errno;
    if (encoded && file.Error == 0)
        return {true, {}, 0};

    // What is on disk now is no picture; an earlier file of that name was already truncated.
    std::remove(path.c_str());
    if (file.Error != 0)
        return Failure(path, std::strerror(file.Error), file.Error);
    return Failure(path, LastFreeImageMessage.empty() ? "FreeImage could not encode the picture"
                                                      : LastFreeImageMessage);
}

void CopyToFreeBitmap(const TFastDIB& bitmap, TFreeBitmap& target) {
    target.Reset();
    if (bitmap.Empty())
        return;
    target.Reset(FreeImage_Allocate(bitmap.Width(), bitmap.Height(), 32, 0, 0, 0));
    FIBITMAP* dib = target.Handle();
    if (!dib)
        return;

    const std::size_t width = static_cast<std::size_t>(bitmap.Width());
    if (FreeImage_GetPitch(dib) == width * 4) {
        CopyWords(bitmap.Bits(), reinterpret_cast<uint32_t*>(FreeImage_GetBits(dib)), bitmap.PixelCount());
        return;
    }
    // FreeImage pads rows to 4 bytes, which 32-bit rows already are; kept for a build that aligns more.
    for (int y = 0; y < bitmap.Height(); ++y)
        CopyWords(bitmap.Row(y), reinterpret_cast<uint32_t*>(FreeImage_GetScanLine(dib, y)), width);
}
