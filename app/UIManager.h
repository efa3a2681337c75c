#pragma once
// TUIManager: the main window's controller. It binds every control, menu item and play manager
// event to its handlers, opens videos, drives playback, seeking and thumbnail runs, keeps the status
// and progress texts, shows the small dialogs and keeps the window inside the work area.
// Ownership: created by the main window, which outlives it; owns the settings, the play manager and
// the video panel (freed in that order). Threading: GUI thread only; the play manager's events reach
// it inside the workers' synchronised calls, while the worker waits.

#include "convert/ContactSheet.h"
#include "convert/ConvertThread.h"

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDialog;
class QFontMetrics;
class QMimeData;
class TConfigManager;
class TPlayManager;
class TSDLPanel;
class TSliderBar;
class TmainDlg;

class TUIManager : public QObject {
    Q_OBJECT
public:
    // Creates the size settings; the rest is built by Initialize.
    explicit TUIManager(TmainDlg& form);
    ~TUIManager() override;

    TUIManager(const TUIManager&) = delete;
    TUIManager& operator=(const TUIManager&) = delete;

    // Builds the video panel and the play manager and binds every handler. Once, right after
    // construction; a failure to load the decoder library passes out.
    void Initialize();

    // Handlers of the controls and menu items.
    // Asks for a file and opens it, whatever its name; a file the decoder refuses raises its error.
    void OpenVideo();
    void PlayVideo();
    void PauseVideo();
    void StopVideo();
    void SetStartPoint();
    void SetEndPoint();
    // Keyboard commands of the player: Space, Left and Right, Home, and the timeline's own keys.
    void TogglePlay();
    void StepBack();
    void StepForward();
    void FirstFrame();
    void SliderKeyMove();
    void SelectSaveFolder();
    // Starts a run; while one goes, stops it (the button then reads STOP).
    void Generate();
    // Asks the running job to end after the file being written; nothing when no run goes.
    void StopRun();
    void ShowConfig();
    void CloseMainWindow();
    void OpenProductPage();
    void OpenSupportPage();
    void ShowAbout();
    void ModeClick();
    void SliderMouseDown(TSliderBar* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                         int y);
    void SliderMouseUp(TSliderBar* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    // The window's close request: false refuses it. During a run it asks whether to stop; on yes the
    // run is stopped and the window closes once it has ended.
    bool MainFormClose();

    // Opens a file as Open does once it is chosen; a refused file raises its error.
    void OpenVideoFile(const QString& fileName);
    // Opens a file handed over from outside the Open dialog (dropped on the window, named on the
    // command line, passed on by a second start). While a run goes it is refused with a message
    // saying why; a file the decoder refuses gets the error box.
    void OpenHandedFile(const QString& fileName);

    // Handlers of the play manager's events.
    void HandlePlayProgress();
    void HandlePlayEnd();
    void HandlePlayError();
    void HandleConvertProgress(const TConvertProgress& progress);
    void HandleConvertDone(const TConvertProgress& progress);
    void HandleConvertError(const TConvertProgress& progress);
    void HandleConvertStopped(const TConvertProgress& progress);

    // What the handlers show and open, replaceable by tests. Each defaults to the real thing.
    // The file-open dialog: the chosen file, or empty when cancelled.
    std::function<QString(QWidget* owner)> ChooseVideoFile;
    // The folder browser: the chosen folder, or empty when cancelled.
    std::function<QString(QWidget* owner, const QString& title)> ChooseFolder;
    // A message box titled with the application title over the main window.
    std::function<void(QMessageBox::Icon icon, const QString& text)> ShowMessage;
    // The application's standard error box, for errors a handler raises.
    std::function<void(const QString& message)> ReportError;
    // Hands an address or a folder to the browser, mail program or file manager: false when no
    // program took it.
    std::function<bool(const QUrl& url)> OpenUrl;
    // Shows a dialog modally; the about, size and completion dialogs go through it.
    std::function<int(QDialog& dialog)> ExecModal;
    // A question titled with the application title, one button per answer (the last, harmless one
    // also answers Enter and Escape): the index of the answer.
    std::function<int(const QString& text, const QStringList& answers)> AskQuestion;

    // Set when a press on the slider's pointer paused playback, to resume after the seek.
    bool ResumeAfterSeek = false;
    // The file of the open video, as the decoder was given it.
    const std::string& VideoPath() const { return FVideoPath; }

    TmainDlg& Form() const { return FForm; }
    // The folder of the video opened last (kept between runs), where the Open dialog starts.
    const QString& LastFolder() const { return FLastFolder; }
    TConfigManager& ConfigManager() const { return *FConfigManager; }
    TPlayManager* PlayManager() const { return FPlayManager.get(); }
    TSDLPanel* VideoPanel() const { return FVideoPanel.get(); }

    // Edges of a window rectangle; Right and Bottom are exclusive (Left + width, Top + height).
    struct TEdges {
        int Left = 0, Top = 0, Right = 0, Bottom = 0;
        bool operator==(const TEdges&) const = default;
    };
    // A moving window of width x height kept inside the work area: left, right, top, bottom rules
    // in this order, so for a window larger than the area the right and bottom edges win.
    static TEdges WMMoving(TEdges proposed, int width, int height, const QRect& workArea);
    // A sizing rectangle clamped to the work area.
    static TEdges WMSizing(TEdges proposed, const QRect& workArea);

    // What the status line shows of the open video.
    struct TVideoStatus {
        double FrameRate = 0;
        int32_t DisplayWidth = 0, DisplayHeight = 0;
        int32_t DurationHours = 0, DurationMinutes = 0, DurationSeconds = 0;
    };
    // The status line with the given time after "Timestamp:"; at least two digits for each part.
    static QString StatusLine(const TVideoStatus& video, int64_t hours, int64_t minutes, int64_t seconds);
    // ... with the time of a position in whole seconds; the hours are not reduced modulo 24.
    static QString StatusLineAt(const TVideoStatus& video, int64_t timestamp);

    // The folder a job writes into, as the completion dialog shows it (no trailing "/").
    static QString OutputFolderText(const TRunPlan& plan);
    // The counter's text during a run: the rate and the time left once the rate is known, shortened
    // until it is no wider than width in the metrics given.
    static QString ProgressText(const TConvertProgress& progress, double rate, const QFontMetrics& metrics,
                                int width);
    // What the message says when no program opens url: the folder's path, the mail address, or the
    // address itself.
    static QString UnopenedLinkText(const QUrl& url);
    // Whole seconds as "hh:mm:ss".
    static QString ClockText(int64_t seconds);
    // What the label under the timeline says of the selection.
    static QString SelectionText(int64_t start, int64_t end);
    // Seconds as "m:ss", or "h:mm:ss" from an hour on.
    static QString DurationText(int64_t seconds);

protected:
    // Stands in for subclassing the window: keeps it inside the work area after a move, and
    // refuses its close while a run is in progress.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class TStatusVariant { Start, Current, End };
    void WriteStatus(TStatusVariant variant);
    void AssignHandlers();
    void KeepInWorkArea();
    // A file dragged over the window is accepted and opened on its drop; true when the event was a
    // drag or a drop of a local file.
    bool HandleDrag(QEvent* event);
    // The first local file a drag carries, or empty.
    static QString DroppedFile(const QMimeData* data);
    // The plan of a run of the open video with the window's choices; throws ERunRefused.
    TRunPlan MakePlan() const;
    // The look of the window during a run (GENERATE reads STOP; playback, timeline and Open are
    // disabled) or when idle.
    void ShowRunning(bool running);
    // Before a run into a folder that holds thumbnails of the same video: asks whether to replace
    // them or write into a new folder; false when the run is cancelled.
    bool KeepApartFromEarlierRun(TRunPlan& plan);
    // The contact sheet of a pieces run that ended done, beside its folder; a failure goes to
    // ReportError and leaves the pieces as they are.
    void MakeSheet(const TRunPlan& plan);
    // The running job's counter and the window title's percentage.
    void ShowProgress(const TConvertProgress& progress);
    // A run's end, whatever it was: the final counter, and the window idle again.
    void RunEnded(const QString& word, const TConvertProgress& progress);
    // Last in each end handler: closes the window once the play manager is idle, when that was asked.
    void CloseIfAsked();
    // After a video was opened: the title names it, the selection label and the frame rate the
    // footer falls back on are set.
    void VideoOpened(const QString& fileName);
    // The window's title: the open video's file name before the program's.
    QString VideoTitle() const;
    // Shows a position as the current frame, on the timeline and in the footer.
    void SeekTo(int64_t second);
    // Brings the label under the timeline up to date; a note replaces the times.
    void ShowSelection(const QString& note = QString());
    // Enter presses a focused push or radio button; Space stays the window's play key.
    void PressButtonsWithEnter();
    // Opens an address or a folder; when nothing can, a message names it so it can be copied.
    void OpenLink(const QUrl& url);
    // The choices kept between runs (settings/SavedSettings): put on the window at start, and read
    // from it when the controller goes. The size is not among them: it follows each video.
    void RestoreSettings();
    void SaveSettings() const;
    // Runs a handler; an error it raises goes to ReportError.
    void Guarded(const std::function<void()>& handler);

    TmainDlg& FForm;
    std::unique_ptr<TConfigManager> FConfigManager;
    std::unique_ptr<TPlayManager> FPlayManager;
    std::unique_ptr<TSDLPanel> FVideoPanel;
    bool FKeepingInWorkArea = false;
    // A run goes and the window shows it; false again from its end on, even while the completion
    // dialog is up and the play manager still counts it as converting.
    bool FRunning = false;
    // The open video's file name, and its own frame rate for a footer the playback left at 0.
    QString FVideoFileName;
    std::string FVideoPath;
    double FFileFrameRate = 0;
    // The running job's contact-sheet columns (0: it makes no sheet) and tile width (0: the
    // thumbnails'), fixed when it started.
    int32_t FSheetColumns = 0;
    int32_t FSheetTileWidth = 0;
    // The files of the running job, in order, while it makes a sheet.
    std::vector<TSheetPiece> FSheetPieces;
    // "Stop and close" was answered: the window closes when the run has ended.
    bool FCloseAfterRun = false;
    // The running job's counter and title follow its files at most every ProgressInterval, and at
    // once when the percentage moves: redrawn for each of hundreds of files a second, they would take
    // the job's cores. The timer shows the latest progress held back.
    static constexpr int ProgressIntervalMs = 50;
    QTimer FProgressTimer;
    TConvertProgress FHeldProgress;
    std::chrono::steady_clock::time_point FProgressShownAt{};
    int64_t FShownPercent = -1;
    // The folder of the video opened last, where the Open dialog starts.
    QString FLastFolder;
};
