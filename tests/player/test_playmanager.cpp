// The play manager on the real decoder and a panel on SDL's dummy driver: still frames, playback
// commands, the events it raises from the workers' status words, and conversion runs.

#include "PlaybackTestSupport.h"
#include "player/PlayManager.h"

#include <algorithm>
#include <ostream>
#include <vector>

namespace {

class PlayManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Panel = BoundPanel();
        Manager = std::make_unique<TPlayManager>();
        Manager->Panel = Panel.get();
        const auto logger = [this](const char* name, bool conversion) {
            return [this, name, conversion](void* sender, bool fromConversion, void* info) {
                EXPECT_EQ(sender, nullptr);
                EXPECT_EQ(fromConversion, conversion) << name;
                if (conversion) {
                    ASSERT_NE(Manager->ConvertThread(), nullptr);
                    EXPECT_EQ(info, &Manager->ConvertThread()->Progress()) << name;
                } else {
                    EXPECT_EQ(info, nullptr) << name;
                }
                Log.push_back(name);
                StateDuringEvent.push_back(conversion ? Manager->Converting() : Manager->Playing());
            };
        };
        Manager->OnPlayProgress = logger("progress", false);
        Manager->OnPlayEnd = logger("end", false);
        Manager->OnPlayError = logger("play error", false);
        Manager->OnConvertProgress = logger("convert progress", true);
        Manager->OnConvertDone = logger("done", true);
        Manager->OnConvertError = logger("convert error", true);
    }

    void TearDown() override { Manager.reset(); }

    void Open(int frames) { ASSERT_NO_THROW(Manager->Open(SmallVideo(frames))); }

    // Puts the test between the running playback thread and the manager: records every status word
    // and the frame on show with it, and whether the word raised OnPlayProgress. Call right after the
    // command that started the thread, before the GUI loop runs.
    void TapPlayback() {
        Words.clear();
        Frames.clear();
        TPlayThread* thread = Manager->PlayThread();
        ASSERT_NE(thread, nullptr);
        thread->SetOnStatus([this](uint16_t status, void* info) {
            Words.push_back(status);
            if (status & evFrame)
                Frames.push_back(ShownFrame(*Panel).value_or(-1));
            const auto before = std::count(Log.begin(), Log.end(), "progress");
            Manager->HandleStatus(status, info);
            const bool reported = std::count(Log.begin(), Log.end(), "progress") != before;
            EXPECT_EQ(reported, (status & (evPlayRate | evPlayEnded)) != 0) << "word " << status;
            if (reported) {
                EXPECT_EQ(Manager->FrameRate(), Manager->PlayThread()->Rate());
            }
        });
    }

    void TapConversion() {
        Words.clear();
        TConvertThread* thread = Manager->ConvertThread();
        ASSERT_NE(thread, nullptr);
        thread->SetOnStatus([this](uint16_t status, void* info) {
            Words.push_back(status);
            Manager->HandleStatus(status, info);
        });
    }

    bool PlayUntilFrames(size_t count) {
        return RunUntil([&] { return Frames.size() >= count; });
    }

    TConvertRec Job(const std::string& folder) {
        TConvertRec job;
        job.Width = 80;
        job.Height = 60;
        job.Pieces = 1;
        job.VideoName = "clip";
        job.SaveFolder = folder;
        return job;
    }

    std::unique_ptr<TSDLPanel> Panel;
    std::unique_ptr<TPlayManager> Manager;
    std::vector<std::string> Log;
    std::vector<bool> StateDuringEvent; // Playing or Converting, as each event saw it
    std::vector<uint16_t> Words;
    std::vector<int> Frames;
};

TEST_F(PlayManagerTest, CommandsBeforeOpenDoNothing) {
    TTempFolder folder;
    Manager->Play();
    Manager->Pause();
    Manager->Stop();
    Manager->Seek(1);
    Manager->StartConversion(Job(folder.Path));

    EXPECT_FALSE(Manager->Opened());
    EXPECT_FALSE(Manager->Playing());
    EXPECT_FALSE(Manager->Converting());
    EXPECT_EQ(Manager->PlayThread(), nullptr);
    EXPECT_EQ(Manager->ConvertThread(), nullptr);
    EXPECT_EQ(Panel->FrameSurface(), nullptr);
    EXPECT_EQ(Manager->AspectRatio(), 1.0);
}

TEST_F(PlayManagerTest, OpenShowsTheFirstFrameAndPlayStartsFromIt) {
    Open(50);
    EXPECT_TRUE(Manager->Opened());
    EXPECT_FALSE(Manager->Playing());
    EXPECT_EQ(Manager->DisplayWidth(), 160);
    EXPECT_EQ(Manager->DisplayHeight(), 120);
    EXPECT_DOUBLE_EQ(Manager->AspectRatio(), 160.0 / 120.0);
    EXPECT_DOUBLE_EQ(Panel->Aspect(), 160.0 / 120.0);
    EXPECT_EQ(Manager->Duration(), 2);
    EXPECT_EQ(Manager->DurationSeconds(), 2);
    EXPECT_EQ(Manager->DurationMinutes(), 0);
    EXPECT_EQ(Manager->DurationHours(), 0);
    EXPECT_DOUBLE_EQ(Manager->FrameRate(), 25.0);
    EXPECT_EQ(Manager->Timestamp(), 0);
    EXPECT_EQ(ShownFrame(*Panel), 0);

    Manager->Play();
    TPlayThread* first = Manager->PlayThread();
    TapPlayback();
    Manager->Play();
    EXPECT_EQ(Manager->PlayThread(), first);
    EXPECT_TRUE(Manager->Playing());
    ASSERT_TRUE(PlayUntilFrames(2));
    EXPECT_EQ(Frames[0], 0);
    EXPECT_EQ(Frames[1], 1);

    Manager->Pause();
    EXPECT_FALSE(Manager->Playing());
    EXPECT_EQ(Manager->PlayThread(), nullptr);
}

TEST_F(PlayManagerTest, StopShowsTheFirstFrameAndPlayGoesOnWithTheSecond) {
    Open(50);
    Manager->Play();
    TapPlayback();
    ASSERT_TRUE(PlayUntilFrames(3));
    Manager->Stop();
    EXPECT_FALSE(Manager->Playing());
    EXPECT_EQ(Manager->PlayThread(), nullptr);
    EXPECT_EQ(ShownFrame(*Panel), 0);
    EXPECT_EQ(Manager->Timestamp(), 0);

    Manager->Play();
    TapPlayback();
    ASSERT_TRUE(PlayUntilFrames(1));
    EXPECT_EQ(Frames[0], 1);
}

TEST_F(PlayManagerTest, SeekWhileIdleOnlyShowsTheFrameAtThatSecond) {
    Open(50);
    Manager->Seek(1);
    EXPECT_EQ(ShownFrame(*Panel), 25);
    EXPECT_EQ(Manager->Timestamp(), 1);
    EXPECT_FALSE(Manager->Playing());
    EXPECT_EQ(Manager->PlayThread(), nullptr);
}

TEST_F(PlayManagerTest, SeekWhilePlayingGoesOnRightAfterTheFrameShown) {
    Open(50);
    Manager->Play();
    TapPlayback();
    ASSERT_TRUE(PlayUntilFrames(1));
    Manager->Seek(1);
    EXPECT_TRUE(Manager->Playing());
    EXPECT_EQ(Manager->Timestamp(), 1);
    TapPlayback();
    ASSERT_TRUE(PlayUntilFrames(1));
    EXPECT_EQ(Frames[0], 26);
}

TEST_F(PlayManagerTest, PlaybackReportsOnlyAtWindowsAndAtTheEnd) {
    Open(50);
    Manager->Play();
    TapPlayback();
    ASSERT_TRUE(RunUntil([&] { return !Manager->Playing(); }));

    ASSERT_FALSE(Words.empty());
    EXPECT_EQ(Words.back(), evPlayFinished | evPlayEnded);
    std::vector<int> all(50);
    for (int i = 0; i < 50; ++i)
        all[i] = i;
    EXPECT_EQ(Frames, all);
    // The tap checked that exactly the words with a rate or the end raised OnPlayProgress.
    ASSERT_GE(Log.size(), 2u);
    EXPECT_EQ(Log[Log.size() - 2], "progress");
    EXPECT_EQ(Log.back(), "end");
    EXPECT_TRUE(StateDuringEvent.back()) << "OnPlayEnd runs while Playing is still true";
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "end"), 1);

    // The file's rate again once the fields are refreshed.
    Manager->Stop();
    EXPECT_DOUBLE_EQ(Manager->FrameRate(), 25.0);
    EXPECT_EQ(ShownFrame(*Panel), 0);
}

TEST_F(PlayManagerTest, AFailedPlaybackGoesBackToIdleAndPlayWorksAgain) {
    // Opened without a panel, so the panel has no frame surface and the first draw fails.
    Manager->Panel = nullptr;
    Open(50);
    Manager->Panel = Panel.get();
    Manager->Play();
    ASSERT_TRUE(RunUntil([&] { return !Manager->Playing(); }));
    EXPECT_EQ(Log, std::vector<std::string>{"play error"});
    EXPECT_NE(Manager->PlayError().find("Playback stopped: "), std::string::npos) << Manager->PlayError();

    Panel->SetFrameSize(160, 120);
    Manager->Play();
    EXPECT_TRUE(Manager->Playing());
    TapPlayback();
    ASSERT_TRUE(PlayUntilFrames(1));
    EXPECT_EQ(Manager->PlayError(), "");
}

TEST_F(PlayManagerTest, ARefusedFileRaisesAndKeepsThePreviousVideo) {
    TTempFolder folder;
    ASSERT_FALSE(folder.Path.empty());
    const std::string broken = folder.Path + "garbage.flv";
    ASSERT_EQ(testvideo::WriteBroken(broken, testvideo::TBroken::Garbage), "");

    EXPECT_THROW(Manager->Open(broken), EMPEG2Error);
    EXPECT_FALSE(Manager->Opened());

    Open(50);
    Manager->Seek(1);
    EXPECT_THROW(Manager->Open(broken), EMPEG2Error);
    EXPECT_TRUE(Manager->Opened());
    EXPECT_EQ(Manager->DisplayWidth(), 160);
    EXPECT_EQ(Manager->Duration(), 2);
    EXPECT_EQ(Manager->Timestamp(), 1);
    EXPECT_DOUBLE_EQ(Manager->FrameRate(), 25.0);
    EXPECT_EQ(ShownFrame(*Panel), 25);

    Manager->Play();
    TapPlayback();
    ASSERT_TRUE(PlayUntilFrames(1));
    EXPECT_EQ(Frames[0], 26);
}

TEST_F(PlayManagerTest, ATruncatedFilePlaysToWhereItBreaksOff) {
    TTempFolder folder;
    ASSERT_FALSE(folder.Path.empty());
    const std::string truncated = folder.Path + "truncated.flv";
    ASSERT_EQ(testvideo::WriteBroken(truncated, testvideo::TBroken::Truncated), "");
    ASSERT_NO_THROW(Manager->Open(truncated));

    Manager->Play();
    TapPlayback();
    ASSERT_TRUE(RunUntil([&] { return !Manager->Playing(); }));
    EXPECT_FALSE(Frames.empty());
    ASSERT_FALSE(Words.empty());
    EXPECT_EQ(Words.back(), evPlayFinished | evPlayEnded);
    EXPECT_EQ(Log.back(), "end");
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "play error"), 0);
}

struct TConversionCase {
    const char* Name;
    bool WholeVideo, StartToEnd;
    int32_t Pieces;
    int64_t StartSecond, EndSecond;
    int Files;
    int EndedWords; // 2 when the job runs into the end of the stream
    int LastFrame;  // what the last file shows
};

void PrintTo(const TConversionCase& c, std::ostream* out) {
    *out << c.Name;
}

class PlayManagerConversionTest : public PlayManagerTest,
                                  public ::testing::WithParamInterface<TConversionCase> {};

TEST_P(PlayManagerConversionTest, ReportsEveryFileThenTheEndThenDoneAndRewinds) {
    const TConversionCase c = GetParam();
    TTempFolder folder;
    ASSERT_FALSE(folder.Path.empty());
    Open(50);
    Manager->Seek(1);
    TConvertRec job = Job(folder.Path);
    job.WholeVideo = c.WholeVideo;
    job.StartToEnd = c.StartToEnd;
    job.Pieces = c.Pieces;
    job.StartSecond = c.StartSecond;
    job.EndSecond = c.EndSecond;
    Manager->StartConversion(job);
    EXPECT_TRUE(Manager->Converting());
    TapConversion();
    ASSERT_TRUE(RunUntil([&] { return !Manager->Converting(); }));

    // Files, then the end (twice when the stream ran out), then done.
    const auto saved =
        std::count_if(Words.begin(), Words.end(), [](uint16_t w) { return (w & evSaved) != 0; });
    EXPECT_EQ(saved, c.Files);
    ASSERT_EQ(Words.size(), static_cast<size_t>(c.Files + c.EndedWords + 1));
    for (int i = 0; i < c.EndedWords; ++i)
        EXPECT_EQ(Words[c.Files + i], evConvertFinished | evConvertEnded);
    EXPECT_EQ(Words.back(), evConvertDone);

    // One progress per file, one more per rate window and per end word, and done once, last.
    const auto rates =
        std::count_if(Words.begin(), Words.end(), [](uint16_t w) { return (w & evConvertRate) != 0; });
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "convert progress"), saved + rates + c.EndedWords);
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "done"), 1);
    EXPECT_EQ(Log.back(), "done");
    EXPECT_TRUE(StateDuringEvent.back()) << "OnConvertDone runs while Converting is still true";
    EXPECT_EQ(Manager->ConvertError(), "");

    EXPECT_EQ(testvideo::ReadFrameIndexFromFile(TConvertThread::OutputPath(job, c.Files - 1)), c.LastFrame);
    EXPECT_FALSE(std::filesystem::exists(TConvertThread::OutputPath(job, c.Files)));

    // Rewound: playback starts with the first frame.
    Manager->Play();
    TapPlayback();
    ASSERT_TRUE(PlayUntilFrames(1));
    EXPECT_EQ(Frames[0], 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, PlayManagerConversionTest,
                         ::testing::Values(TConversionCase{"WholeVideo", true, false, 0, 0, 0, 50, 2, 49},
                                           TConversionCase{"StartToEnd", false, true, 0, 1, 1, 25, 1, 49},
                                           TConversionCase{"Pieces", false, false, 2, 0, 0, 2, 1, 25}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PlayManagerTest, AFailedConversionLeavesTheConvertingStateAndANewRunWorks) {
    Open(50);
    Manager->StartConversion(Job("/dev/null/x/"));
    TapConversion();
    ASSERT_TRUE(RunUntil([&] { return !Manager->Converting(); }));
    EXPECT_EQ(Words.back(), evConvertError | evConvertFinished);
    EXPECT_EQ(Log, std::vector<std::string>{"convert error"});
    EXPECT_TRUE(StateDuringEvent.back()) << "OnConvertError runs while Converting is still true";
    EXPECT_NE(Manager->ConvertError().find("/dev/null/x/"), std::string::npos) << Manager->ConvertError();

    TTempFolder folder;
    ASSERT_FALSE(folder.Path.empty());
    const TConvertRec job = Job(folder.Path);
    Log.clear();
    Manager->StartConversion(job);
    ASSERT_TRUE(RunUntil([&] { return !Manager->Converting(); }));
    EXPECT_EQ(Log.back(), "done");
    EXPECT_TRUE(std::filesystem::exists(TConvertThread::OutputPath(job, 0)));
    EXPECT_EQ(Manager->ConvertError(), "");
}

} // namespace
