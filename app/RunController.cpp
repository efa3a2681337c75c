/*
 * Runs thumbnail generation for the main window. Generate checks the form's choices, builds a run
 * plan from the form, the size settings and the player controller's points, and starts the play
 * manager's conversion. The conversion events come back through guarded handlers. These collect
 * contact-sheet pieces, throttle the progress display and, at the end, write the result line, then
 * make the sheet and animated preview before the completion dialog. FPlan, FSheetColumns,
 * FSheetPieces and FPreviewMoments are set by Generate and read when the run ends. A close asked
 * for during a run stops it and closes once an end event arrives.
 */
#include "app/RunController.h"

#include "app/AppInfo.h"
#include "app/BrowseFolder.h"
#include "app/CompleteForm.h"
#include "app/MainForm.h"
#include "app/PlayerController.h"
#include "app/WindowDialogs.h"
#include "app/WindowTexts.h"
#include "convert/AnimatedPreview.h"
#include "player/PlayManager.h"
#include "settings/ConfigForm.h"
#include "settings/ConfigManager.h"
#include "source/DecoderLoader.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

namespace {

// The share of the expected thumbnails written, 0 to 100; -1 while no total is known.
int64_t PercentWritten(const TConvertProgress& progress) {
    // Integer share of the expected total, clamped so more written than expected shows 100: 7 of
    // 30 gives 700 / 30 = 23. A total of zero or less gives -1.
    return progress.Total > 0 ? std::clamp<int64_t>(progress.Written * 100 / progress.Total, 0, 100) : -1;
}

} // namespace

TRunController::TRunController(TmainDlg& form, TPlayManager& player, TPlayerController& playerController,
                               TConfigManager& config, TWindowDialogs& dialogs)
    : FForm(form), FPlayer(player), FPlayerController(playerController), FConfig(config), FDialogs(dialogs) {
    // Single shot: a timeout shows the last report held back, so the final report inside an
    // interval is not lost.
    FProgressTimer.setSingleShot(true);
    connect(&FProgressTimer, &QTimer::timeout, this, [this] { ShowProgress(FHeldProgress); });

    On(&TmainDlg::GenerateRequested, &TRunController::Generate);
    On(&TmainDlg::StopRunRequested, &TRunController::StopRun);
    On(&TmainDlg::SaveFolderRequested, &TRunController::SelectSaveFolder);
    On(&TmainDlg::ConfigRequested, &TRunController::ShowConfig);
    On(&TmainDlg::ModeChanged, &TRunController::ModeClick);
    On(&TmainDlg::SheetChanged, &TRunController::SheetClick);
    // Once the user changes placement or skip-dull by hand, SheetClick stops overriding that
    // choice.
    connect(&FForm, &TmainDlg::PlacementChanged, this, [this] { FPlacementByHand = true; });
    connect(&FForm, &TmainDlg::SkipDullChanged, this, [this] { FSkipDullByHand = true; });
    // allowed starts true, so if MainFormClose fails inside Guarded, the window may still close.
    FForm.MayClose = [this] {
        bool allowed = true;
        FDialogs.Guarded([&] { allowed = MainFormClose(); });
        return allowed;
    };

    // Every handler runs guarded: an error inside one goes to the error box, not into the worker.
    auto bind = [this](void (TRunController::*handler)(const TConvertProgress&)) {
        // The report is passed by reference into the guarded call; each member handler gets it
        // unchanged.
        return [this, handler](const TConvertProgress& p) { FDialogs.Guarded([&] { (this->*handler)(p); }); };
    };
    FPlayer.OnConvertProgress = bind(&TRunController::HandleConvertProgress);
    FPlayer.OnConvertDone = bind(&TRunController::HandleConvertDone);
    FPlayer.OnConvertError = bind(&TRunController::HandleConvertError);
    FPlayer.OnConvertStopped = bind(&TRunController::HandleConvertStopped);
}

void TRunController::On(void (TmainDlg::*signal)(), void (TRunController::*handler)()) {
    connect(&FForm, signal, this, [this, handler] { FDialogs.Guarded([&] { (this->*handler)(); }); });
}

void TRunController::ModeClick() {
    FForm.EnablePiecesOptions(FForm.SelectedMode() == TmainDlg::TMode::Pieces);
}

void TRunController::SheetClick() {
    // Turning the sheet on picks spread placement and skipping dull frames, unless the user set
    // either by hand; turning it off changes nothing.
    if (!FForm.SheetWanted())
        return;
    if (!FPlacementByHand)
        FForm.SetSpreadWanted(true);
    if (!FSkipDullByHand)
        FForm.SetSkipDullWanted(true);
}

// ---- Starting and stopping

TRunPlan TRunController::MakePlan() const {
    const TmainDlg::TMode mode = FForm.SelectedMode();
    TRunRequest request;
    // StartToEnd becomes Range; any mode other than Whole or StartToEnd becomes Pieces.
    request.Mode = mode == TmainDlg::TMode::Whole        ? TRunRequest::TMode::Whole
                   : mode == TmainDlg::TMode::StartToEnd ? TRunRequest::TMode::Range
                                                         : TRunRequest::TMode::Pieces;
    request.Pieces = FForm.PiecesCount();
    request.Placement =
        FForm.SpreadWanted() ? TRunRequest::TPlacement::Spread : TRunRequest::TPlacement::Seconds;
    request.SkipDull = FForm.SkipDullWanted();
    request.Seek = FConfig.Seek;
    request.Deinterlace = FConfig.Deinterlace;
    request.StartSecond = FForm.SelectionStart();
    request.EndSecond = FForm.SelectionEnd();
    // Points set on stepped frames: the range starts or ends at those frames.
    if (request.Mode == TRunRequest::TMode::Range) {
        request.StartUs = FPlayerController.SelectionStart().Us;
        request.EndUs = FPlayerController.SelectionEnd().Us;
    }
    request.Width = FConfig.Width;
    request.Height = FConfig.Height;
    request.Output = FConfig.Output;
    request.VideoPath = FPlayerController.VideoPath();
    // encodeName turns the shown folder text into file-system bytes, the form the video path
    // already has.
    request.SaveFolder = QFile::encodeName(FForm.SaveFolderText()).toStdString();
    return TRunPlan(request, FPlayer.Video());
}

void TRunController::Generate() {
    TPlayManager& pm = FPlayer;
    // The same command stops a run that is going.
    if (pm.Running()) {
        StopRun();
        return;
    }
    // The run has ended and its completion dialog is still up.
    if (pm.Converting())
        return;
    if (!pm.Opened()) {
        FDialogs.ShowMessage(QMessageBox::Information, QStringLiteral("No video is opened!"));
        return;
    }
    const TmainDlg::TMode mode = FForm.SelectedMode();
    // An empty or reversed selection cannot make a range.
    if (mode == TmainDlg::TMode::StartToEnd && !FPlayerController.HasSelection()) {
        FDialogs.ShowMessage(
            QMessageBox::NoIcon,
            QStringLiteral("You have to select start position and end position for the option."));
        return;
    }
    // Playback pauses first: a pieces text that is no number ends the command after it.
    FPlayerController.PauseVideo();
    const int32_t pieces = FForm.PiecesCount();
    const bool piecesMode = mode == TmainDlg::TMode::Pieces;
    if (piecesMode && pieces < 1) {
        FDialogs.ShowMessage(
            QMessageBox::Warning,
            QStringLiteral("The number of pieces must be at least 1. Enter a number of 1 or more."));
        return;
    }
    if (FConfig.Width < 1 || FConfig.Height < 1) {
        FDialogs.ShowMessage(
            QMessageBox::Warning,
            QStringLiteral("The thumbnail size %1 x %2 is too small: width and height must be at least 1. "
                           "Change it under Action > Config.")
                .arg(FConfig.Width)
                .arg(FConfig.Height));
        return;
    }

    TRunPlan plan = MakePlan();
    // The conversion makes only the video's own folder.
    if (FForm.SaveFolderText().isEmpty())
        QDir().mkpath(QFile::decodeName(plan.BaseFolder().c_str()));
    // A cancel here returns before any run state has been touched.
    if (!KeepApartFromEarlierRun(plan))
        return;
    // Zero columns means no sheet is made; the sheet and preview apply only in pieces mode.
    FSheetColumns = piecesMode && FForm.SheetWanted() ? FConfig.Output.SheetColumns : 0;
    FSheetWidth = FConfig.Output.SheetWidth;
    FSheetPieces.clear();
    FPreviewMoments = piecesMode && FForm.PreviewWanted() ? FConfig.Output.PreviewMoments : 0;
    FPreviewPath.clear();
    FPlan = plan;
    pm.StartConversion(plan);
    // The running look is shown only if the conversion really started.
    if (pm.Running())
        FForm.ShowRunning(true);
}

bool TRunController::KeepApartFromEarlierRun(TRunPlan& plan) {
    const std::size_t earlier = plan.EarlierThumbnails().size();
    // With no earlier thumbnails there is nothing to ask.
    if (earlier == 0)
        return true;
    const int answer = FDialogs.AskQuestion(
        QStringLiteral("The folder %1 already holds %2 of \"%3\" from an earlier run.\n\n"
                       "Replace them, or write into a new folder?")
            .arg(TWindowTexts::OutputFolderText(plan))
            .arg(earlier == 1 ? QStringLiteral("1 thumbnail") : QStringLiteral("%1 thumbnails").arg(earlier))
            .arg(QString::fromStdString(plan.VideoName())),
        {QStringLiteral("Replace"), QStringLiteral("New folder"), QStringLiteral("Cancel")});
    // The answer is the button's index in the list: 0 is Replace, 1 is New folder, and anything
    // else, Cancel included, stops the run from starting.
    switch (answer) {
    case 0:
        plan.RemoveEarlier();
        return true;
    case 1:
        plan.KeepApart();
        return true;
    default:
        return false;
    }
}

void TRunController::StopRun() {
    if (!FPlayer.Running())
        return;
    // The form shows the stopping state until the stopped event ends the run.
    FPlayer.StopConversion();
    FForm.ShowStopping();
}

// ---- Progress and the run's end

void TRunController::HandleConvertProgress(const TConvertProgress& progress) {
    // The end of the frames repeats the last file's progress.
    if (FSheetColumns > 0 && progress.Written > static_cast<int64_t>(FSheetPieces.size()))
        FSheetPieces.push_back({progress.Path, progress.PositionMs});
    const auto now = std::chrono::steady_clock::now();
    // The same percent within ProgressIntervalMs is held rather than shown; the timer shows the
    // latest held one when the interval is up. A new percent shows at once.
    if (PercentWritten(progress) == FShownPercent &&
        now - FProgressShownAt < std::chrono::milliseconds(ProgressIntervalMs)) {
        FHeldProgress = progress;
        if (!FProgressTimer.isActive())
            FProgressTimer.start(ProgressIntervalMs);
        return;
    }
    ShowProgress(progress);
}

void TRunController::ShowProgress(const TConvertProgress& progress) {
    // The timer stops so a held report cannot show again after this one; time and percent are kept
    // for the next comparison.
    FProgressTimer.stop();
    FProgressShownAt = std::chrono::steady_clock::now();
    FForm.ShowProgress(progress);
    FShownPercent = PercentWritten(progress);
    // The title carries the percent only once a total is known.
    if (FShownPercent >= 0)
        FForm.ShowRunTitle(FPlayerController.VideoName(), FShownPercent);
}

void TRunController::RunEnded(const QString& word, const TConvertProgress& progress) {
    // Held-back progress would overwrite the result.
    FProgressTimer.stop();
    // The reset makes the next run's first known percent show at once.
    FShownPercent = -1;
    // For example "Done: 12/12", written against expected.
    FForm.SetProgressText(QStringLiteral("%1: %2/%3").arg(word).arg(progress.Written).arg(progress.Total));
    FForm.ShowRunning(false);
}

void TRunController::CloseIfAsked() {
    // Queued: the play manager leaves its converting state only after the end event returns.
    if (FCloseAfterRun)
        QMetaObject::invokeMethod(
            &FForm, [this] { FForm.close(); }, Qt::QueuedConnection);
}

void TRunController::HandleConvertStopped(const TConvertProgress& progress) {
    RunEnded(QStringLiteral("Stopped"), progress);
    CloseIfAsked();
}

void TRunController::HandleConvertDone(const TConvertProgress& progress) {
    RunEnded(QStringLiteral("Done"), progress);
    // When the window is to close, the sheet, the preview and the dialog are skipped.
    if (FCloseAfterRun) {
        CloseIfAsked();
        return;
    }
    // The sheet path stays empty when no sheet was wanted or saving it failed.
    const std::string sheet = FSheetColumns > 0 ? MakeSheet() : std::string();
    if (FPreviewMoments > 0)
        MakePreview();

    // The dialog is destroyed when this handler returns, after ExecModal has ended.
    const auto dialog = std::make_unique<TcompleteDlg>(&FForm);
    dialog->OpenUrl = [this](const QUrl& url) { FDialogs.OpenLink(url); };
    // Without a plan the dialog shows no folder, files or note.
    if (FPlan) {
        dialog->SetFolder(FPlan->OutputFolder());
        if (!sheet.empty())
            dialog->AddFile(QStringLiteral("Contact sheet:"), sheet);
        if (!FPreviewPath.empty())
            dialog->AddFile(QStringLiteral("Animated preview:"), FPreviewPath);
        dialog->SetNote(QString::fromStdString(FPlan->ResultNote(progress.Written)));
    }
    FDialogs.ExecModal(*dialog);
}

std::string TRunController::MakeSheet() {
    if (FSheetPieces.empty() || !FPlan)
        return {};
    // As many rows as the pieces written fill: pieces past the video's end leave no empty rows.
    const auto rows = static_cast<int32_t>((FSheetPieces.size() + FSheetColumns - 1) / FSheetColumns);
    const TSaveResult saved =
        TContactSheet::SaveRunSheet(*FPlan, FSheetPieces, FSheetColumns, rows, FSheetWidth);
    if (saved)
        return FPlan->SheetPath();
    // On failure the error is reported and the empty path keeps the sheet out of the completion
    // dialog.
    if (FDialogs.ReportError)
        FDialogs.ReportError(QString::fromStdString(saved.Error));
    return {};
}

void TRunController::MakePreview() {
    if (!FPlan)
        return;
    // The plan's values are read into locals on this thread; the worker reads only these locals
    // and writes saved.
    const std::string path = FPlan->PreviewPath();
    const std::string video = FPlan->Request().VideoPath;
    const TDeinterlace deinterlace = FPlan->Request().Deinterlace;
    const bool skipDull = FPlan->Request().SkipDull;
    const int32_t moments = FPreviewMoments;
    TSaveResult saved;
    // The window stays live meanwhile, as under the completion dialog that follows; its commands
    // wait, since the run counts as converting until this handler returns.
    QEventLoop waiting;
    // The worker opens the run's video with a decoder of its own, using the run's deinterlace and
    // skip-dull settings.
    std::thread worker([&] {
        try {
            TDecoder decoder("");
            decoder.SetDeinterlace(deinterlace);
            decoder.Open(video);
            TAnimatedPreview preview(decoder, moments, TAnimatedPreview::DefaultQuality);
            preview.SkipDull = skipDull;
            saved = preview.Save(path);
        } catch (const EMPEG2Error& e) {
            // The message joins what() and the cause when a cause is given.
            saved = SaveFailure(path, e.Cause.empty() ? std::string(e.what()) : e.what() + (": " + e.Cause));
        } catch (const std::exception& e) {
            saved = SaveFailure(path, e.what());
        }
        // Posted queued to the loop, so a worker that finishes before exec starts still ends the
        // wait once the loop runs.
        QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
    });
    waiting.exec();
    // saved is read only after join, once the worker has finished writing it.
    worker.join();
    if (saved)
        FPreviewPath = path;
    else if (FDialogs.ReportError)
        FDialogs.ReportError(QString::fromStdString(saved.Error));
}

void TRunController::HandleConvertError(const TConvertProgress& progress) {
    RunEnded(QStringLiteral("Failed"), progress);
    // An empty cause is shown as unknown.
    const std::string cause = FPlayer.ConvertError();
    FDialogs.ShowMessage(
        QMessageBox::Critical,
        QStringLiteral("The thumbnails could not be generated.\n\n%1")
            .arg(cause.empty() ? QStringLiteral("The cause is unknown.") : QString::fromUtf8(cause)));
    CloseIfAsked();
}

// ---- Other commands

void TRunController::SelectSaveFolder() {
    // No chooser, or a cancelled one, gives an empty path and leaves the folder as it was.
    const QString path =
        FDialogs.ChooseFolder ? FDialogs.ChooseFolder(&FForm, QStringLiteral("Select Folder")) : QString();
    if (path.isEmpty())
        return;
    FForm.SetSaveFolderText(WithTrailingSlash(path));
}

void TRunController::ShowConfig() {
    // The aspect ratio is passed only while a video is open.
    std::optional<double> aspectRatio;
    if (FPlayer.Opened())
        aspectRatio = FPlayer.Video().AspectRatio;
    EditThumbnailSize(FConfig, &FForm, aspectRatio, QString::fromStdString(FPlayerController.VideoName()),
                      FDialogs.ExecModal);
    // The deinterlace setting may have changed in the dialog, and the player takes it at once.
    FPlayer.SetDeinterlace(FConfig.Deinterlace);
}

bool TRunController::MainFormClose() {
    // Without a conversion the window may close.
    if (!FPlayer.Converting())
        return true;
    // The run has ended and its completion dialog is up: that dialog is answered first.
    if (!FPlayer.Running())
        return false;
    const int answer =
        FDialogs.AskQuestion(QStringLiteral("Thumbnails are being made. Stop and close?"),
                             {QStringLiteral("Stop and close"), QStringLiteral("Keep making")});
    // Any answer but the first, closing the question included, keeps the run going.
    if (answer != 0)
        return false;
    // The run may have ended while the question was up.
    if (!FPlayer.Running())
        return !FPlayer.Converting();
    // The flag makes the end handlers close the window; this close is refused for now.
    FCloseAfterRun = true;
    StopRun();
    return false;
}
