#pragma once
// TPlayerController: the main window's player. Opens videos (chosen, dropped or handed over), drives
// playback, the seeks and the timeline, the start and end points, the status line and the title.
// Ownership: borrows the form, the play manager, the size settings and the dialogs from the window's
// owner, which outlives it. Threading: GUI thread only; the play manager's events reach it inside
// the workers' synchronised calls, while the worker waits.

#include "app/WindowTexts.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TConfigManager;
class TPlayManager;
class TWindowDialogs;
class TmainDlg;

class TPlayerController : public QObject {
    Q_OBJECT
public:
    TPlayerController(TmainDlg& form, TPlayManager& player, TConfigManager& config, TWindowDialogs& dialogs);

    // Asks for files: one is opened, whatever its name (a file the decoder refuses raises its error);
    // several go to OpenBatch.
    void OpenVideo();
    // Opens a file as Open does once it is chosen; a refused file raises its error. Paths here are
    // the file system's bytes, which the decoder gets as they are (see FilePaths.h).
    void OpenVideoFile(const std::string& fileName);
    // Opens a file handed over from outside the Open dialog (dropped on the window, named on the
    // command line, passed on by a second start). While a run goes it is refused with a message
    // saying why; a file the decoder refuses gets the error box.
    void OpenHandedFile(const std::string& fileName);
    // Files or folders handed over together: one file opens as OpenHandedFile does; several, or a
    // folder, go to OpenBatch, and are refused as one file is while a run goes.
    void OpenHandedFiles(const std::vector<std::string>& paths);
    // Where several videos chosen or handed over go (the window's owner opens a batch with them).
    std::function<void(const std::vector<std::string>& paths)> OpenBatch;
    void PlayVideo();
    void PauseVideo();
    void StopVideo();
    void SetStartPoint();
    void SetEndPoint();
    // Keyboard commands of the player: Space, Left and Right, , and ., Home, and the timeline's own
    // keys. The frame steps work on a paused video only.
    void TogglePlay();
    void StepBack();
    void StepForward();
    void StepFrameBack();
    void StepFrameForward();
    void FirstFrame();

    // The play manager's playback events.
    void HandlePlayProgress();
    void HandlePlayEnd();
    void HandlePlayError();

    // The open video's file as the decoder was given it, and its name as a run takes it (no folder,
    // no extension); empty before the first.
    const std::string& VideoPath() const { return FVideoPath; }
    std::string VideoName() const;
    // The folder of the video opened last (kept between runs), where the Open dialog starts.
    const QString& LastFolder() const { return FLastFolder; }
    void SetLastFolder(const QString& folder) { FLastFolder = folder; }
    // Set when a press on the timeline's pointer paused playback, to resume after the seek.
    bool ResumeAfterSeek() const { return FResumeAfterSeek; }
    // The start and end points: the timeline's seconds, with a frame's time for a point set on a
    // stepped frame. A run between them starts and ends at such a frame.
    TWindowTexts::TPoint SelectionStart() const;
    TWindowTexts::TPoint SelectionEnd() const;
    // The end lies after the start.
    bool HasSelection() const;

private:
    enum class TStatusVariant { Start, Current, End };
    void WriteStatus(TStatusVariant variant);
    // Shows a position as the current frame, on the timeline and in the footer.
    void SeekTo(int64_t second);
    void StepFrame(bool forward);
    // The point the frame on show makes.
    TWindowTexts::TPoint PointOnShow() const;
    void SeekToPointer();
    // Brings the label under the timeline up to date; a note replaces the times.
    void ShowSelection(const QString& note = QString());
    void TimelinePressed();
    void TimelineReleased();
    // The held pointer shows the frame of each second it reaches, without waiting for it.
    void TimelineDragged();
    // Connects a form signal to a handler that runs guarded.
    void On(void (TmainDlg::*signal)(), void (TPlayerController::*handler)());

    TmainDlg& FForm;
    TPlayManager& FPlayer;
    TConfigManager& FConfig;
    TWindowDialogs& FDialogs;
    bool FResumeAfterSeek = false;
    // The second the dragged pointer last asked to see; -1 since the press.
    int64_t FPreviewSecond = -1;
    // A handed-over file is being opened or refused, its message perhaps still up.
    bool FHandingOff = false;
    // Opens what was handed over (what: its name in a message) unless a run goes, which is said.
    void HandOff(const QString& what, const std::function<void()>& open);
    std::string FVideoPath;
    QString FLastFolder;
    // The frames' times of points set on stepped frames; each holds while the timeline keeps its
    // point at that frame's second.
    std::optional<int64_t> FStartUs;
    std::optional<int64_t> FEndUs;
};
