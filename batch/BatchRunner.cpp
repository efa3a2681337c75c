/*
 * Runs a list of videos, each in its own worker process, at most Jobs at a time, all on the thread
 * that calls Run. Start spawns a worker with its stdout on a non-blocking pipe; Run polls the
 * pipes, ReadFrom turns each complete protocol line into report fields, and Finish reaps the
 * process once its output ends and settles the status. A stop sends SIGTERM and starts no more
 * videos; a time limit ends a worker with SIGKILL.
 */
#include "batch/BatchRunner.h"

#include "batch/WorkerProtocol.h"
#include "source/FileKind.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
}

// Closes a descriptor when its owner goes; the batch holds one per running worker.
class TDescriptor {
public:
    explicit TDescriptor(int fd = -1) : FFd(fd) {}
    // Moving leaves -1 behind, so the descriptor is closed once, also when erasing from the worker
    // vector shifts elements.
    TDescriptor(TDescriptor&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
    TDescriptor& operator=(TDescriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            FFd = std::exchange(other.FFd, -1);
        }
        return *this;
    }
    ~TDescriptor() { Reset(); }
    int Get() const { return FFd; }
    void Reset() {
        if (FFd >= 0)
            close(FFd);
        FFd = -1;
    }

private:
    int FFd;
};

class TSpawnActions {
public:
    TSpawnActions() { posix_spawn_file_actions_init(&FActions); }
    ~TSpawnActions() { posix_spawn_file_actions_destroy(&FActions); }
    TSpawnActions(const TSpawnActions&) = delete;
    TSpawnActions& operator=(const TSpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &FActions; }

private:
    posix_spawn_file_actions_t FActions;
};

// "60", "2.5": a time limit as the user wrote it.
std::string SecondsText(double seconds) {
    char text[32];
    // %g drops trailing zeros and keeps up to six significant digits: 60.0 gives "60", 2.5 gives
    // "2.5".
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

} // namespace

struct TBatchRunner::TWorker {
    std::size_t Index = 0;
    pid_t Pid = -1;
    TDescriptor Output;
    std::string Pending; // bytes of a line not yet ended
    TClock::time_point Started;
    // Set once, when the limit kills the worker; its own reported status is then ignored.
    bool TimedOut = false;
    // Set when a stop sent SIGTERM, so that a death by signal counts as stopped, not crashed.
    bool AskedToStop = false;
    // The worker said "notvideo": Finish passes over it instead of reporting, unless it also timed
    // out.
    bool NotVideo = false;
    bool Ended = false; // its output reached its end
    TVideoReport Report;
    std::string Final; // the status the worker reported, empty when it reported none
};

TBatchRunner::TBatchRunner(TBatchSettings settings) : FSettings(std::move(settings)) {}

// Counts the CPUs this process may run on by its affinity mask; a failed query counts as one.
int32_t TBatchRunner::AutoJobs() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int count = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    return std::max(1, count);
}

// Skipped videos are left out of the rate, as they took no time: 60 s elapsed, 30 ended of which
// 10 skipped, 130 in all gives 60 / 20 × 100 = 300 s left. No estimate before one second, while
// only skips have ended, or when none remain.
std::optional<int64_t> TBatchRunner::SecondsLeft(double elapsedSeconds, int64_t ended, int64_t skipped,
                                                 int64_t total) {
    if (elapsedSeconds < 1 || ended <= skipped || ended >= total)
        return std::nullopt;
    return std::llround(elapsedSeconds / static_cast<double>(ended - skipped) *
                        static_cast<double>(total - ended));
}

std::vector<std::string> TBatchRunner::WorkerArguments(const TBatchSettings& settings,
                                                       const TLibraryVideo& video) {
    // "--" comes last before the path, so a path starting with a dash is not read as an option.
    // With 8 CPUs and 3 jobs each worker decodes on 2 threads; with more jobs than CPUs, on 1.
    std::vector<std::string> arguments = {settings.Worker, "--worker",       "--key",         video.Key,
                                          "--into",        video.SaveFolder, video.FolderName};
    if (video.Probe)
        arguments.push_back("--probe");
    // Workers side by side share the cores: each decodes on its share rather than all on every core.
    if (settings.Jobs > 1)
        arguments.insert(arguments.end(),
                         {"--decode-threads", std::to_string(std::max(1, AutoJobs() / settings.Jobs))});
    const std::vector<std::string> choices = ChoiceArguments(settings.Choices);
    arguments.insert(arguments.end(), choices.begin(), choices.end());
    arguments.insert(arguments.end(), {"--", video.Path});
    return arguments;
}

TVideoReport TBatchRunner::FirstReport(const TLibraryVideo& video) {
    TVideoReport report;
    report.Source = video.Path;
    report.Output = std::filesystem::absolute(video.OutputFolder()).lexically_normal().string() + "/";
    report.Stamp = TDoneRecord::StampOf(video.Path);
    return report;
}

// Done earlier only when the video has a stamp and a record built from its key, that stamp and the
// current ChoicesKey finds its files in the output folder; otherwise it runs again.
std::optional<TVideoReport> TBatchRunner::DoneEarlier(const TLibraryVideo& video,
                                                      const TBatchChoices& choices) {
    TVideoReport report = FirstReport(video);
    if (!report.Stamp)
        return std::nullopt;
    const TDoneRecord record(video.Key, *report.Stamp, ChoicesKey(choices));
    const auto files = record.FilesIn(video.OutputFolder());
    if (!files)
        return std::nullopt;
    report.Files = *files;
    report.Status = TVideoReport::TStatus::Skipped;
    return report;
}

// A video that fails a check, is skipped or cannot be spawned ends here through OnFinished,
// without OnStarted and without entering running.
void TBatchRunner::Start(const TLibraryVideo& video, std::size_t index, std::vector<TWorker>& running) {
    TVideoReport report = FirstReport(video);
    const auto finish = [&](TVideoReport::TStatus status, const std::string& error) {
        report.Status = status;
        report.Error = error;
        if (OnFinished)
            OnFinished(index, report);
    };
    if (const std::string problem = VideoFileProblem(video.Path); !problem.empty())
        return finish(TVideoReport::TStatus::Failed, problem);
    if (FSettings.SkipDone) {
        if (const auto skipped = DoneEarlier(video, FSettings.Choices)) {
            if (OnFinished)
                OnFinished(index, *skipped);
            return;
        }
    }

    int pipeEnds[2];
    // Close-on-exec keeps this pipe out of workers spawned later: a write end leaked into another
    // child would delay end of file until that child ended too. The dup2 copy on the child's
    // stdout is not close-on-exec, so the worker still writes to it.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return finish(TVideoReport::TStatus::Failed,
                      std::string("Cannot start a worker: ") + std::strerror(errno));
    TDescriptor readEnd(pipeEnds[0]);
    TDescriptor writeEnd(pipeEnds[1]);
    TSpawnActions actions;
    posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.Get(), writeEnd.Get(), STDOUT_FILENO);
    std::vector<std::string> arguments = WorkerArguments(FSettings, video);
    std::vector<char*> argv;
    // argv points into arguments, so arguments must outlive the posix_spawn call.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (const int error =
            posix_spawn(&pid, FSettings.Worker.c_str(), actions.Get(), nullptr, argv.data(), environ);
        error != 0)
        return finish(TVideoReport::TStatus::Failed,
                      "Cannot start the worker " + FSettings.Worker + ": " + std::strerror(error));
    // With the parent's write end closed, the read end sees end of file once the worker closes its
    // stdout, by exiting or being killed.
    writeEnd.Reset();
    fcntl(readEnd.Get(), F_SETFL, fcntl(readEnd.Get(), F_GETFL) | O_NONBLOCK);
    TWorker& worker = running.emplace_back();
    worker.Index = index;
    worker.Pid = pid;
    worker.Output = std::move(readEnd);
    worker.Started = TClock::now();
    worker.Report = std::move(report);
    if (OnStarted)
        OnStarted(index);
}

// Reads until the pipe is empty or ended, keeping an unfinished line in Pending. Each line is a
// word and the rest: "progress 12 40" sets Files 12 and Expected 40; unknown words and lines whose
// numbers do not parse are ignored.
void TBatchRunner::ReadFrom(TWorker& worker) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(worker.Output.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return; // nothing more for now
        if (got == 0) {
            worker.Ended = true;
            return;
        }
        worker.Pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t lineEnd;
        while ((lineEnd = worker.Pending.find('\n')) != std::string::npos) {
            const std::string line = worker.Pending.substr(0, lineEnd);
            worker.Pending.erase(0, lineEnd + 1);
            const std::size_t space = line.find(' ');
            const std::string word = line.substr(0, space);
            const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
            TVideoReport& report = worker.Report;
            if (word == "progress") {
                long long written = 0, total = 0;
                if (std::sscanf(rest.c_str(), "%lld %lld", &written, &total) == 2) {
                    report.Files = written;
                    report.Expected = total;
                    if (OnProgress)
                        OnProgress(worker.Index, written, total);
                }
            } else if (word == "piece") {
                TPieceReport piece;
                int used = 0;
                // The space before %n skips spaces, so used marks where the name starts: in "10
                // 10.04 a.jpg" it is 9. %n is not counted in the return value, and used stays 0
                // unless scanning got that far.
                if (std::sscanf(rest.c_str(), "%lf %lf %n", &piece.AskedSeconds, &piece.ActualSeconds,
                                &used) >= 2 &&
                    used > 0) {
                    piece.File = WorkerText(rest.substr(static_cast<std::size_t>(used)));
                    report.Pieces.push_back(std::move(piece));
                }
            } else if (word == "video") {
                TVideoInfo video;
                if (std::sscanf(rest.c_str(), "%d %d %lf %d", &video.DisplayWidth, &video.DisplayHeight,
                                &video.FrameRate, &video.Duration) == 4)
                    report.Video = video;
            } else if (word == "info")
                report.Facts = rest;
            else if (word == "note")
                report.Note = WorkerText(rest);
            else if (word == "error")
                report.Error = WorkerText(rest);
            else if (word == "sheet")
                report.Sheet = WorkerText(rest);
            else if (word == "vtt")
                report.Vtt = WorkerText(rest);
            else if (word == "preview")
                report.Preview = WorkerText(rest);
            else if (word == "output")
                report.Output = WorkerText(rest);
            else if (word == "end") {
                long long files = 0, total = 0;
                char status[16] = {};
                if (std::sscanf(rest.c_str(), "%15s %lld %lld", status, &files, &total) == 3) {
                    worker.Final = status;
                    report.Files = files;
                    report.Expected = total;
                }
            } else if (word == "notvideo")
                worker.NotVideo = true;
        }
    }
}

// Runs once the output has ended: reaps the process, retrying on EINTR, and closes the pipe. A
// reported status wins unless the limit killed the worker; otherwise the status comes from how the
// process ended, and a signal death after a batch-wide stop counts as Stopped. Seconds span spawn
// to reaping.
void TBatchRunner::Finish(TWorker& worker, bool stopping) {
    int status = 0;
    while (waitpid(worker.Pid, &status, 0) < 0 && errno == EINTR) {
    }
    worker.Output.Reset();
    if (worker.NotVideo && !worker.TimedOut) {
        if (OnPassedOver)
            OnPassedOver(worker.Index);
        return;
    }
    TVideoReport& report = worker.Report;
    report.Seconds = SecondsSince(worker.Started);
    using TStatus = TVideoReport::TStatus;
    if (!worker.Final.empty() && !worker.TimedOut) {
        report.Status = worker.Final == "done"      ? TStatus::Done
                        : worker.Final == "stopped" ? TStatus::Stopped
                                                    : TStatus::Failed;
    } else {
        // The worker died before it could say how its video ended.
        report.Status = TStatus::Failed;
        // A 60 s limit reads "after the time limit of 60 s".
        if (worker.TimedOut)
            report.Error = "Stopped " + report.Source + " after the time limit of " +
                           SecondsText(FSettings.TimeoutSeconds) + " s";
        else if (WIFSIGNALED(status) && worker.AskedToStop && stopping)
            report.Status = TStatus::Stopped;
        else if (WIFSIGNALED(status))
            report.Error =
                "The worker process for " + report.Source + " crashed (" + strsignal(WTERMSIG(status)) + ")";
        else
            report.Error = "The worker process for " + report.Source +
                           " ended without a result (exit status " + std::to_string(WEXITSTATUS(status)) +
                           ")";
    }
    if (OnFinished)
        OnFinished(worker.Index, report);
}

// Returns false when a stop cut the batch short; videos never handed to Start then get no callback
// at all.
bool TBatchRunner::Run(const std::vector<TLibraryVideo>& videos) {
    std::vector<TWorker> running;
    running.reserve(static_cast<std::size_t>(std::max(1, FSettings.Jobs)));
    std::size_t next = 0;
    bool stopping = false;
    while ((!stopping && next < videos.size()) || !running.empty()) {
        // Asked at most once per pass, about every tenth of a second, and never again once
        // stopping.
        if (!stopping && FSettings.StopRequested && FSettings.StopRequested()) {
            stopping = true;
            for (TWorker& worker : running) {
                worker.AskedToStop = true;
                kill(worker.Pid, SIGTERM);
            }
        }
        while (!stopping && next < videos.size() &&
               running.size() < static_cast<std::size_t>(std::max(1, FSettings.Jobs))) {
            const std::size_t index = next++;
            Start(videos[index], index, running);
        }
        // Every video just handed to Start may have ended at once; with nothing running, loop back
        // to start the next.
        if (running.empty())
            continue;
        std::vector<pollfd> waits;
        for (const TWorker& worker : running)
            waits.push_back({worker.Output.Get(), POLLIN, 0});
        // A tenth of a second: how soon a stop or a time limit is seen.
        poll(waits.data(), waits.size(), 100);
        // Every worker is read after each wait, ready or not; an empty non-blocking pipe just
        // returns.
        for (TWorker& worker : running) {
            ReadFrom(worker);
            if (!worker.TimedOut && FSettings.TimeoutSeconds > 0 &&
                SecondsSince(worker.Started) > FSettings.TimeoutSeconds) {
                // A decoder that spins may never look at a polite request: the limit is firm.
                worker.TimedOut = true;
                kill(worker.Pid, SIGKILL);
            }
        }
        // Only workers whose output reached its end are reaped and removed.
        for (auto worker = running.begin(); worker != running.end();) {
            if (!worker->Ended) {
                ++worker;
                continue;
            }
            Finish(*worker, stopping);
            worker = running.erase(worker);
        }
    }
    return !stopping;
}
