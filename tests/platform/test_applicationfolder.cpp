/*
 * Checks that ApplicationFolder returns a non-empty path ending in a slash that holds this running
 * program's executable.
 */
#include "platform/ApplicationFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

TEST(ApplicationFolder, IsTheFolderOfThisProgram) {
    const std::string& folder = ApplicationFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(folder + program_invocation_short_name)) << folder;
}
