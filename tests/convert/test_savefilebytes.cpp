// Whole files only: the temporary file beside the name, links at the name, failed writes, and the
// folder named after the video.

#include "ConvertTestSupport.h"
#include "convert/SaveFileBytes.h"
#include "convert/ThumbnailFolder.h"
#include "platform/Exception.h"
#include "platform/FileDescriptor.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <thread>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Reads a file back as a string for direct comparison.
std::string Text(const std::string& path) {
    const std::vector<char> bytes = FileBytes(path);
    return {bytes.begin(), bytes.end()};
}

// Directory iteration has no set order, so the names are sorted before ElementsAre compares them.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Saves the string's bytes through SaveFileBytes, returning its TSaveResult unchanged.
TSaveResult Save(const std::string& path, const std::string& text) {
    return SaveFileBytes(path, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

} // namespace

class SaveFileBytesTest : public TempFolderTest {};

TEST_F(SaveFileBytesTest, WritesTheWholeFileAndLeavesNothingElse) {
    std::ofstream(Folder + "a.jpg") << "older and longer contents";
    const TSaveResult result = Save(Folder + "a.jpg", "new");
    ASSERT_TRUE(result) << result.Error;
    EXPECT_EQ(Text(Folder + "a.jpg"), "new");
    // The folder holds only a.jpg afterwards, so the temporary file written first has been moved
    // onto the name or removed.
    EXPECT_THAT(Names(Folder), ElementsAre("a.jpg"));
}

TEST_F(SaveFileBytesTest, ALinkAtTheNameIsReplacedAndItsTargetUntouched) {
    for (const char* target : {"target.txt", "missing.txt"}) {
        const std::string link = Folder + "thumb.jpg";
        // The link from the previous pass is removed first, so that create_symlink does not fail
        // on an existing name.
        fs::remove(link);
        std::ofstream(Folder + "target.txt") << "keep me";
        fs::create_symlink(Folder + target, link);
        ASSERT_TRUE(Save(link, "picture")) << target;
        EXPECT_FALSE(fs::is_symlink(link)) << target;
        EXPECT_EQ(Text(link), "picture") << target;
        EXPECT_EQ(Text(Folder + "target.txt"), "keep me") << target;
        // In both cases the link is replaced by a regular file. An existing target keeps its
        // contents, and a dangling target is never created through the link.
        EXPECT_FALSE(fs::exists(Folder + "missing.txt")) << target;
    }
}

TEST_F(SaveFileBytesTest, FailuresNameThePathAndTheCauseAndLeaveNoTemporaryFile) {
    std::ofstream(Folder + "old.jpg") << "earlier picture";
    struct Case {
        std::string path;
        std::string cause;
    };
    const Case cases[] = {
        {Folder + "missing/x.jpg", std::strerror(ENOENT)},
        {"/dev/null/x.jpg", std::strerror(ENOTDIR)},
        {Folder + "old.jpg", std::strerror(EFBIG)}, // a write that fails halfway, as on a full disk
    };
    // Files may not grow past 4 bytes: the third case's write fails after the file was created.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE returns EFBIG instead of ending the process.
    // Writing 4 bytes is allowed, so the file exists before the write fails.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::vector<TSaveResult> results;
    for (const Case& c : cases)
        results.push_back(Save(c.path, "a picture longer than four bytes"));
    // All three saves run first, and the limit and signal are restored before any check, so
    // nothing else runs under the 4-byte cap.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_FALSE(results[i].Written) << cases[i].path;
        EXPECT_THAT(results[i].Error, HasSubstr("\"" + cases[i].path + "\"")) << cases[i].path;
        EXPECT_THAT(results[i].Error, HasSubstr(cases[i].cause)) << cases[i].path;
    }
    // The failed third save must not replace the earlier picture at the same name, and the listing
    // shows no temporary file left behind.
    EXPECT_EQ(Text(Folder + "old.jpg"), "earlier picture");
    EXPECT_THAT(Names(Folder), ElementsAre("old.jpg"));
}

TEST(TemporaryFileNames, NameTheirTargetOnly) {
    struct Case {
        const char* name;
        const char* target;
    };
    // A temporary name is a dot, the target, a six-character part and ".tmp". Each name that lacks
    // one of these parts, has an empty target or carries an extra tail gives an empty target.
    for (const Case& c :
         {Case{".clip_3.jpg.a1B2c3.tmp", "clip_3.jpg"}, Case{".x.Ab12Cd.tmp", "x"}, Case{"clip_3.jpg", ""},
          Case{".clip_3.jpg.tmp", ""}, Case{"clip_3.jpg.a1B2c3.tmp", ""}, Case{".clip_3.jpg.a1B2c3.tmp~", ""},
          Case{"..a1B2c3.tmp", ""}})
        EXPECT_EQ(TemporaryFileTarget(c.name), c.target) << c.name;
}

TEST_F(SaveFileBytesTest, RemovingTemporaryFilesKeepsEveryOtherFile) {
    for (const char* name : {".clip_0.jpg.AAAAAA.tmp", ".clip_12.jpg.b1c2d3.tmp", ".other_0.jpg.AAAAAA.tmp",
                             "clip_0.jpg", ".notes.txt", "clip_1.jpg.AAAAAA.tmp"})
        std::ofstream(Folder + name) << "x";
    // The predicate receives each temporary file's target and whether that target was cut. Only
    // the two temporaries of clip thumbnails match. The one without a leading dot, and .notes.txt,
    // are not temporary names.
    const int removed = RemoveTemporaryFiles(
        Folder, [](const std::string& name, bool cut) { return !cut && IsThumbnailName(name, "clip"); });
    EXPECT_EQ(removed, 2);
    EXPECT_THAT(Names(Folder),
                ElementsAre(".notes.txt", ".other_0.jpg.AAAAAA.tmp", "clip_0.jpg", "clip_1.jpg.AAAAAA.tmp"));
}

// A name as long as the file system takes is saved; its temporary name keeps only its first bytes,
// says so, and still goes with the clean-up of a killed run.
TEST_F(SaveFileBytesTest, TheLongestNameIsSavedAndItsLeftoverTidied) {
    // The name is exactly MaxFileNameLength bytes. Adding a dot, a random part and ".tmp" would
    // exceed that, so the temporary name must shorten its target.
    const std::string name = std::string(MaxFileNameLength - 6, 'v') + "_0.jpg";
    ASSERT_EQ(name.size(), MaxFileNameLength);
    EXPECT_TRUE(Save(Folder + name, "picture").Written);
    EXPECT_EQ(Text(Folder + name), "picture");
    const TFileDescriptor folder(open(Folder.c_str(), O_RDONLY | O_DIRECTORY));
    std::string temporaryName;
    // WriteTemporaryFileAt writes the temporary file under the open folder descriptor and leaves
    // it under its own name, which is returned in temporaryName.
    ASSERT_TRUE(WriteTemporaryFileAt(folder.Get(), Folder + name, reinterpret_cast<const unsigned char*>("x"),
                                     1, temporaryName));
    EXPECT_LE(temporaryName.size(), MaxFileNameLength);
    bool cut = false;
    // The cut target is a prefix of the full name, and the cut flag tells the caller to match by
    // prefix.
    EXPECT_TRUE(name.starts_with(TemporaryFileTarget(temporaryName, &cut)));
    EXPECT_TRUE(cut);
    const std::string shortName = ".clip_1.jpg.AbCdEf.tmp";
    EXPECT_EQ(TemporaryFileTarget(shortName, &cut), "clip_1.jpg");
    EXPECT_FALSE(cut);
    EXPECT_EQ(RemoveTemporaryFiles(Folder,
                                   [&name](const std::string& target, bool cutTarget) {
                                       // A cut target can only be matched by prefix, while a whole
                                       // target must be equal. This removes the single leftover
                                       // from the write above.
                                       return cutTarget ? name.starts_with(target) : target == name;
                                   }),
              1);
    EXPECT_THAT(Names(Folder), ElementsAre(name));
}

TEST(ThumbnailNames, AreTheVideoNameAnUnderscoreDigitsAndJpg) {
    struct Case {
        const char* name;
        bool thumbnail;
    };
    // The stem must be followed by one underscore, only digits, and ".jpg" by default. So
    // "clip_2_1.jpg" belongs to the stem "clip_2", not to "clip".
    for (const Case& c : {Case{"clip_0.jpg", true}, Case{"clip_15000.jpg", true}, Case{"clip_.jpg", false},
                          Case{"clip_1a.jpg", false}, Case{"clip_1.jpeg", false}, Case{"clip 2_1.jpg", false},
                          Case{"clip_2_1.jpg", false}, Case{"clipx_1.jpg", false}, Case{"clip.jpg", false}})
        EXPECT_EQ(IsThumbnailName(c.name, "clip"), c.thumbnail) << c.name;
    EXPECT_TRUE(IsThumbnailName("clip_2_1.jpg", "clip_2"));
    // The extension is the run's format; padded and time names are the run's too.
    for (const Case& c : {Case{"clip_00042.png", true}, Case{"clip_0.jpg", false},
                          Case{"clip_00-01-23.480.png", true}, Case{"clip_100-00-00.000.png", true},
                          Case{"clip_00-00-00.040_7.png", true}, Case{"clip_00-01-23.48.png", false},
                          Case{"clip_0-01-23.480.png", false}, Case{"clip_00-01-23.480_.png", false},
                          Case{"clip_00:01:23.480.png", false}, Case{"clip_1.webp", false}})
        EXPECT_EQ(IsThumbnailName(c.name, "clip", "png"), c.thumbnail) << c.name;
}

class ThumbnailFolderTest : public TempFolderTest {};

TEST_F(ThumbnailFolderTest, MakesTheFolderButRefusesALinkInItsPlace) {
    // Opening a folder that already exists is accepted, so the second Open below succeeds.
    TThumbnailFolder(Folder, "clip").Open();
    TThumbnailFolder clip(Folder, "clip");
    clip.Open(); // there already
    EXPECT_TRUE(fs::is_directory(Folder + "clip"));
    EXPECT_TRUE(clip.IsOpen());

    fs::create_directory(Folder + "elsewhere");
    fs::create_directory_symlink(Folder + "elsewhere", Folder + "linked");
    try {
        // A link at the folder's name is refused with an EOSError that names the path, not
        // followed. A missing parent folder also throws.
        TThumbnailFolder(Folder, "linked").Open();
        ADD_FAILURE() << "a link was followed";
    } catch (const EOSError& error) {
        EXPECT_THAT(error.what(), HasSubstr(Folder + "linked"));
        EXPECT_THAT(error.what(), HasSubstr("symbolic link"));
    }
    EXPECT_THROW(TThumbnailFolder(Folder + "missing", "clip").Open(), EOSError);
}

// Files go into the folder held open whatever becomes of its name, and never through a link put
// there; the name is found out of place at the end, and a folder removed is made again in its place.
TEST_F(ThumbnailFolderTest, AHeldFolderKeepsItsFilesWhateverBecomesOfItsName) {
    struct Case {
        const char* what;
        void (*change)(const std::string& folder);
        bool inPlace;          // what CheckInPlace finds
        const char* writtenTo; // where a file saved through the held folder lands; nullptr: nowhere
        const char* reopened;  // what Open again throws, part of its message; empty: it does not
    };
    // writtenTo is the folder where a save through the held descriptor lands; when it is nullptr
    // the folder was removed and the save gets ENOENT. reopened is the expected message tail when
    // reopening meets a link.
    const Case cases[] = {
        {"left alone", [](const std::string&) {}, true, "clip", ""},
        {"moved aside", [](const std::string& f) { fs::rename(f + "clip", f + "aside"); }, false, "aside",
         ""},
        {"moved aside, a link in its place",
         [](const std::string& f) {
             fs::rename(f + "clip", f + "aside");
             fs::create_directory_symlink(f + "elsewhere", f + "clip");
         },
         false, "aside", "is a symbolic link"},
        {"removed", [](const std::string& f) { fs::remove(f + "clip"); }, false, nullptr, ""},
        {"removed, a link in its place",
         [](const std::string& f) {
             fs::remove(f + "clip");
             fs::create_directory_symlink(f + "elsewhere", f + "clip");
         },
         false, nullptr, "is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty "elsewhere", with no clip or aside folder left from the
        // case before.
        for (const char* name : {"clip", "aside", "elsewhere"})
            fs::remove_all(Folder + name);
        fs::create_directory(Folder + "elsewhere");
        TThumbnailFolder folder(Folder, "clip");
        folder.Open();
        c.change(Folder);

        const std::string path = Folder + "clip/clip_0.jpg";
        const TSaveResult saved =
            SaveFileBytesAt(folder.Descriptor()->Get(), path, reinterpret_cast<const unsigned char*>("x"), 1);
        if (c.writtenTo != nullptr) {
            EXPECT_TRUE(saved) << saved.Error;
            EXPECT_THAT(Names(Folder + c.writtenTo), ElementsAre("clip_0.jpg"));
        } else {
            EXPECT_EQ(saved.ErrorCode, ENOENT);
            EXPECT_THAT(saved.Error, HasSubstr("\"" + path + "\""));
        }
        // "elsewhere" must stay empty in every case: a link put at the name is never written
        // through.
        EXPECT_TRUE(fs::is_empty(Folder + "elsewhere"));
        if (c.inPlace) {
            EXPECT_NO_THROW(folder.CheckInPlace());
        } else {
            try {
                folder.CheckInPlace();
                ADD_FAILURE() << "the folder's name was not checked";
            } catch (const Exception& error) {
                EXPECT_THAT(error.what(), HasSubstr(Folder + "clip was moved or replaced"));
            }
        }

        const std::shared_ptr<const TFileDescriptor> before = folder.Descriptor();
        // An empty reopened string means Open must make or reopen a real folder at the name.
        // Otherwise Open throws and keeps the descriptor it held before.
        if (*c.reopened == '\0') {
            folder.Open();
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(Folder + "clip")));
            EXPECT_NO_THROW(folder.CheckInPlace());
        } else {
            try {
                folder.Open();
                ADD_FAILURE() << "a link was followed";
            } catch (const EOSError& error) {
                EXPECT_THAT(error.what(), HasSubstr(Folder + "clip " + c.reopened));
            }
            EXPECT_EQ(folder.Descriptor(), before);
        }
    }
}

TEST_F(ThumbnailFolderTest, FindsAndRemovesOnlyTheVideosThumbnails) {
    fs::create_directory(Folder + "clip");
    for (const char* name :
         {"clip_0.jpg", "clip_10.jpg", "clip_2.jpg", "notes.txt", "other_0.jpg", "clip_x.jpg"})
        std::ofstream(Folder + "clip/" + name) << "x";
    // The list comes back in string order, so clip_10 comes before clip_2. Only names of the form
    // stem, underscore, digits and .jpg are listed.
    EXPECT_THAT(FindThumbnails(Folder + "clip", "clip"),
                ElementsAre("clip_0.jpg", "clip_10.jpg", "clip_2.jpg"));
    RemoveThumbnails(Folder + "clip", "clip");
    EXPECT_THAT(Names(Folder + "clip"), ElementsAre("clip_x.jpg", "notes.txt", "other_0.jpg"));
    // A missing folder gives an empty list rather than an error.
    EXPECT_TRUE(FindThumbnails(Folder + "missing", "clip").empty());

    // A link at the folder's name is not followed, with a trailing slash either.
    fs::create_directory(Folder + "elsewhere");
    std::ofstream(Folder + "elsewhere/clip_0.jpg") << "x";
    fs::create_directory_symlink(Folder + "elsewhere", Folder + "linked");
    // A link at the folder's name is not followed, even with a trailing slash, so the thumbnail in
    // "elsewhere" survives.
    EXPECT_TRUE(FindThumbnails(Folder + "linked/", "clip").empty());
    RemoveThumbnails(Folder + "linked/", "clip");
    EXPECT_THAT(Names(Folder + "elsewhere"), ElementsAre("clip_0.jpg"));
}

TEST_F(ThumbnailFolderTest, AFreeFolderIsClaimedPastEverythingTaken) {
    // Numbering starts at (2) even though "clip" itself does not exist.
    EXPECT_EQ(ClaimFreeFolder(Folder, "clip"), "clip (2)");
    EXPECT_TRUE(fs::is_directory(Folder + "clip (2)"));
    std::ofstream(Folder + "clip (3)") << "a file";
    fs::create_symlink(Folder + "nowhere", Folder + "clip (4)");
    // (3) is taken by a file and (4) by a dangling link, so both count as taken and the claim
    // moves on to (5).
    EXPECT_EQ(ClaimFreeFolder(Folder, "clip"), "clip (5)");
    EXPECT_THROW(ClaimFreeFolder(Folder + "missing", "clip"), EOSError);
}

// Runs kept apart at the same moment never share a folder.
TEST_F(ThumbnailFolderTest, ConcurrentClaimsGetFoldersOfTheirOwn) {
    constexpr int Runs = 8;
    std::vector<std::string> claimed(Runs);
    std::vector<std::thread> runs;
    for (int i = 0; i < Runs; ++i)
        runs.emplace_back([&, i] { claimed[static_cast<std::size_t>(i)] = ClaimFreeFolder(Folder, "clip"); });
    for (std::thread& run : runs)
        run.join();
    std::sort(claimed.begin(), claimed.end());
    // Once the claims are sorted, any two equal adjacent names would mean two runs got the same
    // folder.
    EXPECT_EQ(std::adjacent_find(claimed.begin(), claimed.end()), claimed.end());
}
