/*
 * Wires the main window to playback and thumbnail runs. Initialize must follow construction: it
 * creates the video panel and play manager the handlers use, connects controls, menu items, slider
 * and play-manager callbacks, and restores saved choices, which the destructor saves again. Each
 * handler runs inside Guarded, so a thrown std::exception becomes an error box. Generate builds a
 * plan from the form and config, settles earlier thumbnails and starts the conversion, whose
 * events throttle progress, gather contact-sheet pieces and end in the completion dialog. FRunning
 * marks a run in progress; the play manager's converting state also spans that dialog.
 */
#include "app/UIManager.h"

#include "app/AboutForm.h"
#include "app/AppInfo.h"
#include "app/Application.h"
#include "app/BrowseFolder.h"
#include "app/CompleteForm.h"
#include "app/MainForm.h"
#include "app/VideoFiles.h"
#include "controls/FlatEdit.h"
#include "controls/ImageButton.h"
#include "controls/SliderBar.h"
#include "convert/ContactSheet.h"
#include "convert/JobDefaults.h"
#include "convert/ThumbnailFolder.h"
#include "convert/TimeText.h"
#include "platform/ApplicationFolder.h"
#include "playback/SDLPanel.h"
#include "player/PlayManager.h"
#include "settings/ConfigForm.h"
#include "settings/ConfigManager.h"
#include "settings/SavedSettings.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Returns the chosen existing video's path, or an empty string when the dialog is cancelled or
// nothing was selected; a start folder that is empty or no longer a directory is ignored and the
// dialog's own default applies.
QString ChooseVideoFileDialog(QWidget* owner, const QString& startFolder) {
    QFileDialog dialog(owner);
    if (!startFolder.isEmpty() && QFileInfo(startFolder).isDir())
        dialog.setDirectory(startFolder);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(VideoFileFilters());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

// The dialog, message and link hooks are members so each can be replaced; these defaults use the
// real file dialog, folder browser, error box, desktop services and modal exec. ChooseVideoFile
// reads FLastFolder at call time, so it opens in the folder of the last video opened.
TUIManager::TUIManager(TmainDlg& form)
    : ChooseVideoFile([this](QWidget* owner) { return ChooseVideoFileDialog(owner, FLastFolder); }),
      ChooseFolder(
          [](QWidget* owner, const QString& title) { return BrowseForFolder(owner, title, QString()); }),
      ReportError([](const QString& message) { TApplication::ShowErrorBox(message); }),
      OpenUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      ExecModal([](QDialog& dialog) { return dialog.exec(); }), FForm(form),
      FConfigManager(std::make_unique<TConfigManager>()) {
    // Single-shot: HandleConvertProgress starts it only when a report is held back and
    // ShowProgress stops it, so at most one deferred redraw is pending and it shows the latest
    // held report.
    FProgressTimer.setSingleShot(true);
    connect(&FProgressTimer, &QTimer::timeout, this, [this] { ShowProgress(FHeldProgress); });
    ShowMessage = [this](QMessageBox::Icon icon, const QString& text) {
        QMessageBox box(icon, ApplicationTitle(), text, QMessageBox::Ok, &FForm);
        // Paths and addresses in a message can be copied from it.
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        box.exec();
    };
    // Returns the index of the clicked answer; when the clicked button is none of the answer
    // buttons, the last answer is returned, so with {Replace, New folder, Cancel} that gives 2.
    // With no answers the result is -1.
    AskQuestion = [this](const QString& text, const QStringList& answers) {
        QMessageBox box(QMessageBox::Question, ApplicationTitle(), text, QMessageBox::NoButton, &FForm);
        std::vector<QPushButton*> buttons;
        for (const QString& answer : answers)
            buttons.push_back(box.addButton(answer, QMessageBox::ActionRole));
        // Enter and Escape both take the last, harmless answer: neither removes files nor ends a run.
        if (!buttons.empty()) {
            box.setDefaultButton(buttons.back());
            box.setEscapeButton(buttons.back());
        }
        box.exec();
        const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
        return chosen == buttons.end() ? static_cast<int>(answers.size()) - 1
                                       : static_cast<int>(chosen - buttons.begin());
    };
}

// Settings are saved first, while the form's controls and the config manager still exist; the play
// manager is freed before the video panel it was given as its Panel.
TUIManager::~TUIManager() {
    SaveSettings();
    FConfigManager.reset();
    FPlayManager.reset();
    FVideoPanel.reset();
    FForm.removeEventFilter(this);
}

// Must run once after construction and before any handler: it creates the video panel and the play
// manager that the handlers dereference.
void TUIManager::Initialize() {
    FForm.installEventFilter(this);
    FForm.setAcceptDrops(true);
    FForm.setWindowTitle(ApplicationTitle());
    QLabel& version = *FForm.lbVersion;
    // Sized to its text, growing to the left from its right edge.
    const int right = version.x() + version.width();
    // Never narrower than designed: with its right edge at 500, width 80 and text needing 120, the
    // label becomes x 380, width 120.
    const int width = std::max(version.width(), version.sizeHint().width());
    version.setGeometry(right - width, version.y(), width, version.height());

    FVideoPanel = std::make_unique<TSDLPanel>(&FForm);
    FVideoPanel->setGeometry(37, 151, 395, 193);
    // SDL is set up at once, though the panel stays hidden until a video is opened.
    FVideoPanel->InitSDL();
    FVideoPanel->hide();

    FForm.SliderBar->OnMouseDown = [this](TSliderBar* sender, Qt::MouseButton button,
                                          Qt::KeyboardModifiers shift, int x, int y) {
        Guarded([&] { SliderMouseDown(sender, button, shift, x, y); });
    };
    FForm.SliderBar->OnMouseUp = [this](TSliderBar* sender, Qt::MouseButton button,
                                        Qt::KeyboardModifiers shift, int x, int y) {
        Guarded([&] { SliderMouseUp(sender, button, shift, x, y); });
    };

    FPlayManager = std::make_unique<TPlayManager>();
    FPlayManager->Panel = FVideoPanel.get();
    // Every handler runs guarded: an error inside one goes to the error box, not into the worker.
    auto bind = [this](auto handler) {
        // Each play-manager callback forwards whatever arguments it gets to the member handler
        // inside Guarded; the generic lambda lets one helper serve handlers with and without a
        // progress argument.
        return [this, handler](const auto&... args) { Guarded([&] { (this->*handler)(args...); }); };
    };
    FPlayManager->OnPlayProgress = bind(&TUIManager::HandlePlayProgress);
    FPlayManager->OnPlayEnd = bind(&TUIManager::HandlePlayEnd);
    FPlayManager->OnPlayError = bind(&TUIManager::HandlePlayError);
    FPlayManager->OnConvertProgress = bind(&TUIManager::HandleConvertProgress);
    FPlayManager->OnConvertDone = bind(&TUIManager::HandleConvertDone);
    FPlayManager->OnConvertError = bind(&TUIManager::HandleConvertError);
    FPlayManager->OnConvertStopped = bind(&TUIManager::HandleConvertStopped);

    // Installs the Enter filter on each button the form has at this point; buttons created later
    // do not get it.
    PressButtonsWithEnter();
    FForm.SliderBar->OnKeyMove = [this](TSliderBar*) { Guarded([this] { SliderKeyMove(); }); };
    FForm.SliderBar->ValueText = [](int64_t second) { return ClockText(second); };
    // Empties the selection label, since no video is open yet.
    ShowSelection();

    // Esc stops a running thumbnail run; StopRun does nothing when no run goes.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &FForm);
    connect(escape, &QShortcut::activated, this, [this] { Guarded([this] { StopRun(); }); });

    AssignHandlers();
    // After AssignHandlers, so the restored mode's toggled signal already reaches the connected
    // ModeClick.
    RestoreSettings();
}

// ---- Choices kept between runs

void TUIManager::RestoreSettings() {
    // Copies the saved choices into the form and the config manager; Width and Height are not
    // restored here, they follow each opened video.
    const TSavedChoices saved = TSavedSettings::Load();
    TmainDlg& f = FForm;
    switch (saved.Mode) {
    case TSavedChoices::TMode::Whole:
        f.rbWhole->setChecked(true);
        break;
    case TSavedChoices::TMode::StartToEnd:
        f.rbStartEnd->setChecked(true);
        break;
    case TSavedChoices::TMode::Pieces:
        f.rbPieces->setChecked(true);
        break;
    }
    // Called directly because setChecked emits no toggled when the button was already checked, and
    // the pieces box and sheet box must follow the mode either way.
    ModeClick();
    f.etPieces->setText(QString::number(saved.Pieces));
    f.ckbSheet->setChecked(saved.Sheet);
    f.etSaveFolder->setText(saved.SaveFolder);
    TConfigManager& config = *FConfigManager;
    config.Constrain = saved.Constrain;
    config.Format = saved.Format;
    config.Quality = saved.Quality;
    config.Names = saved.Names;
    config.SheetColumns = saved.SheetColumns;
    config.SheetTileWidth = saved.SheetTileWidth;
    FLastFolder = saved.LastFolder;
    if (saved.WindowPosition) {
        FForm.move(*saved.WindowPosition);
        // The screens may have changed since: the window comes back inside the work area.
        KeepInWorkArea();
    }
}

void TUIManager::SaveSettings() const {
    const TmainDlg& f = FForm;
    TSavedChoices choices;
    // A mode with neither Whole nor Start-to-end checked is saved as Pieces, the same rule
    // MakePlan and Generate use.
    choices.Mode = f.rbWhole->isChecked()      ? TSavedChoices::TMode::Whole
                   : f.rbStartEnd->isChecked() ? TSavedChoices::TMode::StartToEnd
                                               : TSavedChoices::TMode::Pieces;
    // A pieces text that is no count keeps the one saved before (read here without the box's
    // exception: this runs in the destructor).
    bool isNumber = false;
    const int pieces = f.etPieces->text().toInt(&isNumber);
    // Text "12" saves 12; "0", "-3" or "abc" save the pieces count already stored.
    choices.Pieces = isNumber && pieces >= 1 ? pieces : TSavedSettings::Load().Pieces;
    choices.Sheet = f.ckbSheet->isChecked();
    choices.SaveFolder = f.etSaveFolder->text();
    const TConfigManager& config = *FConfigManager;
    choices.Constrain = config.Constrain;
    choices.Format = config.Format;
    choices.Quality = config.Quality;
    choices.Names = config.Names;
    choices.SheetColumns = config.SheetColumns;
    choices.SheetTileWidth = config.SheetTileWidth;
    choices.LastFolder = FLastFolder;
    // pos() is the frame's top-left corner, the same point move() takes in RestoreSettings.
    choices.WindowPosition = f.pos();
    TSavedSettings::Save(choices);
}

// Connects each command to its guarded handler. A radio switch emits toggled for both the button
// unchecked and the one checked, so ModeClick runs twice; it only reads the current state, so the
// second run changes nothing.
void TUIManager::AssignHandlers() {
    TmainDlg& f = FForm;
    // Turns a member handler into a slot that runs it guarded; onButton, onPicture and onItem
    // differ only in how each kind of control delivers its click.
    auto click = [this](void (TUIManager::*handler)()) {
        return [this, handler] { Guarded([&] { (this->*handler)(); }); };
    };
    auto onButton = [&](QAbstractButton* button, void (TUIManager::*handler)()) {
        connect(button, &QAbstractButton::clicked, this, click(handler));
    };
    auto onPicture = [&](TImageButton* button, void (TUIManager::*handler)()) {
        button->OnClick = [run = click(handler)](TImageButton*) { run(); };
    };
    auto onItem = [&](QAction* item, void (TUIManager::*handler)()) {
        connect(item, &QAction::triggered, this, click(handler));
    };

    onButton(f.btnOpen, &TUIManager::OpenVideo);
    onItem(f.tmiOpen, &TUIManager::OpenVideo);
    onPicture(f.btnPlay, &TUIManager::PlayVideo);
    onItem(f.tmiPlay, &TUIManager::PlayVideo);
    onPicture(f.btnPause, &TUIManager::PauseVideo);
    onItem(f.tmiPause, &TUIManager::PauseVideo);
    onPicture(f.btnStop, &TUIManager::StopVideo);
    onItem(f.tmiStop, &TUIManager::StopVideo);
    onItem(f.tmiPlayPause, &TUIManager::TogglePlay);
    onItem(f.tmiBack, &TUIManager::StepBack);
    onItem(f.tmiForward, &TUIManager::StepForward);
    onItem(f.tmiFirstFrame, &TUIManager::FirstFrame);
    onItem(f.tmiStartPoint, &TUIManager::SetStartPoint);
    onItem(f.tmiEndPoint, &TUIManager::SetEndPoint);
    onItem(f.tmiGenerate, &TUIManager::Generate);
    onPicture(f.btnStartPoint, &TUIManager::SetStartPoint);
    onPicture(f.btnEndPoint, &TUIManager::SetEndPoint);
    onButton(f.btnSaveFolder, &TUIManager::SelectSaveFolder);
    onButton(f.btnGenerate, &TUIManager::Generate);
    onItem(f.tmiConfig, &TUIManager::ShowConfig);
    onItem(f.tmiExit, &TUIManager::CloseMainWindow);
    onItem(f.tmiHelp, &TUIManager::OpenProductPage);
    onItem(f.tmiSupport, &TUIManager::OpenSupportPage);
    onItem(f.tmiAbout, &TUIManager::ShowAbout);
    // Toggled rather than clicked: arrow keys move the choice too.
    for (QRadioButton* mode : {f.rbWhole, f.rbPieces, f.rbStartEnd})
        connect(mode, &QRadioButton::toggled, this, click(&TUIManager::ModeClick));
}

// Catches only std::exception: its message goes to ReportError, or is dropped when no reporter is
// set; other exception types pass through.
void TUIManager::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        if (ReportError)
            ReportError(QString::fromUtf8(error.what()));
    }
}

// ---- Window rules

TUIManager::TEdges TUIManager::WMMoving(TEdges r, int width, int height, const QRect& workArea) {
    // Moves a rectangle of the given size into the work area without resizing it. Left is checked
    // before right, so a window wider than the area ends flush with the right edge; a taller one
    // likewise ends flush with the bottom. With area 0..1920 and width 400, Left -50 becomes Left
    // 0, Right 400.
    const int areaLeft = workArea.x();
    const int areaTop = workArea.y();
    const int areaRight = workArea.x() + workArea.width();
    const int areaBottom = workArea.y() + workArea.height();
    if (r.Left <= areaLeft) {
        r.Left = areaLeft;
        r.Right = areaLeft + width;
    }
    if (r.Right >= areaRight) {
        r.Left = areaRight - width;
        r.Right = areaRight;
    }
    if (r.Top <= areaTop) {
        r.Top = areaTop;
        r.Bottom = areaTop + height;
    }
    // Compares the top edge, and Bottom is recomputed from Top: with area bottom 1040, height 300
    // and Top 800, the window moves up to Top 740, Bottom 1040.
    if (r.Top >= areaBottom - height) {
        r.Top = areaBottom - height;
        r.Bottom = r.Top + height;
    }
    return r;
}

// Clamps each edge on its own, so a rectangle reaching past the work area is cut down to it rather
// than moved.
TUIManager::TEdges TUIManager::WMSizing(TEdges r, const QRect& workArea) {
    const int areaRight = workArea.x() + workArea.width();
    const int areaBottom = workArea.y() + workArea.height();
    if (r.Left <= workArea.x())
        r.Left = workArea.x();
    if (r.Top <= workArea.y())
        r.Top = workArea.y();
    if (r.Right >= areaRight)
        r.Right = areaRight;
    if (r.Bottom >= areaBottom)
        r.Bottom = areaBottom;
    return r;
}

bool TUIManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &FForm) {
        // MainFormClose decides; an exception inside it leaves allowed true, so the window still
        // closes.
        if (event->type() == QEvent::Close) {
            bool allowed = true;
            Guarded([&] { allowed = MainFormClose(); });
            if (!allowed) {
                event->ignore();
                return true;
            }
        } else if (event->type() == QEvent::Move) {
            // Move events come after the move, so the window may sit outside the work area until
            // KeepInWorkArea moves it back.
            Guarded([this] { KeepInWorkArea(); });
        } else if (HandleDrag(event)) {
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QAbstractButton*>(watched);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (button != nullptr && enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (button->isEnabled() && !key->isAutoRepeat())
                button->click();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// FKeepingInWorkArea guards against re-entry while this method's own move is made; a hidden
// window, or one with no screen, is left alone.
void TUIManager::KeepInWorkArea() {
    // The window manager moves the window on X11: the rule is applied right after the move.
    if (FKeepingInWorkArea || !FForm.isVisible() || FForm.screen() == nullptr)
        return;
    // frameGeometry includes the title bar, and availableGeometry leaves out taskbars and docks,
    // so the whole frame is kept inside the usable area.
    const QRect frame = FForm.frameGeometry();
    const TEdges proposed{frame.x(), frame.y(), frame.x() + frame.width(), frame.y() + frame.height()};
    const TEdges kept =
        WMMoving(proposed, frame.width(), frame.height(), FForm.screen()->availableGeometry());
    // Only a window that needs moving is moved, so an ordinary move inside the area triggers no
    // further move.
    if (kept == proposed)
        return;
    FKeepingInWorkArea = true;
    FForm.move(kept.Left, kept.Top);
    FKeepingInWorkArea = false;
}

// ---- Status line

QString TUIManager::StatusLine(const TVideoStatus& v, int64_t hours, int64_t minutes, int64_t seconds) {
    // QString::asprintf formats numbers the same in every locale.
    return QString::asprintf("FPS: %.2f Size: %dx%d Duration: %.2d:%.2d:%.2d Timestamp: %.2lld:%.2lld:%.2lld",
                             v.FrameRate, v.DisplayWidth, v.DisplayHeight, v.DurationHours, v.DurationMinutes,
                             v.DurationSeconds, static_cast<long long>(hours),
                             static_cast<long long>(minutes), static_cast<long long>(seconds));
}

// Splits seconds into clock fields: t = 3725 gives 1, 2, 5, shown as 01:02:05; %.2 sets only a
// minimum of two digits, so 100 hours and more still show in full.
QString TUIManager::StatusLineAt(const TVideoStatus& video, int64_t t) {
    return StatusLine(video, t / 3600, (t / 60) % 60, t % 60);
}

void TUIManager::WriteStatus(TStatusVariant variant) {
    const TPlayManager& pm = *FPlayManager;
    // A playback that ended before its first measured second reports no rate: the file's own stands in.
    const double rate = pm.FrameRate() > 0 ? pm.FrameRate() : FFileFrameRate;
    const TVideoStatus video{rate,
                             pm.DisplayWidth(),
                             pm.DisplayHeight(),
                             pm.DurationHours(),
                             pm.DurationMinutes(),
                             pm.DurationSeconds()};
    QString text;
    switch (variant) {
    case TStatusVariant::Start:
        text = StatusLine(video, 0, 0, 0);
        break;
    case TStatusVariant::Current:
        text = StatusLineAt(video, pm.Timestamp());
        break;
    case TStatusVariant::End:
        text = StatusLine(video, video.DurationHours, video.DurationMinutes, video.DurationSeconds);
        break;
    }
    FForm.lbInfo->setText(text);
}

// ---- Opening and playback

void TUIManager::OpenVideo() {
    TPlayManager& pm = *FPlayManager;
    if (pm.Converting())
        return;
    // Playback pauses while the file dialog is open and resumes only when it is cancelled; a
    // chosen file replaces the video.
    const bool wasPlaying = pm.Playing();
    if (wasPlaying)
        pm.Pause();

    const QString fileName = ChooseVideoFile ? ChooseVideoFile(&FForm) : QString();
    // Repaints at once so the area behind the closed dialog is redrawn before the file is opened.
    FForm.repaint();
    if (fileName.isEmpty()) {
        if (wasPlaying)
            pm.Play();
        return;
    }
    OpenVideoFile(fileName);
}

void TUIManager::OpenVideoFile(const QString& fileName) {
    TPlayManager& pm = *FPlayManager;
    // The path goes to the play manager in the file system's encoding, the same bytes kept in
    // FVideoPath for the run plan.
    pm.Open(QFile::encodeName(fileName).toStdString());
    TSliderBar& slider = *FForm.SliderBar;
    slider.setEnabled(true);
    // The selection is reset to start 0, end 0 for each new video; SetMax then takes the new
    // duration in seconds.
    slider.SetSelStart(0);
    slider.SetSelEnd(0);
    FVideoPanel->show();
    slider.SetMax(pm.Duration());
    slider.SetPosition(0);
    WriteStatus(TStatusVariant::Start);
    FForm.tmiConfig->setEnabled(true);
    FVideoPath = QFile::encodeName(fileName).toStdString();
    FLastFolder = QFileInfo(fileName).absolutePath();
    // The size follows each video; the aspect lock stays as the user left it.
    TConfigManager& config = *FConfigManager;
    config.Width = pm.DisplayWidth();
    // The width is the video's display width; ThumbHeightFor derives the height from it, the
    // display height and the aspect ratio.
    config.Height = ThumbHeightFor(pm.DisplayWidth(), pm.DisplayHeight(), pm.AspectRatio());
    VideoOpened(fileName);
}

// For a file handed in by a drop: refused with a message while the play manager converts, worded
// by FRunning to tell a run in progress from a finished run whose completion dialog is still open.
void TUIManager::OpenHandedFile(const QString& fileName) {
    Guarded([&] {
        if (FPlayManager->Converting()) {
            const QString name = QFileInfo(fileName).fileName();
            ShowMessage(
                QMessageBox::Information,
                FRunning
                    ? QStringLiteral("Thumbnails are being made: \"%1\" can be opened once the run "
                                     "has ended or been stopped.")
                          .arg(name)
                    : QStringLiteral("\"%1\" can be opened once the completion dialog is closed.").arg(name));
            return;
        }
        OpenVideoFile(fileName);
    });
}

// The first local file among the dropped URLs; other URLs are skipped, and an empty string means
// nothing to open.
QString TUIManager::DroppedFile(const QMimeData* data) {
    if (data == nullptr)
        return {};
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return {};
}

bool TUIManager::HandleDrag(QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Enter and move are accepted only for data with a local file, so the cursor shows refusal
        // otherwise; both are consumed either way.
        if (DroppedFile(drag->mimeData()).isEmpty())
            drag->ignore();
        else
            drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString file = DroppedFile(drop->mimeData());
        // A drop with no local file goes on to the form's own handling.
        if (file.isEmpty())
            return false;
        drop->acceptProposedAction();
        // Opened after the drop has been answered: a message box inside it would hold up the program
        // the file came from.
        QMetaObject::invokeMethod(
            this, [this, file] { OpenHandedFile(file); }, Qt::QueuedConnection);
        return true;
    }
    default:
        return false;
    }
}

void TUIManager::PlayVideo() {
    TPlayManager& pm = *FPlayManager;
    if (pm.Converting())
        return;
    // At the end there is nothing left to play: it starts again from the first frame.
    const TSliderBar& slider = *FForm.SliderBar;
    // At the end means an opened, not playing video whose slider sits at its maximum; a zero
    // maximum never counts as the end.
    if (pm.Opened() && !pm.Playing() && slider.Max() > 0 && slider.Position() >= slider.Max())
        StopVideo();
    pm.Play();
}

void TUIManager::PauseVideo() {
    if (!FPlayManager->Converting())
        FPlayManager->Pause();
}

void TUIManager::StopVideo() {
    TPlayManager& pm = *FPlayManager;
    if (pm.Converting() || !pm.Opened())
        return;
    pm.Stop();
    FForm.SliderBar->SetPosition(0);
    WriteStatus(TStatusVariant::Start);
}

void TUIManager::SetStartPoint() {
    if (FPlayManager->Converting() || !FPlayManager->Opened())
        return;
    FForm.SliderBar->SetSelStart(FPlayManager->Timestamp());
    ShowSelection();
}

void TUIManager::SetEndPoint() {
    if (FPlayManager->Converting() || !FPlayManager->Opened())
        return;
    TSliderBar& slider = *FForm.SliderBar;
    const int64_t end = FPlayManager->Timestamp();
    // The slider would drag the start down to it and leave no selection: the user is told instead.
    if (end < slider.SelStart()) {
        ShowSelection(QStringLiteral("End %1 is before start %2: end not set")
                          .arg(ClockText(end), ClockText(slider.SelStart())));
        return;
    }
    slider.SetSelEnd(end);
    ShowSelection();
}

// ---- Keyboard commands and the window's texts

void TUIManager::TogglePlay() {
    if (FPlayManager->Playing())
        PauseVideo();
    else
        PlayVideo();
}

void TUIManager::SeekTo(int64_t second) {
    TPlayManager& pm = *FPlayManager;
    if (pm.Converting() || !pm.Opened())
        return;
    // Clamped to 0 through the duration, so stepping back at 0 or forward at the end stays put: at
    // 0, StepBack seeks 0.
    second = std::clamp<int64_t>(second, 0, pm.Duration());
    pm.Seek(static_cast<int32_t>(second));
    FForm.SliderBar->SetPosition(second);
    WriteStatus(TStatusVariant::Current);
}

void TUIManager::StepBack() {
    // One second per step, since timestamps and the slider count whole seconds.
    SeekTo(FPlayManager->Timestamp() - 1);
}

void TUIManager::StepForward() {
    SeekTo(FPlayManager->Timestamp() + 1);
}

void TUIManager::FirstFrame() {
    SeekTo(0);
}

void TUIManager::SliderKeyMove() {
    SeekTo(FForm.SliderBar->Position());
}

QString TUIManager::ClockText(int64_t seconds) {
    return QString::fromStdString(::ClockText(seconds));
}

QString TUIManager::SelectionText(int64_t start, int64_t end) {
    // An end at or before the start counts as no selection, so start 30, end 30 shows the hint.
    if (end <= start)
        return QStringLiteral("No selection: I sets the start point, O the end point");
    return QStringLiteral("Selection: %1 \u2013 %2").arg(ClockText(start), ClockText(end));
}

void TUIManager::ShowSelection(const QString& note) {
    const TSliderBar& slider = *FForm.SliderBar;
    QLabel& label = *FForm.lbSelection;
    // With no video open the label is emptied; a note given by the caller replaces the selection
    // text until the next ShowSelection.
    if (!FPlayManager || !FPlayManager->Opened())
        label.clear();
    else
        label.setText(note.isEmpty() ? SelectionText(slider.SelStart(), slider.SelEnd()) : note);
    // The tooltip repeats the text, so the full text shows on hover when the label is too narrow
    // for it.
    label.setToolTip(label.text());
}

QString TUIManager::VideoTitle() const {
    if (FVideoFileName.isEmpty())
        return ApplicationTitle();
    return QStringLiteral("%1 \u2013 %2").arg(FVideoFileName, ApplicationTitle());
}

void TUIManager::VideoOpened(const QString& fileName) {
    FVideoFileName = QFileInfo(fileName).fileName();
    FFileFrameRate = FPlayManager->FrameRate();
    FForm.setWindowTitle(VideoTitle());
    ShowSelection();
}

void TUIManager::PressButtonsWithEnter() {
    // Only buttons that exist when this is called get the filter that makes Enter press them.
    for (QAbstractButton* button : FForm.findChildren<QAbstractButton*>())
        button->installEventFilter(this);
}

// The slider reports each press and release twice, around its own handling: MouseOnPointer is set
// only on the second press report and still set on the first release report.
void TUIManager::SliderMouseDown(TSliderBar*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    TPlayManager& pm = *FPlayManager;
    if (!pm.Converting() && FForm.SliderBar->MouseOnPointer() && pm.Playing()) {
        // Playing when the pointer is grabbed: playback pauses during the drag and ResumeAfterSeek
        // tells SliderMouseUp to start it again.
        ResumeAfterSeek = true;
        PauseVideo();
    }
}

void TUIManager::SliderMouseUp(TSliderBar*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    TPlayManager& pm = *FPlayManager;
    const TSliderBar& slider = *FForm.SliderBar;
    if (pm.Converting() || !slider.MouseOnPointer())
        return;
    // Cleared first, so that a failed seek does not make a later one resume.
    const bool resume = std::exchange(ResumeAfterSeek, false);
    // Released at the very end: the video is stopped and rewound instead of seeking there, and the
    // resume taken above is dropped.
    if (slider.Position() == slider.Max()) {
        StopVideo();
        return;
    }
    pm.Seek(static_cast<int32_t>(slider.Position()));
    WriteStatus(TStatusVariant::Current);
    if (resume)
        pm.Play();
}

void TUIManager::HandlePlayProgress() {
    WriteStatus(TStatusVariant::Current);
    FForm.SliderBar->SetPosition(FPlayManager->Timestamp());
}

void TUIManager::HandlePlayEnd() {
    TSliderBar& slider = *FForm.SliderBar;
    // The slider moves to its maximum, which PlayVideo then reads as the end and rewinds on the
    // next play.
    slider.SetPosition(slider.Max());
    WriteStatus(TStatusVariant::End);
}

void TUIManager::HandlePlayError() {
    const std::string cause = FPlayManager->PlayError();
    if (ShowMessage)
        ShowMessage(QMessageBox::Warning,
                    cause.empty() ? QStringLiteral("Playback stopped.") : QString::fromUtf8(cause));
}

// Only the pieces mode enables the pieces count and the sheet box; with no mode checked both keep
// their state.
void TUIManager::ModeClick() {
    if (FForm.rbPieces->isChecked()) {
        FForm.etPieces->setEnabled(true);
        FForm.ckbSheet->setEnabled(true);
    } else if (FForm.rbWhole->isChecked() || FForm.rbStartEnd->isChecked()) {
        FForm.etPieces->setEnabled(false);
        FForm.ckbSheet->setEnabled(false);
    }
}

// ---- Thumbnail runs

QString TUIManager::OutputFolderText(const TRunPlan& plan) {
    // Trailing slashes are dropped for display, but a lone "/" stays: "/videos/clip/" shows as
    // "/videos/clip".
    std::string folder = plan.OutputFolder();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return QFile::decodeName(folder.c_str());
}

// Reads the form's mode, pieces, selection and save folder and the config's size and output
// settings; the plan is built against the play manager's open video.
TRunPlan TUIManager::MakePlan() const {
    const TmainDlg& f = FForm;
    const TConfigManager& config = *FConfigManager;
    TRunRequest request;
    request.Mode = f.rbWhole->isChecked()      ? TRunRequest::TMode::Whole
                   : f.rbStartEnd->isChecked() ? TRunRequest::TMode::Range
                                               : TRunRequest::TMode::Pieces;
    request.Pieces = f.etPieces->asInteger();
    request.StartSecond = f.SliderBar->SelStart();
    request.EndSecond = f.SliderBar->SelEnd();
    request.Width = config.Width;
    request.Height = config.Height;
    request.Output = {config.Format, config.Quality, config.Names, config.SheetColumns,
                      config.SheetTileWidth};
    request.VideoPath = FVideoPath;
    request.SaveFolder = QFile::encodeName(f.etSaveFolder->text()).toStdString();
    return TRunPlan(request, FPlayManager->Video());
}

void TUIManager::Generate() {
    TPlayManager& pm = *FPlayManager;
    TmainDlg& f = FForm;
    // The same button starts and stops: during a run a press stops it.
    if (FRunning) {
        StopRun();
        return;
    }
    // The run has ended and its completion dialog is still up.
    if (pm.Converting())
        return;
    if (!pm.Opened()) {
        ShowMessage(QMessageBox::Information, QStringLiteral("No video is opened!"));
        return;
    }
    // Start and end equal, including both 0 right after opening, is refused before anything else
    // is checked.
    if (f.rbStartEnd->isChecked() && f.SliderBar->SelStart() == f.SliderBar->SelEnd()) {
        ShowMessage(QMessageBox::NoIcon,
                    QStringLiteral("You have to select start position and end position for the option."));
        return;
    }
    // Playback pauses first: a pieces text that is no number ends the command after it.
    PauseVideo();
    const int32_t pieces = f.etPieces->asInteger();
    // Pieces is the mode when neither other mode is checked, matching MakePlan.
    const bool piecesMode = !f.rbWhole->isChecked() && !f.rbStartEnd->isChecked();
    if (piecesMode && pieces < 1) {
        ShowMessage(QMessageBox::Warning,
                    QStringLiteral("The number of pieces must be at least 1. Enter a number of 1 or more."));
        return;
    }
    const TConfigManager& config = *FConfigManager;
    if (config.Width < 1 || config.Height < 1) {
        ShowMessage(
            QMessageBox::Warning,
            QStringLiteral("The thumbnail size %1 x %2 is too small: width and height must be at least 1. "
                           "Change it under Action > Config.")
                .arg(config.Width)
                .arg(config.Height));
        return;
    }

    TRunPlan plan = MakePlan();
    // The conversion makes only the video's own folder.
    if (f.etSaveFolder->text().isEmpty())
        QDir().mkpath(QFile::decodeName(plan.BaseFolder().c_str()));
    // Cancel ends the command here; Replace or New folder change the plan before it is started.
    if (!KeepApartFromEarlierRun(plan))
        return;
    // Fixed at the start: a sheet is made only in pieces mode with the box ticked, and later
    // config changes do not reach this run.
    FSheetColumns = piecesMode && f.ckbSheet->isChecked() ? config.SheetColumns : 0;
    FSheetTileWidth = config.SheetTileWidth;
    // Emptied so files of an earlier run do not enter this run's sheet.
    FSheetPieces.clear();
    pm.StartConversion(plan);
    // StartConversion may leave the play manager idle; only a started run switches the window to
    // its running look.
    if (pm.Converting())
        ShowRunning(true);
}

bool TUIManager::KeepApartFromEarlierRun(TRunPlan& plan) {
    // Asks only when the plan finds earlier thumbnails of this video: answer 0 removes them, 1
    // sends the run to a new folder, and 2 or any other answer cancels.
    const std::size_t earlier = plan.EarlierThumbnails().size();
    if (earlier == 0)
        return true;
    const int answer = AskQuestion(
        QStringLiteral("The folder %1 already holds %2 thumbnail(s) of \"%3\" from an earlier run.\n\n"
                       "Replace them, or write into a new folder?")
            .arg(OutputFolderText(plan))
            .arg(earlier)
            .arg(QString::fromStdString(plan.VideoName())),
        {QStringLiteral("Replace"), QStringLiteral("New folder"), QStringLiteral("Cancel")});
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

void TUIManager::StopRun() {
    if (!FRunning)
        return;
    FPlayManager->StopConversion();
    // The button stays disabled until the run ends, so a second press cannot stop again;
    // ShowRunning(false) enables it.
    FForm.btnGenerate->setEnabled(false);
}

void TUIManager::ShowRunning(bool running) {
    TmainDlg& f = FForm;
    FRunning = running;
    // The & makes G the button's shortcut letter while idle.
    f.btnGenerate->setText(running ? QStringLiteral("STOP") : QStringLiteral("&GENERATE"));
    f.btnGenerate->setStyleSheet(running ? QStringLiteral("QPushButton { color: #c00000; }")
                                         : QStringLiteral("QPushButton { color: #008000; }"));
    f.btnGenerate->setEnabled(true);
    f.btnGenerate->setToolTip(running ? QStringLiteral("Stop after the thumbnail being written (Esc)")
                                      : QString());
    // During a run every control that plays, seeks, opens or sets the selection is disabled;
    // Generate stays enabled to stop, and Config and the save folder stay usable.
    for (TImageButton* button : {f.btnPlay, f.btnPause, f.btnStop, f.btnStartPoint, f.btnEndPoint})
        button->SetEnabled(!running);
    for (QAction* item : {f.tmiOpen, f.tmiPlay, f.tmiPause, f.tmiStop})
        item->setEnabled(!running);
    f.btnOpen->setEnabled(!running);
    f.SliderBar->setEnabled(!running);
    for (QAction* item :
         {f.tmiPlayPause, f.tmiBack, f.tmiForward, f.tmiFirstFrame, f.tmiStartPoint, f.tmiEndPoint})
        item->setEnabled(!running);
    // The percentage title set by ShowProgress gives way to the plain video title when the run
    // ends.
    if (!running)
        f.setWindowTitle(VideoTitle());
}

QString TUIManager::DurationText(int64_t seconds) {
    return QString::fromStdString(::DurationText(seconds));
}

// Returns the first candidate that fits the label's width, from longest to shortest: with a usable
// rate, the full text, then without "Processing:", then without the speed; then "Processing:" with
// the count alone; if none fits, the bare count.
QString TUIManager::ProgressText(const TConvertProgress& progress, double rate, const QFontMetrics& metrics,
                                 int width) {
    const QString count = QStringLiteral("%1/%2").arg(progress.Written).arg(progress.Total);
    QStringList candidates;
    // The whole-video total is an estimate from the duration: nothing is left once it is reached.
    if (rate > 0 && std::isfinite(rate)) {
        const int64_t left = std::max<int64_t>(progress.Total - progress.Written, 0);
        const QString speed = QStringLiteral("%1/s").arg(std::llround(rate));
        // With 480 thumbnails left at 40 per second, the time left is DurationText(12).
        const QString time = DurationText(std::llround(static_cast<double>(left) / rate));
        const QString dot = QStringLiteral(" \u00b7 ");
        candidates << QStringLiteral("Processing: ") + count + dot + speed + dot + time +
                          QStringLiteral(" left")
                   << count + dot + speed + dot + time + QStringLiteral(" left")
                   << count + dot + time + QStringLiteral(" left");
    }
    candidates << QStringLiteral("Processing: ") + count;
    for (const QString& text : candidates) {
        if (metrics.horizontalAdvance(text) <= width)
            return text;
    }
    return count;
}

namespace {

// The share of the expected thumbnails written, 0 to 100; -1 while no total is known.
int64_t PercentWritten(const TConvertProgress& progress) {
    // Written 37 of 120 gives 30 by integer division; a count past the estimated total is capped
    // at 100.
    return progress.Total > 0 ? std::clamp<int64_t>(progress.Written * 100 / progress.Total, 0, 100) : -1;
}

} // namespace

// Each new file enters the sheet list by its Written count, so a repeated report is not added
// twice; the report is shown at once when the percentage changed or ProgressIntervalMs has passed,
// and held for the timer otherwise.
void TUIManager::HandleConvertProgress(const TConvertProgress& progress) {
    // The end of the frames repeats the last file's progress.
    if (FSheetColumns > 0 && progress.Written > static_cast<int64_t>(FSheetPieces.size()))
        FSheetPieces.push_back({progress.Path, progress.PositionMs});
    const auto now = std::chrono::steady_clock::now();
    if (PercentWritten(progress) == FShownPercent &&
        now - FProgressShownAt < std::chrono::milliseconds(ProgressIntervalMs)) {
        // Only the latest held report is kept; the timer, started by the first held report and not
        // restarted, shows it at most ProgressIntervalMs later.
        FHeldProgress = progress;
        if (!FProgressTimer.isActive())
            FProgressTimer.start(ProgressIntervalMs);
        return;
    }
    ShowProgress(progress);
}

void TUIManager::ShowProgress(const TConvertProgress& progress) {
    // Stops any pending timer: this report is newer than the held one.
    FProgressTimer.stop();
    FProgressShownAt = std::chrono::steady_clock::now();
    QLabel& label = *FForm.lbConvertInfo;
    label.setText(ProgressText(progress, progress.Rate, label.fontMetrics(), label.width()));
    FShownPercent = PercentWritten(progress);
    // No percentage in the title while the total is unknown, since PercentWritten gives -1 then.
    if (FShownPercent >= 0)
        FForm.setWindowTitle(QStringLiteral("%1 \u2013 %2% \u2013 %3")
                                 .arg(QString::fromStdString(VideoNameOf(FVideoPath)))
                                 .arg(FShownPercent)
                                 .arg(ApplicationTitle()));
}

void TUIManager::RunEnded(const QString& word, const TConvertProgress& progress) {
    // Held-back progress would overwrite the result.
    FProgressTimer.stop();
    // Reset so the next run's first report with a known total is shown at once.
    FShownPercent = -1;
    FForm.lbConvertInfo->setText(
        QStringLiteral("%1: %2/%3").arg(word).arg(progress.Written).arg(progress.Total));
    ShowRunning(false);
}

void TUIManager::CloseIfAsked() {
    // Queued: the play manager leaves its converting state only after the end event returns.
    if (FCloseAfterRun)
        QMetaObject::invokeMethod(
            &FForm, [this] { FForm.close(); }, Qt::QueuedConnection);
}

void TUIManager::HandleConvertStopped(const TConvertProgress& progress) {
    RunEnded(QStringLiteral("Stopped"), progress);
    CloseIfAsked();
}

void TUIManager::HandleConvertDone(const TConvertProgress& progress) {
    RunEnded(QStringLiteral("Done"), progress);
    // When closing was asked, the sheet and the completion dialog are skipped and the window
    // closes.
    if (FCloseAfterRun) {
        CloseIfAsked();
        return;
    }
    // The dialog opens even when the play manager has no conversion thread, then without folder or
    // note.
    const auto dialog = std::make_unique<TcompleteDlg>(&FForm);
    dialog->OpenUrl = [this](const QUrl& url) { OpenLink(url); };
    // The running thread's own plan names the folder that was written into.
    if (const TConvertThread* thread = FPlayManager->ConvertThread()) {
        const TRunPlan& plan = thread->Plan();
        if (FSheetColumns > 0)
            MakeSheet(plan);
        dialog->SetFolder(OutputFolderText(plan));
        dialog->SetNote(QString::fromStdString(plan.ResultNote(progress.Written)));
    }
    // The dialog is modal and the play manager stays converting until this handler returns, which
    // is why Generate, OpenHandedFile and MainFormClose treat converting without FRunning as the
    // dialog being up.
    ExecModal(*dialog);
}

void TUIManager::MakeSheet(const TRunPlan& plan) {
    if (FSheetPieces.empty())
        return;
    // As many rows as the pieces written fill: pieces past the video's end leave no empty rows.
    const auto rows = static_cast<int32_t>((FSheetPieces.size() + FSheetColumns - 1) / FSheetColumns);
    // A failed save is reported, yet the completion dialog still opens and the thumbnails stay.
    if (const TSaveResult saved =
            TContactSheet::SaveRunSheet(plan, FSheetPieces, FSheetColumns, rows, FSheetTileWidth);
        !saved && ReportError)
        ReportError(QString::fromStdString(saved.Error));
}

void TUIManager::HandleConvertError(const TConvertProgress& progress) {
    RunEnded(QStringLiteral("Failed"), progress);
    // Read after RunEnded; an empty cause is shown as unknown.
    const std::string cause = FPlayManager->ConvertError();
    ShowMessage(QMessageBox::Critical,
                QStringLiteral("The thumbnails could not be generated.\n\n%1")
                    .arg(cause.empty() ? QStringLiteral("The cause is unknown.") : QString::fromUtf8(cause)));
    CloseIfAsked();
}

// ---- Other commands

void TUIManager::SelectSaveFolder() {
    const QString path = ChooseFolder ? ChooseFolder(&FForm, QStringLiteral("Select Folder")) : QString();
    if (path.isEmpty())
        return;
    // Stored with a trailing slash added to the chosen path.
    FForm.etSaveFolder->setText(WithTrailingSlash(path));
}

void TUIManager::ShowConfig() {
    // The aspect ratio is passed only with an open video; without one the size dialog gets none.
    std::optional<double> aspectRatio;
    if (FPlayManager->Opened())
        aspectRatio = FPlayManager->AspectRatio();
    EditThumbnailSize(*FConfigManager, &FForm, aspectRatio, ExecModal);
}

void TUIManager::CloseMainWindow() {
    FForm.close();
}

bool TUIManager::MainFormClose() {
    // With no play manager or no conversion the window may close.
    if (!FPlayManager || !FPlayManager->Converting())
        return true;
    // The run has ended and its completion dialog is up: that dialog is answered first.
    if (!FRunning)
        return false;
    const int answer = AskQuestion(QStringLiteral("Thumbnails are being made. Stop and close?"),
                                   {QStringLiteral("Stop and close"), QStringLiteral("Keep making")});
    // Any answer but Stop and close keeps the window open, including Escape, which AskQuestion
    // maps to the last answer.
    if (answer != 0)
        return false;
    // The run may have ended while the question was up.
    if (!FRunning)
        return !FPlayManager->Converting();
    // Refused for now: the end handler for the stop sees FCloseAfterRun and closes the window
    // through CloseIfAsked.
    FCloseAfterRun = true;
    StopRun();
    return false;
}

void TUIManager::OpenProductPage() {
    OpenLink(QUrl(ProductPage()));
}

void TUIManager::OpenSupportPage() {
    OpenLink(QUrl(SupportPage()));
}

// The message matches the kind of link: a local folder, a mail address, or anything else taken as
// a web address.
QString TUIManager::UnopenedLinkText(const QUrl& url) {
    if (url.isLocalFile())
        return QStringLiteral("No program could open the folder\n\n%1\n\nOpen it in a file manager; the path "
                              "can be copied from here.")
            .arg(QDir::toNativeSeparators(url.toLocalFile()));
    if (url.scheme() == QLatin1String("mailto"))
        return QStringLiteral("No mail program could be started. Write to\n\n%1").arg(url.path());
    return QStringLiteral("No web browser could open the address\n\n%1\n\nOpen it in a browser; it can be "
                          "copied from here.")
        .arg(url.toString());
}

void TUIManager::OpenLink(const QUrl& url) {
    // Without an OpenUrl hook nothing opens and nothing is shown; a failed open shows the address
    // so it can be copied.
    if (OpenUrl && !OpenUrl(url) && ShowMessage)
        ShowMessage(QMessageBox::Warning, UnopenedLinkText(url));
}

void TUIManager::ShowAbout() {
    // Owned by the unique_ptr and freed when ExecModal returns; its links go through OpenLink, so
    // a failed open shows the same message.
    const auto dialog = std::make_unique<TaboutDlg>(&FForm);
    dialog->OpenUrl = [this](const QUrl& url) { OpenLink(url); };
    ExecModal(*dialog);
}
