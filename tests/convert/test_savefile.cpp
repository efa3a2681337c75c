/*
 * Checks that SaveFileBytes replaces a file's whole contents, leaving nothing of a longer older
 * file. On failure it must report "Cannot write" with the quoted path and the strerror text, set
 * ErrorCode, and leave no entry at the path.
 */
#include "ConvertTestSupport.h"

#include "convert/SaveFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

class SaveFileBytes : public TempFolderTest {};

TEST_F(SaveFileBytes, ReplacesTheWholeFile) {
    const std::string path = Folder + "clip_0.jpg";
    std::ofstream(path) << "an older and longer picture";
    const unsigned char bytes[] = {0xFF, 0xD8, 0x00, 0xFF, 0xD9};

    const TSaveResult result = ::SaveFileBytes(path, bytes, sizeof bytes);

    ASSERT_TRUE(result) << result.Error;
    EXPECT_TRUE(result.Error.empty());
    EXPECT_EQ(FileBytes(path), std::vector<char>(bytes, bytes + sizeof bytes));
}

TEST_F(SaveFileBytes, FailureNamesPathAndCauseAndLeavesNoFile) {
    struct {
        std::string Path;
        int Code;
    } const cases[] = {
        {Folder + "missing/x.jpg", ENOENT},
        {"/dev/null/x.jpg", ENOTDIR},
        {Folder + "full.jpg", ENOSPC},
    };
    // Every write to /dev/full fails as on a full disk; the failure shows at the latest on close.
    std::filesystem::create_symlink("/dev/full", Folder + "full.jpg");
    const std::vector<unsigned char> bytes(64 * 1024, 0x5A);
    for (const auto& c : cases) {
        const TSaveResult result = ::SaveFileBytes(c.Path, bytes.data(), bytes.size());
        EXPECT_FALSE(result.Written) << c.Path;
        // The full.jpg link points at /dev/full, so the write fails with ENOSPC. After the
        // failure, even the link itself must be gone.
        EXPECT_EQ(result.Error, "Cannot write \"" + c.Path + "\": " + std::strerror(c.Code));
        EXPECT_EQ(result.ErrorCode, c.Code) << c.Path;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(c.Path))) << c.Path;
    }
}
