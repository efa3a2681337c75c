/*
 * Loads decoder.so from the running test binary's folder and resolves each export into its
 * function-pointer member, unloading the module on failure or destruction. THandle wraps one
 * qvdCreate handle with a pixel buffer sized from qvdGetInfo after an open. Next decodes into that
 * buffer, and Index reads the test video's frame number back from the pixels.
 */
#include "DecoderLibrary.h"

#include "TestVideo.h"

#include <dlfcn.h>
#include <filesystem>
#include <stdexcept>

namespace {

// A symbol that resolves to null is treated the same as a missing one.
template <typename FunctionType> void Resolve(void* handle, const char* name, FunctionType& entry) {
    entry = reinterpret_cast<FunctionType>(dlsym(handle, name));
    if (!entry)
        throw std::runtime_error(std::string("decoder.so lacks ") + name);
}

} // namespace

TDecoderLibrary::TDecoderLibrary() {
    // The path comes from the binary itself rather than the working directory, so tests work from
    // any folder.
    const auto path = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "decoder.so";
    // RTLD_NOW resolves every symbol at load, so a broken module fails here instead of at its
    // first call.
    FHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!FHandle)
        throw std::runtime_error(std::string("cannot load decoder.so: ") + dlerror());
    try {
        Resolve(FHandle, "openFile", openFile);
        Resolve(FHandle, "getFileInfo", getFileInfo);
        Resolve(FHandle, "getFrameInfo", getFrameInfo);
        Resolve(FHandle, "getFrame", getFrame);
        Resolve(FHandle, "getNextFrame", getNextFrame);
        Resolve(FHandle, "seek", seek);
        Resolve(FHandle, "convert", convert);
        Resolve(FHandle, "qvdApiVersion", qvdApiVersion);
        Resolve(FHandle, "qvdCreate", qvdCreate);
        Resolve(FHandle, "qvdDestroy", qvdDestroy);
        Resolve(FHandle, "qvdOpen", qvdOpen);
        Resolve(FHandle, "qvdGetInfo", qvdGetInfo);
        Resolve(FHandle, "qvdSeek", qvdSeek);
        Resolve(FHandle, "qvdSeekTime", qvdSeekTime);
        Resolve(FHandle, "qvdFrameTime", qvdFrameTime);
        Resolve(FHandle, "qvdSetDeinterlace", qvdSetDeinterlace);
        Resolve(FHandle, "qvdNextFrame", qvdNextFrame);
        Resolve(FHandle, "qvdSetWantedRows", qvdSetWantedRows);
        Resolve(FHandle, "qvdSetDecodeThreads", qvdSetDecodeThreads);
        Resolve(FHandle, "qvdSetQuickOpen", qvdSetQuickOpen);
        Resolve(FHandle, "qvdSetPictureSize", qvdSetPictureSize);
        Resolve(FHandle, "qvdLastError", qvdLastError);
    } catch (...) {
        dlclose(FHandle);
        throw;
    }
}

TDecoderLibrary::~TDecoderLibrary() {
    dlclose(FHandle);
}

std::optional<int> TDecoderLibrary::NextIndex() {
    TDecoderFrame* frame = getNextFrame();
    if (!frame)
        return std::nullopt;
    const TDecoderFileInfo* info = getFileInfo();
    // The frame width doubles as the row stride, so rows are taken as packed.
    return testvideo::ReadFrameIndex(frame->Pixels, info->FrameWidth, info->FrameHeight, info->FrameWidth);
}

TDecoderLibrary::THandle::THandle(TDecoderLibrary& library) : FLibrary(library), FVideo(library.qvdCreate()) {
    if (!FVideo)
        throw std::runtime_error("qvdCreate gave no handle");
}

TDecoderLibrary::THandle::~THandle() {
    FLibrary.qvdDestroy(FVideo);
}

int32_t TDecoderLibrary::THandle::Open(const std::string& path) {
    const int32_t result = FLibrary.qvdOpen(FVideo, path.c_str());
    // The buffer is sized only after a finished open with readable info. Otherwise it keeps its
    // earlier size, and while it is empty Next passes nullptr.
    if (result == kOpenDone && FLibrary.qvdGetInfo(FVideo, &FInfo) == 0)
        FPixels.assign(static_cast<size_t>(FInfo.FrameWidth) * static_cast<size_t>(FInfo.FrameHeight), 0);
    return result;
}

int32_t TDecoderLibrary::THandle::Next() {
    return FLibrary.qvdNextFrame(FVideo, FPixels.empty() ? nullptr : FPixels.data(), &FTimestamp);
}

std::optional<int> TDecoderLibrary::THandle::Index() const {
    return testvideo::ReadFrameIndex(FPixels.data(), FInfo.FrameWidth, FInfo.FrameHeight, FInfo.FrameWidth);
}
