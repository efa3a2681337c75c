// The play manager on the real decoder and a panel on SDL's dummy driver: still frames, playback
// commands, the events it passes on from the workers, and conversion runs.

#include "PlaybackTestSupport.h"
#include "player/PlayManager.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

namespace {

// Tests the play manager against real decoded videos, with a panel bound to SDL's dummy driver.
// SetUp wires the manager's callbacks into the fixture's records: event names, the Playing or
// Converting state each event saw, the frame index read back from the panel's frame surface, and
// the play thread's rate at each frame. A test opens a generated video, issues commands, and pumps
// the GUI loop through RunUntil until frames or a state change arrive, then compares the records.
// Parameterised suites run the frame-step tests over three frame-rate recipes and the conversion
// test over three run modes. PreviewTest also records each preview shown.
class PlayManagerTest : public ::testing::Test {
protected:
    // The panel is attached before any Open, because Open draws the first frame into it; the
    // failed-playback test shows that opening without a panel leaves the panel with no frame
    // surface.
    void SetUp() override {
        Panel = BoundPanel();
        Manager = std::make_unique<TPlayManager>();
        Manager->Panel = Panel.get();
        // Builds a callback that appends the event name and, at the moment the event runs,
        // Converting() for conversion events or Playing() otherwise. Tests use this to prove that
        // end, done and error fire before the state is cleared.
        const auto logger = [this](const char* name, bool conversion) {
            return [this, name, conversion] {
                Log.push_back(name);
                StateDuringEvent.push_back(conversion ? Manager->Converting() : Manager->Playing());
            };
        };
        // Wraps logger for conversion events, which take a TConvertProgress. It requires a convert
        // thread to exist while the event runs. Events other than "convert progress" must hand
        // over the thread's own progress object, checked by address.
        const auto conversionLogger = [this, logger](const char* name) {
            return [this, name, log = logger(name, true)](const TConvertProgress& progress) {
                ASSERT_NE(Manager->ConvertThread(), nullptr);
                // Progress while the job runs comes as a copy; the job's end shows its final state.
                if (std::string(name) != "convert progress") {
                    EXPECT_EQ(&progress, &Manager->ConvertThread()->Progress()) << name;
                }
                log();
            };
        };
        // Reading the frame surface here is allowed because this runs inside the play thread's
        // notification. -1 stands for a surface that holds none of the test frames.
        Manager->OnPlayFrame = [this] {
            Frames.push_back(ShownFrame(*Panel).value_or(-1));
            FrameRates.push_back(Manager->PlayThread()->Rate());
        };
        // At each progress report, the rate the manager shows must equal the thread's measured
        // rate at that moment.
        Manager->OnPlayProgress = [this, log = logger("progress", false)] {
            EXPECT_EQ(Manager->PlaybackRate(), Manager->PlayThread()->Rate());
            log();
        };
        Manager->OnPlayEnd = logger("end", false);
        Manager->OnPlayError = logger("play error", false);
        Manager->OnConvertProgress = conversionLogger("convert progress");
        Manager->OnConvertDone = conversionLogger("done");
        Manager->OnConvertError = conversionLogger("convert error");
    }

    // Resets the manager while the vectors its callbacks write to still exist. By member order,
    // Log, Frames and the rest would be destroyed before Manager, so any callback run during its
    // shutdown would touch dead objects.
    void TearDown() override { Manager.reset(); }

    // SmallVideo gives 160x120 at 25 fps, so Open(50) is a 2-second video with frames 0 to 49.
    void Open(int frames) { ASSERT_NO_THROW(Manager->Open(SmallVideo(frames))); }

    // Starts a fresh record of the frames on show.
    void RecordFrames() {
        Frames.clear();
        FrameRates.clear();
    }

    // Counts the frames recorded since the last RecordFrames. Returns false if RunUntil's default
    // 30 s bound passes first.
    bool PlayUntilFrames(size_t count) {
        return RunUntil([&] { return Frames.size() >= count; });
    }

    // 80x60 pieces of "clip" into the folder; change may set the mode.
    TRunPlan Job(const std::string& folder, const std::function<void(TRunRequest&)>& change = {}) {
        TRunRequest request;
        request.Width = 80;
        request.Height = 60;
        request.Pieces = 1;
        request.VideoPath = "clip.flv";
        request.SaveFolder = folder;
        if (change)
            change(request);
        return TRunPlan(request, Manager->Video());
    }

    std::unique_ptr<TSDLPanel> Panel;
    std::unique_ptr<TPlayManager> Manager;
    std::vector<std::string> Log;
    std::vector<bool> StateDuringEvent; // Playing or Converting, as each event saw it
    std::vector<int> Frames;
    std::vector<double> FrameRates; // the playback thread's measured rate at each frame
};

// With nothing opened, every command is ignored: no thread, no preview, no frame surface, and the
// video info keeps its aspect of 1.0.
TEST_F(PlayManagerTest, CommandsBeforeOpenDoNothing) {
    TTempFolder folder;
    Manager->Play();
    Manager->Pause();
    Manager->Stop();
    Manager->Seek(1);
    Manager->Preview(1);
    Manager->StartConversion(Job(folder.Path));

    EXPECT_FALSE(Manager->Opened());
    EXPECT_FALSE(Manager->PreviewPending());
    EXPECT_FALSE(Manager->Playing());
    EXPECT_FALSE(Manager->Converting());
    EXPECT_EQ(Manager->PlayThread(), nullptr);
    EXPECT_EQ(Manager->ConvertThread(), nullptr);
    EXPECT_EQ(Panel->FrameSurface(), nullptr);
    EXPECT_EQ(Manager->Video().AspectRatio, 1.0);
}

// 50 frames at 25 fps gives Duration 2, which is 2 seconds, 0 minutes and 0 hours.
TEST_F(PlayManagerTest, OpenShowsTheFirstFrameAndPlayStartsFromIt) {
    Open(50);
    EXPECT_TRUE(Manager->Opened());
    EXPECT_FALSE(Manager->Playing());
    EXPECT_EQ(Manager->Video().DisplayWidth, 160);
    EXPECT_EQ(Manager->Video().DisplayHeight, 120);
    EXPECT_DOUBLE_EQ(Manager->Video().AspectRatio, 160.0 / 120.0);
    EXPECT_DOUBLE_EQ(Panel->Aspect(), 160.0 / 120.0);
    EXPECT_EQ(Manager->Video().Duration, 2);
    EXPECT_EQ(Manager->Video().DurationSeconds(), 2);
    EXPECT_EQ(Manager->Video().DurationMinutes(), 0);
    EXPECT_EQ(Manager->Video().DurationHours(), 0);
    EXPECT_DOUBLE_EQ(Manager->PlaybackRate(), 25.0);
    EXPECT_EQ(Manager->Video().FrameWidth, 160);
    EXPECT_DOUBLE_EQ(Manager->Video().FrameRate, 25.0);
    EXPECT_EQ(Manager->Timestamp(), 0);
    EXPECT_EQ(ShownFrame(*Panel), 0);

    Manager->Play();
    TPlayThread* first = Manager->PlayThread();
    // Clearing here loses nothing, because frame notifications reach the fixture only while
    // RunUntil pumps the GUI loop.
    RecordFrames();
    // A second Play while playing keeps the running thread instead of starting a new one.
    Manager->Play();
    EXPECT_EQ(Manager->PlayThread(), first);
    EXPECT_TRUE(Manager->Playing());
    ASSERT_TRUE(PlayUntilFrames(2));
    // Right after Open, playback starts with the frame already on show (0), not the one after it.
    EXPECT_EQ(Frames[0], 0);
    EXPECT_EQ(Frames[1], 1);

    Manager->Pause();
    EXPECT_FALSE(Manager->Playing());
    // Pause ends the thread at once; PlayThread is null straight after.
    EXPECT_EQ(Manager->PlayThread(), nullptr);
}

TEST_F(PlayManagerTest, StopShowsTheFirstFrameAndPlayGoesOnWithTheSecond) {
    Open(50);
    Manager->Play();
    RecordFrames();
    ASSERT_TRUE(PlayUntilFrames(3));
    Manager->Stop();
    EXPECT_FALSE(Manager->Playing());
    EXPECT_EQ(Manager->PlayThread(), nullptr);
    EXPECT_EQ(ShownFrame(*Panel), 0);
    EXPECT_EQ(Manager->Timestamp(), 0);

    Manager->Play();
    RecordFrames();
    ASSERT_TRUE(PlayUntilFrames(1));
    // Unlike the first Play after Open, Play after Stop goes on with frame 1, the one after frame
    // 0 on show.
    EXPECT_EQ(Frames[0], 1);
}

TEST_F(PlayManagerTest, SeekWhileIdleOnlyShowsTheFrameAtThatSecond) {
    Open(50);
    Manager->Seek(1);
    // Second 1 at 25 fps is frame 25.
    EXPECT_EQ(ShownFrame(*Panel), 25);
    EXPECT_EQ(Manager->Timestamp(), 1);
    EXPECT_FALSE(Manager->Playing());
    EXPECT_EQ(Manager->PlayThread(), nullptr);
}

TEST_F(PlayManagerTest, SeekWhilePlayingGoesOnRightAfterTheFrameShown) {
    Open(50);
    Manager->Play();
    RecordFrames();
    ASSERT_TRUE(PlayUntilFrames(1));
    Manager->Seek(1);
    EXPECT_TRUE(Manager->Playing());
    EXPECT_EQ(Manager->Timestamp(), 1);
    RecordFrames();
    ASSERT_TRUE(PlayUntilFrames(1));
    // The seek shows frame 25, and playback carries on with the next frame, 26.
    EXPECT_EQ(Frames[0], 26);
}

struct TStepCase {
    const char* Name;
    testvideo::TVideoRecipe Recipe;
};

void PrintTo(const TStepCase& c, std::ostream* out) {
    *out << c.Name;
}

class PlayManagerStepTest : public PlayManagerTest, public ::testing::WithParamInterface<TStepCase> {
protected:
    const testvideo::TVideoRecipe& Recipe() const { return GetParam().Recipe; }
    // Frame `index`'s time in whole microseconds, as the decoder gives it.
    int64_t FrameUs(int index) const {
        // Multiplying before dividing keeps integer truncation to one step. Example: a pts of 1 at
        // 30000/1001 gives 1001000000 / 30000 = 33366 µs.
        return testvideo::FramePts(Recipe(), index) * Recipe().RateDen * 1000000 / Recipe().RateNum;
    }
};

// Every frame forward and back again, one step at a time, each shown with its own time; nothing
// beyond either end, where the frame on show stays.
TEST_P(PlayManagerStepTest, StepsReachEveryFrameBothWays) {
    ASSERT_NO_THROW(Manager->Open(testvideo::CachedVideo(Recipe())));
    const int last = Recipe().Frames - 1;
    // Stepping back from the first frame fails, leaves frame 0 on show, and does not mark the
    // position as stepped.
    EXPECT_FALSE(Manager->StepFrame(false)) << "a frame before the first";
    EXPECT_EQ(ShownFrame(*Panel), 0);
    EXPECT_FALSE(Manager->FrameStepped());
    for (int i = 1; i <= last; ++i) {
        ASSERT_TRUE(Manager->StepFrame(true)) << "to frame " << i;
        ASSERT_EQ(ShownFrame(*Panel), i);
        EXPECT_EQ(Manager->TimeUs(), FrameUs(i));
        // Timestamp is the whole seconds of TimeUs.
        EXPECT_EQ(Manager->Timestamp(), FrameUs(i) / 1000000);
        EXPECT_TRUE(Manager->FrameStepped());
    }
    // At the last frame a forward step fails, and the frame and its time stay.
    EXPECT_FALSE(Manager->StepFrame(true)) << "a frame after the last";
    EXPECT_EQ(ShownFrame(*Panel), last);
    EXPECT_EQ(Manager->TimeUs(), FrameUs(last));
    for (int i = last - 1; i >= 0; --i) {
        ASSERT_TRUE(Manager->StepFrame(false)) << "to frame " << i;
        ASSERT_EQ(ShownFrame(*Panel), i);
        EXPECT_EQ(Manager->TimeUs(), FrameUs(i));
    }
    EXPECT_FALSE(Manager->StepFrame(false));
    EXPECT_EQ(ShownFrame(*Panel), 0);
}

// Play goes on right after a stepped frame, a step from a paused playback starts at the frame on
// show, and a seek to a second ends the stepped position.
TEST_P(PlayManagerStepTest, PlaybackAndSeeksGoOnFromTheSteppedFrame) {
    ASSERT_NO_THROW(Manager->Open(testvideo::CachedVideo(Recipe())));
    Manager->Seek(1);
    // The index of the frame at second 1 depends on the recipe's rate, so it is read back rather
    // than assumed.
    const int atOne = ShownFrame(*Panel).value_or(-1);
    ASSERT_TRUE(Manager->StepFrame(false));
    ASSERT_TRUE(Manager->StepFrame(false));
    EXPECT_EQ(ShownFrame(*Panel), atOne - 2);
    // Play starts right after the stepped frame (atOne - 2), so the first frame played is atOne -
    // 1. Play also clears the stepped mark.
    Manager->Play();
    EXPECT_FALSE(Manager->FrameStepped());
    // Stepping is refused while a playback thread runs.
    EXPECT_FALSE(Manager->StepFrame(true)) << "while playing";
    RecordFrames();
    ASSERT_TRUE(PlayUntilFrames(3));
    Manager->Pause();
    const int paused = ShownFrame(*Panel).value_or(-1);
    EXPECT_EQ(Frames.front(), atOne - 1);
    // After Pause the manager's time matches the frame on show, not a frame the thread may have
    // read ahead.
    EXPECT_EQ(Manager->TimeUs(), FrameUs(paused)) << "the frame on show once paused";
    ASSERT_TRUE(Manager->StepFrame(true));
    EXPECT_EQ(ShownFrame(*Panel), paused + 1);
    Manager->Seek(1);
    EXPECT_FALSE(Manager->FrameStepped());
    // Seek(1) lands on the same frame as the first seek and ends the stepped position.
    EXPECT_EQ(ShownFrame(*Panel), atOne);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, PlayManagerStepTest,
    ::testing::Values(TStepCase{"Steady", {.Width = 160, .Height = 120, .Frames = 40}},
                      TStepCase{"Ntsc",
                                {.Codec = testvideo::TCodec::H264Mp4,
                                 .Width = 160,
                                 .Height = 120,
                                 .RateNum = 30000,
                                 .RateDen = 1001,
                                 .Frames = 40}},
                      // 1 s at 25 fps, then 1.2 s at 12.5 fps: a frame period back from one of the slow
                      // frames holds no frame, from the first of them two.
                      TStepCase{"VariableRate",
                                {.Codec = testvideo::TCodec::H264Mkv,
                                 .Width = 160,
                                 .Height = 120,
                                 .Frames = 40,
                                 .VariableRate = true}}),
    [](const auto& info) { return std::string(info.param.Name); });

// What each preview showed: the second and the frame on show.
struct TPreviewShown {
    // The whole second the manager reported after the preview.
    int64_t Second;
    // The frame index read from the panel; -1 when unreadable.
    int Frame;
    bool operator==(const TPreviewShown&) const = default;
};

// Lets gtest print mismatched TPreviewShown lists readably.
std::ostream& operator<<(std::ostream& out, const TPreviewShown& shown) {
    return out << "second " << shown.Second << " frame " << shown.Frame;
}

class PreviewTest : public PlayManagerTest {
protected:
    void SetUp() override {
        PlayManagerTest::SetUp();
        // Records the manager's second and the panel's frame each time a preview reaches the
        // screen.
        Manager->OnPreviewShown = [this] {
            Shown.push_back({Manager->Timestamp(), ShownFrame(*Panel).value_or(-1)});
        };
    }
    std::vector<TPreviewShown> Shown;
};

// A preview returns at once; the seconds asked for while one is sought replace each other, so only
// the latest is shown after it.
TEST_F(PreviewTest, OneSeekAtATimeAndTheLatestSecondWins) {
    // 100 frames at 25 fps is 4 seconds, frames 0 to 99.
    Open(100);
    struct Case {
        std::vector<int32_t> Asked;
        std::vector<TPreviewShown> Expected;
    };
    // In {1, 2, 3}, second 1 is sought first; 2 is replaced by 3 before 1 finishes, so the frames
    // shown are 25 and 75. In {0, 3, 2}, 2 replaces 3.
    const Case cases[] = {
        {{2}, {{2, 50}}},
        {{1, 2, 3}, {{1, 25}, {3, 75}}},
        {{0, 3, 2}, {{0, 0}, {2, 50}}},
        {{4}, {{3, 75}}}, // the second the length names has no frame: the last second's is shown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "first asked: " << c.Asked.front() << ", last: " << c.Asked.back());
        Shown.clear();
        for (const int32_t second : c.Asked)
            Manager->Preview(second);
        // Preview only starts a seek. Nothing is shown until RunUntil pumps the loop.
        EXPECT_TRUE(Shown.empty()) << "a preview waited for its frame";
        EXPECT_TRUE(Manager->PreviewPending());
        ASSERT_TRUE(RunUntil([&] { return !Manager->PreviewPending(); }));
        EXPECT_EQ(Shown, c.Expected);
        EXPECT_EQ(Manager->Timestamp(), c.Expected.back().Second);
    }
    // Play goes on right after the frame previewed last.
    Manager->Play();
    RecordFrames();
    ASSERT_TRUE(PlayUntilFrames(1));
    // The last case left frame 75 on show, so playback continues at 76.
    EXPECT_EQ(Frames[0], 76);
}

// A command that uses the decoder ends the preview first: nothing previewed shows after it.
TEST_F(PreviewTest, ACommandEndsThePreviewAndItsFrameStays) {
    struct Case {
        const char* Command;
        std::function<void()> Run;
        int Frame;
    };
    // Seek(1) shows 25, Stop goes back to 0, and opening another 50-frame video shows its frame 0.
    // Timestamp is frame / 25 in each case.
    const Case cases[] = {
        {"seek", [this] { Manager->Seek(1); }, 25},
        {"stop", [this] { Manager->Stop(); }, 0},
        {"open", [this] { Manager->Open(SmallVideo(50)); }, 0},
    };
    Open(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Command);
        Shown.clear();
        // Two previews are asked for, so that both a running seek and a queued one must be
        // dropped.
        Manager->Preview(2);
        Manager->Preview(3);
        c.Run();
        EXPECT_FALSE(Manager->PreviewPending());
        // Pumps the loop for 300 ms with a condition that never holds, giving a late preview time
        // to show if one survived.
        RunUntil([] { return false; }, 300);
        EXPECT_TRUE(Shown.empty());
        EXPECT_EQ(ShownFrame(*Panel), c.Frame);
        EXPECT_EQ(Manager->Timestamp(), c.Frame / 25);
    }
}

TEST_F(PreviewTest, NothingIsPreviewedWhilePlayingOrConverting) {
    Open(50);
    Manager->Play();
    Manager->Preview(1);
    // Preview is refused outright while a playback thread runs.
    EXPECT_FALSE(Manager->PreviewPending());
    Manager->Pause();

    TTempFolder folder;
    Manager->StartConversion(Job(folder.Path));
    Manager->Preview(1);
    // Preview is refused while a conversion runs as well, and nothing is shown after that
    // conversion ends.
    EXPECT_FALSE(Manager->PreviewPending());
    ASSERT_TRUE(RunUntil([&] { return !Manager->Converting(); }));
    EXPECT_TRUE(Shown.empty());
}

TEST_F(PlayManagerTest, PlaybackReportsOnlyAtWindowsAndAtTheEnd) {
    Open(50);
    Manager->Play();
    RecordFrames();
    // The 50-frame video plays to its end on its own, and Playing turns false.
    ASSERT_TRUE(RunUntil([&] { return !Manager->Playing(); }));

    std::vector<int> all(50);
    for (int i = 0; i < 50; ++i)
        all[i] = i;
    EXPECT_EQ(Frames, all);
    // Progress once per closed measuring window (the rate changes at that frame) and once at the end.
    int windows = 0;
    for (std::size_t i = 0; i < FrameRates.size(); ++i)
        windows += FrameRates[i] != (i == 0 ? 0.0 : FrameRates[i - 1]);
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "progress"), windows + 1);
    ASSERT_GE(Log.size(), 2u);
    EXPECT_EQ(Log[Log.size() - 2], "progress");
    EXPECT_EQ(Log.back(), "end");
    // Playing must still be true inside OnPlayEnd.
    EXPECT_TRUE(StateDuringEvent.back()) << "OnPlayEnd runs while Playing is still true";
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "end"), 1);

    // The file's rate again once the fields are refreshed.
    Manager->Stop();
    // Stop refreshes the shown rate from the measured one back to the file's 25 fps and shows
    // frame 0.
    EXPECT_DOUBLE_EQ(Manager->PlaybackRate(), 25.0);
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

    // Gives the panel a 160x120 frame surface, so the next playback can draw.
    Panel->SetFrameSize(160, 120);
    Manager->Play();
    EXPECT_TRUE(Manager->Playing());
    RecordFrames();
    ASSERT_TRUE(PlayUntilFrames(1));
    // A new playback clears the previous error text.
    EXPECT_EQ(Manager->PlayError(), "");
}

TEST_F(PlayManagerTest, ARefusedFileRaisesAndKeepsThePreviousVideo) {
    TTempFolder folder;
    ASSERT_FALSE(folder.Path.empty());
    const std::string broken = folder.Path + "garbage.flv";
    ASSERT_EQ(testvideo::WriteBroken(broken, testvideo::TBroken::Garbage), "");

    // A file the decoder refuses throws EMPEG2Error; with nothing open before, nothing is opened.
    EXPECT_THROW(Manager->Open(broken), EMPEG2Error);
    EXPECT_FALSE(Manager->Opened());

    Open(50);
    Manager->Seek(1);
    // The second refusal leaves the video opened earlier untouched, at second 1 with frame 25 on
    // show, and playback then goes on with 26.
    EXPECT_THROW(Manager->Open(broken), EMPEG2Error);
    EXPECT_TRUE(Manager->Opened());
    EXPECT_EQ(Manager->Video().DisplayWidth, 160);
    EXPECT_EQ(Manager->Video().Duration, 2);
    EXPECT_EQ(Manager->Timestamp(), 1);
    EXPECT_DOUBLE_EQ(Manager->PlaybackRate(), 25.0);
    EXPECT_EQ(ShownFrame(*Panel), 25);

    Manager->Play();
    RecordFrames();
    ASSERT_TRUE(PlayUntilFrames(1));
    EXPECT_EQ(Frames[0], 26);
}

TEST_F(PlayManagerTest, ATruncatedFilePlaysToWhereItBreaksOff) {
    TTempFolder folder;
    ASSERT_FALSE(folder.Path.empty());
    const std::string truncated = folder.Path + "truncated.flv";
    ASSERT_EQ(testvideo::WriteBroken(truncated, testvideo::TBroken::Truncated), "");
    // The truncated file still opens. Playback ends with "end" and no error once the data breaks
    // off.
    ASSERT_NO_THROW(Manager->Open(truncated));

    Manager->Play();
    RecordFrames();
    ASSERT_TRUE(RunUntil([&] { return !Manager->Playing(); }));
    EXPECT_FALSE(Frames.empty());
    EXPECT_EQ(Log.back(), "end");
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "play error"), 0);
}

// 160x120 at 25 frames per second, 3 seconds, coded as fields or as whole frames.
std::string FieldsVideo(bool interlaced) {
    // 75 frames at 25 fps is 3 seconds.
    return testvideo::CachedVideo({.Width = 160, .Height = 120, .Frames = 75, .Interlaced = interlaced});
}

bool Deinterlaced(const TPlayManager& manager) {
    // The test reads the Interlaced bit in the opened video's Picture flags as the sign that
    // deinterlacing was applied.
    return (manager.Video().Picture & TVideoInfo::Interlaced) != 0;
}

// The decoder takes the deinterlacing as it opens a file.
TEST_F(PlayManagerTest, DeinterlacingIsTheDecodersAtOpen) {
    struct TCase {
        bool Interlaced;
        TDeinterlace Mode;
        bool Deinterlaced;
    };
    // Auto follows the source: on for fields, off for whole frames. Never and Always override it
    // either way.
    for (const TCase c :
         {TCase{true, TDeinterlace::Auto, true}, TCase{true, TDeinterlace::Never, false},
          TCase{false, TDeinterlace::Auto, false}, TCase{false, TDeinterlace::Always, true}}) {
        SCOPED_TRACE(::testing::Message() << c.Interlaced << " " << int(c.Mode));
        // A fresh manager for each case, with no panel attached; only the decoder's video info is
        // checked.
        Manager = std::make_unique<TPlayManager>();
        Manager->SetDeinterlace(c.Mode);
        EXPECT_FALSE(Manager->Opened());
        ASSERT_NO_THROW(Manager->Open(FieldsVideo(c.Interlaced)));
        EXPECT_EQ(Deinterlaced(*Manager), c.Deinterlaced);
    }
}

// A change with a video open reaches it at once, where the user was; a running job's decoder is
// left alone and the change waits for the next open.
TEST_F(PlayManagerTest, ANewDeinterlacingReopensTheVideoWhereItWas) {
    ASSERT_NO_THROW(Manager->Open(FieldsVideo(true)));
    Manager->Seek(1);
    Manager->SetDeinterlace(TDeinterlace::Never);
    EXPECT_FALSE(Deinterlaced(*Manager));
    EXPECT_EQ(ShownFrame(*Panel), 25);
    EXPECT_EQ(Manager->Timestamp(), 1);

    Manager->Play();
    ASSERT_TRUE(PlayUntilFrames(1));
    // A change while playing reopens the video and keeps playing.
    Manager->SetDeinterlace(TDeinterlace::Auto);
    EXPECT_TRUE(Deinterlaced(*Manager));
    EXPECT_TRUE(Manager->Playing());
    RecordFrames();
    ASSERT_TRUE(PlayUntilFrames(1));
    Manager->Pause();

    TTempFolder folder;
    ASSERT_FALSE(folder.Path.empty());
    // Three pieces, so the run is still going when the next line changes the mode.
    Manager->StartConversion(Job(folder.Path, [](TRunRequest& request) { request.Pieces = 3; }));
    Manager->SetDeinterlace(TDeinterlace::Never);
    ASSERT_TRUE(RunUntil([&] { return !Manager->Converting(); }));
    EXPECT_EQ(Log.back(), "done");
    // The decoder as it was opened keeps deinterlacing, while the setting itself already reads
    // Never for the next open.
    EXPECT_TRUE(Deinterlaced(*Manager));
    EXPECT_EQ(Manager->Deinterlace(), TDeinterlace::Never);
}

struct TConversionCase {
    const char* Name;
    bool WholeVideo, StartToEnd;
    int32_t Pieces;
    int64_t StartSecond, EndSecond;
    // The number of files the run must write.
    int Files;
    // The frame index read back from the last file.
    int LastFrame; // what the last file shows
};

void PrintTo(const TConversionCase& c, std::ostream* out) {
    *out << c.Name;
}

class PlayManagerConversionTest : public PlayManagerTest,
                                  public ::testing::WithParamInterface<TConversionCase> {};

TEST_P(PlayManagerConversionTest, ReportsEveryFileThenTheEndThenDoneAndKeepsThePosition) {
    const TConversionCase c = GetParam();
    TTempFolder folder;
    ASSERT_FALSE(folder.Path.empty());
    Open(50);
    Manager->Seek(1);
    // Mode is chosen as Whole if WholeVideo, else Range if StartToEnd, else Pieces. The plan is
    // built after Seek(1), with the manager at second 1.
    const TRunPlan job = Job(folder.Path, [&c](TRunRequest& request) {
        request.Mode = c.WholeVideo   ? TRunRequest::TMode::Whole
                       : c.StartToEnd ? TRunRequest::TMode::Range
                                      : TRunRequest::TMode::Pieces;
        request.Pieces = c.Pieces;
        request.StartSecond = c.StartSecond;
        request.EndSecond = c.EndSecond;
    });
    Manager->StartConversion(job);
    EXPECT_TRUE(Manager->Converting());
    ASSERT_TRUE(RunUntil([&] { return !Manager->Converting(); }));

    // One progress per file and one at the end of the job's frames, then done once, last.
    std::vector<std::string> expected(static_cast<std::size_t>(c.Files + 1), "convert progress");
    expected.push_back("done");
    EXPECT_EQ(Log, expected);
    // Converting must still be true inside OnConvertDone.
    EXPECT_TRUE(StateDuringEvent.back()) << "OnConvertDone runs while Converting is still true";
    EXPECT_EQ(Manager->ConvertError(), "");

    EXPECT_EQ(testvideo::ReadFrameIndexFromFile(job.FilePath(c.Files - 1, 0, false)), c.LastFrame);
    // No file beyond the expected count may exist.
    EXPECT_FALSE(std::filesystem::exists(job.FilePath(c.Files, 0, false)));

    // The frame at second 1 is on show again, and playback goes on with the one after it.
    EXPECT_EQ(Manager->Timestamp(), 1);
    Manager->Play();
    RecordFrames();
    ASSERT_TRUE(PlayUntilFrames(1));
    EXPECT_EQ(Frames[0], 26);
}

// The whole video gives 50 files, the last showing frame 49. Second 1 to 1 gives 25 files, the
// last showing 49. Two pieces give 2 files, the last showing frame 25.
INSTANTIATE_TEST_SUITE_P(Modes, PlayManagerConversionTest,
                         ::testing::Values(TConversionCase{"WholeVideo", true, false, 0, 0, 0, 50, 49},
                                           TConversionCase{"StartToEnd", false, true, 0, 1, 1, 25, 49},
                                           TConversionCase{"Pieces", false, false, 2, 0, 0, 2, 25}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A run reads the video from elsewhere; a stepped frame, between seconds, is on show again after it.
TEST_F(PlayManagerTest, ARunKeepsTheSteppedFrame) {
    TTempFolder folder;
    ASSERT_FALSE(folder.Path.empty());
    Open(50);
    Manager->Seek(1);
    ASSERT_TRUE(Manager->StepFrame(true));
    Manager->StartConversion(Job(folder.Path, [](TRunRequest& request) { request.Pieces = 2; }));
    ASSERT_TRUE(RunUntil([&] { return !Manager->Converting(); }));
    EXPECT_EQ(ShownFrame(*Panel), 26);
    EXPECT_TRUE(Manager->FrameStepped());
    // The stepped frame 26 at 25 fps sits at 26 × 40000 = 1040000 µs, between whole seconds.
    EXPECT_EQ(Manager->TimeUs(), 1040000);
    Manager->Play();
    RecordFrames();
    ASSERT_TRUE(PlayUntilFrames(1));
    // After the run, playback goes on right after the stepped frame.
    EXPECT_EQ(Frames[0], 27);
}

TEST_F(PlayManagerTest, AFailedConversionLeavesTheConvertingStateAndANewRunWorks) {
    Open(50);
    // /dev/null is not a directory, so no folder can be made under it and the run fails.
    Manager->StartConversion(Job("/dev/null/x/"));
    ASSERT_TRUE(RunUntil([&] { return !Manager->Converting(); }));
    EXPECT_EQ(Log, std::vector<std::string>{"convert error"});
    // Converting must still be true inside OnConvertError.
    EXPECT_TRUE(StateDuringEvent.back()) << "OnConvertError runs while Converting is still true";
    // The error text names the folder that could not be used.
    EXPECT_NE(Manager->ConvertError().find("/dev/null/x/"), std::string::npos) << Manager->ConvertError();

    TTempFolder folder;
    ASSERT_FALSE(folder.Path.empty());
    const TRunPlan job = Job(folder.Path);
    Log.clear();
    // The same manager runs again after the failure, and a successful run clears the error text.
    Manager->StartConversion(job);
    ASSERT_TRUE(RunUntil([&] { return !Manager->Converting(); }));
    EXPECT_EQ(Log.back(), "done");
    EXPECT_TRUE(std::filesystem::exists(job.FilePath(0, 0, false)));
    EXPECT_EQ(Manager->ConvertError(), "");
}

} // namespace
