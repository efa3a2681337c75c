#pragma once
// TmainDlg: the main window. It only declares its controls, at fixed places in a 792 x 518 client
// area; all behaviour is attached at run time by its controller, TUIManager, which it creates once
// it is built and frees first when it goes.
// Ownership: owns its controls (Qt children) and the controller. Threading: GUI thread only.

#include <QWidget>

#include <memory>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;
class TImageButton;
class TMyFlatEdit;
class TMyFlatHint;
class TSliderBar;
class TUIManager;

class TmainDlg : public QWidget {
    Q_OBJECT
public:
    TmainDlg();
    ~TmainDlg() override;

    TUIManager* UIManager() const { return FUIManager.get(); }

    QLabel* Image1 = nullptr;
    QLabel* Image5 = nullptr;
    QFrame* TBXDock1 = nullptr;
    QMenuBar* TBXToolbar1 = nullptr;
    QMenuBar* TBXToolbar2 = nullptr;
    QMenu* tmiAction = nullptr;
    QMenu* tmiFile = nullptr;
    QMenu* tmiPlayback = nullptr;
    QMenu* tmiHelpMenu = nullptr;
    QAction* tmiOpen = nullptr;
    QAction* tmiPlay = nullptr;
    QAction* tmiPause = nullptr;
    QAction* tmiStop = nullptr;
    QAction* tmiPlayPause = nullptr;
    QAction* tmiBack = nullptr;
    QAction* tmiForward = nullptr;
    QAction* tmiFirstFrame = nullptr;
    QAction* tmiStartPoint = nullptr;
    QAction* tmiEndPoint = nullptr;
    QAction* tmiGenerate = nullptr;
    QAction* tmiConfig = nullptr;
    QAction* tmiExit = nullptr;
    QAction* tmiHelp = nullptr;
    QAction* tmiSupport = nullptr;
    QAction* tmiAbout = nullptr;
    QLabel* Image4 = nullptr;
    // Never shown: its bounds are the video area.
    TSliderBar* SliderBar = nullptr;
    TImageButton* btnStartPoint = nullptr;
    TImageButton* btnPause = nullptr;
    TImageButton* btnPlay = nullptr;
    TImageButton* btnStop = nullptr;
    TImageButton* btnEndPoint = nullptr;
    QPushButton* btnOpen = nullptr;
    QPushButton* btnSaveFolder = nullptr;
    TMyFlatEdit* etSaveFolder = nullptr;
    QRadioButton* rbWhole = nullptr;
    QRadioButton* rbPieces = nullptr;
    TMyFlatEdit* etPieces = nullptr;
    QLabel* Label1 = nullptr;
    // An option of the pieces mode: the run also makes one picture of its pieces.
    QCheckBox* ckbSheet = nullptr;
    QRadioButton* rbStartEnd = nullptr;
    QPushButton* btnGenerate = nullptr;
    QLabel* lbConvertInfo = nullptr;
    // The selection's start and end as times, under the timeline.
    QLabel* lbSelection = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* lbInfo = nullptr;
    QLabel* lbVersion = nullptr;
    TMyFlatHint* MyFlatHint1 = nullptr;

private:
    void CreateControls();
    void CreateMenu();
    // Tab follows the work: open, the player, the save folder, the modes and the pieces' options,
    // GENERATE.
    void SetTabOrder();
    void FormCreate();
    void FormDestroy();

    std::unique_ptr<TUIManager> FUIManager;
};

// The one main window while it exists: set before its controller is built, cleared when it goes.
extern TmainDlg* mainDlg;
