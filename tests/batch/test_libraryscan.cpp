// The folders a library's videos write into: a function of each path alone.

#include "batch/LibraryScan.h"
#include "convert/RunPlan.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Builds a small library in a fresh temporary folder and makes that folder current, because the
// scan is given relative paths and mirrors them into output folders.
class LibraryScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Temp.Made());
        // The previous current folder is kept so that TearDown can put it back, and later tests do
        // not run inside this test's temporary folder.
        Previous = fs::current_path();
        fs::current_path(Temp.Path);
        // The mix is chosen for the expected lists: a.mp4 and odd.bin appear in them, notes.txt,
        // thumb.jpg, the hidden file and everything under .cache never do, and twin holds two
        // files with the same stem.
        for (const char* file : {"lib/a.mp4", "lib/notes.txt", "lib/thumb.jpg", "lib/odd.bin",
                                 "lib/.hidden.mp4", "lib/x/b.mkv", "lib/x/y/c.webm", "lib/.cache/d.mp4",
                                 "lib/twin/clip.mp4", "lib/twin/clip.mkv", "other/a.mp4"}) {
            fs::create_directories(fs::path(file).parent_path());
            // Each file gets one byte, so no file is empty.
            std::ofstream(file) << "x";
        }
    }
    void TearDown() override { fs::current_path(Previous); }

    // Writes each video as "path -> folder", so a whole case compares in one EXPECT_EQ and a
    // failure shows which path went where.
    static std::vector<std::string> Folders(const std::vector<TLibraryVideo>& videos) {
        std::vector<std::string> folders;
        for (const TLibraryVideo& video : videos)
            folders.push_back(video.Path + " -> " + video.OutputFolder());
        return folders;
    }

    TTempFolder Temp;
    fs::path Previous;
};

} // namespace

TEST_F(LibraryScanTest, FoldersMirrorThePathUnderTheirInputAndNamedFilesKeepTheirRule) {
    struct Case {
        bool recursive;
        std::vector<std::string> inputs;
        std::vector<std::string> listed;
        std::vector<std::string> folders;
    };
    // Each expected list is in the order Videos returns. In the recursive case twin/clip.mp4 and
    // twin/clip.mkv would both give out/twin/clip, so both keep their extension and gain
    // "_thumbs", while files whose stem is unique lose the extension, as in a.mp4 -> out/a.
    const Case cases[] = {
        {false, {"lib"}, {}, {"lib/a.mp4 -> out/a", "lib/odd.bin -> out/odd"}},
        {true,
         {"lib/"},
         {},
         {"lib/a.mp4 -> out/a", "lib/odd.bin -> out/odd", "lib/twin/clip.mkv -> out/twin/clip.mkv_thumbs",
          "lib/twin/clip.mp4 -> out/twin/clip.mp4_thumbs", "lib/x/b.mkv -> out/x/b",
          "lib/x/y/c.webm -> out/x/y/c"}},
        // A named file writes beside the others whatever its folder; a hidden one named is taken.
        {false,
         {"lib/x/b.mkv", "lib/.hidden.mp4"},
         {},
         {"lib/x/b.mkv -> out/b", "lib/.hidden.mp4 -> out/.hidden"}},
        // A listed file mirrors the path as listed; one outside the current folder its absolute path.
        {false,
         {},
         {"lib/x/b.mkv", "./lib/a.mp4", "lib/x"},
         {"lib/x/b.mkv -> out/lib/x/b", "./lib/a.mp4 -> out/lib/a", "lib/x/b.mkv -> out/b"}},
        // The same file twice is done once.
        {false, {"lib/a.mp4", "./lib/a.mp4"}, {}, {"lib/a.mp4 -> out/a"}},
    };
    // Each case gets a fresh scan writing under "out", and every case must end with no problems
    // reported.
    for (const Case& c : cases) {
        TLibraryScan scan("out", c.recursive);
        for (const std::string& input : c.inputs)
            scan.Add(input);
        for (const std::string& listed : c.listed)
            scan.AddListed(listed);
        // front() is the trace message, so every case needs at least one expected folder.
        EXPECT_EQ(Folders(scan.Videos()), c.folders) << c.folders.front();
        EXPECT_TRUE(scan.Problems().empty());
    }
    // The current path without its root, for example "tmp/abc" for "/tmp/abc", which is what an
    // absolute listed path is mirrored as under out/.
    const std::string root = fs::current_path().relative_path().string();
    TLibraryScan scan("out", false);
    // Even though this file lies inside the current folder, the listed absolute path is mirrored
    // by its absolute form and not as lib/a.
    scan.AddListed(fs::absolute("lib/a.mp4").string());
    // Leaves the current folder with ".." and comes back through its name. The expected folder
    // shows the path resolved to other/a under the same root.
    scan.AddListed("../" + fs::current_path().filename().string() + "/other/a.mp4");
    const auto videos = scan.Videos();
    ASSERT_EQ(videos.size(), 2u);
    EXPECT_EQ(videos[0].OutputFolder(), "out/" + root + "/lib/a");
    EXPECT_EQ(videos[1].OutputFolder(), "out/" + root + "/other/a");
}

// Both files would write to out/a, because named files write beside each other whatever their
// folder.
TEST_F(LibraryScanTest, TwoFilesThatWouldShareAFolderAreRefusedByName) {
    TLibraryScan scan("out", false);
    scan.Add("lib/a.mp4");
    scan.Add("other/a.mp4");
    try {
        // The refusal comes from Videos and not from Add. Its message names both paths in the
        // order they were added.
        scan.Videos();
        FAIL() << "not refused";
    } catch (const ERunRefused& refusal) {
        EXPECT_NE(std::string(refusal.what()).find("lib/a.mp4 and other/a.mp4"), std::string::npos)
            << refusal.what();
    }
}

// One link loops back to lib, and two links reach the same outside folder.
TEST_F(LibraryScanTest, LinkedFoldersAreWalkedOnceAndNeverInALoop) {
    fs::create_directory_symlink("..", "lib/x/up");       // a loop back to lib
    fs::create_directory_symlink("../other", "lib/also"); // a folder outside, reached once
    fs::create_directory_symlink("../other", "lib/again");
    TLibraryScan scan("out", true);
    scan.Add("lib");
    std::vector<std::string> found;
    for (const TLibraryVideo& video : scan.Videos())
        found.push_back(video.Key);
    EXPECT_EQ(found, (std::vector<std::string>{"a.mp4", "odd.bin", "again/a.mp4", "twin/clip.mkv",
                                               "twin/clip.mp4", "x/b.mkv", "x/y/c.webm"}));
}

// KindOf ignores the case of the extension. A name with no extension and a name with an extension
// it does not know both give Unknown.
TEST(LibraryScan, KindsAndShardsAreFixedByTheNameAlone) {
    EXPECT_EQ(TLibraryScan::KindOf("Holiday.MP4"), TLibraryScan::TKind::Video);
    EXPECT_EQ(TLibraryScan::KindOf("clip_7.jpg"), TLibraryScan::TKind::Other);
    EXPECT_EQ(TLibraryScan::KindOf("recording"), TLibraryScan::TKind::Unknown);
    EXPECT_EQ(TLibraryScan::KindOf("tape.xyz"), TLibraryScan::TKind::Unknown);
    // Every machine must agree: these values are part of what shards promise.
    EXPECT_EQ(TLibraryScan::ShardOf("films/2020/a.mp4", 1000), 65);
    EXPECT_EQ(TLibraryScan::ShardOf("films/2020/a.mp4", 3), 3);
    // Shards are numbered from 1, so index 0 stays unused and must count zero.
    std::vector<int> counts(4);
    // 3000 generated names over 3 shards must each land within 100 of an even 1000.
    for (int i = 0; i < 3000; ++i)
        ++counts[static_cast<std::size_t>(TLibraryScan::ShardOf("clip" + std::to_string(i) + ".mp4", 3))];
    EXPECT_EQ(counts[0], 0);
    for (int k = 1; k <= 3; ++k)
        EXPECT_NEAR(counts[static_cast<std::size_t>(k)], 1000, 100) << k;
}
