#pragma once
// TMainWindow: the main window put together. Builds the form, the size settings, the play manager
// and the two controllers, restores the choices kept between runs and saves them when it goes;
// handles the few commands that are neither the player's nor a run's (user guide, about, exit),
// and opens the batch window for several videos.
// Ownership: owns all of them and the batch window; the batch goes first (its run stopped), then the
// controllers, then the play manager (which waits for its workers), then the form with the video
// panel the play manager drew into. Threading: GUI thread.

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

class TBatchController;
class TConfigManager;
class TPlayManager;
class TPlayerController;
class TRunController;
class TWindowDialogs;
class TWorkAreaKeeper;
class TmainDlg;

class TMainWindow {
public:
    // A failure to load the decoder library or to start SDL passes out.
    TMainWindow();
    ~TMainWindow();

    TMainWindow(const TMainWindow&) = delete;
    TMainWindow& operator=(const TMainWindow&) = delete;

    TmainDlg& Form() const { return *FForm; }
    TWindowDialogs& Dialogs() const { return *FDialogs; }
    // The window was put where it was when it last closed (else its place is the caller's to choose).
    bool PositionRestored() const { return FPositionRestored; }
    TConfigManager& Config() const { return *FConfig; }
    TPlayManager& PlayManager() const { return *FPlayManager; }
    TPlayerController& Player() const { return *FPlayer; }
    TRunController& Run() const { return *FRun; }

    // A file handed over from outside the window, its path as bytes: see
    // TPlayerController::OpenHandedFile.
    void OpenHandedFile(const std::string& fileName);
    // Files handed over together: see TPlayerController::OpenHandedFiles.
    void OpenHandedFiles(const std::vector<std::string>& paths);
    // The batch window opened last, or null.
    TBatchController* Batch() const { return FBatch.get(); }

private:
    // The choices kept between runs (settings/SavedSettings), with the window's place, size and
    // maximized state: put on the window at start, and read from it when it goes. The thumbnails'
    // size is not among them: it follows each video.
    void RestoreSettings();
    void SaveSettings() const;
    void ShowAbout();
    // Opens the user guide in the browser; says so when it is not installed.
    void ShowUserGuide();
    // Opens the batch window with those files and folders and the window's choices; while a batch
    // runs, its window comes to the front instead and the user is told why.
    void OpenBatch(const std::vector<std::string>& paths);
    // The main window's close request once its run allows it: a running batch is asked about first.
    bool BatchAllowsClose();

    // Declared in the reverse order of freeing.
    std::unique_ptr<TmainDlg> FForm;
    std::unique_ptr<TWindowDialogs> FDialogs;
    std::unique_ptr<TWorkAreaKeeper> FWorkArea;
    bool FPositionRestored = false;
    std::unique_ptr<TConfigManager> FConfig;
    std::unique_ptr<TPlayManager> FPlayManager;
    std::unique_ptr<TPlayerController> FPlayer;
    std::unique_ptr<TRunController> FRun;
    std::unique_ptr<TBatchController> FBatch;
};
