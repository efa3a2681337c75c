/*
 * Loads decoder.so with the platform loader and calls its exported functions through TDecoder,
 * keeping a process-wide count of live decoders. The constructor picks the library path, loads a
 * private temporary copy when another decoder is already live, resolves the entry points, and
 * throws EOSError on any failure. Open fills FileInfo, FrameInfo and the frame size, rate and
 * aspect fields from the library; each NextFrame reads FrameInfo again.
 */
#include "playback/DecoderLoader.h"

#include "platform/ApplicationFolder.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <stdlib.h>
#include <system_error>
#include <unistd.h>

namespace {

// Live TDecoder objects, raised and lowered by TInstanceSlot and read by DecoderInstanceCount.
std::atomic<int32_t> DecoderInstances{0};

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// An empty TMPDIR counts as unset, since JoinPath would otherwise give a bare relative name.
std::string TempFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

std::string LoaderText() {
    const char* text = ::dlerror();
    return text ? text : "unknown loader error";
}

// dlerror gives no code: tell a file we cannot reach from one the loader rejected.
int LoadErrorCode(const std::string& path) {
    // A readable file means the loader rejected it, reported as ELIBBAD; otherwise access leaves
    // errno saying why it could not be reached, such as ENOENT.
    return ::access(path.c_str(), R_OK) == 0 ? ELIBBAD : errno;
}

} // namespace

int32_t DecoderInstanceCount() {
    return DecoderInstances.load();
}

// An empty Path means no copy was made, so nothing is deleted.
TDecoder::TTempFile::~TTempFile() {
    if (!Path.empty())
        ::unlink(Path.c_str());
}

// Number counts this instance among the live ones, 1 when it is the only one; it is no unique id,
// as a decoder made after another has gone can get the same number.
TDecoder::TInstanceSlot::TInstanceSlot() : Number(DecoderInstances.fetch_add(1) + 1) {}

TDecoder::TInstanceSlot::~TInstanceSlot() {
    DecoderInstances.fetch_sub(1);
}

// Given to the handle's unique_ptr, which calls it only for a non-null handle.
void TDecoder::TLibCloser::operator()(void* handle) const {
    ::dlclose(handle);
}

std::string TDecoder::LibraryPath(const std::string& libFolder) {
    // Always an absolute path: a bare name would let the loader's search path pick some other decoder.so.
    return JoinPath(libFolder.empty() ? ExecutableFolder() : libFolder, "decoder.so");
}

TDecoder::TDecoder(const std::string& libFolder) {
    const std::string source = LibraryPath(libFolder);
    std::string loadPath = source;
    std::string origin;

    // Loading one path twice yields the same module with the same state, so every further live
    // instance gets a copy of the file, which the loader treats as a module of its own.
    if (Slot.Number > 1) {
        // mkstemp replaces the six X's in place with a unique name and creates the file, so two
        // decoders never share one copy.
        std::string name = JoinPath(TempFolder(), "decXXXXXX");
        const int fd = ::mkstemp(name.data());
        if (fd < 0) {
            const int code = errno;
            throw EOSError("Unable to create a private copy of " + source + " in " + TempFolder() + ": " +
                               std::generic_category().message(code),
                           code);
        }
        ::close(fd);
        // Set right after creation so that the copy is unlinked also when a later step throws and
        // the constructor unwinds.
        TempLib.Path = name;

        // A partly written copy must never reach the loader, so a failed copy fails here.
        std::error_code error;
        // overwrite_existing is needed because mkstemp has already created the empty file.
        std::filesystem::copy_file(source, name, std::filesystem::copy_options::overwrite_existing, error);
        if (error)
            throw EOSError("Unable to copy " + source + " to " + name + ": " + error.message(),
                           error.value());
        loadPath = name;
        origin = " (private copy of " + source + ")";
    }

    ::dlerror();
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here; RTLD_LOCAL keeps
    // one copy's symbols from answering another's lookups. The dlerror call before clears any
    // stale message.
    LibHandle.reset(::dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!LibHandle)
        throw EOSError(LoaderText() + origin, LoadErrorCode(loadPath));

    // dlerror is cleared before each lookup so LoaderText reports this one; a name the library
    // does not export throws with ENOSYS, which is all getFrame and convert are looked up for.
    const auto resolve = [&](const char* name) {
        ::dlerror();
        void* address = ::dlsym(LibHandle.get(), name);
        if (!address)
            throw EOSError(LoaderText() + origin, ENOSYS);
        return address;
    };
    FOpenFile = reinterpret_cast<TOpenFile>(resolve("openFile"));
    FGetFrameInfo = reinterpret_cast<TGetFrameInfo>(resolve("getFrameInfo"));
    FGetFileInfo = reinterpret_cast<TGetFileInfo>(resolve("getFileInfo"));
    resolve("getFrame");
    FGetNextFrame = reinterpret_cast<TGetNextFrame>(resolve("getNextFrame"));
    FSeek = reinterpret_cast<TSeek>(resolve("seek"));
    FSetWantedRows = reinterpret_cast<TSetWantedRows>(resolve("setWantedRows"));
    FSetDecodeThreads = reinterpret_cast<TSetDecodeThreads>(resolve("setDecodeThreads"));
    resolve("convert");
}

TDecoder::~TDecoder() = default;

void TDecoder::Open(const std::string& fileName, int32_t param1, int32_t param2) {
    // Any result other than kOpenDone throws; only kOpenTooLarge adds a reason, the others give an
    // empty one.
    if (const int32_t result = FOpenFile(fileName.c_str(), param1, param2); result != kOpenDone)
        throw EMPEG2Error(
            "Unable to open video file: " + fileName,
            result == kOpenTooLarge
                ? "its pictures are too large: over 16384 pixels on a side, over 7680x4320 in all, "
                  "or over what its H.264 level allows"
                : std::string());
    // The size, rate and aspect fields are copies taken from FileInfo at this moment.
    FileInfo = FGetFileInfo();
    FrameInfo = FGetFrameInfo();
    FrameWidth = FileInfo->FrameWidth;
    FrameHeight = FileInfo->FrameHeight;
    FrameRate = FileInfo->FrameRate;
    AspectRatio = FileInfo->AspectRatio;
}

TDecoderFrame* TDecoder::NextFrame() {
    TDecoderFrame* frame = FGetNextFrame();
    // Read again after every call to the library's getNextFrame, whatever that returned.
    FrameInfo = FGetFrameInfo();
    return frame;
}

void TDecoder::Seek(int32_t second) {
    FSeek(second);
}

void TDecoder::Rewind() {
    Seek(0);
}

bool TDecoder::SetWantedRows(const std::vector<uint8_t>& rows) {
    // An empty vector is passed as a null pointer with count 0; the library reports success as 0.
    return FSetWantedRows(rows.empty() ? nullptr : rows.data(), static_cast<int32_t>(rows.size())) == 0;
}

bool TDecoder::SetDecodeThreads(int32_t threads) {
    return FSetDecodeThreads(threads) == 0;
}
