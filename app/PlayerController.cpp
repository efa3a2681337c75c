#include "app/PlayerController.h"

#include "app/FilePaths.h"
#include "app/MainForm.h"
#include "app/WindowDialogs.h"
#include "app/WindowTexts.h"
#include "convert/JobDefaults.h"
#include "convert/RunPlan.h"
#include "player/PlayManager.h"
#include "settings/ConfigManager.h"
#include "source/FileKind.h"

#include <QScopeGuard>

#include <algorithm>
#include <utility>

TPlayerController::TPlayerController(TmainDlg& form, TPlayManager& player, TConfigManager& config,
                                     TWindowDialogs& dialogs)
    : FForm(form), FPlayer(player), FConfig(config), FDialogs(dialogs) {
    On(&TmainDlg::OpenRequested, &TPlayerController::OpenVideo);
    On(&TmainDlg::PlayRequested, &TPlayerController::PlayVideo);
    On(&TmainDlg::PauseRequested, &TPlayerController::PauseVideo);
    On(&TmainDlg::StopRequested, &TPlayerController::StopVideo);
    On(&TmainDlg::PlayPauseRequested, &TPlayerController::TogglePlay);
    On(&TmainDlg::BackRequested, &TPlayerController::StepBack);
    On(&TmainDlg::ForwardRequested, &TPlayerController::StepForward);
    On(&TmainDlg::FrameBackRequested, &TPlayerController::StepFrameBack);
    On(&TmainDlg::FrameForwardRequested, &TPlayerController::StepFrameForward);
    On(&TmainDlg::FirstFrameRequested, &TPlayerController::FirstFrame);
    On(&TmainDlg::StartPointRequested, &TPlayerController::SetStartPoint);
    On(&TmainDlg::EndPointRequested, &TPlayerController::SetEndPoint);
    On(&TmainDlg::TimelinePressed, &TPlayerController::TimelinePressed);
    On(&TmainDlg::TimelineReleased, &TPlayerController::TimelineReleased);
    On(&TmainDlg::TimelineDragged, &TPlayerController::TimelineDragged);
    On(&TmainDlg::TimelineKeyMoved, &TPlayerController::SeekToPointer);
    // Opened after the drop has been answered: a message box inside it would hold up the program the
    // file came from.
    connect(&FForm, &TmainDlg::FilesDropped, this, &TPlayerController::OpenHandedFiles, Qt::QueuedConnection);
    // Every handler runs guarded: an error inside one goes to the error box, not into the worker.
    FPlayer.OnPlayProgress = [this] { FDialogs.Guarded([this] { HandlePlayProgress(); }); };
    FPlayer.OnPlayEnd = [this] { FDialogs.Guarded([this] { HandlePlayEnd(); }); };
    FPlayer.OnPlayError = [this] { FDialogs.Guarded([this] { HandlePlayError(); }); };
    FPlayer.OnPreviewShown = [this] { FDialogs.Guarded([this] { WriteStatus(TStatusVariant::Current); }); };
    ShowSelection();
}

void TPlayerController::On(void (TmainDlg::*signal)(), void (TPlayerController::*handler)()) {
    connect(&FForm, signal, this, [this, handler] { FDialogs.Guarded([&] { (this->*handler)(); }); });
}

// ---- Status line

void TPlayerController::WriteStatus(TStatusVariant variant) {
    const TPlayManager& pm = FPlayer;
    // The measured rate while frames are being played and measured; otherwise the file's own, which a
    // rate measured before a pause or the end would only misstate.
    const bool measured = variant == TStatusVariant::Current && pm.Playing() && pm.PlaybackRate() > 0;
    const double rate = measured ? pm.PlaybackRate() : pm.Video().FrameRate;
    const TVideoInfo& video = pm.Video();
    QString text;
    switch (variant) {
    case TStatusVariant::Start:
        text = TWindowTexts::StatusLine(video, rate, 0, 0, 0);
        break;
    case TStatusVariant::Current:
        // Whole seconds would hide a frame step, and most frames' differences.
        text = pm.FrameStepped() ? TWindowTexts::StatusLineAtTenths(video, rate, pm.TimeUs())
                                 : TWindowTexts::StatusLineAt(video, rate, pm.Timestamp());
        break;
    case TStatusVariant::End:
        text = TWindowTexts::StatusLine(video, rate, video.DurationHours(), video.DurationMinutes(),
                                        video.DurationSeconds());
        break;
    }
    FForm.SetStatusText(text);
}

// ---- Opening

void TPlayerController::OpenVideo() {
    TPlayManager& pm = FPlayer;
    if (pm.Converting())
        return;
    const bool wasPlaying = pm.Playing();
    if (wasPlaying)
        pm.Pause();

    const std::vector<std::string> fileNames = FDialogs.ChooseVideoFiles
                                                   ? FDialogs.ChooseVideoFiles(&FForm, FLastFolder)
                                                   : std::vector<std::string>();
    FForm.repaint();
    if (fileNames.size() > 1 && OpenBatch) {
        FLastFolder = ShownPath(FolderOf(AbsolutePath(fileNames.front())));
        OpenBatch(fileNames);
    }
    if (fileNames.size() != 1) {
        if (wasPlaying)
            pm.Play();
        return;
    }
    OpenVideoFile(fileNames.front());
}

void TPlayerController::OpenVideoFile(const std::string& fileName) {
    TPlayManager& pm = FPlayer;
    pm.Open(fileName);
    FForm.ShowVideoArea();
    FForm.ResetTimeline(pm.Video().Duration);
    FStartUs.reset();
    FEndUs.reset();
    WriteStatus(TStatusVariant::Start);
    FForm.EnableConfig();
    // The last video's "Done: n/n" says nothing of this one.
    FForm.SetProgressText(QString());
    FVideoPath = fileName;
    // Only where the Open dialog starts: a folder whose name is no UTF-8 is one it cannot show.
    FLastFolder = ShownPath(FolderOf(AbsolutePath(fileName)));
    // The size follows each video; the aspect lock stays as the user left it.
    FConfig.Width = pm.Video().DisplayWidth;
    FConfig.Height = TRunPlan::DefaultHeight(FConfig.Width, pm.Video());
    FConfig.SizeChosen = false;
    FForm.ShowVideoTitle(ShownName(fileName));
    ShowSelection();
}

void TPlayerController::OpenHandedFile(const std::string& fileName) {
    const QString name = QStringLiteral("\"%1\"").arg(ShownName(fileName));
    HandOff(name, [&] { OpenVideoFile(fileName); });
}

void TPlayerController::OpenHandedFiles(const std::vector<std::string>& paths) {
    if (paths.empty())
        return;
    if (paths.size() == 1 && !IsFolder(paths.front())) {
        OpenHandedFile(paths.front());
        return;
    }
    HandOff(QStringLiteral("the batch"), [&] {
        if (OpenBatch)
            OpenBatch(paths);
    });
}

void TPlayerController::HandOff(const QString& what, const std::function<void()>& open) {
    // A file handed over while the message about an earlier one is up would open a box inside that
    // box, and a flood of them nests boxes until the stack runs out: one at a time, the rest refused.
    if (FHandingOff)
        return;
    FHandingOff = true;
    const auto handedOff = qScopeGuard([this] { FHandingOff = false; });
    FDialogs.Guarded([&] {
        if (FPlayer.Converting()) {
            FDialogs.ShowMessage(
                QMessageBox::Information,
                FPlayer.Running()
                    ? QStringLiteral("Thumbnails are being made: %1 can be opened once the run has ended or "
                                     "been stopped.")
                          .arg(what)
                    : QStringLiteral("%1 can be opened once the completion dialog is closed.")
                          .arg(what.left(1).toUpper() + what.mid(1)));
            return;
        }
        open();
    });
}

// ---- Playback

void TPlayerController::PlayVideo() {
    TPlayManager& pm = FPlayer;
    if (pm.Converting())
        return;
    // At the end there is nothing left to play: it starts again from the first frame.
    if (pm.Opened() && !pm.Playing() && FForm.TimelineEnd() > 0 && FForm.Position() >= FForm.TimelineEnd())
        StopVideo();
    pm.Play();
}

void TPlayerController::PauseVideo() {
    if (FPlayer.Converting())
        return;
    const bool wasPlaying = FPlayer.Playing();
    FPlayer.Pause();
    if (!wasPlaying)
        return;
    // The pointer followed the reports, once a second; it shows the frame on show now, unless the
    // user holds it.
    if (!FForm.PointerHeld())
        FForm.SetPosition(FPlayer.Timestamp());
    WriteStatus(TStatusVariant::Current);
}

void TPlayerController::StopVideo() {
    TPlayManager& pm = FPlayer;
    if (pm.Converting() || !pm.Opened())
        return;
    pm.Stop();
    FForm.SetPosition(0);
    WriteStatus(TStatusVariant::Start);
}

void TPlayerController::TogglePlay() {
    if (FPlayer.Playing())
        PauseVideo();
    else
        PlayVideo();
}

// ---- Seeking and the selection

TWindowTexts::TPoint TPlayerController::PointOnShow() const {
    TWindowTexts::TPoint point{FPlayer.Timestamp(), std::nullopt};
    if (FPlayer.FrameStepped())
        point.Us = FPlayer.TimeUs();
    return point;
}

TWindowTexts::TPoint TPlayerController::SelectionStart() const {
    TWindowTexts::TPoint point{FForm.SelectionStart(), FStartUs};
    // The timeline moved the point, or a new video reset it.
    if (point.Us && *point.Us / 1000000 != point.Second)
        point.Us.reset();
    return point;
}

TWindowTexts::TPoint TPlayerController::SelectionEnd() const {
    TWindowTexts::TPoint point{FForm.SelectionEnd(), FEndUs};
    if (point.Us && *point.Us / 1000000 != point.Second)
        point.Us.reset();
    return point;
}

bool TPlayerController::HasSelection() const {
    return SelectionEnd().At() > SelectionStart().At();
}

void TPlayerController::SetStartPoint() {
    if (FPlayer.Converting() || !FPlayer.Opened())
        return;
    const TWindowTexts::TPoint start = PointOnShow();
    FForm.SetSelectionStart(start.Second);
    FStartUs = start.Us;
    // The timeline moves an end before a later start along to it; a frame's time may lie after the
    // end in the same second.
    if (SelectionEnd().At() < start.At()) {
        FForm.SetSelectionEnd(start.Second);
        FEndUs = start.Us;
    }
    // A point set says which run is wanted: the frames between the points.
    FForm.SelectMode(TmainDlg::TMode::StartToEnd);
    ShowSelection();
}

void TPlayerController::SetEndPoint() {
    if (FPlayer.Converting() || !FPlayer.Opened())
        return;
    const TWindowTexts::TPoint end = PointOnShow();
    const TWindowTexts::TPoint start = SelectionStart();
    // The timeline would drag the start down to it and leave no selection: the user is told instead.
    if (end.At() < start.At()) {
        ShowSelection(QStringLiteral("End %1 is before start %2: end not set")
                          .arg(TWindowTexts::PointText(end), TWindowTexts::PointText(start)));
        return;
    }
    FForm.SetSelectionEnd(end.Second);
    FEndUs = end.Us;
    FForm.SelectMode(TmainDlg::TMode::StartToEnd);
    ShowSelection();
}

void TPlayerController::SeekTo(int64_t second) {
    TPlayManager& pm = FPlayer;
    if (pm.Converting() || !pm.Opened())
        return;
    second = std::clamp<int64_t>(second, 0, pm.Video().Duration);
    pm.Seek(static_cast<int32_t>(second));
    FForm.SetPosition(second);
    WriteStatus(TStatusVariant::Current);
}

void TPlayerController::StepBack() {
    SeekTo(FPlayer.Timestamp() - 1);
}

void TPlayerController::StepForward() {
    SeekTo(FPlayer.Timestamp() + 1);
}

void TPlayerController::StepFrameBack() {
    StepFrame(false);
}

void TPlayerController::StepFrameForward() {
    StepFrame(true);
}

void TPlayerController::StepFrame(bool forward) {
    // The play manager refuses a step while playing, converting or before a video.
    if (!FPlayer.StepFrame(forward))
        return;
    FForm.SetPosition(FPlayer.Timestamp());
    WriteStatus(TStatusVariant::Current);
}

void TPlayerController::FirstFrame() {
    SeekTo(0);
}

void TPlayerController::SeekToPointer() {
    SeekTo(FForm.Position());
}

void TPlayerController::ShowSelection(const QString& note) {
    if (!FPlayer.Opened())
        FForm.SetSelectionText(QString());
    else
        FForm.SetSelectionText(note.isEmpty() ? TWindowTexts::SelectionText(SelectionStart(), SelectionEnd())
                                              : note);
}

void TPlayerController::TimelinePressed() {
    FPreviewSecond = -1;
    if (!FPlayer.Converting() && FForm.PointerHeld() && FPlayer.Playing()) {
        FResumeAfterSeek = true;
        PauseVideo();
    }
}

void TPlayerController::TimelineReleased() {
    TPlayManager& pm = FPlayer;
    if (pm.Converting() || !FForm.PointerHeld())
        return;
    // Cleared first, so that a failed seek does not make a later one resume.
    const bool resume = std::exchange(FResumeAfterSeek, false);
    // A drag let go at the very end rewinds; a click there, in the track's last pixels, seeks to
    // the last second like a click anywhere else.
    if (FForm.Position() == FForm.TimelineEnd() && FForm.PointerDragged()) {
        StopVideo();
        return;
    }
    pm.Seek(static_cast<int32_t>(FForm.Position()));
    WriteStatus(TStatusVariant::Current);
    if (resume)
        pm.Play();
}

void TPlayerController::TimelineDragged() {
    TPlayManager& pm = FPlayer;
    if (pm.Converting() || !FForm.PointerHeld() || FForm.Position() == FPreviewSecond)
        return;
    // The release still seeks as before; until then each new second is previewed, the play manager
    // keeping one seek at a time and only the latest waiting.
    FPreviewSecond = FForm.Position();
    pm.Preview(static_cast<int32_t>(std::clamp<int64_t>(FPreviewSecond, 0, pm.Video().Duration)));
}

// ---- The play manager's events

void TPlayerController::HandlePlayProgress() {
    WriteStatus(TStatusVariant::Current);
    FForm.SetPosition(FPlayer.Timestamp());
}

void TPlayerController::HandlePlayEnd() {
    FForm.SetPosition(FForm.TimelineEnd());
    WriteStatus(TStatusVariant::End);
}

void TPlayerController::HandlePlayError() {
    const std::string cause = FPlayer.PlayError();
    if (FDialogs.ShowMessage)
        FDialogs.ShowMessage(QMessageBox::Warning,
                             cause.empty() ? QStringLiteral("Playback stopped.") : QString::fromUtf8(cause));
}

std::string TPlayerController::VideoName() const {
    return FVideoPath.empty() ? std::string() : VideoNameOf(FVideoPath);
}
