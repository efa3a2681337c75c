// The main window with no video, with a video open and a selection, and during a run; the splash,
// the about box and the completion dialog. The video area is SDL's: its picture is laid into the
// grab by hand, since SDL draws into the area's own window and not through Qt.

#include "TestVideo.h"
#include "app/AboutForm.h"
#include "app/CompleteForm.h"
#include "app/MainForm.h"
#include "app/MainWindow.h"
#include "app/PlayerController.h"
#include "app/SplashForm.h"
#include "app/WindowDialogs.h"
#include "controls/FlatEdit.h"
#include "controls/ImageButton.h"
#include "controls/SliderBar.h"
#include "playback/SDLPanel.h"
#include "player/PlayManager.h"
#include "tests/snapshots/SnapshotRegistry.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

void Settle(QWidget& window) {
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The main window as the program builds it, with the seams quiet: nothing pops up.
std::unique_ptr<TMainWindow> MainWindow() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    // No saved choices of the user's: the window as it first starts.
    static const QTemporaryDir config;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    auto window = std::make_unique<TMainWindow>();
    TWindowDialogs& ui = window->Dialogs();
    ui.ShowMessage = [](QMessageBox::Icon, const QString& text) {
        throw std::runtime_error(text.toStdString());
    };
    ui.ReportError = [](const QString& text) { throw std::runtime_error(text.toStdString()); };
    ui.ExecModal = [](QDialog&) { return int(QDialog::Accepted); };
    ui.OpenUrl = [](const QUrl&) { return true; };
    Settle(window->Form());
    return window;
}

QImage Grab(TmainDlg& form) {
    QImage image = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    TSDLPanel* panel = &form.VideoPanel();
    SDL_Surface* screen = panel != nullptr && panel->isVisible() ? panel->ScreenSurface() : nullptr;
    if (screen == nullptr)
        return image;
    // Whatever the screen's own format, a blit brings it to Qt's 0xffRRGGBB.
    SDL_Surface* copy =
        SDL_CreateRGBSurface(SDL_SWSURFACE, screen->w, screen->h, 32, 0xff0000, 0xff00, 0xff, 0);
    if (copy == nullptr)
        return image;
    SDL_BlitSurface(screen, nullptr, copy, nullptr);
    SDL_LockSurface(copy);
    const QImage video(static_cast<const uchar*>(copy->pixels), copy->w, copy->h, copy->pitch,
                       QImage::Format_RGB32);
    QPainter(&image).drawImage(panel->geometry().topLeft(), video.copy());
    SDL_UnlockSurface(copy);
    SDL_FreeSurface(copy);
    return image;
}

// A control of the window, found by its name.
template <class WidgetType> WidgetType& Control(TmainDlg& form, const char* name) {
    WidgetType* control = form.findChild<WidgetType*>(QLatin1String(name));
    if (control == nullptr)
        throw std::runtime_error(std::string("no control ") + name);
    return *control;
}

void Press(TmainDlg& form, const char* name) {
    auto& button = Control<TImageButton>(form, name);
    button.OnClick(&button);
}

// A 16:9 test video, open, with the selection from second 2 to second 6 and the pointer at 6.
void OpenWithSelection(TMainWindow& window) {
    testvideo::TVideoRecipe recipe{.Width = 640, .Height = 360, .Frames = 250};
    const std::string video = testvideo::CachedVideo(recipe);
    TmainDlg& form = window.Form();
    window.Dialogs().ChooseVideoFiles = [video](QWidget*, const QString&) {
        return std::vector<std::string>{video};
    };
    Control<QPushButton>(form, "btnOpen").click();
    TPlayManager& pm = window.PlayManager();
    pm.Seek(2);
    Press(form, "btnStartPoint");
    pm.Seek(6);
    Press(form, "btnEndPoint");
    window.Player().HandlePlayProgress();
    Control<QRadioButton>(form, "rbStartEnd").click();
}

QImage IdleWindow() {
    return Grab(MainWindow()->Form());
}

QImage VideoWindow() {
    const auto window = MainWindow();
    OpenWithSelection(*window);
    return Grab(window->Form());
}

// Grabbed from inside the run, at its fortieth thumbnail.
QImage ConvertingWindow() {
    const auto window = MainWindow();
    OpenWithSelection(*window);
    TmainDlg& form = window->Form();
    QTemporaryDir output;
    window->Dialogs().ChooseFolder = [&](QWidget*, const QString&) { return output.path(); };
    Control<QPushButton>(form, "btnSaveFolder").click();
    Control<QRadioButton>(form, "rbWhole").click();

    TPlayManager& pm = window->PlayManager();
    QImage shot;
    const auto progress = pm.OnConvertProgress;
    pm.OnConvertProgress = [&](const TConvertProgress& p) {
        progress(p);
        if (shot.isNull() && p.Current == 39)
            shot = Grab(form);
    };
    Control<QPushButton>(form, "btnGenerate").click();
    QElapsedTimer waited;
    waited.start();
    while (pm.Converting() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return shot;
}

QImage Splash() {
    TsplashDlg splash;
    Settle(splash);
    return splash.grab().toImage();
}

QImage About() {
    TaboutDlg about;
    Settle(about);
    return about.grab().toImage();
}

QImage Complete() {
    TcompleteDlg done;
    done.SetFolder("/home/ada/Pictures/Quorvane/holiday");
    Settle(done);
    return done.grab().toImage();
}

const TSnapshotRegistry::Entry idle(QStringLiteral("main_window_idle"), IdleWindow);
const TSnapshotRegistry::Entry video(QStringLiteral("main_window_video"), VideoWindow);
const TSnapshotRegistry::Entry converting(QStringLiteral("main_window_converting"), ConvertingWindow);
const TSnapshotRegistry::Entry splash(QStringLiteral("splash"), Splash);
const TSnapshotRegistry::Entry about(QStringLiteral("about_dialog"), About);
const TSnapshotRegistry::Entry complete(QStringLiteral("complete_dialog"), Complete);

} // namespace
