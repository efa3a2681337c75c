#include "DecoderLibrary.h"

#include "TestVideo.h"

#include <dlfcn.h>
#include <filesystem>
#include <stdexcept>

namespace {

template <typename T> void Resolve(void* handle, const char* name, T& entry) {
    entry = reinterpret_cast<T>(dlsym(handle, name));
    if (!entry)
        throw std::runtime_error(std::string("decoder.so lacks ") + name);
}

} // namespace

TDecoderLibrary::TDecoderLibrary() {
    const auto path = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "decoder.so";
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
        Resolve(FHandle, "setWantedRows", setWantedRows);
        Resolve(FHandle, "setDecodeThreads", setDecodeThreads);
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
    return testvideo::ReadFrameIndex(frame->Pixels, info->FrameWidth, info->FrameHeight, info->FrameWidth);
}
