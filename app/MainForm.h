#pragma once
// TmainDlg: the main window as a view. Its controls are placed for a 792 x 518 client area, its
// smallest and first size; as it grows, the picture and the timeline grow with it while the right
// column keeps its width at the right edge and the footer stays at the bottom. It shows what its
// controllers tell it through the methods below and reports what the user does as signals. It
// decides nothing about videos or runs.
// Ownership: owns its controls and the video panel (Qt children). Threading: GUI thread only.

#include "settings/SavedSettings.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;
class TImageButton;
class TMyFlatEdit;
class TMyFlatHint;
class TSDLPanel;
class TSliderBar;
struct TConvertProgress;

class TmainDlg : public QWidget {
    Q_OBJECT
public:
    using TMode = TSavedChoices::TMode;

    // Builds the controls and the video panel with its SDL screen; an SDL failure passes out.
    TmainDlg();
    ~TmainDlg() override;

    // The area SDL draws the video into; hidden until a video is open.
    TSDLPanel& VideoPanel() const { return *FVideoPanel; }
    void ShowVideoArea();

    // The timeline: its pointer is the position in whole seconds, its selection the start and end
    // points.
    // Enabled, up to duration, no selection, the pointer at the start.
    void ResetTimeline(int64_t duration);
    int64_t Position() const;
    void SetPosition(int64_t second);
    int64_t TimelineEnd() const;
    // Set while the mouse holds the pointer (see TimelinePressed).
    bool PointerHeld() const;
    // Whether the timeline's pointer was dragged since its last press, not only clicked.
    bool PointerDragged() const;
    int64_t SelectionStart() const;
    int64_t SelectionEnd() const;
    void SetSelectionStart(int64_t second);
    void SetSelectionEnd(int64_t second);

    // The footer's status line, the label under the timeline (and its tooltip), the title.
    void SetStatusText(const QString& text);
    void SetSelectionText(const QString& text);
    // The open video's file name before the program's; empty: the program's alone.
    void ShowVideoTitle(const QString& fileName);
    // A run's share written, with the video's name, in the title.
    void ShowRunTitle(const std::string& videoName, int64_t percent);
    // Action > Config becomes available once a video is open.
    void EnableConfig();

    // The run's choices.
    TMode SelectedMode() const;
    void SelectMode(TMode mode);
    void EnablePiecesOptions(bool enabled);
    QString PiecesText() const;
    void SetPiecesText(const QString& text);
    // The pieces box as a number; raises the box's conversion error when it holds none.
    int32_t PiecesCount() const;
    bool SheetWanted() const;
    void SetSheetWanted(bool wanted);
    bool PreviewWanted() const;
    void SetPreviewWanted(bool wanted);
    // The pieces' own choices: spread over the whole video rather than at whole seconds from the
    // start, and black and blank frames avoided.
    bool SpreadWanted() const;
    void SetSpreadWanted(bool wanted);
    bool SkipDullWanted() const;
    void SetSkipDullWanted(bool wanted);
    QString SaveFolderText() const;
    void SetSaveFolderText(const QString& text);
    // What the empty save-folder box shows: where the files go without a folder chosen.
    void SetSaveFolderPlaceholder(const QString& folder);

    // A run's look (GENERATE reads STOP; playback, timeline and Open are disabled), or the idle one
    // with the video's title back.
    void ShowRunning(bool running);
    // A stop was asked: GENERATE waits disabled for the run's end.
    void ShowStopping();
    // The run's counter, shortened to fit its label.
    void ShowProgress(const TConvertProgress& progress);
    void SetProgressText(const QString& text);

    // Asked before the window closes: false keeps it open. Empty: it closes.
    std::function<bool()> MayClose;

signals:
    void OpenRequested();
    void PlayRequested();
    void PauseRequested();
    void StopRequested();
    void PlayPauseRequested();
    void BackRequested();
    void ForwardRequested();
    // , and . (the focused edit box keeps them).
    void FrameBackRequested();
    void FrameForwardRequested();
    void FirstFrameRequested();
    void StartPointRequested();
    void EndPointRequested();
    // The timeline reports each press and release twice, around its own handling: PointerHeld is
    // set only on the second press report and still set on the first release report.
    void TimelinePressed();
    void TimelineReleased();
    // The mouse moved the pointer it holds; reported for every such move, Position says where.
    void TimelineDragged();
    // The timeline's own keys moved the pointer.
    void TimelineKeyMoved();
    // Local files or folders were dropped on the window, their paths as bytes; the drop has been
    // answered already.
    void FilesDropped(const std::vector<std::string>& paths);
    void SaveFolderRequested();
    // A mode was checked or unchecked, by click or by arrow key.
    void ModeChanged();
    // The user changed one of the pieces' options (a controller setting them reports nothing).
    void SheetChanged();
    void PlacementChanged();
    void SkipDullChanged();
    void GenerateRequested();
    // Escape: stop the run.
    void StopRunRequested();
    void ConfigRequested();
    void ExitRequested();
    // F1 or Help > User Guide.
    void HelpRequested();
    void AboutRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Enter presses a focused push or radio button; Space stays the window's play key except on the
    // choices that use it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void CreateMenu();
    void CreateVideoPanel();
    // Records where each control sits in the smallest window and how it follows the window's growth.
    void AnchorControls();
    void LayOut();
    void ConnectSignals();
    // Tab follows the work: open, the player, the save folder, the modes and the pieces' options,
    // GENERATE.
    void SetTabOrder();

    QLabel* FHeaderImage = nullptr;
    QLabel* FTitleImage = nullptr;
    QFrame* FMenuDock = nullptr;
    QMenuBar* FActionMenuBar = nullptr;
    QMenuBar* FHelpMenuBar = nullptr;
    QMenu* FActionMenu = nullptr;
    QMenu* FPlaybackMenu = nullptr;
    QMenu* FHelpMenu = nullptr;
    QAction* FOpenAction = nullptr;
    QAction* FPlayAction = nullptr;
    QAction* FPauseAction = nullptr;
    QAction* FStopAction = nullptr;
    QAction* FPlayPauseAction = nullptr;
    QAction* FBackAction = nullptr;
    QAction* FForwardAction = nullptr;
    QAction* FFrameBackAction = nullptr;
    QAction* FFrameForwardAction = nullptr;
    QAction* FFirstFrameAction = nullptr;
    QAction* FStartPointAction = nullptr;
    QAction* FEndPointAction = nullptr;
    QAction* FGenerateAction = nullptr;
    QAction* FConfigAction = nullptr;
    QAction* FExitAction = nullptr;
    QAction* FHelpAction = nullptr;
    QAction* FAboutAction = nullptr;
    QLabel* FBackgroundImage = nullptr;
    TSliderBar* FTimeline = nullptr;
    TImageButton* FStartPointButton = nullptr;
    TImageButton* FPauseButton = nullptr;
    TImageButton* FPlayButton = nullptr;
    TImageButton* FStopButton = nullptr;
    TImageButton* FEndPointButton = nullptr;
    QPushButton* FOpenButton = nullptr;
    QPushButton* FSaveFolderButton = nullptr;
    TMyFlatEdit* FSaveFolderEdit = nullptr;
    QRadioButton* FWholeMode = nullptr;
    QRadioButton* FPiecesMode = nullptr;
    TMyFlatEdit* FPiecesEdit = nullptr;
    QLabel* FPiecesLabel = nullptr;
    // An option of the pieces mode: the run also makes one picture of its pieces.
    QCheckBox* FSheetCheck = nullptr;
    QCheckBox* FPreviewCheck = nullptr;
    QComboBox* FPlacementBox = nullptr;
    QCheckBox* FSkipDullCheck = nullptr;
    QRadioButton* FStartEndMode = nullptr;
    QPushButton* FGenerateButton = nullptr;
    QLabel* FProgressLabel = nullptr;
    // The selection's start and end as times, under the timeline.
    QLabel* FSelectionLabel = nullptr;
    QLabel* FFooterImage = nullptr;
    QLabel* FStatusLabel = nullptr;
    QLabel* FVersionLabel = nullptr;
    TMyFlatHint* FFlatHint = nullptr;
    TSDLPanel* FVideoPanel = nullptr;
    // The open video's file name, for the title when no run shows its share there.
    QString FVideoFileName;

    // A control's place in the smallest window, and the share of the window's extra width its left
    // and right edges move by, and of the extra height its top and bottom edges.
    struct TAnchor {
        QWidget* Control;
        QRect Place;
        double Left, Right, Top, Bottom;
    };
    std::vector<TAnchor> FAnchors;
    // The pictures that grow with the window, as drawn for its smallest size.
    QImage FHeaderPicture;
    QImage FBackgroundPicture;
};
