#include "app/MainWindow.h"

#include "app/AboutForm.h"
#include "app/AppInfo.h"
#include "app/BatchController.h"
#include "app/BatchWindow.h"
#include "app/MainForm.h"
#include "app/PlayerController.h"
#include "app/RunController.h"
#include "app/UserGuide.h"
#include "app/WindowDialogs.h"
#include "app/WorkAreaKeeper.h"
#include "convert/OutputBase.h"
#include "platform/ApplicationFolder.h"
#include "player/PlayManager.h"
#include "settings/ConfigManager.h"
#include "settings/SavedSettings.h"

#include <QFile>
#include <QScreen>
#include <QStringList>
#include <QUrl>

TMainWindow::TMainWindow()
    : FForm(std::make_unique<TmainDlg>()), FDialogs(std::make_unique<TWindowDialogs>(*FForm)),
      FWorkArea(std::make_unique<TWorkAreaKeeper>(*FForm)), FConfig(std::make_unique<TConfigManager>()),
      FPlayManager(std::make_unique<TPlayManager>()) {
    FPlayManager->Panel = &FForm->VideoPanel();
    FPlayer = std::make_unique<TPlayerController>(*FForm, *FPlayManager, *FConfig, *FDialogs);
    FRun = std::make_unique<TRunController>(*FForm, *FPlayManager, *FPlayer, *FConfig, *FDialogs);
    FPlayer->OpenBatch = [this](const std::vector<std::string>& paths) { OpenBatch(paths); };

    TmainDlg& form = *FForm;
    // The run's question comes first; a batch still running is asked about once the run lets go.
    form.MayClose = [this, runAllows = std::move(form.MayClose)] {
        if (runAllows && !runAllows())
            return false;
        bool allowed = true;
        FDialogs->Guarded([&] { allowed = BatchAllowsClose(); });
        return allowed;
    };
    const TWindowDialogs& dialogs = *FDialogs;
    QObject::connect(&form, &TmainDlg::ExitRequested, &form, [&form] { form.close(); });
    QObject::connect(&form, &TmainDlg::HelpRequested, &form,
                     [this, &dialogs] { dialogs.Guarded([this] { ShowUserGuide(); }); });
    QObject::connect(&form, &TmainDlg::AboutRequested, &form,
                     [this, &dialogs] { dialogs.Guarded([this] { ShowAbout(); }); });
    RestoreSettings();
}

TMainWindow::~TMainWindow() {
    SaveSettings();
    FForm->MayClose = nullptr;
    FBatch.reset();
    FRun.reset();
    FPlayer.reset();
    FPlayManager.reset();
    FConfig.reset();
    FWorkArea.reset();
    FDialogs.reset();
    FForm.reset();
}

void TMainWindow::OpenHandedFile(const std::string& fileName) {
    FPlayer->OpenHandedFile(fileName);
}

void TMainWindow::OpenHandedFiles(const std::vector<std::string>& paths) {
    FPlayer->OpenHandedFiles(paths);
}

void TMainWindow::OpenBatch(const std::vector<std::string>& paths) {
    if (FBatch && FBatch->Running()) {
        TBatchWindow& window = FBatch->Window();
        window.showNormal();
        window.raise();
        window.activateWindow();
        FDialogs->ShowMessage(
            QMessageBox::Information,
            QStringLiteral("A batch is running: more videos can be opened once it has ended "
                           "or been stopped."));
        return;
    }
    const TmainDlg& form = *FForm;
    TBatchChoices choices;
    choices.Run.Mode = form.SelectedMode() == TmainDlg::TMode::Pieces ? TRunRequest::TMode::Pieces
                                                                      : TRunRequest::TMode::Whole;
    bool isNumber = false;
    const int pieces = form.PiecesText().toInt(&isNumber);
    choices.Run.Pieces = isNumber && pieces >= 1 ? pieces : 12;
    choices.Run.Placement =
        form.SpreadWanted() ? TRunRequest::TPlacement::Spread : TRunRequest::TPlacement::Seconds;
    choices.Run.SkipDull = form.SkipDullWanted();
    choices.Run.Seek = FConfig->Seek;
    choices.Run.Deinterlace = FConfig->Deinterlace;
    choices.Run.Output = FConfig->Output;
    // The size the main window holds is the open video's own unless the user set one: the batch
    // takes each video's own then. With the aspect lock on, each video keeps its shape.
    if (FConfig->SizeChosen) {
        choices.Run.Width = FConfig->Width;
        if (!FConfig->Constrain)
            choices.Run.Height = FConfig->Height;
    }
    if (form.SheetWanted()) {
        choices.SheetColumns = FConfig->Output.SheetColumns;
        choices.SheetRows = 1; // the batch window fits the rows to its pieces
    }
    if (form.PreviewWanted())
        choices.PreviewMoments = FConfig->Output.PreviewMoments;
    const std::string out = form.SaveFolderText().isEmpty()
                                ? DefaultOutputBase()
                                : QFile::encodeName(form.SaveFolderText()).toStdString();
    FBatch.reset();
    FBatch = std::make_unique<TBatchController>(paths, choices, out);
    TBatchWindow& window = FBatch->Window();
    // Over the main window, whose choices it shows, and inside the work area.
    QRect place = window.geometry();
    place.moveCenter(form.geometry().center());
    if (const QScreen* screen = form.screen()) {
        const TWorkAreaKeeper::TEdges kept = TWorkAreaKeeper::WMMoving(
            {place.left(), place.top(), place.left() + place.width(), place.top() + place.height()},
            place.width(), place.height(), screen->availableGeometry());
        place.moveTopLeft({kept.Left, kept.Top});
    }
    window.move(place.topLeft());
    window.show();
    window.raise();
    window.activateWindow();
}

bool TMainWindow::BatchAllowsClose() {
    if (!FBatch || !FBatch->Running())
        return true;
    if (!FBatch->StopAsked())
        return false;
    FBatch->StopAndWait();
    return true;
}

void TMainWindow::ShowAbout() {
    const auto dialog = std::make_unique<TaboutDlg>(FForm.get());
    FDialogs->ExecModal(*dialog);
}

void TMainWindow::ShowUserGuide() {
    const std::string guide = UserGuideFile(ApplicationFolder());
    if (guide.empty()) {
        FDialogs->ShowMessage(QMessageBox::Warning,
                              QStringLiteral("The user guide is not installed with this copy of %1. "
                                             "\"man quorvane\" describes the program too.")
                                  .arg(ApplicationTitle()));
        return;
    }
    FDialogs->OpenLink(QUrl::fromLocalFile(QFile::decodeName(guide.c_str())));
}

void TMainWindow::RestoreSettings() {
    const TSavedChoices saved = TSavedSettings::Load();
    TmainDlg& form = *FForm;
    form.SelectMode(saved.Mode);
    FRun->ModeClick();
    form.SetPiecesText(QString::number(saved.Pieces));
    form.SetSheetWanted(saved.Sheet);
    form.SetPreviewWanted(saved.Preview);
    form.SetSpreadWanted(saved.Spread);
    form.SetSkipDullWanted(saved.SkipDull);
    form.SetSaveFolderText(saved.SaveFolder);
    // An empty box says where the files go without a folder chosen.
    form.SetSaveFolderPlaceholder(QString::fromStdString(DefaultOutputBase()));
    FConfig->Constrain = saved.Constrain;
    FConfig->Output = saved.Output;
    FConfig->Seek = saved.Seek;
    FConfig->Deinterlace = saved.Deinterlace;
    FPlayManager->SetDeinterlace(saved.Deinterlace);
    FPlayer->SetLastFolder(saved.LastFolder);
    if (saved.WindowSize) {
        // No larger than the work area it comes back to, nor smaller than the window's smallest.
        QSize size = *saved.WindowSize;
        if (const QScreen* screen = form.screen())
            size = size.boundedTo(screen->availableGeometry().size());
        form.resize(size.expandedTo(form.minimumSize()));
    }
    if (saved.WindowPosition) {
        form.move(*saved.WindowPosition);
        FPositionRestored = true;
        // The screens may have changed since: the window comes back inside the work area.
        FWorkArea->Keep();
    }
    // Shown maximized; its size and place above are where it goes back to.
    if (saved.WindowMaximized)
        form.setWindowState(form.windowState() | Qt::WindowMaximized);
}

void TMainWindow::SaveSettings() const {
    const TmainDlg& form = *FForm;
    TSavedChoices choices;
    choices.Mode = form.SelectedMode();
    // A pieces text that is no count keeps the one saved before (read here without the box's
    // exception: this runs in the destructor).
    bool isNumber = false;
    const int pieces = form.PiecesText().toInt(&isNumber);
    choices.Pieces = isNumber && pieces >= 1 ? pieces : TSavedSettings::Load().Pieces;
    choices.Sheet = form.SheetWanted();
    choices.Preview = form.PreviewWanted();
    choices.Spread = form.SpreadWanted();
    choices.SkipDull = form.SkipDullWanted();
    choices.SaveFolder = form.SaveFolderText();
    choices.Constrain = FConfig->Constrain;
    choices.Output = FConfig->Output;
    choices.Seek = FConfig->Seek;
    choices.Deinterlace = FConfig->Deinterlace;
    choices.LastFolder = FPlayer->LastFolder();
    // A maximized window keeps the place and size it goes back to; its position counts its frame,
    // as move() takes it.
    const QRect normal = form.isMaximized() || form.isFullScreen() ? form.normalGeometry() : form.geometry();
    choices.WindowPosition = normal.topLeft() - (form.geometry().topLeft() - form.pos());
    choices.WindowSize = normal.size();
    choices.WindowMaximized = form.isMaximized();
    TSavedSettings::Save(choices);
}
