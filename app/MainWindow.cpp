#include "app/MainWindow.h"

#include "app/AboutForm.h"
#include "app/AppInfo.h"
#include "app/MainForm.h"
#include "app/PlayerController.h"
#include "app/RunController.h"
#include "app/WindowDialogs.h"
#include "app/WorkAreaKeeper.h"
#include "player/PlayManager.h"
#include "settings/ConfigManager.h"
#include "settings/SavedSettings.h"

#include <QUrl>

TMainWindow::TMainWindow()
    : FForm(std::make_unique<TmainDlg>()), FDialogs(std::make_unique<TWindowDialogs>(*FForm)),
      FWorkArea(std::make_unique<TWorkAreaKeeper>(*FForm)), FConfig(std::make_unique<TConfigManager>()),
      FPlayManager(std::make_unique<TPlayManager>()) {
    FPlayManager->Panel = &FForm->VideoPanel();
    FPlayer = std::make_unique<TPlayerController>(*FForm, *FPlayManager, *FConfig, *FDialogs);
    FRun = std::make_unique<TRunController>(*FForm, *FPlayManager, *FPlayer, *FConfig, *FDialogs);

    TmainDlg& form = *FForm;
    const TWindowDialogs& dialogs = *FDialogs;
    QObject::connect(&form, &TmainDlg::ExitRequested, &form, [&form] { form.close(); });
    QObject::connect(&form, &TmainDlg::HelpRequested, &form,
                     [&dialogs] { dialogs.Guarded([&] { dialogs.OpenLink(QUrl(ProductPage())); }); });
    QObject::connect(&form, &TmainDlg::SupportRequested, &form,
                     [&dialogs] { dialogs.Guarded([&] { dialogs.OpenLink(QUrl(SupportPage())); }); });
    QObject::connect(&form, &TmainDlg::AboutRequested, &form,
                     [this, &dialogs] { dialogs.Guarded([this] { ShowAbout(); }); });
    RestoreSettings();
}

TMainWindow::~TMainWindow() {
    SaveSettings();
    FForm->MayClose = nullptr;
    FRun.reset();
    FPlayer.reset();
    FPlayManager.reset();
    FConfig.reset();
    FWorkArea.reset();
    FDialogs.reset();
    FForm.reset();
}

void TMainWindow::OpenHandedFile(const QString& fileName) {
    FPlayer->OpenHandedFile(fileName);
}

void TMainWindow::ShowAbout() {
    const auto dialog = std::make_unique<TaboutDlg>(FForm.get());
    dialog->OpenUrl = [this](const QUrl& url) { FDialogs->OpenLink(url); };
    FDialogs->ExecModal(*dialog);
}

void TMainWindow::RestoreSettings() {
    const TSavedChoices saved = TSavedSettings::Load();
    TmainDlg& form = *FForm;
    form.SelectMode(saved.Mode);
    FRun->ModeClick();
    form.SetPiecesText(QString::number(saved.Pieces));
    form.SetSheetWanted(saved.Sheet);
    form.SetSaveFolderText(saved.SaveFolder);
    FConfig->Constrain = saved.Constrain;
    FConfig->Output = saved.Output;
    FPlayer->SetLastFolder(saved.LastFolder);
    if (saved.WindowPosition) {
        form.move(*saved.WindowPosition);
        FPositionRestored = true;
        // The screens may have changed since: the window comes back inside the work area.
        FWorkArea->Keep();
    }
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
    choices.SaveFolder = form.SaveFolderText();
    choices.Constrain = FConfig->Constrain;
    choices.Output = FConfig->Output;
    choices.LastFolder = FPlayer->LastFolder();
    choices.WindowPosition = form.pos();
    TSavedSettings::Save(choices);
}
