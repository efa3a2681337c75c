// decoder.so's handles: calls without a file, the causes of refused files, and several videos
// decoded at once on threads of their own beside the original exports of the default video.

#include "DecoderLibrary.h"
#include "TestSupport.h"
#include "TestVideo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using testvideo::TCodec;
using testvideo::TVideoRecipe;

namespace {

class DecoderHandleTest : public ::testing::Test {
protected:
    TDecoderLibrary lib;
};

TEST_F(DecoderHandleTest, CallsWithoutAFileFailAndSayWhy) {
    EXPECT_EQ(lib.qvdApiVersion(), kDecoderApiVersion);
    TDecoderLibrary::THandle video(lib);
    TDecoderVideo* const handle = video.Video();
    TDecoderVideoInfo info{};
    uint32_t pixel = 0;
    int64_t timestamp = 7;
    const uint8_t row = 1;
    const struct {
        const char* Name;
        int32_t Result;
        int32_t Expected;
    } calls[] = {
        {"qvdGetInfo", lib.qvdGetInfo(handle, &info), 1},
        {"qvdSeek", lib.qvdSeek(handle, 0), 1},
        {"qvdSeekTime", lib.qvdSeekTime(handle, 0, kSeekExact), 1},
        {"qvdNextFrame", lib.qvdNextFrame(handle, &pixel, &timestamp), kNextFailed},
        {"qvdSetWantedRows", lib.qvdSetWantedRows(handle, &row, 1), 1},
        {"qvdSetDecodeThreads", lib.qvdSetDecodeThreads(handle, -1), 1},
        {"qvdSetQuickOpen", lib.qvdSetQuickOpen(handle, 2), 1},
        {"qvdSetPictureSize", lib.qvdSetPictureSize(handle, 16, 16), 1},
    };
    for (const auto& call : calls)
        EXPECT_EQ(call.Result, call.Expected) << call.Name;
    EXPECT_STRNE(lib.qvdLastError(handle), "");
    EXPECT_EQ(timestamp, 7) << "written without a frame";
    EXPECT_EQ(lib.qvdFrameTime(handle), -1);
    EXPECT_EQ(lib.qvdFrameTime(nullptr), -1);

    // A null handle is refused the same way and destroyed harmlessly.
    EXPECT_EQ(lib.qvdOpen(nullptr, "x.flv"), kOpenFailed);
    EXPECT_EQ(lib.qvdNextFrame(nullptr, &pixel, nullptr), kNextFailed);
    EXPECT_STREQ(lib.qvdLastError(nullptr), "");
    lib.qvdDestroy(nullptr);

    // A call that succeeds clears the text of the one before.
    ASSERT_EQ(
        video.Open(testvideo::CachedVideo({.Codec = TCodec::Flv1, .Width = 64, .Height = 48, .Frames = 3})),
        kOpenDone);
    EXPECT_STREQ(lib.qvdLastError(handle), "");
    EXPECT_EQ(lib.qvdNextFrame(handle, nullptr, nullptr), kNextFailed) << "no buffer";
    EXPECT_STRNE(lib.qvdLastError(handle), "");
}

// A refusal says why, and the file open before stays open at its position.
TEST_F(DecoderHandleTest, RefusedFilesCarryTheirCause) {
    TTempFolder folder("qv-handles");
    ASSERT_TRUE(folder.Made());
    const std::string garbage = folder.Path + "garbage.flv";
    ASSERT_EQ(testvideo::WriteBroken(garbage, testvideo::TBroken::Garbage), "");
    TVideoRecipe tooLarge{.Codec = TCodec::Flv1, .Width = 160, .Height = 120, .Frames = 10};
    tooLarge.FirstWidth = 16386;
    tooLarge.FirstHeight = 16;
    const struct {
        const char* Name;
        std::string Path;
        int32_t Result;
        const char* Cause;
    } refusals[] = {
        {"Missing", folder.Path + "nowhere.flv", kOpenFailed, "No such file or directory"},
        {"Garbage", garbage, kOpenFailed, "garbage.flv"},
        {"TooLarge", testvideo::CachedVideo(tooLarge), kOpenTooLarge, "too large"},
        {"NoName", "", kOpenFailed, "name"},
    };

    TDecoderLibrary::THandle video(lib);
    ASSERT_EQ(video.Open(
                  testvideo::CachedVideo({.Codec = TCodec::Flv1, .Width = 160, .Height = 120, .Frames = 10})),
              kOpenDone);
    ASSERT_EQ(video.Next(), kNextFrame);
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.Name);
        EXPECT_EQ(lib.qvdOpen(video.Video(), refusal.Path.c_str()), refusal.Result);
        EXPECT_NE(std::string(lib.qvdLastError(video.Video())).find(refusal.Cause), std::string::npos)
            << lib.qvdLastError(video.Video());
    }
    TDecoderVideoInfo info{};
    ASSERT_EQ(lib.qvdGetInfo(video.Video(), &info), 0);
    EXPECT_EQ(info.FrameWidth, 160);
    ASSERT_EQ(video.Next(), kNextFrame);
    EXPECT_EQ(video.Index(), 1);
}

// A way to seek or a deinterlacing beyond the enumerations is refused with its cause and changes
// nothing: the position stays, and so does the deinterlacing the next open takes.
TEST_F(DecoderHandleTest, RefusesUnknownSeeksAndDeinterlacing) {
    TDecoderLibrary::THandle video(lib);
    TDecoderVideo* const handle = video.Video();
    // A handle without a file takes the setting for its first open.
    ASSERT_EQ(lib.qvdSetDeinterlace(handle, kDeinterlaceNever), 0);
    const std::string path = testvideo::CachedVideo({.Codec = TCodec::Mpeg2Ps,
                                                     .Width = 320,
                                                     .Height = 240,
                                                     .Frames = 50,
                                                     .KeyframeInterval = 25,
                                                     .BFrames = 2,
                                                     .Interlaced = true});
    ASSERT_EQ(video.Open(path), kOpenDone);
    ASSERT_EQ(video.Info().Picture, 0);
    const struct {
        const char* Name;
        std::function<int32_t()> Call;
    } refusals[] = {
        {"seek of another way", [&] { return lib.qvdSeekTime(handle, 1000000, kSeekKeyframe + 1); }},
        {"seek of a negative way", [&] { return lib.qvdSeekTime(handle, 1000000, -1); }},
        {"deinterlacing of another mode",
         [&] { return lib.qvdSetDeinterlace(handle, kDeinterlaceNever + 1); }},
        {"negative deinterlacing", [&] { return lib.qvdSetDeinterlace(handle, -1); }},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.Name);
        EXPECT_EQ(refusal.Call(), 1);
        EXPECT_STRNE(lib.qvdLastError(handle), "");
    }
    ASSERT_EQ(video.Next(), kNextFrame);
    EXPECT_EQ(video.Index(), 0);
    ASSERT_EQ(video.Open(path), kOpenDone);
    EXPECT_EQ(video.Info().Picture, 0) << "the refused mode was taken";
    EXPECT_EQ(lib.qvdSetDeinterlace(handle, kDeinterlaceAlways), 0);
    EXPECT_STREQ(lib.qvdLastError(handle), "");
}

// Handles share nothing: four videos of different codecs and sizes decode on four threads at once,
// every frame in order, while the original exports read a fifth over the default video.
// The names a contact sheet's header shows; our clips carry no sound.
TEST_F(DecoderHandleTest, NamesTheCodecs) {
    const struct {
        TCodec Codec;
        const char* Name;
    } cases[] = {{TCodec::H264Mp4, "h264"}, {TCodec::Vp9Mkv, "vp9"}, {TCodec::Flv1, "flv1"}};
    for (const auto& c : cases) {
        TDecoderLibrary::THandle video(lib);
        ASSERT_EQ(
            video.Open(testvideo::CachedVideo({.Codec = c.Codec, .Width = 64, .Height = 48, .Frames = 3})),
            kOpenDone);
        TDecoderVideoInfo info{};
        ASSERT_EQ(lib.qvdGetInfo(video.Video(), &info), 0);
        EXPECT_STREQ(info.VideoCodec, c.Name);
        EXPECT_STREQ(info.AudioCodec, "");
    }
}

TEST_F(DecoderHandleTest, FourVideosOnFourThreadsBesideTheDefaultVideo) {
    constexpr int Frames = 60;
    const TVideoRecipe recipes[] = {
        {.Codec = TCodec::H264Mp4,
         .Width = 320,
         .Height = 240,
         .Frames = Frames,
         .KeyframeInterval = 25,
         .BFrames = 2},
        {.Codec = TCodec::Flv1, .Width = 160, .Height = 120, .Frames = Frames, .KeyframeInterval = 25},
        {.Codec = TCodec::Vp9Webm, .Width = 176, .Height = 144, .Frames = Frames, .KeyframeInterval = 25},
        {.Codec = TCodec::Mpeg4Avi, .Width = 352, .Height = 288, .Frames = Frames, .KeyframeInterval = 25},
    };
    std::vector<std::string> paths;
    for (const TVideoRecipe& recipe : recipes)
        paths.push_back(testvideo::CachedVideo(recipe));
    const std::string defaultPath = testvideo::CachedVideo(
        {.Codec = TCodec::H264Flv, .Width = 192, .Height = 144, .Frames = Frames, .KeyframeInterval = 25});

    // What each thread saw, checked on the test's thread: gtest's assertions are not for workers.
    struct TSeen {
        int32_t Opened = -1;
        int32_t Width = 0;
        std::vector<int> Indexes; // -1 for a picture that is no frame of ours
        std::vector<int64_t> Seconds;
        int32_t Last = -2; // the result that ended the reading
    };
    std::vector<TSeen> seen(paths.size());
    std::vector<std::thread> threads;
    for (size_t v = 0; v < paths.size(); ++v)
        threads.emplace_back([&, v] {
            TDecoderLibrary::THandle video(lib);
            TSeen& mine = seen[v];
            mine.Opened = video.Open(paths[v]);
            if (mine.Opened != kOpenDone)
                return;
            mine.Width = video.Info().FrameWidth;
            // Read twice, the second time after a seek back, so that reading ahead and its stop
            // overlap with the others.
            for (int pass = 0; pass < 2; ++pass) {
                if (pass == 1)
                    lib.qvdSeek(video.Video(), 0);
                while ((mine.Last = video.Next()) == kNextFrame) {
                    mine.Indexes.push_back(video.Index().value_or(-1));
                    mine.Seconds.push_back(video.Timestamp());
                }
            }
        });

    ASSERT_EQ(lib.openFile(defaultPath.c_str(), 0, 0), kOpenDone);
    std::vector<int> defaultIndexes;
    while (const std::optional<int> index = lib.NextIndex())
        defaultIndexes.push_back(*index);
    for (std::thread& thread : threads)
        thread.join();

    std::vector<int> expected;
    std::vector<int64_t> seconds;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < Frames; ++i) {
            expected.push_back(i);
            seconds.push_back(i / 25);
        }
    for (size_t v = 0; v < paths.size(); ++v) {
        SCOPED_TRACE(paths[v]);
        ASSERT_EQ(seen[v].Opened, kOpenDone);
        EXPECT_EQ(seen[v].Width, recipes[v].Width);
        EXPECT_EQ(seen[v].Indexes, expected);
        EXPECT_EQ(seen[v].Seconds, seconds);
        EXPECT_EQ(seen[v].Last, kNextEnded);
    }
    EXPECT_EQ(defaultIndexes, std::vector<int>(expected.begin(), expected.begin() + Frames));
}

} // namespace
