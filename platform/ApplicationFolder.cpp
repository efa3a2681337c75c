/*
 * Finds the running program's folder through the /proc/self/exe link; ApplicationFolder caches it
 * once with a slash.
 */
#include "platform/ApplicationFolder.h"

#include "platform/Exception.h"

#include <filesystem>
#include <system_error>

std::string ExecutableFolder() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw EOSError("Unable to find the program's folder: " + error.message(), error.value());
    return program.parent_path().string();
}

const std::string& ApplicationFolder() {
    // When ExecutableFolder throws, the static stays uninitialised and the next call tries again.
    static const std::string folder = ExecutableFolder() + "/";
    return folder;
}
