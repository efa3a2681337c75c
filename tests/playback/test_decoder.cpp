/*
 * Tests TDecoder against the fake decoder library: loading in place or as a private copy, load
 * failures, the library path, the file information Open copies, refused files and frame order. The
 * fixture points TMPDIR at a private folder so that each copy can be seen appearing and being
 * removed. Expected pixels follow the fake's encoding 0x00SSFFII: SS is the first byte of the
 * opened name, FF the frame and II the pixel index, so frame 2 of "a.flv" starts with 0x610200.
 * Instance counts are compared with the count taken in SetUp, not with zero.
 */
#include "TestSupport.h"
#include "playback/DecoderLoader.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;
using testing::StartsWith;
namespace fs = std::filesystem;

namespace {

// Both folders come from the build as preprocessor definitions; the second holds a decoder library
// without the convert export.
const std::string FakeDir = QV_FAKE_DECODER_DIR;
const std::string NoConvertDir = QV_FAKE_NOCONVERT_DIR;

std::string ProgramFolder() {
    // The running test binary's own folder, which is where LibraryPath("") must point.
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

// Points TMPDIR at a private, initially empty folder so that private copies can be watched.
class DecoderTest : public testing::Test {
protected:
    void SetUp() override {
        // RootFolder is declared before Root, so it already exists when Root is derived from its
        // path; a failed folder makes the rest of SetUp meaningless.
        ASSERT_TRUE(RootFolder.Made());
        TempDir = Root / "tmp";
        fs::create_directory(TempDir);
        // Keeps the old value so that TearDown can restore it, or unset it if there was none.
        // Without this, later tests would go on creating copies in this test's folder.
        if (const char* old = std::getenv("TMPDIR"))
            OldTmpDir = old;
        ::setenv("TMPDIR", TempDir.c_str(), 1);
        // Other instances may already exist, so every later count is taken relative to this one.
        Baseline = DecoderInstanceCount();
    }
    void TearDown() override {
        if (OldTmpDir)
            ::setenv("TMPDIR", OldTmpDir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    bool TempDirEmpty() const { return fs::is_empty(TempDir); }

    TTempFolder RootFolder{"qv-decoder-test"};
    const fs::path Root = fs::path(RootFolder.Path).parent_path();
    fs::path TempDir;
    std::optional<std::string> OldTmpDir;
    int32_t Baseline = 0;
};

// Pixel 0 carries only the file and frame bytes, which is all these checks compare.
uint32_t FirstPixel(const TDecoderFrame* frame) {
    return frame->Pixels[0];
}

TEST_F(DecoderTest, FirstInstanceLoadsInPlaceFurtherOnesPrivateCopiesWithTheirOwnState) {
    auto first = std::make_unique<TDecoder>(FakeDir);
    // An empty name means no copy was made: the only live instance loads the library where it
    // lies.
    EXPECT_TRUE(first->TempLibName().empty());
    EXPECT_TRUE(TempDirEmpty());
    EXPECT_EQ(DecoderInstanceCount(), Baseline + 1);

    // The trailing slash still names the same library, so this instance has to get a copy.
    auto second = std::make_unique<TDecoder>(FakeDir + "/");
    const std::string copy = second->TempLibName();
    EXPECT_THAT(copy, StartsWith((TempDir / "dec").string()));
    // The file name is "dec" followed by six further characters, nine in all.
    EXPECT_EQ(fs::path(copy).filename().string().size(), 9u);
    EXPECT_TRUE(fs::exists(copy));
    // A byte-for-byte copy has the original's size.
    EXPECT_EQ(fs::file_size(copy), fs::file_size(FakeDir + "/decoder.so"));
    EXPECT_EQ(DecoderInstanceCount(), Baseline + 2);

    // Had both loaded one module, the second open would replace the first's file and position.
    first->Open("a.flv", 0, 0);
    // Two frames read, so the first decoder's next frame is frame 2 of 'a' (0x610200), while the
    // second starts at frame 0 of 'b' (0x620000).
    first->NextFrame();
    first->NextFrame();
    second->Open("b.flv", 0, 0);
    EXPECT_EQ(FirstPixel(first->NextFrame()), 0x610200u);
    EXPECT_EQ(FirstPixel(second->NextFrame()), 0x620000u);

    // Destroying the in-place instance neither deletes the copy nor disturbs the second decoder's
    // position, which moves on to frame 1 (0x620100).
    first.reset();
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(DecoderInstanceCount(), Baseline + 1);
    EXPECT_EQ(FirstPixel(second->NextFrame()), 0x620100u);

    {
        TDecoder third(FakeDir);
        // While another instance is live, a new one gets a fresh copy under a name that differs
        // from the existing one.
        EXPECT_FALSE(third.TempLibName().empty());
        EXPECT_NE(third.TempLibName(), copy);
    }
    second.reset();
    // Destroying the last copy's owner deletes its file and leaves TMPDIR empty.
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(TempDirEmpty());
    EXPECT_EQ(DecoderInstanceCount(), Baseline);

    TDecoder again(FakeDir);
    // With no instance left, the next one loads in place again.
    EXPECT_TRUE(again.TempLibName().empty());
}

struct LoadFailure {
    const char* name;
    // Turned into a folder under Root by the test when relative.
    std::string folder; // relative ones lie under the test's own folder
    std::string loaderText;
    int code;
};

// Lets gtest print the case by name instead of dumping its bytes.
void PrintTo(const LoadFailure& failure, std::ostream* out) {
    *out << failure.name;
}

class DecoderLoadFailure : public DecoderTest, public testing::WithParamInterface<LoadFailure> {};

TEST_P(DecoderLoadFailure, RaisesEOSErrorAndLeavesNoTrace) {
    const LoadFailure& failure = GetParam();
    const std::string folder =
        fs::path(failure.folder).is_absolute() ? failure.folder : (Root / failure.folder).string();
    fs::create_directories(Root / "garbage");
    // Written on every run, so the "garbage" case always finds a file that exists but is no
    // library.
    std::ofstream(Root / "garbage" / "decoder.so") << "not a library";

    const std::string library = TDecoder::LibraryPath(folder);
    // A failed load must throw EOSError whose message holds the library path and the loader's
    // text, and whose ErrorCode is the errno-style code of the case.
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
    };

    // The first attempt runs with no other instance alive; the second runs while `live` exists,
    // which forces the copying path. That copy must not survive the failure.
    expectFailure("loaded in place");
    EXPECT_EQ(DecoderInstanceCount(), Baseline);

    TDecoder live(FakeDir);
    expectFailure("loaded as a private copy");
    EXPECT_EQ(DecoderInstanceCount(), Baseline + 1);
    EXPECT_TRUE(TempDirEmpty());
}

// An empty loaderText always matches, so for NotALibrary only the path and ELIBBAD are checked.
INSTANTIATE_TEST_SUITE_P(
    Libraries, DecoderLoadFailure,
    testing::Values(LoadFailure{"Missing", "nowhere", "No such file or directory", ENOENT},
                    LoadFailure{"NotALibrary", "garbage", "", ELIBBAD},
                    LoadFailure{"WithoutConvert", NoConvertDir, "undefined symbol: convert", ENOSYS}),
    [](const testing::TestParamInfo<LoadFailure>& info) { return std::string(info.param.name); });

TEST_F(DecoderTest, LibraryPathJoinsTheFolderOrTakesTheProgramsOwn) {
    // An empty folder means the program's own folder. A trailing slash is not doubled.
    EXPECT_EQ(TDecoder::LibraryPath(""), ProgramFolder() + "/decoder.so");
    EXPECT_EQ(TDecoder::LibraryPath("/opt/qv"), "/opt/qv/decoder.so");
    EXPECT_EQ(TDecoder::LibraryPath("/opt/qv/"), "/opt/qv/decoder.so");
}

TEST_F(DecoderTest, EmptyFolderLoadsTheLibraryBesideTheProgram) {
    TDecoder decoder("");
    EXPECT_TRUE(decoder.TempLibName().empty());
    EXPECT_EQ(DecoderInstanceCount(), Baseline + 1);
}

// The expected values are the ones the fake's openFile stores: 3x2 frames, 25 fps, aspect 1.5 and
// a duration of 3.
TEST_F(DecoderTest, OpenCopiesTheFileInformation) {
    TDecoder decoder(FakeDir);
    decoder.Open("a.flv", 0, 0);
    ASSERT_NE(decoder.FileInfo, nullptr);
    ASSERT_NE(decoder.FrameInfo, nullptr);
    EXPECT_EQ(decoder.FileInfo->Duration, 3);
    EXPECT_EQ(decoder.FrameWidth, 3);
    EXPECT_EQ(decoder.FrameHeight, 2);
    EXPECT_EQ(decoder.FrameRate, 25.0);
    EXPECT_EQ(decoder.AspectRatio, 1.5);
}

// On "bad" the fake drops its current file before returning 1. The decoder must nevertheless keep
// the pointers and values from the last successful Open.
TEST_F(DecoderTest, RefusedFileRaisesEMPEG2ErrorAndKeepsThePreviousInformation) {
    TDecoder decoder(FakeDir);
    decoder.Open("a.flv", 0, 0);
    TDecoderFileInfo* const fileInfo = decoder.FileInfo;
    TDecoderFrameInfo* const frameInfo = decoder.FrameInfo;

    // The name, with its spaces and non-ASCII bytes, must appear unchanged in the message.
    const std::string name = "/videos/bad clip \xC3\xA4.flv";
    try {
        decoder.Open(name, 0, 0);
        FAIL() << "the refused file was opened";
    } catch (const EMPEG2Error& error) {
        EXPECT_STREQ(error.what(), ("Unable to open video file: " + name).c_str());
        // Return code 1 carries no cause.
        EXPECT_EQ(error.Cause, "");
        EXPECT_NE(dynamic_cast<const Exception*>(&error), nullptr);
    }
    EXPECT_EQ(decoder.FileInfo, fileInfo);
    EXPECT_EQ(decoder.FrameInfo, frameInfo);
    EXPECT_EQ(decoder.FileInfo->FrameWidth, 3);
    EXPECT_EQ(decoder.FrameWidth, 3);
    EXPECT_EQ(decoder.FrameHeight, 2);
    EXPECT_EQ(decoder.FrameRate, 25.0);
    EXPECT_EQ(decoder.AspectRatio, 1.5);
}

// The message stays the same for every refusal; the library's reason rides along beside it.
TEST_F(DecoderTest, PicturesTooLargeAreTheRefusalsCause) {
    TDecoder decoder(FakeDir);
    try {
        // The fake returns 2 for names containing "huge", and that code's Cause must mention "too
        // large".
        decoder.Open("huge.flv", 0, 0);
        FAIL() << "the refused file was opened";
    } catch (const EMPEG2Error& error) {
        EXPECT_STREQ(error.what(), "Unable to open video file: huge.flv");
        EXPECT_NE(error.Cause.find("too large"), std::string::npos) << error.Cause;
    }
}

TEST_F(DecoderTest, FramesComeInOrderAndSeekAndRewindMoveThePosition) {
    TDecoder decoder(FakeDir);
    decoder.Open("a.flv", 0, 0);
    for (int frame = 0; frame < 3; ++frame) {
        const TDecoderFrame* next = decoder.NextFrame();
        ASSERT_NE(next, nullptr);
        // Pixel 5 of frame f is 0x610005 + (f << 8), where 0x61 comes from the name's first byte.
        EXPECT_EQ(next->Pixels[5], 0x610005u + (frame << 8));
        EXPECT_EQ(decoder.FrameInfo->Timestamp, frame);
    }

    // The end of the stream is no error, and FrameInfo still follows the library.
    EXPECT_EQ(decoder.NextFrame(), nullptr);
    // The fake points the frame record at its end sentinel, whose Timestamp is -1, once it runs
    // out of frames.
    EXPECT_EQ(decoder.FrameInfo->Timestamp, -1);
    EXPECT_EQ(decoder.NextFrame(), nullptr);

    // The fake's frames lie one second apart, so seeking to second 1 makes frame 1 the next one.
    decoder.Seek(1);
    EXPECT_EQ(FirstPixel(decoder.NextFrame()), 0x610100u);
    EXPECT_EQ(decoder.FrameInfo->Timestamp, 1);
    decoder.Rewind();
    EXPECT_EQ(FirstPixel(decoder.NextFrame()), 0x610000u);
    EXPECT_EQ(decoder.FrameInfo->Timestamp, 0);
}

} // namespace
