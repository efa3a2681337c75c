#pragma once
// TBatchController: the batch window's work. Finds the videos of the files and folders it is given,
// shows them, and runs them with TBatchRunner on a thread of its own: Start, Stop, the rows, the
// progress line, the summary with its folder link, and closing the window during a run.
// Ownership: owns the window, its dialogs and the run's thread, which it stops and joins before it
// goes. Threading: GUI thread; the runner's events are handed to it as queued calls.

#include "batch/BatchChoices.h"
#include "batch/LibraryScan.h"
#include "batch/VideoReport.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class TBatchWindow;
class TWindowDialogs;

class TBatchController : public QObject {
    Q_OBJECT
public:
    // paths: files, each a video, and folders, walked to any depth. choices: what the window starts
    // with (its mode, pieces and sheet the user may change; the rest, the pieces' spacing, dull frames,
    // seeking and deinterlacing among them, go to every video as given); outFolder: where the videos'
    // folders go. The paths are the file system's bytes (see FilePaths.h).
    TBatchController(std::vector<std::string> paths, TBatchChoices choices, std::string outFolder);
    ~TBatchController() override;

    TBatchController(const TBatchController&) = delete;
    TBatchController& operator=(const TBatchController&) = delete;

    TBatchWindow& Window() const { return *FWindow; }
    TWindowDialogs& Dialogs() const { return *FDialogs; }
    const std::vector<TLibraryVideo>& Videos() const { return FVideos; }
    bool Running() const { return FRunning; }

    // The quorvane-thumbs the workers run: the one beside this program unless set.
    std::string Worker;

    // The choices Start would run with now, from the window and the settings.
    TBatchChoices RunChoices() const;
    void Start();
    // Asks the run to end: no video starts, and the running ones stop after their file.
    void Stop();
    // Stops a run and waits for its end: for an owner that goes now.
    void StopAndWait();
    void SelectFolder();
    void OpenResultFolder();
    // Asks "Videos are being made. Stop and close?"; true for Stop and close.
    bool StopAsked() const;
    // The window's close request: false refuses it. During a run it asks whether to stop; on yes the
    // run is stopped and the window closes once it has ended.
    bool WindowClose();

private:
    enum class TState { Waiting, Making, Done, Failed, Skipped, Stopped, NotVideo, NotStarted };
    struct TRow {
        TState State = TState::Waiting;
        int64_t Written = 0;
        int64_t Expected = 0;
        std::optional<TVideoInfo> Video;
        std::string Error;
        std::string Note; // as the worker says it, "only 4 of 12 pieces fit in the video"
    };

    // Finds the videos anew under the current output folder and shows them waiting.
    void Scan();
    void ShowRow(std::size_t index);
    // What the runner's thread hands over.
    void VideoStarted(std::size_t index);
    void VideoFinished(std::size_t index, const TVideoReport& report);
    void VideoPassedOver(std::size_t index);
    void RunEnded(bool finished, const QString& error);
    // The latest files written of the running videos, and the progress line.
    void Tick();
    // Connects a window signal to a handler that runs guarded.
    void On(void (TBatchWindow::*signal)(), void (TBatchController::*handler)());

    std::unique_ptr<TBatchWindow> FWindow;
    std::unique_ptr<TWindowDialogs> FDialogs;
    std::vector<std::string> FPaths;
    TBatchChoices FChoices;
    std::string FOut;
    std::vector<TLibraryVideo> FVideos;
    std::vector<TRow> FRows;
    // The scan's problems and refusal, shown until a run starts.
    QString FScanNote;

    bool FRunning = false;
    // "Stop and close" was answered: the window closes when the run has ended.
    bool FCloseAfterRun = false;
    std::chrono::steady_clock::time_point FStarted;
    // Redraws the rows and the line a few times a second: a worker reports each file, hundreds a
    // second, and a redraw for each would take the cores the workers need.
    QTimer FTicker;
    // Written by the runner's thread, read by the ticker: each video's files written and expected.
    std::mutex FProgressLock;
    std::vector<std::pair<int64_t, int64_t>> FProgress;
    std::atomic<bool> FStopRequested{false};
    // Joined in the destructor's body, while every member the run touches still exists.
    std::thread FThread;
};
