/*
 * Checks TDecoder, which loads decoder.so from a folder and drives it. Instances share one loaded
 * copy of the library, which goes away with the last instance, yet each keeps its own open video
 * and position. A failed load raises EOSError carrying the path, the loader's text and a code, and
 * leaves nothing loaded. A refused Open raises EMPEG2Error with a fixed message and a Cause in
 * words, and keeps the previous file's information and position. Every test runs with TMPDIR
 * pointed at an empty folder, so a copy of the library written there would show.
 */
#include "TestSupport.h"
#include "source/DecoderLoader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using testing::HasSubstr;
using testing::StartsWith;
namespace fs = std::filesystem;

namespace {

// Folders given by the build, each holding a decoder.so; the load-failure cases below expect
// NoNextFrameDir's library to lack qvdNextFrame and OtherVersionDir's to report version 99.
const std::string FakeDir = QV_FAKE_DECODER_DIR;
const std::string NoNextFrameDir = QV_FAKE_NONEXT_DIR;
const std::string OtherVersionDir = QV_FAKE_OTHERVERSION_DIR;

// Resolves the /proc/self/exe link to the running test program, so this is Linux only;
// LibraryPath("") must give this folder joined with decoder.so.
std::string ProgramFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

// Points TMPDIR at a private, initially empty folder, where no copy of the library may appear.
class DecoderTest : public testing::Test {
protected:
    // RootFolder was already made under the caller's TMPDIR during member initialisation; the
    // ASSERT stops the test when that failed, before TMPDIR is changed.
    void SetUp() override {
        ASSERT_TRUE(RootFolder.Made());
        // A fresh subfolder of the private root, so it starts empty and is removed with RootFolder
        // when the fixture dies.
        TempDir = Root / "tmp";
        fs::create_directory(TempDir);
        // The old value is kept so TearDown can restore it; nullopt means TMPDIR was unset and
        // must be unset again.
        if (const char* old = std::getenv("TMPDIR"))
            OldTmpDir = old;
        ::setenv("TMPDIR", TempDir.c_str(), 1);
    }
    // Restores the environment exactly as found, so later tests and other fixtures see the
    // caller's TMPDIR, not this test's folder.
    void TearDown() override {
        if (OldTmpDir)
            ::setenv("TMPDIR", OldTmpDir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // Only works while TempDir exists, which SetUp makes sure of.
    bool TempDirEmpty() const { return fs::is_empty(TempDir); }

    // Declared before Root, so it is made first; Root's initialiser reads its Path.
    TTempFolder RootFolder{"qv-decoder-test"};
    // Path ends in "/", so parent_path only strips that slash: Root is the made folder itself, for
    // example /tmp/qv-decoder-test-XXXXXX.
    const fs::path Root = fs::path(RootFolder.Path).parent_path();
    fs::path TempDir;
    std::optional<std::string> OldTmpDir;
};

// Whether the process has that library file loaded, without loading it.
bool Loaded(const std::string& path) {
    // RTLD_NOLOAD returns a handle only for a library already in the process, and that handle adds
    // a reference.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // Dropping the probe's own reference, so asking does not keep the library loaded and later
    // "not loaded" checks stay meaningful.
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

// The first pixel of the next frame; 0 at the end of the stream.
uint32_t FirstPixel(TDecoder& decoder) {
    // The buffer holds Info().FrameWords() words, as many as the decoder writes for one frame; a
    // frame whose first word is 0 cannot be told from the end of the stream.
    std::vector<uint32_t> pixels(decoder.Info().FrameWords(), 0);
    return decoder.NextFrame(pixels.data()) ? pixels[0] : 0;
}

TEST_F(DecoderTest, InstancesShareOneLoadedLibraryEachWithItsOwnVideo) {
    // Computed before any decoder exists; the ASSERT catches an earlier test that left the library
    // loaded, which would make the unload checks below meaningless.
    const std::string library = TDecoder::LibraryPath(FakeDir);
    ASSERT_FALSE(Loaded(library));
    auto first = std::make_unique<TDecoder>(FakeDir);
    // A trailing "/" must still resolve to the same library, so only one copy is loaded.
    auto second = std::make_unique<TDecoder>(FakeDir + "/");
    EXPECT_TRUE(Loaded(library));

    // Had both one video, the second open would replace the first's file and position.
    first->Open("a.flv");
    // Two frames read from the first video, so its next frame is its third.
    FirstPixel(*first);
    FirstPixel(*first);
    second->Open("b.flv");
    // The first instance still continues from its own third frame after the second opened another
    // file.
    EXPECT_EQ(FirstPixel(*first), 0x610200u);
    EXPECT_EQ(FirstPixel(*second), 0x620000u);

    // Destroying one of two instances must leave the library loaded for the other, whose position
    // is unaffected.
    first.reset();
    EXPECT_EQ(FirstPixel(*second), 0x620100u);
    {
        // A third instance created and destroyed while the second lives must neither reload nor
        // unload the library, nor move the second's position.
        TDecoder third(FakeDir);
        third.Open("c.flv");
        EXPECT_EQ(FirstPixel(third), 0x630000u);
        EXPECT_EQ(FirstPixel(*second), 0x620200u);
    }
    EXPECT_TRUE(TempDirEmpty()) << "a copy of the library was written";
    EXPECT_TRUE(Loaded(library));
    // The last instance going away must unload the library.
    second.reset();
    EXPECT_FALSE(Loaded(library)) << "the library outlived its last instance";

    // Loading again after the unload works and starts from a clean state.
    TDecoder again(FakeDir);
    again.Open("d.flv");
    EXPECT_EQ(FirstPixel(again), 0x640000u);
    EXPECT_TRUE(TempDirEmpty());
}

// One load-failure case: name labels the test, loaderText must appear in the message beside the
// library path, and code is the expected ErrorCode.
struct LoadFailure {
    const char* name;
    std::string folder; // relative ones lie under the test's own folder
    std::string loaderText;
    int code;
};

// GoogleTest prints parameters through this, so failures show the case name instead of the
// struct's raw bytes.
void PrintTo(const LoadFailure& failure, std::ostream* out) {
    *out << failure.name;
}

class DecoderLoadFailure : public DecoderTest, public testing::WithParamInterface<LoadFailure> {};

TEST_P(DecoderLoadFailure, RaisesEOSErrorAndLeavesNoTrace) {
    const LoadFailure& failure = GetParam();
    // Absolute folders come from the build; relative ones such as "nowhere" and "garbage" are
    // resolved inside this test's private root.
    const std::string folder =
        fs::path(failure.folder).is_absolute() ? failure.folder : (Root / failure.folder).string();
    // A text file named decoder.so, so the "garbage" case finds a file that exists but cannot be
    // loaded.
    fs::create_directories(Root / "garbage");
    std::ofstream(Root / "garbage" / "decoder.so") << "not a library";

    const std::string library = TDecoder::LibraryPath(folder);
    // Any exception other than EOSError escapes and fails the test; a successful construction is
    // reported as an unexpected load.
    const auto expectFailure = [&](const char* as) {
        SCOPED_TRACE(as);
        try {
            TDecoder decoder(folder);
            ADD_FAILURE() << "loaded " << library;
        } catch (const EOSError& error) {
            EXPECT_THAT(error.what(), HasSubstr(library));
            EXPECT_THAT(error.what(), HasSubstr(failure.loaderText));
            EXPECT_EQ(error.ErrorCode, failure.code);
        }
        // Checked after the failed decoder has gone, so a failed load must not leave its library
        // loaded.
        EXPECT_FALSE(Loaded(library));
    };

    expectFailure("alone");
    // With the fake library loaded by a live instance, the failing load must still fail the same
    // way and must not be confused with the library already loaded.
    TDecoder live(FakeDir);
    expectFailure("beside a live decoder");
    EXPECT_TRUE(TempDirEmpty());
}

// "NotALibrary" expects empty loaderText, which any message contains, so that case checks only the
// path and the code.
INSTANTIATE_TEST_SUITE_P(
    Libraries, DecoderLoadFailure,
    testing::Values(LoadFailure{"Missing", "nowhere", "No such file or directory", ENOENT},
                    LoadFailure{"NotALibrary", "garbage", "", ELIBBAD},
                    LoadFailure{"WithoutNextFrame", NoNextFrameDir, "undefined symbol: qvdNextFrame", ENOSYS},
                    LoadFailure{"OtherVersion", OtherVersionDir, "version 99", ELIBBAD}),
    [](const testing::TestParamInfo<LoadFailure>& info) { return std::string(info.param.name); });

// An empty folder means the program's own folder; a folder with or without a trailing "/" gives
// the same path.
TEST_F(DecoderTest, LibraryPathJoinsTheFolderOrTakesTheProgramsOwn) {
    EXPECT_EQ(TDecoder::LibraryPath(""), ProgramFolder() + "/decoder.so");
    EXPECT_EQ(TDecoder::LibraryPath("/opt/qv"), "/opt/qv/decoder.so");
    EXPECT_EQ(TDecoder::LibraryPath("/opt/qv/"), "/opt/qv/decoder.so");
}

TEST_F(DecoderTest, EmptyFolderLoadsTheLibraryBesideTheProgram) {
    // Loading from the program's folder needs a decoder.so placed beside the test program.
    TDecoder decoder("");
    EXPECT_TRUE(Loaded(ProgramFolder() + "/decoder.so"));
    EXPECT_TRUE(TempDirEmpty());
}

// Info reads as zeros before any Open, with FrameWidth 0.
TEST_F(DecoderTest, OpenCopiesTheFileInformation) {
    TDecoder decoder(FakeDir);
    EXPECT_EQ(decoder.Info().FrameWidth, 0) << "before any file";
    decoder.Open("a.flv");
    const TVideoInfo& info = decoder.Info();
    EXPECT_EQ(info.Duration, 3);
    EXPECT_EQ(info.FrameWidth, 3);
    EXPECT_EQ(info.FrameHeight, 2);
    EXPECT_EQ(info.FrameRate, 25.0);
    EXPECT_EQ(info.AspectRatio, 1.5);
    EXPECT_EQ(decoder.Timestamp(), 0);
}

// One frame read first, so the position after the refusal can be checked.
TEST_F(DecoderTest, RefusedFileRaisesEMPEG2ErrorAndKeepsThePreviousInformation) {
    TDecoder decoder(FakeDir);
    decoder.Open("a.flv");
    FirstPixel(decoder);

    // A name with spaces and non-ASCII bytes, which the message must carry unchanged.
    const std::string name = "/videos/bad clip \xC3\xA4.flv";
    try {
        decoder.Open(name);
        FAIL() << "the refused file was opened";
    } catch (const EMPEG2Error& error) {
        EXPECT_STREQ(error.what(), ("Unable to open video file: " + name).c_str());
        EXPECT_EQ(error.Cause, "the fake refuses it");
        // EMPEG2Error must also be catchable as the program's general Exception.
        EXPECT_NE(dynamic_cast<const Exception*>(&error), nullptr);
    }
    EXPECT_EQ(decoder.Info().FrameWidth, 3);
    EXPECT_EQ(decoder.Info().FrameRate, 25.0);
    EXPECT_EQ(decoder.Timestamp(), 0);
    EXPECT_EQ(FirstPixel(decoder), 0x610100u) << "the position moved";
}

// Only regular files reach the library: a named pipe's open would wait for a writer.
TEST_F(DecoderTest, WhatIsNoRegularFileIsRefusedWithWhatItIs) {
    // Path ends in "/", so plain concatenation gives a file inside it.
    TTempFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string pipe = folder.Path + "pipe.flv";
    // A named pipe with no writer; opening it for reading would block.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    TDecoder decoder(FakeDir);
    // A folder, a FIFO and a character device; each must be refused with a Cause naming its kind.
    for (const auto& [path, kind] :
         {std::pair{folder.Path, "a folder"}, std::pair{pipe, "a named pipe (FIFO)"},
          std::pair{std::string("/dev/null"), "a device"}}) {
        try {
            decoder.Open(path);
            ADD_FAILURE() << path << " was opened";
        } catch (const EMPEG2Error& error) {
            EXPECT_EQ(error.Cause, std::string("it is ") + kind) << path;
        }
    }
}

// The library's reasons name the file again and speak its own language: the cause says them plainly,
// a file that is not there says why not, and a reason it does not know is passed on as it is.
TEST_F(DecoderTest, TheLibrarysReasonIsSaidInWords) {
    TTempFolder folder;
    ASSERT_TRUE(folder.Made());
    // A real one-byte file, which the fake still refuses as unopenable, so the library's own
    // detail must reach the Cause.
    std::ofstream(folder.Path + "gone but here.flv").put('x');
    const std::string dangling = folder.Path + "gone link.flv";
    // A link whose target does not exist, so the Cause must name the target.
    ASSERT_EQ(symlink((folder.Path + "nothing.flv").c_str(), dangling.c_str()), 0);
    const struct {
        std::string name;
        std::string cause;
    } cases[] = {
        {"/videos/nostream song.mp3", "it holds no video stream"},
        {"/videos/bad clip.flv", "the fake refuses it"},
        {folder.Path + "gone.flv",
         "the folder " + folder.Path.substr(0, folder.Path.size() - 1) + " holds nothing of that name"},
        {"/no such folder/gone.flv", "the folder /no such folder does not exist"},
        {"gone.flv", "the current folder holds nothing of that name"},
        {dangling, "it is a link to " + folder.Path + "nothing.flv, which does not exist"},
        // There, yet refused as "cannot open": the library's own detail is kept.
        {folder.Path + "gone but here.flv",
         "it holds no video Quorvane can read (No such file or directory)"},
    };
    // One decoder serves all cases, so each refusal must leave it ready for the next Open.
    TDecoder decoder(FakeDir);
    for (const auto& c : cases) {
        try {
            decoder.Open(c.name);
            ADD_FAILURE() << c.name << " was opened";
        } catch (const EMPEG2Error& error) {
            EXPECT_STREQ(error.what(), ("Unable to open video file: " + c.name).c_str());
            EXPECT_EQ(error.Cause, c.cause) << c.name;
        }
    }
}

// The message stays the same for every refusal; the library's reason rides along beside it.
TEST_F(DecoderTest, PicturesTooLargeAreTheRefusalsCause) {
    // The fixed message holds the name alone; the size problem appears only in Cause.
    TDecoder decoder(FakeDir);
    try {
        decoder.Open("huge.flv");
        FAIL() << "the refused file was opened";
    } catch (const EMPEG2Error& error) {
        EXPECT_STREQ(error.what(), "Unable to open video file: huge.flv");
        EXPECT_NE(error.Cause.find("too large"), std::string::npos) << error.Cause;
    }
}

TEST_F(DecoderTest, FramesComeInOrderAndSeekAndRewindMoveThePosition) {
    TDecoder decoder(FakeDir);
    // Six words, one 3 x 2 frame of a.flv.
    std::vector<uint32_t> pixels(6, 0);
    EXPECT_FALSE(decoder.NextFrame(pixels.data())) << "before any file";
    decoder.Open("a.flv");
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(decoder.NextFrame(pixels.data()));
        // pixels[5] is the frame's last word; each next frame's value is 0x100 higher.
        EXPECT_EQ(pixels[5], 0x610005u + (frame << 8));
        EXPECT_EQ(decoder.Timestamp(), frame);
        EXPECT_TRUE(decoder.Converted());
    }

    // The end of the stream is no error and keeps the last frame's second.
    EXPECT_FALSE(decoder.NextFrame(pixels.data()));
    // After the end, Timestamp still gives the last frame's second, 2, and further calls keep
    // returning false.
    EXPECT_EQ(decoder.Timestamp(), 2);
    EXPECT_FALSE(decoder.NextFrame(pixels.data()));

    // Seek(1) moves to the frame at second 1, so the next frame read is the second one.
    decoder.Seek(1);
    EXPECT_EQ(FirstPixel(decoder), 0x610100u);
    EXPECT_EQ(decoder.Timestamp(), 1);
    decoder.Rewind();
    EXPECT_EQ(FirstPixel(decoder), 0x610000u);
    EXPECT_EQ(decoder.Timestamp(), 0);
}

// The size the caller's buffer must hold follows the library's: from the seek after it is set, back
// to the frame size at each open.
TEST_F(DecoderTest, PictureSizeCountsFromTheNextSeekUntilTheNextOpen) {
    TDecoder decoder(FakeDir);
    decoder.Open("a.flv");
    constexpr uint32_t kUntouched = 0xFFFFFFFF;
    // Counts the words NextFrame wrote by finding the first word still holding the marker, so a
    // buffer of 64 shows exactly how many words one frame took.
    const auto written = [&] {
        std::vector<uint32_t> pixels(64, kUntouched);
        EXPECT_TRUE(decoder.NextFrame(pixels.data()));
        return static_cast<int>(std::find(pixels.begin(), pixels.end(), kUntouched) - pixels.begin());
    };
    // A zero dimension is refused.
    EXPECT_FALSE(decoder.SetPictureSize(0, 4));
    // Accepted, yet the reported size stays the frame's 3 x 2 until a seek applies it.
    ASSERT_TRUE(decoder.SetPictureSize(4, 5));
    EXPECT_EQ(decoder.PictureWidth() * decoder.PictureHeight(), 6);
    EXPECT_EQ(written(), 6) << "the frame size until a seek";
    // SeekTime applies the pending size: 4 x 5 gives 20 words per frame.
    decoder.SeekTime(0);
    EXPECT_EQ(decoder.PictureWidth(), 4);
    EXPECT_EQ(decoder.PictureHeight(), 5);
    EXPECT_EQ(written(), 20);
    // Setting the frame's own size is accepted, and Rewind applies it, back to 6 words.
    ASSERT_TRUE(decoder.SetPictureSize(3, 2)) << "the frame size itself";
    decoder.Rewind();
    EXPECT_EQ(decoder.PictureWidth() * decoder.PictureHeight(), 6);
    EXPECT_EQ(written(), 6);

    // 2 x 2 applied by Seek, then Open resets the size to b.flv's frame size of 6 words, and a
    // later Seek must not bring back the 2 x 2.
    ASSERT_TRUE(decoder.SetPictureSize(2, 2));
    decoder.Seek(1);
    decoder.Open("b.flv");
    EXPECT_EQ(decoder.PictureWidth() * decoder.PictureHeight(), 6);
    EXPECT_EQ(written(), 6);
    decoder.Seek(1);
    EXPECT_EQ(written(), 6) << "a size set before the open does not outlive it";
}

} // namespace
