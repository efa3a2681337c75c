/*
 * Drives the batch window. At construction and before each run, Scan turns the given paths into
 * FVideos with one TRow per video. Start hands a copy of that list and the settings to a thread
 * that runs TBatchRunner. The runner's started, finished and passed-over events are posted back as
 * queued calls that update rows on the GUI thread. Per-file progress goes into the mutex-guarded
 * FProgress, which a 250 ms timer copies into the rows. The thread's last posted call, RunEnded,
 * joins it, settles unfinished rows and shows the summary. Window signals reach their handlers
 * through FDialogs->Guarded.
 */
#include "app/BatchController.h"

#include "app/AppInfo.h"
#include "app/BatchWindow.h"
#include "app/FilePaths.h"
#include "app/WindowDialogs.h"
#include "app/WindowTexts.h"
#include "batch/BatchRunner.h"
#include "convert/AnimatedPreview.h"
#include "convert/OutputChoices.h"
#include "platform/ApplicationFolder.h"

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>

namespace {

using TColumn = TBatchWindow::TColumn;

// WebP at or above DefaultQuality is shown as lossless. JPEG leaves the switch and uses the shared
// return after it.
QString FormatText(const TOutputChoices& output) {
    switch (output.Format) {
    case TOutputFormat::Png:
        return QStringLiteral("PNG");
    case TOutputFormat::Webp:
        return output.Quality >= DefaultQuality ? QStringLiteral("WebP, lossless")
                                                : QStringLiteral("WebP, quality %1").arg(output.Quality);
    case TOutputFormat::Jpeg:
        break;
    }
    return QStringLiteral("JPEG, quality %1").arg(output.Quality);
}

// The size, format and names a run writes with, as the window shows them.
QString OutputText(const TRunRequest& run) {
    // Width and height give "1280 x 720". Width alone gives "1280 px wide". A height without a
    // width is ignored, and the video's own size is shown.
    QString size = QStringLiteral("each video's own size");
    if (run.Width && run.Height)
        size = QStringLiteral("%1 x %2").arg(*run.Width).arg(*run.Height);
    else if (run.Width)
        size = QStringLiteral("%1 px wide").arg(*run.Width);
    return QStringLiteral("%1 \u00b7 %2 \u00b7 %3 names")
        .arg(size, FormatText(run.Output), QString::fromStdString(NameStyleName(run.Output.Names)));
}

// The folder as the window names it: absolute, without the trailing "/".
QString FolderText(const std::string& folder) {
    // absolute resolves against the current directory, and lexically_normal drops "." and ".."
    // without touching the disk. The loop strips trailing slashes, but the size guard keeps a bare
    // "/". decodeName turns the file system's bytes back into text.
    std::string path = std::filesystem::absolute(folder).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return QFile::decodeName(path.c_str());
}

} // namespace

// FDialogs is built on *FWindow, so FWindow must be initialised first, as the header's member
// order ensures. The pieces count is raised to at least 1, the spin box's minimum.
TBatchController::TBatchController(std::vector<std::string> paths, TBatchChoices choices,
                                   std::string outFolder)
    : FWindow(std::make_unique<TBatchWindow>()), FDialogs(std::make_unique<TWindowDialogs>(*FWindow)),
      FPaths(std::move(paths)), FChoices(std::move(choices)), FOut(std::move(outFolder)) {
    FWindow->SetPiecesMode(FChoices.Run.Mode == TRunRequest::TMode::Pieces);
    FWindow->SetPieces(std::max(1, FChoices.Run.Pieces));
    FWindow->SetSheetWanted(FChoices.WantsSheet());
    FWindow->SetPreviewWanted(FChoices.WantsPreview());
    FWindow->SetOutputText(OutputText(FChoices.Run));
    On(&TBatchWindow::StartRequested, &TBatchController::Start);
    On(&TBatchWindow::StopRequested, &TBatchController::Stop);
    On(&TBatchWindow::FolderRequested, &TBatchController::SelectFolder);
    On(&TBatchWindow::ResultFolderClicked, &TBatchController::OpenResultFolder);
    // closeEvent asks this. allowed starts true, so the close goes on if WindowClose never assigns
    // it.
    FWindow->MayClose = [this] {
        bool allowed = true;
        FDialogs->Guarded([&] { allowed = WindowClose(); });
        return allowed;
    };
    // 250 ms gives four redraws a second, however many files the workers report.
    FTicker.setInterval(250);
    connect(&FTicker, &QTimer::timeout, this, [this] { FDialogs->Guarded([this] { Tick(); }); });
    Scan();
}

TBatchController::~TBatchController() {
    FWindow->MayClose = nullptr;
    StopAndWait();
}

// The outer lambda holds its own copy of the member pointer. The inner one captures it by
// reference, which is valid only during the guarded call.
void TBatchController::On(void (TBatchWindow::*signal)(), void (TBatchController::*handler)()) {
    connect(FWindow.get(), signal, this, [this, handler] { FDialogs->Guarded([&] { (this->*handler)(); }); });
}

// ---- The videos

void TBatchController::Scan() {
    // Problems are collected before Videos(), which may throw ERunRefused. In that case the list
    // is emptied and the refusal joins the notes.
    TLibraryScan scan(FOut, true);
    for (const std::string& path : FPaths)
        scan.Add(path);
    QStringList notes;
    for (const std::string& problem : scan.Problems())
        notes << QString::fromStdString(problem);
    try {
        FVideos = scan.Videos();
    } catch (const ERunRefused& refusal) {
        FVideos.clear();
        notes << QString::fromStdString(refusal.what());
    }
    // The "No video found" note is added only when nothing else explains an empty list.
    if (FVideos.empty() && notes.isEmpty()) {
        QStringList shown;
        for (const std::string& path : FPaths)
            shown << ShownPath(path);
        notes << QStringLiteral("No video found in %1.").arg(shown.join(QStringLiteral(", ")));
    }
    FScanNote = notes.join(QStringLiteral(" "));
    // Every row is reset to Waiting, so the rescan in Start discards the previous run's states.
    FRows.assign(FVideos.size(), TRow{});
    FWindow->SetRowCount(static_cast<int>(FVideos.size()));
    for (std::size_t i = 0; i < FVideos.size(); ++i) {
        FWindow->SetCell(static_cast<int>(i), TColumn::Name, QFile::decodeName(FVideos[i].Key.c_str()));
        ShowRow(i);
    }
    FWindow->SetFolderText(FolderText(FOut));
    // With no note, this shows "3 videos to make" or "1 video to make". Any note replaces the
    // count, even when videos were found.
    FWindow->SetProgressText(FScanNote.isEmpty() ? QStringLiteral("%1 %2 to make")
                                                       .arg(FVideos.size())
                                                       .arg(FVideos.size() == 1 ? "video" : "videos")
                                                 : FScanNote);
}

void TBatchController::ShowRow(std::size_t index) {
    const TRow& row = FRows[index];
    const int r = static_cast<int>(index);
    // Indexed by the TState value, so the eight entries must stay in the enum's order.
    static const char* const states[] = {
        "waiting", "making",      "done",       "failed", "skipped (done earlier)",
        "stopped", "not a video", "not started"};
    FWindow->SetCell(r, TColumn::Status, QString::fromLatin1(states[static_cast<int>(row.State)]));
    // Length and Size are written only once a report has brought video info. SetCell never clears
    // them otherwise.
    if (row.Video) {
        FWindow->SetCell(r, TColumn::Length, TWindowTexts::ClockText(row.Video->Duration));
        FWindow->SetCell(
            r, TColumn::Size,
            QStringLiteral("%1 x %2").arg(row.Video->DisplayWidth).arg(row.Video->DisplayHeight));
    }
    // A video being made with a known total shows "3/12". One being made without a total shows "3"
    // once it has written a file, and nothing before that. Waiting, NotVideo and NotStarted rows
    // stay blank, and ended rows show their count, even 0.
    QString files;
    if (row.State == TState::Making && row.Expected > 0)
        files = QStringLiteral("%1/%2").arg(row.Written).arg(row.Expected);
    else if (row.State != TState::Waiting && row.State != TState::NotVideo &&
             row.State != TState::NotStarted && (row.State != TState::Making || row.Written > 0))
        files = QString::number(row.Written);
    FWindow->SetCell(r, TColumn::Files, files);
    // An error takes precedence over the worker's note.
    FWindow->SetCell(r, TColumn::Note, QString::fromStdString(row.Error.empty() ? row.Note : row.Error));
}

TBatchChoices TBatchController::RunChoices() const {
    // Starts from the given choices, takes mode and pieces from the window, and switches sheet and
    // preview off unless pieces mode has their box checked.
    TBatchChoices choices = FChoices;
    const bool pieces = FWindow->PiecesMode();
    choices.Run.Mode = pieces ? TRunRequest::TMode::Pieces : TRunRequest::TMode::Whole;
    choices.Run.Pieces = FWindow->Pieces();
    choices.SheetColumns = 0;
    choices.SheetRows = 0;
    if (pieces && FWindow->SheetWanted()) {
        // As the main window's sheet: the settings' columns, and as many rows as the pieces fill.
        choices.SheetColumns = std::clamp(FChoices.Run.Output.SheetColumns, 1, MaxSheetColumns);
        // Rows are the ceiling of pieces over columns. For example, 12 pieces in 5 columns give
        // (12 + 4) / 5 = 3 rows, clamped to 1..MaxSheetRows.
        choices.SheetRows = std::clamp((choices.Run.Pieces + choices.SheetColumns - 1) / choices.SheetColumns,
                                       1, MaxSheetRows);
    }
    // As the main window's preview: the settings' moments, made after each video's pieces.
    choices.PreviewMoments = 0;
    choices.PreviewOnly = false;
    if (pieces && FWindow->PreviewWanted()) {
        choices.PreviewMoments = std::clamp(FChoices.Run.Output.PreviewMoments, 1, MaxPreviewMoments);
        choices.PreviewQuality = TAnimatedPreview::DefaultQuality;
    }
    return choices;
}

// ---- Starting and stopping

void TBatchController::Start() {
    // A second Start during a run does nothing.
    if (FRunning)
        return;
    // A folder may have gained or lost videos since the window opened.
    Scan();
    if (FVideos.empty()) {
        FDialogs->ShowMessage(QMessageBox::Information, FScanNote);
        return;
    }
    TBatchSettings settings;
    settings.Worker = Worker.empty() ? ExecutableFolder() + "/quorvane-thumbs" : Worker;
    settings.Choices = RunChoices();
    settings.Jobs = TBatchRunner::AutoJobs();
    settings.SkipDone = FWindow->SkipDone();
    settings.StopRequested = [this] { return FStopRequested.load(); };
    {
        // FProgress gets one entry per video before the thread starts, because the runner writes
        // FProgress[index] without a bounds check.
        const std::lock_guard lock(FProgressLock);
        FProgress.assign(FVideos.size(), {0, 0});
    }
    // FRunning must be true before Tick, which returns early otherwise. Calling Tick before the
    // timer starts shows "0/N videos" at once.
    FStopRequested = false;
    FRunning = true;
    FStarted = std::chrono::steady_clock::now();
    FWindow->ShowRunning(true);
    Tick();
    FTicker.start();
    // The thread works on copies of the settings and the video list, so the GUI thread's members
    // are not shared. It captures this, which the destructor's join keeps valid.
    FThread = std::thread([this, settings = std::move(settings), videos = FVideos] {
        // Each call is queued onto this object's GUI thread, so the events run there in the order
        // they were posted.
        const auto post = [this](auto call) {
            QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
        };
        bool finished = false;
        QString error;
        try {
            TBatchRunner runner(settings);
            // The handlers capture post by reference. This holds because post lives in the
            // thread's body, outside the runner's block.
            runner.OnStarted = [&](std::size_t index) { post([this, index] { VideoStarted(index); }); };
            // Progress is not posted, since it comes per file and can reach hundreds a second. The
            // latest counts are stored under the lock for Tick to read.
            runner.OnProgress = [this](std::size_t index, int64_t written, int64_t total) {
                const std::lock_guard lock(FProgressLock);
                FProgress[index] = {written, total};
            };
            runner.OnFinished = [&](std::size_t index, const TVideoReport& report) {
                // The report is copied into the queued call, so the call does not depend on the
                // runner's object.
                post([this, index, report] { VideoFinished(index, report); });
            };
            runner.OnPassedOver = [&](std::size_t index) { post([this, index] { VideoPassedOver(index); }); };
            finished = runner.Run(videos);
        } catch (const std::exception& failure) {
            error = QString::fromUtf8(failure.what());
        }
        // This is posted whether Run returned or threw. finished is false after a throw, and
        // otherwise whatever Run returned.
        post([this, finished, error] { FDialogs->Guarded([&] { RunEnded(finished, error); }); });
    });
}

// Only raises the flag and disables Stop. The run ends later through RunEnded.
void TBatchController::Stop() {
    if (!FRunning)
        return;
    FStopRequested = true;
    FWindow->ShowStopping();
}

// Sets the flag even when idle, then blocks the GUI thread until the runner returns. Afterwards
// the thread is not joinable, so a queued RunEnded skips its join.
void TBatchController::StopAndWait() {
    FStopRequested = true;
    if (FThread.joinable())
        FThread.join();
}

bool TBatchController::StopAsked() const {
    // Index 0 is "Stop and close".
    return FDialogs->AskQuestion(QStringLiteral("Videos are being made. Stop and close?"),
                                 {QStringLiteral("Stop and close"), QStringLiteral("Keep making")}) == 0;
}

// During a run the window never closes here. On yes, FCloseAfterRun makes RunEnded close it, and
// the refused close keeps the window until then.
bool TBatchController::WindowClose() {
    if (!FRunning)
        return true;
    if (!StopAsked())
        return false;
    // The run may have ended while the question was up.
    if (!FRunning)
        return true;
    FCloseAfterRun = true;
    Stop();
    return false;
}

// ---- The runner's events

void TBatchController::VideoStarted(std::size_t index) {
    // Indexes outside the current rows are ignored.
    if (index >= FRows.size())
        return;
    FRows[index].State = TState::Making;
    ShowRow(index);
}

void TBatchController::VideoFinished(std::size_t index, const TVideoReport& report) {
    if (index >= FRows.size())
        return;
    TRow& row = FRows[index];
    using TStatus = TVideoReport::TStatus;
    switch (report.Status) {
    case TStatus::Done:
        row.State = TState::Done;
        break;
    case TStatus::Failed:
        row.State = TState::Failed;
        break;
    case TStatus::Skipped:
        row.State = TState::Skipped;
        break;
    case TStatus::Stopped:
        row.State = TState::Stopped;
        break;
    }
    row.Written = report.Files;
    row.Expected = report.Expected;
    row.Video = report.Video;
    row.Error = report.Error;
    row.Note = report.Note;
    ShowRow(index);
    // Ticking now updates the progress line at once instead of up to 250 ms later.
    Tick();
}

void TBatchController::VideoPassedOver(std::size_t index) {
    if (index >= FRows.size())
        return;
    FRows[index].State = TState::NotVideo;
    ShowRow(index);
    Tick();
}

void TBatchController::RunEnded(bool finished, const QString& error) {
    // The thread has already posted its last call, so the join waits only for it to return. After
    // the join, nothing writes FProgress.
    if (FThread.joinable())
        FThread.join();
    FTicker.stop();
    FRunning = false;
    int64_t done = 0, skipped = 0, failed = 0, stopped = 0;
    for (std::size_t i = 0; i < FRows.size(); ++i) {
        TRow& row = FRows[i];
        // Rows still being made become Stopped and waiting rows become NotStarted; both count as
        // "not made". For example, 10 videos with 6 done, 1 failed, 1 being made and 2 waiting
        // give "Stopped: 6 done, 0 skipped, 1 failed, 3 not made".
        if (row.State == TState::Making)
            row.State = TState::Stopped;
        else if (row.State == TState::Waiting)
            row.State = TState::NotStarted;
        done += row.State == TState::Done;
        skipped += row.State == TState::Skipped;
        failed += row.State == TState::Failed;
        stopped += row.State == TState::Stopped || row.State == TState::NotStarted;
        ShowRow(i);
    }
    QString summary = QStringLiteral("%1: %2 done, %3 skipped, %4 failed")
                          .arg(finished ? QStringLiteral("Done") : QStringLiteral("Stopped"))
                          .arg(done)
                          .arg(skipped)
                          .arg(failed);
    if (stopped > 0)
        summary += QStringLiteral(", %1 not made").arg(stopped);
    // ShowRunning(false) comes first, and ShowResult then replaces the progress line and shows the
    // folder link.
    FWindow->ShowRunning(false);
    FWindow->ShowResult(summary, FolderText(FOut));
    if (!error.isEmpty())
        FDialogs->ReportError(error);
    // The flag is cleared before close. WindowClose then finds no run and allows the close.
    if (FCloseAfterRun) {
        FCloseAfterRun = false;
        FWindow->close();
    }
}

void TBatchController::Tick() {
    if (!FRunning)
        return;
    {
        const std::lock_guard lock(FProgressLock);
        // Only rows being made whose counts changed are copied and redrawn, which keeps the
        // redraws few.
        for (std::size_t i = 0; i < FRows.size() && i < FProgress.size(); ++i) {
            TRow& row = FRows[i];
            if (row.State != TState::Making ||
                (row.Written == FProgress[i].first && row.Expected == FProgress[i].second))
                continue;
            row.Written = FProgress[i].first;
            row.Expected = FProgress[i].second;
            ShowRow(i);
        }
    }
    // ended counts every state except Waiting and Making, NotVideo included. Skipped videos wrote
    // nothing this run, so their files are left out of the rate.
    int64_t ended = 0, skipped = 0, failed = 0, files = 0;
    for (const TRow& row : FRows) {
        ended += row.State != TState::Waiting && row.State != TState::Making;
        skipped += row.State == TState::Skipped;
        failed += row.State == TState::Failed;
        files += row.State == TState::Skipped ? 0 : row.Written;
    }
    const auto total = static_cast<int64_t>(FRows.size());
    QString line = QStringLiteral("%1/%2 videos").arg(ended).arg(total);
    if (failed > 0)
        line += QStringLiteral(" \u00b7 %1 failed").arg(failed);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStarted).count();
    // The rate appears after the first second. For example, 600 files in 40 s show "15 files/s".
    if (seconds >= 1 && files > 0)
        line += QStringLiteral(" \u00b7 %1 files/s").arg(std::llround(static_cast<double>(files) / seconds));
    // The time left appears only when SecondsLeft gives a value.
    if (const auto left = TBatchRunner::SecondsLeft(seconds, ended, skipped, total))
        line += QStringLiteral(" \u00b7 %1 left").arg(TWindowTexts::DurationText(*left));
    if (FStopRequested)
        line += QStringLiteral(" \u00b7 stopping");
    FWindow->SetProgressText(line);
}

// ---- Other commands

void TBatchController::SelectFolder() {
    // The folder cannot change during a run. An unset ChooseFolder makes this do nothing.
    if (FRunning || !FDialogs->ChooseFolder)
        return;
    const QString path = FDialogs->ChooseFolder(FWindow.get(), QStringLiteral("Select Folder"));
    if (path.isEmpty())
        return;
    // encodeName turns the chosen text back into the file system's bytes. The rescan then uses the
    // new folder.
    FOut = QFile::encodeName(path).toStdString();
    Scan();
}

void TBatchController::OpenResultFolder() {
    // Empty while the result link is hidden, so there is nothing to open then.
    const QString folder = FWindow->ResultFolder();
    if (!folder.isEmpty())
        FDialogs->OpenLink(QUrl::fromLocalFile(folder));
}
