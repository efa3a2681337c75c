/*
 * Loads decoder.so with dlopen and resolves its entry points into a TModule. The module is shared,
 * through a per-path cache of weak pointers, by every TDecoder that uses the same path. Each
 * TDecoder creates its own video handle through the module and forwards Open, NextFrame, the seeks
 * and the settings to the library's functions. It keeps its own copy of the video's facts, the
 * last frame time and the picture size. A picture size is set as pending first and only takes
 * effect once a seek succeeds. Loader failures become EOSError, and the library's refusals of a
 * file become EMPEG2Error with a plain-words cause.
 */
#include "source/DecoderLoader.h"

#include "decoder/DecoderApi.h"
#include "platform/ApplicationFolder.h"
#include "source/FileKind.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <unistd.h>

// Library is closed by dlclose when the last shared owner goes. Every function pointer is resolved
// before the module is published, so a published module never holds a null one.
struct TDecoder::TModule {
    struct TLibCloser {
        void operator()(void* handle) const { ::dlclose(handle); }
    };
    std::unique_ptr<void, TLibCloser> Library;
    TQvdCreate Create = nullptr;
    TQvdDestroy Destroy = nullptr;
    TQvdOpen Open = nullptr;
    TQvdGetInfo GetInfo = nullptr;
    TQvdSeek Seek = nullptr;
    TQvdSeekTime SeekTime = nullptr;
    TQvdFrameTime FrameTime = nullptr;
    TQvdSetDeinterlace SetDeinterlace = nullptr;
    TQvdNextFrame NextFrame = nullptr;
    TQvdSetWantedRows SetWantedRows = nullptr;
    TQvdSetDecodeThreads SetDecodeThreads = nullptr;
    TQvdSetQuickOpen SetQuickOpen = nullptr;
    TQvdSetPictureSize SetPictureSize = nullptr;
    TQvdLastError LastError = nullptr;
};

namespace {

// "lib" and "decoder.so" give "lib/decoder.so", and "lib/" gives the same. An empty folder gives
// the bare name.
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// dlerror returns null when nothing failed since it was last called. This is why the loading steps
// clear it first, so the text belongs to the call just made.
std::string LoaderText() {
    const char* text = ::dlerror();
    return text ? text : "unknown loader error";
}

// dlerror gives no code: tell a file we cannot reach from one the loader rejected.
int LoadErrorCode(const std::string& path) {
    // A file that access can read was reached, so the loader rejected its contents (ELIBBAD).
    // Otherwise access's own errno, such as ENOENT or EACCES, says why it could not be reached.
    return ::access(path.c_str(), R_OK) == 0 ? ELIBBAD : errno;
}

// The library's reason in the user's words. Its texts name the file again and speak of streams and
// codecs; those it is known to give are said plainly, any other is passed on as it is.
std::string RefusalCause(const std::string& fileName, const std::string& cause) {
    struct TWords {
        const char* Before; // the text before the file's name
        const char* Words;
        bool KeepsDetail; // the library's detail after "<name>: " follows
    };
    static const TWords known[] = {
        {"no decodable video stream in ", "it holds no video stream", false},
        {"no decodable frame in ", "it holds no frame that can be decoded", false},
        {"no stream information in ", "it holds no video Quorvane can read", true},
        {"cannot open ", "it holds no video Quorvane can read", true},
        {"bad codec parameters in ", "its video stream is damaged", false},
        {"no frame size in ", "its pictures have no size", false},
        {"no usable frame size in ", "its pictures have no size", false},
        {"cannot start the decoder for ", "its video cannot be decoded", true},
    };
    // The prefix checked is Before plus the file name. For example, with file "a.mpg" the cause
    // "cannot start the decoder for a.mpg: x" gives detail "x" and, since KeepsDetail is set, "its
    // video cannot be decoded (x)". Entries without KeepsDetail drop the detail. The first
    // matching entry wins.
    for (const TWords& words : known) {
        const std::string before = words.Before + fileName;
        if (cause.compare(0, before.size(), before) != 0)
            continue;
        // The library could not open what is not there, or what it may not read: say which.
        if (std::string(words.Before) == "cannot open " && access(fileName.c_str(), R_OK) != 0)
            return errno == ENOENT ? MissingFileReason(fileName)
                                   : std::string("it cannot be read: ") + std::strerror(errno);
        // Detail is taken only when ": " follows the name and something comes after it. "…a.mpg:"
        // alone gives an empty detail and the bare words.
        const std::string detail =
            cause.size() > before.size() + 2 && cause.compare(before.size(), 2, ": ") == 0
                ? cause.substr(before.size() + 2)
                : std::string();
        return words.KeepsDetail && !detail.empty() ? std::string(words.Words) + " (" + detail + ")"
                                                    : words.Words;
    }
    // A cause that matches no entry is returned whole, file name included.
    return cause;
}

// dlerror is cleared so that LoaderText reports this lookup's failure. A null result throws with
// ENOSYS.
template <class FunctionType> void Resolve(void* library, const char* name, FunctionType& function) {
    ::dlerror();
    function = reinterpret_cast<FunctionType>(::dlsym(library, name));
    if (!function)
        throw EOSError(LoaderText(), ENOSYS);
}

} // namespace

TDecoder::TDecoder(const std::string& libFolder) {
    const std::string path = LibraryPath(libFolder);
    // The library's state lives in its handles, so every instance shares one module of the path;
    // it is loaded again only after the last instance that held it has gone.
    static std::mutex loading;
    // The map holds weak pointers so it never keeps the library loaded by itself. lock() gives
    // null once the last instance has gone, and the module is then loaded again.
    static std::map<std::string, std::weak_ptr<const TModule>> loaded;
    {
        // The lock is held through the whole load, so a second thread asking for the same path
        // waits and then finds the published module instead of loading its own.
        std::lock_guard lock(loading);
        FModule = loaded[path].lock();
        if (!FModule) {
            auto module = std::make_shared<TModule>();
            ::dlerror();
            // RTLD_NOW resolves every symbol the library needs at load time, so a missing
            // dependency fails here and not at a later call.
            module->Library.reset(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
            if (!module->Library)
                throw EOSError(LoaderText(), LoadErrorCode(path));
            void* const library = module->Library.get();
            TQvdApiVersion apiVersion = nullptr;
            Resolve(library, "qvdApiVersion", apiVersion);
            // The version is checked before the other names are resolved, so a library of another
            // version fails with ELIBBAD even when its names differ.
            if (const int32_t version = apiVersion(); version != kDecoderApiVersion)
                throw EOSError(path + " speaks version " + std::to_string(version) +
                                   " of the decoder functions; this program needs version " +
                                   std::to_string(kDecoderApiVersion),
                               ELIBBAD);
            Resolve(library, "qvdCreate", module->Create);
            Resolve(library, "qvdDestroy", module->Destroy);
            Resolve(library, "qvdOpen", module->Open);
            Resolve(library, "qvdGetInfo", module->GetInfo);
            Resolve(library, "qvdSeek", module->Seek);
            Resolve(library, "qvdSeekTime", module->SeekTime);
            Resolve(library, "qvdFrameTime", module->FrameTime);
            Resolve(library, "qvdSetDeinterlace", module->SetDeinterlace);
            Resolve(library, "qvdNextFrame", module->NextFrame);
            Resolve(library, "qvdSetWantedRows", module->SetWantedRows);
            Resolve(library, "qvdSetDecodeThreads", module->SetDecodeThreads);
            Resolve(library, "qvdSetQuickOpen", module->SetQuickOpen);
            Resolve(library, "qvdSetPictureSize", module->SetPictureSize);
            Resolve(library, "qvdLastError", module->LastError);
            // Published only after every Resolve succeeded. A throw above leaves the map's entry
            // empty, so the next construction tries the load again.
            FModule = std::move(module);
            loaded[path] = FModule;
        }
    }
    // The deleter carries the module's Destroy, so the handle is freed by the same library that
    // made it. FModule outlives FVideo, as the member order in the header ensures.
    FVideo =
        std::unique_ptr<TDecoderVideo, THandleCloser>(FModule->Create(), THandleCloser{FModule->Destroy});
    if (!FVideo)
        throw EOSError(path + " could not make a video handle: out of memory", ENOMEM);
}

struct TDecoder::TTwinKey {};

TDecoder::TDecoder(const TTwinKey&, std::shared_ptr<const TModule> module) : FModule(std::move(module)) {
    FVideo =
        std::unique_ptr<TDecoderVideo, THandleCloser>(FModule->Create(), THandleCloser{FModule->Destroy});
    if (!FVideo)
        throw EOSError("decoder.so could not make a video handle: out of memory", ENOMEM);
}

TDecoder::~TDecoder() = default;

// Deinterlacing is applied before Open because it only acts from the next Open on. Position and
// picture size are not copied, so the twin starts at the frame size.
std::unique_ptr<TDecoder> TDecoder::Twin() const {
    auto twin = std::make_unique<TDecoder>(TTwinKey{}, FModule);
    twin->SetDeinterlace(FDeinterlace);
    twin->Open(FFileName);
    return twin;
}

std::string TDecoder::LibraryPath(const std::string& libFolder) {
    // Always an absolute path: a bare name would let the loader's search path pick some other decoder.so.
    return JoinPath(libFolder.empty() ? ExecutableFolder() : libFolder, "decoder.so");
}

void TDecoder::Open(const std::string& fileName) {
    // Refused before the library's open, which would wait for a writer on a named pipe.
    if (const std::string kind = IrregularFileKind(fileName); !kind.empty())
        throw EMPEG2Error("Unable to open video file: " + fileName, "it is " + kind);
    // Every member below is assigned only after the library's open succeeds, so a throw leaves
    // this object's file name, facts, times and sizes as they were.
    if (FModule->Open(FVideo.get(), fileName.c_str()) != kOpenDone)
        throw EMPEG2Error("Unable to open video file: " + fileName,
                          RefusalCause(fileName, FModule->LastError(FVideo.get())));
    // Zero-initialised so any field the library leaves unset reads as zero. strnlen bounds the
    // codec names by their arrays, so a name that fills its array without a terminator is still
    // read within bounds.
    TDecoderVideoInfo info{};
    FModule->GetInfo(FVideo.get(), &info);
    FInfo = TVideoInfo{
        .FrameWidth = info.FrameWidth,
        .FrameHeight = info.FrameHeight,
        .DisplayWidth = info.DisplayWidth,
        .DisplayHeight = info.DisplayHeight,
        .FrameRate = info.FrameRate,
        .AspectRatio = info.AspectRatio,
        .Duration = info.Duration,
        .DurationUs = info.DurationUs,
        .Picture = info.Picture,
        .VideoCodec = std::string(info.VideoCodec, strnlen(info.VideoCodec, sizeof info.VideoCodec)),
        .AudioCodec = std::string(info.AudioCodec, strnlen(info.AudioCodec, sizeof info.AudioCodec))};
    FFileName = fileName;
    // Both the current and the pending picture size go back to the frame size, so a SetPictureSize
    // made before this Open is dropped.
    FPictureWidth = FInfo.FrameWidth;
    FPictureHeight = FInfo.FrameHeight;
    FNextPictureWidth = FPictureWidth;
    FNextPictureHeight = FPictureHeight;
    FTimestamp = 0;
    FTimeUs = 0;
    FConverted = true;
}

// The last timestamp is passed in for the library to update. Both kNextFrame and kNextUnconverted
// count as a frame taken; any other result leaves the time and Converted unchanged.
bool TDecoder::NextFrame(uint32_t* pixels) {
    int64_t timestamp = FTimestamp;
    const int32_t result = FModule->NextFrame(FVideo.get(), pixels, &timestamp);
    if (result != kNextFrame && result != kNextUnconverted)
        return false;
    FTimestamp = timestamp;
    FTimeUs = FModule->FrameTime(FVideo.get());
    FConverted = result == kNextFrame;
    return true;
}

// Only a seek that returns 0 takes the pending picture size, so after a failed seek NextFrame
// keeps writing the old size.
void TDecoder::Seek(int32_t second) {
    if (FModule->Seek(FVideo.get(), second) == 0)
        TakePictureSize();
}

void TDecoder::SeekTime(int64_t microseconds, TSeekMode mode) {
    if (FModule->SeekTime(FVideo.get(), microseconds,
                          mode == TSeekMode::Keyframe ? kSeekKeyframe : kSeekExact) == 0)
        TakePictureSize();
}

void TDecoder::TakePictureSize() {
    FPictureWidth = FNextPictureWidth;
    FPictureHeight = FNextPictureHeight;
}

bool TDecoder::SetPictureSize(int32_t width, int32_t height) {
    // The frame size itself is passed to the library as 0 x 0, but the requested size is still
    // recorded. For example, a 720x576 frame asked for 720x576 sends 0,0 and sets the pending size
    // to 720x576.
    const bool frameSize = width == FInfo.FrameWidth && height == FInfo.FrameHeight;
    if (FModule->SetPictureSize(FVideo.get(), frameSize ? 0 : width, frameSize ? 0 : height) != 0)
        return false;
    FNextPictureWidth = width;
    FNextPictureHeight = height;
    return true;
}

bool TDecoder::SetDeinterlace(TDeinterlace mode) {
    // Any mode other than Always or Never maps to Auto. FDeinterlace changes only when the library
    // accepts, so Twin copies the last mode that was accepted.
    const int32_t value = mode == TDeinterlace::Always  ? kDeinterlaceAlways
                          : mode == TDeinterlace::Never ? kDeinterlaceNever
                                                        : kDeinterlaceAuto;
    if (FModule->SetDeinterlace(FVideo.get(), value) != 0)
        return false;
    FDeinterlace = mode;
    return true;
}

void TDecoder::Rewind() {
    // Being a seek, Rewind also puts a pending picture size and wanted rows in force.
    Seek(0);
}

bool TDecoder::SetWantedRows(const std::vector<uint8_t>& rows) {
    // An empty list is passed as a null pointer with count 0.
    return FModule->SetWantedRows(FVideo.get(), rows.empty() ? nullptr : rows.data(),
                                  static_cast<int32_t>(rows.size())) == 0;
}

bool TDecoder::SetDecodeThreads(int32_t threads) {
    return FModule->SetDecodeThreads(FVideo.get(), threads) == 0;
}

bool TDecoder::SetQuickOpen(bool quick) {
    return FModule->SetQuickOpen(FVideo.get(), quick ? 1 : 0) == 0;
}
