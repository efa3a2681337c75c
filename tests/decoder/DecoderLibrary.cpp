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
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        throw std::runtime_error(std::string("cannot load decoder.so: ") + dlerror());
    try {
        Resolve(handle_, "openFile", openFile);
        Resolve(handle_, "getFileInfo", getFileInfo);
        Resolve(handle_, "getFrameInfo", getFrameInfo);
        Resolve(handle_, "getFrame", getFrame);
        Resolve(handle_, "getNextFrame", getNextFrame);
        Resolve(handle_, "seek", seek);
        Resolve(handle_, "convert", convert);
    } catch (...) {
        dlclose(handle_);
        throw;
    }
}

TDecoderLibrary::~TDecoderLibrary() {
    dlclose(handle_);
}

std::optional<int> TDecoderLibrary::NextIndex() {
    TDecoderFrame* frame = getNextFrame();
    if (!frame)
        return std::nullopt;
    const TDecoderFileInfo* info = getFileInfo();
    return testvideo::ReadFrameIndex(frame->Pixels, info->FrameWidth, info->FrameHeight, info->FrameWidth);
}
