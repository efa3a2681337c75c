// The playback thread on the real decoder, with an injected clock: what it reports, what it draws,
// how long it asks to sleep, and how it ends.

#include "PlaybackTestSupport.h"
#include "playback/PlayThread.h"
#include "source/DecoderLoader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Time stands still except for the work the test declares and the sleeps the thread asks for.
class TFakePacer : public TPlayThread::TPacer {
public:
    TClock::time_point Now() override {
        ++NowCalls;
        return TClock::time_point(std::chrono::nanoseconds(Time.load()));
    }
    void Sleep(std::chrono::milliseconds duration, const TThread&) override {
        Sleeps.push_back(duration.count());
        Time += std::chrono::nanoseconds(duration).count();
    }
    void Work(std::chrono::nanoseconds duration) { Time += duration.count(); }

    std::atomic<int64_t> Time{0};
    std::atomic<int> NowCalls{0};
    std::vector<int64_t> Sleeps; // written by the worker; read once it has ended
};

class PlayThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        Panel = BoundPanel();
        Decoder = std::make_unique<TDecoder>("");
    }

    void Open(int frames) {
        ASSERT_NO_THROW(Decoder->Open(SmallVideo(frames)));
        Panel->SetAspect(Decoder->Info().AspectRatio);
        Panel->SetFrameSize(Decoder->Info().FrameWidth, Decoder->Info().FrameHeight);
    }

    // A suspended thread on the fake clock whose every event is recorded as one letter ('f' frame,
    // 'r' rate, 'n' ended, 'x' error), and which spends work of fake time in each frame's event.
    std::unique_ptr<TPlayThread> MakeThread(std::chrono::nanoseconds work) {
        auto pacer = std::make_unique<TFakePacer>();
        Pacer = pacer.get();
        auto thread = std::make_unique<TPlayThread>(*Decoder, std::move(pacer));
        thread->Panel = Panel.get();
        TPlayThread* raw = thread.get();
        const auto record = [this, raw](char event) {
            Events += event;
            if (OnEvent)
                OnEvent(*raw);
        };
        thread->OnFrame = [this, raw, work, record] {
            Rates.push_back(raw->Rate());
            Frames.push_back(ShownFrame(*Panel).value_or(-1));
            Pacer->Work(work);
            record('f');
        };
        thread->OnRate = [record] { record('r'); };
        thread->OnEnded = [record] { record('n'); };
        thread->OnError = [record] { record('x'); };
        return thread;
    }

    static void RunToEnd(TPlayThread& thread) {
        thread.Resume();
        ASSERT_TRUE(RunUntil([&] { return thread.Finished(); }));
        thread.WaitFor();
        EXPECT_FALSE(thread.FatalException());
    }

    std::unique_ptr<TSDLPanel> Panel;
    std::unique_ptr<TDecoder> Decoder;
    TFakePacer* Pacer = nullptr; // owned by the thread
    std::string Events;
    std::vector<double> Rates; // at each frame's event
    std::vector<int> Frames;
    std::function<void(TPlayThread&)> OnEvent;
};

std::vector<int> Range(int count) {
    std::vector<int> all(count);
    for (int i = 0; i < count; ++i)
        all[i] = i;
    return all;
}

// A frame and its sleep take 40 ms of fake time, so the window closes at the 26th frame (its
// measurement is taken after 25 frames of 40 ms) with 26 frames counted in exactly one second.
struct TEndCase {
    int Frames;
    int RateFrame; // 1-based frame whose event is followed by a rate event; 0 for none
    double FinalRate;
};

class PlayThreadEndTest : public PlayThreadTest, public ::testing::WithParamInterface<TEndCase> {};

TEST_P(PlayThreadEndTest, DrawsEveryFrameAndEndsAtTheEndOfTheVideo) {
    const TEndCase c = GetParam();
    Open(c.Frames);
    auto thread = MakeThread(12ms);
    RunToEnd(*thread);

    std::string expected;
    for (int frame = 1; frame <= c.Frames; ++frame)
        expected += frame == c.RateFrame ? "fr" : "f";
    expected += 'n';
    EXPECT_EQ(Events, expected);
    EXPECT_EQ(Frames, Range(c.Frames));
    EXPECT_EQ(thread->Outcome(), TPlayThread::TOutcome::Ended);
    EXPECT_DOUBLE_EQ(thread->Rate(), c.FinalRate);
    // 0 until the window closes, the measured rate from then on.
    std::vector<double> rates(static_cast<std::size_t>(c.Frames), 0.0);
    if (c.RateFrame > 0)
        std::fill(rates.begin() + (c.RateFrame - 1), rates.end(), c.FinalRate);
    EXPECT_EQ(Rates, rates);
    EXPECT_EQ(thread->ErrorMessage(), "");
}

INSTANTIATE_TEST_SUITE_P(Windows, PlayThreadEndTest,
                         ::testing::Values(TEndCase{50, 26, 26.0}, TEndCase{10, 0, 0.0}),
                         [](const auto& info) { return "Frames" + std::to_string(info.param.Frames); });

struct TPacingCase {
    const char* Name;
    double FrameRate;
    std::chrono::nanoseconds Work;
    int64_t Sleep; // -1: never sleeps
};

void PrintTo(const TPacingCase& c, std::ostream* out) {
    *out << c.Name;
}

class PlayThreadPacingTest : public PlayThreadTest, public ::testing::WithParamInterface<TPacingCase> {};

TEST_P(PlayThreadPacingTest, SleepsTheRestOfThePeriodRoundedHalfToEven) {
    const TPacingCase c = GetParam();
    Open(10);
    auto thread = MakeThread(c.Work);
    thread->FrameRate = c.FrameRate;
    RunToEnd(*thread);

    ASSERT_EQ(Frames.size(), 10u);
    const std::vector<int64_t> expected =
        c.Sleep < 0 ? std::vector<int64_t>{} : std::vector<int64_t>(10, c.Sleep);
    EXPECT_EQ(Pacer->Sleeps, expected);
}

INSTANTIATE_TEST_SUITE_P(Pacing, PlayThreadPacingTest,
                         ::testing::Values(TPacingCase{"Work12msAt25fps", 25, 12ms, 28},
                                           TPacingCase{"HalfUpToEven", 25, 12500us, 28},
                                           TPacingCase{"HalfDownToEven", 25, 13500us, 26},
                                           TPacingCase{"FractionalPeriod", 32, 4750us, 26}, // 31.25 - 4.75
                                           TPacingCase{"LessThanHalfAMillisecondLeft", 25, 39700us, 0},
                                           TPacingCase{"WorkFillsThePeriod", 25, 40ms, -1},
                                           TPacingCase{"WorkOverruns", 25, 55ms, -1}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PlayThreadTest, DecoderAtItsEndGivesOnlyTheEndEventAndDrawsNothing) {
    Open(10);
    std::vector<uint32_t> pixels(Decoder->Info().FrameWords());
    while (Decoder->NextFrame(pixels.data())) {
    }
    auto thread = MakeThread(12ms);
    RunToEnd(*thread);

    EXPECT_EQ(Events, "n");
    EXPECT_EQ(ShownFrame(*Panel), std::nullopt);
    EXPECT_TRUE(Pacer->Sleeps.empty());
}

TEST_F(PlayThreadTest, TerminationEndsWithoutAFinalNotification) {
    Open(50);
    auto thread = MakeThread(12ms);
    OnEvent = [this](TPlayThread& t) {
        if (Events.size() == 3)
            t.Terminate();
    };
    RunToEnd(*thread);

    EXPECT_EQ(Events, "fff");
    EXPECT_EQ(ShownFrame(*Panel), 2);
}

TEST_F(PlayThreadTest, WithoutHandlersNeverWaitsForTheGuiThread) {
    Open(50);
    auto pacer = std::make_unique<TFakePacer>();
    auto thread = std::make_unique<TPlayThread>(*Decoder, std::move(pacer));
    thread->Panel = Panel.get();
    thread->Resume();

    // The GUI thread serves nothing here: a notification would block the worker for good.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!thread->Finished() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(thread->Finished());
    thread->WaitFor();
    EXPECT_EQ(thread->Outcome(), TPlayThread::TOutcome::Ended);
    EXPECT_EQ(ShownFrame(*Panel), 49);
}

TEST_F(PlayThreadTest, DestructionCallsNoTargetEvenWithANotificationPending) {
    Open(50);
    auto thread = MakeThread(12ms);
    thread->Resume();
    // Give the worker time to reach its first notification, which nobody serves before the
    // destructor's wait.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (Pacer->NowCalls < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    thread.reset();
    EXPECT_TRUE(Events.empty());
}

TEST_F(PlayThreadTest, PausingDoesNotWaitOutALongFramePeriod) {
    Open(10);
    auto thread = std::make_unique<TPlayThread>(*Decoder); // the real clock
    thread->FrameRate = 0.001;                             // a frame every 1000 s
    thread->Panel = Panel.get();
    thread->OnFrame = [this] { Events += 'f'; };
    thread->Resume();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (Events.empty() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(Events, "f");
    // The thread now sleeps out the period; ending it must not take that long.
    thread.reset();
    EXPECT_EQ(Events, "f");
}

struct TErrorCase {
    const char* Name;
    double FrameRate; // replaces the file's
    bool FrameSurface;
    std::string Events;
};

void PrintTo(const TErrorCase& c, std::ostream* out) {
    *out << c.Name;
}

class PlayThreadErrorTest : public PlayThreadTest, public ::testing::WithParamInterface<TErrorCase> {};

TEST_P(PlayThreadErrorTest, EndsWithTheErrorAndLetsNothingOut) {
    const TErrorCase c = GetParam();
    Open(10);
    if (!c.FrameSurface) {
        Panel.reset();
        Panel = BoundPanel();
    }
    auto thread = MakeThread(12ms);
    thread->FrameRate = c.FrameRate;
    RunToEnd(*thread);

    EXPECT_EQ(Events, c.Events);
    EXPECT_EQ(thread->Outcome(), TPlayThread::TOutcome::Failed);
    EXPECT_NE(thread->ErrorMessage(), "");
    EXPECT_TRUE(Pacer->Sleeps.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Errors, PlayThreadErrorTest,
    ::testing::Values(TErrorCase{"FrameRateZero", 0.0, true, "fx"},
                      TErrorCase{"FrameRateNaN", std::numeric_limits<double>::quiet_NaN(), true, "fx"},
                      TErrorCase{"FrameRateInfinite", std::numeric_limits<double>::infinity(), true, "fx"},
                      TErrorCase{"PanelWithoutFrameSurface", 25.0, false, "x"}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
