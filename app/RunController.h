#pragma once
// TRunController: the main window's thumbnail runs. The modes with the pieces' options, the save
// folder, GENERATE and STOP, the question before a run into a folder with earlier thumbnails, the
// progress, the end with its completion dialog, contact sheet and animated preview, the Config dialog, and
// closing the window during a run. Ownership: borrows the form, the play manager, the player controller, the
// size settings and the dialogs from the window's owner, which outlives it. Threading: GUI thread only; the
// play manager's events reach it inside the worker's synchronised calls, while the worker waits.

#include "convert/ContactSheet.h"
#include "convert/ConvertThread.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TConfigManager;
class TPlayManager;
class TPlayerController;
class TWindowDialogs;
class TmainDlg;

class TRunController : public QObject {
    Q_OBJECT
public:
    TRunController(TmainDlg& form, TPlayManager& player, TPlayerController& playerController,
                   TConfigManager& config, TWindowDialogs& dialogs);

    // Starts a run; while one goes, stops it (the button then reads STOP).
    void Generate();
    // Asks the running job to end after the file being written; nothing when no run goes.
    void StopRun();
    void SelectSaveFolder();
    // The Config dialog; a new deinterlacing reaches the open video at once (the play manager reopens
    // it).
    void ShowConfig();
    // The pieces' options follow the modes.
    void ModeClick();
    // A contact sheet is looked at as a whole: ticking it spreads the pieces over the whole video and
    // avoids dull frames, each unless the user set it by hand since the program started.
    void SheetClick();
    // The window's close request: false refuses it. During a run it asks whether to stop; on yes the
    // run is stopped and the window closes once it has ended.
    bool MainFormClose();

    // The play manager's conversion events.
    void HandleConvertProgress(const TConvertProgress& progress);
    void HandleConvertDone(const TConvertProgress& progress);
    void HandleConvertError(const TConvertProgress& progress);
    void HandleConvertStopped(const TConvertProgress& progress);

    // The plan GENERATE started last (the running one while a run goes); only after one started.
    const TRunPlan& Plan() const { return *FPlan; }
    // The animated preview the last run made, once it is written; empty when it made none.
    const std::string& PreviewPath() const { return FPreviewPath; }

private:
    // The plan the window's choices make: the video, the size and output settings, the mode with
    // its range or pieces and their options, the save folder. Throws ERunRefused.
    TRunPlan MakePlan() const;
    // Before a run into a folder that holds thumbnails of the same video: asks whether to replace
    // them or write into a new folder; false when the run is cancelled.
    bool KeepApartFromEarlierRun(TRunPlan& plan);
    // The contact sheet of a pieces run that ended done, beside its folder, from the files the run
    // reported; a failure goes to ReportError and leaves the pieces as they are. Its path, or "".
    std::string MakeSheet();
    // The animated preview of a pieces run that ended done, beside its folder, made with a decoder of
    // its own on a thread of its own while the window's events go on; a failure goes to ReportError.
    void MakePreview();
    // The running job's counter and the window title's percentage.
    void ShowProgress(const TConvertProgress& progress);
    // A run's end, whatever it was: the final counter, and the window idle again.
    void RunEnded(const QString& word, const TConvertProgress& progress);
    // Last in each end handler: closes the window once the play manager is idle, when that was asked.
    void CloseIfAsked();
    // Connects a form signal to a handler that runs guarded.
    void On(void (TmainDlg::*signal)(), void (TRunController::*handler)());

    TmainDlg& FForm;
    TPlayManager& FPlayer;
    TPlayerController& FPlayerController;
    TConfigManager& FConfig;
    TWindowDialogs& FDialogs;
    std::optional<TRunPlan> FPlan;
    // The running job's contact-sheet columns (0: it makes no sheet) and the sheet's width, fixed
    // when it started.
    int32_t FSheetColumns = 0;
    int32_t FSheetWidth = 0;
    // The files of the running job, in order, while it makes a sheet.
    std::vector<TSheetPiece> FSheetPieces;
    // The running job's preview moments (0: it makes no preview), fixed when it started.
    int32_t FPreviewMoments = 0;
    std::string FPreviewPath;
    // "Stop and close" was answered: the window closes when the run has ended.
    bool FCloseAfterRun = false;
    // The user set the pieces' spacing, or the dull frames' choice, in this session.
    bool FPlacementByHand = false;
    bool FSkipDullByHand = false;
    // The running job's counter and title follow its files at most every ProgressInterval, and at
    // once when the percentage moves: redrawn for each of hundreds of files a second, they would take
    // the job's cores. The timer shows the latest progress held back.
    static constexpr int ProgressIntervalMs = 50;
    QTimer FProgressTimer;
    TConvertProgress FHeldProgress;
    std::chrono::steady_clock::time_point FProgressShownAt{};
    int64_t FShownPercent = -1;
};
