// Thumbnail jobs end to end: a real decoder, real files, the status words as the play manager sees them.

#include "ConvertTestSupport.h"
#include "TestVideo.h"
#include "convert/ConvertThread.h"
#include "convert/ThumbnailName.h"
#include "convert/ThumbnailPipeline.h"
#include "platform/QtMainThread.h"
#include "source/DecoderLoader.h"

#include <QCoreApplication>
#include <QTimer>

#include <gmock/gmock.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <numeric>
#include <thread>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Runs one job on a QCoreApplication loop and records every status word it delivers.
class ConvertJobTest : public TempFolderTest {
protected:
    static constexpr int Rate = 25;

    void SetUp() override {
        TempFolderTest::SetUp();
        testvideo::TVideoRecipe recipe{.Codec = testvideo::TCodec::H264Flv,
                                       .Width = 160,
                                       .Height = 120,
                                       .RateNum = Rate,
                                       .Frames = 5 * Rate,
                                       .KeyframeInterval = 50};
        Video = testvideo::CachedVideo(recipe);
        Decoder = std::make_unique<TDecoder>("");
        Decoder->Open(Video);
        FreshJob();
    }

    // The job each case starts from: 80x60 thumbnails of "clip" into the test's folder, no events yet.
    void FreshJob(const std::string& videoName = "clip") {
        Events.clear();
        Job = TRunRequest{};
        Job.Width = 80;
        Job.Height = 60;
        Job.VideoPath = videoName + ".flv";
        Job.SaveFolder = Folder;
    }

    // Records each event as one letter: 's' saved, 'r' rate, 'e' ended, 'd' done, 'x' error,
    // 'p' stopped.
    // onEvent may act on the thread (e.g. terminate).
    void RunJob(std::function<void(TConvertThread&, char, const TConvertProgress&)> onEvent = {}) {
        int argc = 1;
        char name[] = "convert_tests";
        char* argv[] = {name, nullptr};
        InstallQtMainThread();
        QCoreApplication app(argc, argv);
        Thread = std::make_unique<TConvertThread>(*Decoder, Plan());
        Thread->EventLead = EventLead;
        const auto record = [this, onEvent](char event) {
            return [this, onEvent, event](const TConvertProgress& progress) {
                Events += event;
                // The per-file events carry their own copy; the last one shows the thread's final state.
                if (event == 's' || event == 'r')
                    EXPECT_NE(&progress, &Thread->Progress());
                else
                    EXPECT_EQ(&progress, &Thread->Progress());
                if (event == 's')
                    Currents.push_back(progress.Current);
                if (onEvent)
                    onEvent(*Thread, event, progress);
                if (event == 'd' || event == 'x' || event == 'p')
                    QCoreApplication::quit();
            };
        };
        Thread->OnSaved = record('s');
        Thread->OnRate = record('r');
        Thread->OnEnded = record('e');
        Thread->OnDone = record('d');
        Thread->OnError = record('x');
        Thread->OnStopped = record('p');
        QTimer::singleShot(60000, [] {
            ADD_FAILURE() << "the job did not end";
            QCoreApplication::quit();
        });
        Thread->Resume();
        QCoreApplication::exec();
        Thread->WaitFor();
    }

    // The plan of the request as it stands, on the open video.
    TRunPlan Plan() const { return TRunPlan(Job, Decoder->Info()); }
    // The file of plain-named thumbnail i.
    std::string PathOf(int64_t i) const { return Plan().FilePath(i, 0, false); }

    // The frame index each written file shows, in file order; -1 for a file that does not read back.
    std::vector<int> WrittenFrames() const {
        std::vector<int> frames;
        for (int i = 0;; ++i) {
            const std::string path = PathOf(i);
            if (!std::filesystem::exists(path))
                return frames;
            frames.push_back(testvideo::ReadFrameIndexFromFile(path).value_or(-1));
        }
    }

    // Every name in the video's folder, hidden ones included; empty when there is no folder.
    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        if (std::filesystem::is_directory(Folder + "clip"))
            for (const auto& entry : std::filesystem::directory_iterator(Folder + "clip"))
                names.push_back(entry.path().filename().string());
        return names;
    }

    // The events of a job that wrote n files and then ended normally.
    static std::string Saved(int n) { return std::string(static_cast<std::size_t>(n), 's') + "ed"; }

    // A rate event only follows a saved one; it depends on the clock, so it is left out of comparisons.
    std::string EventsWithoutRate() const {
        std::string events;
        for (std::size_t i = 0; i < Events.size(); ++i) {
            if (Events[i] == 'r')
                EXPECT_TRUE(i > 0 && Events[i - 1] == 's') << Events;
            else
                events += Events[i];
        }
        return events;
    }

    std::string Video;
    std::unique_ptr<TDecoder> Decoder;
    TRunRequest Job;
    std::unique_ptr<TConvertThread> Thread;
    std::string Events;
    std::vector<int64_t> Currents;
    int32_t EventLead = TConvertThread::DefaultEventLead;
};

TEST_F(ConvertJobTest, WholeVideoWritesEveryFrameInOrder) {
    Job.Mode = TRunRequest::TMode::Whole;
    RunJob();
    std::vector<int> expected(5 * Rate);
    for (int i = 0; i < 5 * Rate; ++i)
        expected[i] = i;
    EXPECT_THAT(WrittenFrames(), ElementsAreArray(expected));
    EXPECT_EQ(EventsWithoutRate(), Saved(5 * Rate));
    EXPECT_EQ(Thread->Progress().Total, 5 * Rate);
    EXPECT_EQ(Currents.back(), 5 * Rate - 1);
    EXPECT_EQ(Thread->Progress().Written, 5 * Rate);
    EXPECT_EQ(Thread->ErrorMessage(), "");
}

// The workers make thumbnails ahead of the events and the events are queued: a file must still be
// whole on disk when its event comes, and the events come one per file in order.
TEST_F(ConvertJobTest, EachFileIsOnDiskWhenItsEventComes) {
    Job.Mode = TRunRequest::TMode::Whole;
    RunJob([this](TConvertThread&, char event, const TConvertProgress& progress) {
        if (event != 's')
            return;
        // The event names the file it reports, and where its frame lies.
        EXPECT_EQ(progress.Path, PathOf(progress.Current));
        EXPECT_EQ(progress.PositionMs, progress.Current * 1000 / Rate);
        EXPECT_EQ(testvideo::ReadFrameIndexFromFile(progress.Path),
                  std::optional<int>(static_cast<int>(progress.Current)));
        EXPECT_EQ(progress.Written, progress.Current + 1);
    });
    EXPECT_EQ(EventsWithoutRate(), Saved(5 * Rate));
    std::vector<int64_t> expected(5 * Rate);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(Currents, expected);
}

// Each style's names sort in frame order and say which frame they hold.
TEST_F(ConvertJobTest, NamesFollowTheFramesTheyHold) {
    struct Case {
        const char* what;
        void (*setUp)(TRunRequest&);
        std::string (*expectedStem)(int frame); // the name part after "clip_"
        std::size_t files;
    };
    const Case cases[] = {
        {"padded whole video",
         [](TRunRequest& j) {
             j.Mode = TRunRequest::TMode::Whole;
             j.Output.Names = TNameStyle::Padded;
         },
         [](int frame) {
             char text[8];
             std::snprintf(text, sizeof text, "%03d", frame); // 125 frames: largest index 124
             return std::string(text);
         },
         5 * Rate},
        {"time start to end",
         [](TRunRequest& j) {
             j.Mode = TRunRequest::TMode::Range;
             j.StartSecond = 1;
             j.EndSecond = 2;
             j.Output.Names = TNameStyle::Time;
         },
         [](int frame) { return TimeName(int64_t{frame} * 1000 / Rate); }, 2 * Rate},
        {"time pieces",
         [](TRunRequest& j) {
             j.Pieces = 2;
             j.Output.Names = TNameStyle::Time;
             j.Output.Format = TOutputFormat::Png;
         },
         [](int frame) { return TimeName(int64_t{frame} * 1000 / Rate); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job = TRunRequest{};
        Job.Width = 80;
        Job.Height = 60;
        std::string name = c.what;
        std::replace(name.begin(), name.end(), ' ', '-');
        Job.VideoPath = name + ".flv";
        Job.SaveFolder = Folder;
        c.setUp(Job);
        Events.clear();
        RunJob();
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Plan().OutputFolder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        ASSERT_EQ(names.size(), c.files);
        const std::string ext = "." + FormatName(Job.Output.Format);
        for (const std::string& name : names) {
            const std::optional<int> frame = testvideo::ReadFrameIndexFromFile(Plan().OutputFolder() + name);
            ASSERT_TRUE(frame) << name;
            EXPECT_EQ(name, Plan().VideoName() + "_" + c.expectedStem(*frame) + ext);
        }
    }
}

TEST_F(ConvertJobTest, PiecesLandOnTheirWholeSeconds) {
    Job.Pieces = 2; // step 5 / 2 = 2 seconds
    RunJob();
    EXPECT_THAT(WrittenFrames(), ElementsAre(0, 2 * Rate));
    EXPECT_EQ(EventsWithoutRate(), Saved(2));
    EXPECT_EQ(Thread->Progress().Total, 2);
}

TEST_F(ConvertJobTest, PiecesOfAShortVideoCountOnlyThoseInsideIt) {
    Job.Pieces = 12; // 5 s / 12 = 0: one piece per second, and only 5 seconds exist
    RunJob();
    EXPECT_THAT(WrittenFrames(), ElementsAre(0, Rate, 2 * Rate, 3 * Rate, 4 * Rate));
    EXPECT_EQ(EventsWithoutRate(), Saved(5));
    EXPECT_EQ(Thread->Progress().Total, 5);
    EXPECT_EQ(Plan().ResultNote(Thread->Progress().Written), "only 5 of 12 pieces fit in the video");
}

TEST_F(ConvertJobTest, StartToEndTakesEveryFrameOfTheSelection) {
    Job.Mode = TRunRequest::TMode::Range;
    Job.StartSecond = 1;
    Job.EndSecond = 2;
    RunJob();
    std::vector<int> expected;
    for (int i = Rate; i < 3 * Rate; ++i)
        expected.push_back(i);
    EXPECT_THAT(WrittenFrames(), ElementsAreArray(expected));
    EXPECT_EQ(EventsWithoutRate(), Saved(2 * Rate));
}

// While a job makes reduced thumbnails the decoder converts only the rows they are made from: the
// files must hold the bytes that whole frames give, and frames read in the job's last event (where
// the play manager rewinds for its preview) must be whole again. Whole and fractional ratios.
TEST_F(ConvertJobTest, ReducedThumbnailsAreThoseOfWholeFrames) {
    const std::size_t words = Decoder->Info().FrameWords();
    std::vector<std::vector<uint32_t>> whole;
    Decoder->Rewind();
    for (int i = 0; i < Rate; ++i) {
        std::vector<uint32_t> pixels(words);
        ASSERT_TRUE(Decoder->NextFrame(pixels.data()));
        whole.push_back(std::move(pixels));
    }
    for (const auto& [width, height] : {std::pair{32, 24}, std::pair{50, 37}}) {
        FreshJob("clip" + std::to_string(width));
        Job.Width = width;
        Job.Height = height;
        Job.Mode = TRunRequest::TMode::Range;
        Job.EndSecond = 0;
        std::vector<uint32_t> afterJob;
        RunJob([&](TConvertThread&, char event, const TConvertProgress&) {
            if (event != 'd')
                return;
            Decoder->Rewind();
            std::vector<uint32_t> pixels(words);
            if (Decoder->NextFrame(pixels.data()))
                afterJob = std::move(pixels);
        });
        ASSERT_EQ(EventsWithoutRate(), Saved(Rate)) << width << "x" << height;
        EXPECT_TRUE(afterJob == whole[0]) << width << "x" << height << ": the first frame after the job";
        TThumbnailPipeline pipeline;
        pipeline.SetFrameSize(Decoder->Info().FrameWidth, Decoder->Info().FrameHeight);
        pipeline.SetThumbSize(width, height);
        const std::string reference = Folder + "reference.jpg";
        for (int i = 0; i < Rate; ++i) {
            pipeline.TakeFrame(TDecoderFrame{whole[static_cast<std::size_t>(i)].data()});
            pipeline.SavePicture(reference);
            EXPECT_EQ(FileBytes(PathOf(i)), FileBytes(reference))
                << width << "x" << height << ", frame " << i;
        }
    }
}

TEST_F(ConvertJobTest, StartToEndPastTheEndStopsAtTheStream) {
    Job.Mode = TRunRequest::TMode::Range;
    Job.StartSecond = 4;
    Job.EndSecond = 9;
    RunJob();
    EXPECT_EQ(WrittenFrames().size(), std::size_t(Rate));
    EXPECT_EQ(EventsWithoutRate(), Saved(Rate));
    EXPECT_EQ(Thread->Progress().Total, 2 * Rate); // the plan cuts the range at the video's last second
    EXPECT_EQ(Plan().ResultNote(Thread->Progress().Written), "the video ends early");
}

TEST_F(ConvertJobTest, AJobThatFindsNoFrameFails) {
    Job.Mode = TRunRequest::TMode::Range;
    Job.StartSecond = 5; // the video's length: no frame lies there
    Job.EndSecond = 8;
    RunJob();
    EXPECT_TRUE(WrittenFrames().empty());
    EXPECT_EQ(Events, "x");
    EXPECT_NE(Thread->ErrorMessage().find("No thumbnail was made"), std::string::npos)
        << Thread->ErrorMessage();
}

TEST_F(ConvertJobTest, TerminationStopsEachModeAfterTheFileBeingWritten) {
    struct Case {
        const char* mode;
        void (*set)(TRunRequest&);
    };
    const Case cases[] = {
        {"whole video", [](TRunRequest& j) { j.Mode = TRunRequest::TMode::Whole; }},
        {"start to end",
         [](TRunRequest& j) {
             j.Mode = TRunRequest::TMode::Range;
             j.StartSecond = 0;
             j.EndSecond = 3;
         }},
        {"pieces", [](TRunRequest& j) { j.Pieces = 5; }},
    };
    for (const Case& c : cases)
        // A lead of 2 keeps even the five pieces from ending before the stop is seen.
        for (const int32_t lead : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.mode << ", lead " << lead);
            std::filesystem::remove_all(Folder + "clip");
            FreshJob();
            c.set(Job);
            EventLead = lead;
            // With a lead of 1 each file waits for its event, so the stop comes right after file 2;
            // with more the job may have written a file more by the time the event is handled.
            RunJob([](TConvertThread& thread, char event, const TConvertProgress& progress) {
                if (event == 's' && progress.Current == (thread.EventLead == 1 ? 2 : 0))
                    thread.Terminate();
            });
            // Whole files, each reported once, then the stop instead of the normal end.
            const std::string events = EventsWithoutRate();
            const std::size_t written = events.size() - 1;
            EXPECT_EQ(events, std::string(written, 's') + "p");
            if (lead == 1)
                EXPECT_EQ(written, 3u);
            else
                EXPECT_GE(written, 1u);
            EXPECT_EQ(WrittenFrames().size(), written);
            for (int frame : WrittenFrames())
                EXPECT_GE(frame, 0);
            // Nothing the workers made ahead stays behind: no later file, no temporary one.
            EXPECT_EQ(FolderNames().size(), written);
            EXPECT_EQ(Thread->Progress().Written, static_cast<int64_t>(written));
        }
}

// A window that falls behind holds the job back once its lead of events is waiting.
TEST_F(ConvertJobTest, JobRunsNoFurtherAheadOfItsEventsThanItsLead) {
    Job.Mode = TRunRequest::TMode::Whole;
    EventLead = 4;
    std::size_t filesWhileBehind = 0;
    RunJob([this, &filesWhileBehind](TConvertThread&, char event, const TConvertProgress& progress) {
        if (event != 's' || progress.Current != 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        filesWhileBehind = WrittenFrames().size();
    });
    EXPECT_GE(filesWhileBehind, 1u);
    EXPECT_LE(filesWhileBehind, 4u);
    EXPECT_EQ(EventsWithoutRate(), Saved(5 * Rate));
}

TEST_F(ConvertJobTest, OverwritesItsOwnNamesAndLeavesOtherFiles) {
    std::filesystem::create_directory(Folder + "clip");
    const std::string stale = PathOf(0);
    const std::string other = PathOf(99);
    std::ofstream(stale) << "not a picture";
    std::ofstream(other) << "an earlier run";
    Job.Pieces = 1;
    RunJob();
    EXPECT_EQ(testvideo::ReadFrameIndexFromFile(stale), 0);
    const std::vector<char> kept = FileBytes(other);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier run");
}

TEST_F(ConvertJobTest, PlantedLinksAreNeverWrittenThrough) {
    // A link at a thumbnail's name is replaced by the picture; its target keeps its contents.
    std::filesystem::create_directory(Folder + "clip");
    std::ofstream(Folder + "precious.txt") << "keep me";
    std::filesystem::create_symlink(Folder + "precious.txt", PathOf(0));
    // What a killed run left half-written goes; other hidden files stay.
    std::ofstream(Folder + "clip/.clip_7.jpg.AbCdEf.tmp") << "half a picture";
    std::ofstream(Folder + "clip/.keep.txt") << "mine";
    Job.Pieces = 1;
    RunJob();
    EXPECT_EQ(EventsWithoutRate(), Saved(1));
    EXPECT_FALSE(std::filesystem::is_symlink(PathOf(0)));
    EXPECT_EQ(testvideo::ReadFrameIndexFromFile(PathOf(0)), 0);
    const std::vector<char> kept = FileBytes(Folder + "precious.txt");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");
    EXPECT_FALSE(std::filesystem::exists(Folder + "clip/.clip_7.jpg.AbCdEf.tmp"));
    EXPECT_TRUE(std::filesystem::exists(Folder + "clip/.keep.txt"));

    // The folder named after the video is not followed out of the save folder.
    Events.clear();
    std::filesystem::remove_all(Folder + "clip");
    std::filesystem::create_directory(Folder + "elsewhere");
    std::filesystem::create_directory_symlink(Folder + "elsewhere", Folder + "clip");
    RunJob();
    EXPECT_EQ(Events, "x");
    EXPECT_NE(Thread->ErrorMessage().find(Folder + "clip is a symbolic link"), std::string::npos)
        << Thread->ErrorMessage();
    EXPECT_TRUE(std::filesystem::is_empty(Folder + "elsewhere"));
}

TEST_F(ConvertJobTest, AnUnwritableFolderFailsTheJobAndCountsNothing) {
    Job.SaveFolder = "/dev/null/";
    Job.Mode = TRunRequest::TMode::Whole;
    RunJob();
    EXPECT_EQ(Events, "x");
    EXPECT_NE(Thread->ErrorMessage().find("/dev/null/clip"), std::string::npos) << Thread->ErrorMessage();
}

// The first files are written by the job itself, later ones ahead by its workers: a failure in
// either stops the job at that file, and what the workers made after it goes.
TEST_F(ConvertJobTest, AFailedWriteAfterSomeFilesStopsAtOnce) {
    for (const int failing : {2, 40}) {
        SCOPED_TRACE(testing::Message() << "file " << failing);
        std::filesystem::remove_all(Folder + "clip");
        FreshJob();
        Job.Mode = TRunRequest::TMode::Whole;
        // The file's name is taken by a folder, so its save fails.
        std::filesystem::create_directories(PathOf(failing));
        RunJob();
        EXPECT_EQ(Events, std::string(static_cast<std::size_t>(failing), 's') + "x");
        EXPECT_NE(Thread->ErrorMessage().find("clip_" + std::to_string(failing) + ".jpg"), std::string::npos)
            << Thread->ErrorMessage();
        // The files before it and the folder in its way.
        EXPECT_EQ(FolderNames().size(), static_cast<std::size_t>(failing) + 1);
    }
}

// The folder goes while the workers hold files written ahead into it: the job makes it again and
// writes every later file, none lost.
TEST_F(ConvertJobTest, AFolderRemovedDuringTheJobIsMadeAgain) {
    Job.Mode = TRunRequest::TMode::Whole;
    EventLead = 1;
    RunJob([this](TConvertThread&, char event, const TConvertProgress& progress) {
        if (event != 's' || progress.Current != 20)
            return;
        // The workers may write into it while it goes: until it is gone at once.
        std::error_code error;
        do
            std::filesystem::remove_all(Folder + "clip", error);
        while (error);
    });
    EXPECT_EQ(EventsWithoutRate(), Saved(5 * Rate));
    const std::vector<std::string> names = FolderNames();
    EXPECT_EQ(names.size(), static_cast<std::size_t>(5 * Rate - 21));
    for (int i = 21; i < 5 * Rate; ++i)
        EXPECT_EQ(testvideo::ReadFrameIndexFromFile(PathOf(i)), i) << "file " << i;
}

// After the first file the video's folder is put aside, or removed, and a link to another folder
// takes its name. No file may go through the link: the job writes on into the folder it made,
// wherever that went, or stops at the link. Exchanged back and forth, the link stands there for
// moments while files are written: a writer that checked the name and then used it would be caught
// between the two.
TEST_F(ConvertJobTest, AFolderSwappedForALinkSendsNoFileThroughIt) {
    // The link waits beside the folder as "aside" and trades places with it in one step.
    const auto exchange = [this] {
        ASSERT_EQ(renameat2(AT_FDCWD, (Folder + "clip").c_str(), AT_FDCWD, (Folder + "aside").c_str(),
                            RENAME_EXCHANGE),
                  0)
            << std::strerror(errno);
    };
    enum class TSwap { Once, Removed, BackAndForth };
    struct Case {
        const char* what;
        TSwap swap;
        std::string events;
        std::string error;   // part of the job's error; empty: none
        const char* filesIn; // where all the job's files are; nullptr: not looked at
    };
    const Case cases[] = {
        {"put aside", TSwap::Once, std::string(5 * Rate, 's') + "x", Folder + "clip was moved or replaced",
         "aside"},
        {"removed", TSwap::Removed, "sx", Folder + "clip is a symbolic link", nullptr},
        {"exchanged back and forth", TSwap::BackAndForth, Saved(5 * Rate), "", "clip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"clip", "aside", "elsewhere"})
            std::filesystem::remove_all(Folder + name);
        std::filesystem::create_directory(Folder + "elsewhere");
        std::filesystem::create_directory_symlink(Folder + "elsewhere", Folder + "aside");
        FreshJob();
        Job.Mode = TRunRequest::TMode::Whole;
        EventLead = 1;
        std::atomic<bool> exchanging = false;
        std::thread exchanger;
        const auto stopExchanging = [&] {
            exchanging = false;
            if (exchanger.joinable())
                exchanger.join();
        };
        RunJob([&](TConvertThread&, char event, const TConvertProgress& progress) {
            if (event != 's')
                return;
            if (progress.Current == 100)
                stopExchanging();
            if (progress.Current != 0)
                return;
            switch (c.swap) {
            case TSwap::Once:
                exchange();
                break;
            case TSwap::Removed: {
                std::error_code error;
                do
                    std::filesystem::remove_all(Folder + "clip", error);
                while (error);
                std::filesystem::rename(Folder + "aside", Folder + "clip");
                break;
            }
            case TSwap::BackAndForth:
                exchanging = true;
                exchanger = std::thread([&] {
                    // An even number of exchanges leaves the folder at its name.
                    for (int n = 0; exchanging || n % 2 != 0; ++n)
                        exchange();
                });
                break;
            }
        });
        stopExchanging();
        EXPECT_TRUE(std::filesystem::is_empty(Folder + "elsewhere"));
        EXPECT_EQ(EventsWithoutRate(), c.events);
        if (c.error.empty())
            EXPECT_EQ(Thread->ErrorMessage(), "");
        else
            EXPECT_NE(Thread->ErrorMessage().find(c.error), std::string::npos) << Thread->ErrorMessage();
        if (c.filesIn != nullptr) {
            const std::string into = Folder + c.filesIn + "/";
            for (int i = 0; i < 5 * Rate; ++i)
                EXPECT_EQ(testvideo::ReadFrameIndexFromFile(
                              into + std::filesystem::path(PathOf(i)).filename().string()),
                          i)
                    << "file " << i;
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(into),
                                    std::filesystem::directory_iterator()),
                      5 * Rate);
        }
    }
}
