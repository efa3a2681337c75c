// A done record vouches only for the same source and choices, and only once written whole.

#include "batch/DoneRecord.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

TEST(DoneRecord, MatchesOnlyTheSameSourceStampAndChoices) {
    TTempFolder folder;
    ASSERT_TRUE(folder.Made());
    // The test changes the first stamp field and ModifiedNs below, one at a time.
    const TSourceStamp stamp{1234, 1'700'000'000'123'456'789};
    const TDoneRecord record("films/a.mp4", stamp, "--pieces 12");
    // Nothing has been written yet, so the record vouches for nothing.
    EXPECT_EQ(record.FilesIn(folder.Path), std::nullopt);
    ASSERT_TRUE(record.WriteTo(folder.Path, 12));
    EXPECT_EQ(record.FilesIn(folder.Path), 12);
    // Each one differs from the written record in one part: source, first stamp field, ModifiedNs
    // by a single nanosecond, or choices.
    const TDoneRecord others[] = {
        {"films/b.mp4", stamp, "--pieces 12"},
        {"films/a.mp4", {1235, stamp.ModifiedNs}, "--pieces 12"},
        {"films/a.mp4", {1234, stamp.ModifiedNs + 1}, "--pieces 12"},
        {"films/a.mp4", stamp, "--pieces 6"},
    };
    for (const TDoneRecord& other : others)
        EXPECT_EQ(other.FilesIn(folder.Path), std::nullopt);

    // A record cut short (a disk that filled up, a hand edit) vouches for nothing.
    std::ofstream(folder.Path + TDoneRecord::FileName) << "{\"record\":1,\"source\":\"films/a.mp4\"";
    EXPECT_EQ(record.FilesIn(folder.Path), std::nullopt);
    ASSERT_TRUE(record.WriteTo(folder.Path, 12));
    // Taking 3 bytes off a record that was written whole must also be refused.
    std::filesystem::resize_file(folder.Path + TDoneRecord::FileName,
                                 std::filesystem::file_size(folder.Path + TDoneRecord::FileName) - 3);
    EXPECT_EQ(record.FilesIn(folder.Path), std::nullopt);

    // An empty string means the removal succeeded.
    EXPECT_EQ(TDoneRecord::RemoveFrom(folder.Path), "");
    EXPECT_FALSE(std::filesystem::exists(folder.Path + TDoneRecord::FileName));
    EXPECT_EQ(TDoneRecord::RemoveFrom(folder.Path), "") << "nothing to remove is no failure";
    // A folder that does not exist also counts as nothing to remove.
    EXPECT_EQ(TDoneRecord::RemoveFrom(folder.Path + "missing/"), "");
}
