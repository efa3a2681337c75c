// The batch against stand-in workers: shell scripts that answer as a worker does, crash, hang or
// find no video, so that every way a worker can end is seen without a decoder that misbehaves.

#include "batch/BatchRunner.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

class BatchRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Temp.Made());
        // The worker's last argument is the video; the video's first line says how to behave.
        Worker = Temp.Path + "worker.sh";
        // The script finds its last argument with a bare for loop over the positional parameters,
        // then picks its behaviour from the first line of that video file. The good case sends one
        // piece name through printf as a literal backslash-n, which the test below expects the
        // runner to turn back into a real newline.
        std::ofstream(Worker)
            << "#!/bin/sh\n"
               "for last; do :; done\n"
               "case $(head -n1 \"$last\") in\n"
               "good) echo 'info \"duration\":4'; echo 'progress 1 2';\n"
               "      echo 'piece 0 0.04 a_0.jpg'; printf '%s\\n' 'piece 1 1 a\\nb_1.jpg';\n"
               "      echo 'end done 2 2';;\n"
               "crash) echo 'progress 1 2'; kill -SEGV $$;;\n"
               "hang) exec sleep 30;;\n"
               "none) echo notvideo; echo 'end skipped 0 0';;\n"
               "quiet) exit 3;;\n"
               "esac\n";
        // Owner read, write and execute let the runner start the script directly by its path.
        fs::permissions(Worker, fs::perms::owner_all);
    }

    // Writes the behaviour word as the video's first line for the script to read; Key and
    // FolderName are both the name, and every video shares the same out folder.
    TLibraryVideo Video(const std::string& name, const std::string& behaviour) {
        std::ofstream(Temp.Path + name) << behaviour << "\n";
        TLibraryVideo video;
        video.Path = Temp.Path + name;
        video.Key = name;
        video.SaveFolder = Temp.Path + "out";
        video.FolderName = name;
        return video;
    }

    TTempFolder Temp;
    std::string Worker;
};

} // namespace

TEST_F(BatchRunnerTest, EachWayAWorkerEndsIsReportedAndTheBatchGoesOn) {
    const std::vector<TLibraryVideo> videos = {Video("good", "good"),   Video("crash", "crash"),
                                               Video("hang", "hang"),   Video("none", "none"),
                                               Video("quiet", "quiet"), Video("good2", "good")};
    TBatchSettings settings;
    settings.Worker = Worker;
    // With three workers at once, the hang runs beside the others, so its one-second limit is
    // tested while the batch keeps moving.
    settings.Jobs = 3;
    settings.TimeoutSeconds = 1;
    TBatchRunner runner(settings);
    std::map<std::string, TVideoReport> reports;
    std::vector<std::size_t> started;
    runner.OnStarted = [&](std::size_t index) { started.push_back(index); };
    runner.OnFinished = [&](std::size_t index, const TVideoReport& report) {
        reports[videos[index].Key] = report;
    };
    std::vector<std::size_t> passedOver;
    runner.OnPassedOver = [&](std::size_t index) { passedOver.push_back(index); };
    // The hang script sleeps 30 s, so finishing in well under 10 s shows the time limit stopped
    // it.
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_TRUE(runner.Run(videos));
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10))
        << "the hang was not cut off";
    // Every video is started, including the one that turns out to hold no video.
    EXPECT_EQ(started.size(), videos.size());
    EXPECT_EQ(reports.count("none"), 0u) << "a file that holds no video is no result";
    // Index 3 is the none video: it reaches OnPassedOver instead of OnFinished.
    EXPECT_EQ(passedOver, std::vector<std::size_t>{3});

    using TStatus = TVideoReport::TStatus;
    // Six videos minus the passed-over one leave five reports.
    ASSERT_EQ(reports.size(), 5u);
    const TVideoReport& good = reports["good"];
    EXPECT_EQ(good.Status, TStatus::Done);
    EXPECT_EQ(good.Files, 2);
    ASSERT_EQ(good.Pieces.size(), 2u);
    EXPECT_EQ(good.Pieces[1].File, "a\nb_1.jpg");
    // 0.04 is the third field of the script's first piece line.
    EXPECT_DOUBLE_EQ(good.Pieces[0].ActualSeconds, 0.04);
    // The info line's duration fragment must appear unchanged in the report's JSON.
    EXPECT_NE(good.Json().find("\"duration\":4"), std::string::npos) << good.Json();
    EXPECT_EQ(reports["good2"].Status, TStatus::Done);
    struct Failure {
        const char* key;
        const char* error;
    };
    // Each reason names the video: in a log of thousands of lines, the file is what one looks for.
    for (const Failure f :
         {Failure{"crash", "The worker process for @crash crashed (Segmentation fault)"},
          Failure{"hang", "Stopped @hang after the time limit of 1 s"},
          Failure{"quiet", "The worker process for @quiet ended without a result (exit status 3)"}}) {
        std::string error = f.error;
        // Video paths are Temp.Path plus the name, so '@' stands for that folder in each expected
        // message.
        error.replace(error.find('@'), 1, Temp.Path);
        EXPECT_EQ(reports[f.key].Status, TStatus::Failed) << f.key;
        EXPECT_EQ(reports[f.key].Error, error) << f.key;
    }
    // The only line crash prints is progress 1 2, so this 1 can only come from that progress line.
    EXPECT_EQ(reports["crash"].Files, 1) << "what the worker wrote before it died is still told";
}

TEST_F(BatchRunnerTest, MissingFilesFailWithoutAWorkerAndAStopEndsTheBatch) {
    // The missing copy goes in front, giving the order missing, hang, good; with one job they run
    // one after another.
    std::vector<TLibraryVideo> videos = {Video("hang", "hang"), Video("good", "good")};
    TLibraryVideo missing = videos.back();
    missing.Path += "-missing";
    videos.insert(videos.begin(), missing);
    TBatchSettings settings;
    settings.Worker = Worker;
    settings.Jobs = 1;
    std::atomic<bool> stop = false;
    settings.StopRequested = [&] { return stop.load(); };
    TBatchRunner runner(settings);
    std::vector<TVideoReport> reports;
    // The first worker start sets the stop, so the hang worker is ended by the stop; no time limit
    // is set here.
    runner.OnStarted = [&](std::size_t) { stop = true; };
    runner.OnFinished = [&](std::size_t, const TVideoReport& report) { reports.push_back(report); };
    EXPECT_FALSE(runner.Run(videos));
    ASSERT_EQ(reports.size(), 2u) << "the video after the stop is not begun";
    // rfind at position 0 checks only the prefix, leaving the system's error text after the last
    // colon free.
    EXPECT_EQ(reports[0].Error.rfind("No such video file: " + missing.Path + ": ", 0), 0u)
        << reports[0].Error;
    EXPECT_EQ(reports[1].Status, TVideoReport::TStatus::Stopped);
}
