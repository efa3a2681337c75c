#include "app/UserGuide.h"

#include "convert/OutputBase.h"

#include <filesystem>
#include <system_error>

namespace {

bool IsRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

std::string UserGuideFile(const std::string& programFolder) {
    const std::filesystem::path installed =
        (std::filesystem::path(programFolder) / QV_GUIDE_FROM_PROGRAM).lexically_normal();
    if (IsRegularFile(installed))
        return installed.string();
    // A build folder has no installed guide beside it; the sources it came from have one.
    if (IsBuildTree(programFolder) && IsRegularFile(QV_GUIDE_IN_SOURCES))
        return QV_GUIDE_IN_SOURCES;
    return {};
}
