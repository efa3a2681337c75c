// quorvane [FILE...]: the program's entry. One copy per user session: a later start hands its first
// FILE to the running copy and ends. A splash for at least a second while the main window is built;
// the main window centred on the work area; FILE opened (several, or a folder: the batch window);
// the message loop.

#include "app/AppInfo.h"
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/FilePaths.h"
#include "app/FrontWindow.h"
#include "app/InstanceChannel.h"
#include "app/InstanceLock.h"
#include "app/MainForm.h"
#include "app/MainWindow.h"
#include "app/SplashForm.h"
#include "app/artwork/Artwork.h"
#include "platform/ApplicationFolder.h"
#include "platform/QtMainThread.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

QIcon ProgramIcon() {
    QIcon icon;
    for (const char* name : {"icon_16", "icon_32", "icon_48", "icon_256"})
        icon.addPixmap(QPixmap::fromImage(ArtworkImage(QLatin1String(name))));
    return icon;
}

// The work area's own origin is kept: on X11 panels may sit at the top or the left.
void CentreOnWorkArea(QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    window.move(area.x() + (area.width() - window.width()) / 2,
                area.y() + (area.height() - window.height()) / 2);
}

// The videos and folders named on the command line, made absolute, as the bytes they are: read from
// argv once the application object has taken Qt's own options out of it, not from Qt's arguments,
// which have turned every byte that is no UTF-8 into U+FFFD.
std::vector<std::string> FileArguments(int argc, char** argv) {
    std::vector<std::string> files =
        VideoArguments(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    for (std::string& file : files)
        file = AbsolutePath(file);
    return files;
}

// A later start: a video goes to the running copy, which opens it; without one, nothing is shown.
int HandToRunningCopy(int argc, char** argv, const std::string& runtimeFolder) {
    if (argc < 2)
        return 0;
    InstallQtMainThread();
    QCoreApplication application(argc, argv);
    const std::vector<std::string> files = FileArguments(argc, argv);
    if (files.empty())
        return 0;
    // The channel carries one path a connection: the running window opens it as a dropped file.
    const std::string& file = files.front();
    if (files.size() > 1)
        std::fprintf(stderr, "%s: the running copy takes one video; %s is handed over, not the rest\n",
                     qPrintable(ApplicationTitle()), file.c_str());
    if (TInstanceChannel::Send(QString::fromStdString(runtimeFolder), InstanceLockName(), file))
        return 0;
    std::fprintf(stderr, "%s: the running copy did not take %s\n", qPrintable(ApplicationTitle()),
                 file.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const TCommandLine line =
        ParseCommandLine(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    switch (line.Action) {
    case TCommandLine::TAction::Help:
        std::fputs(CommandLineUsage(), stdout);
        return 0;
    case TCommandLine::TAction::Version:
        std::printf("quorvane %s\n", ApplicationVersion().toStdString().c_str());
        return 0;
    case TCommandLine::TAction::UsageError:
        std::fprintf(stderr, "quorvane: %s\nTry 'quorvane --help'.\n", line.Error.c_str());
        return 2;
    case TCommandLine::TAction::Run:
        break;
    }
    std::string noRuntimeFolder;
    const std::string runtimeFolder = TInstanceLock::RuntimeFolder(&noRuntimeFolder);
    if (runtimeFolder.empty())
        std::fprintf(stderr, "quorvane: every start opens a window of its own: %s\n",
                     noRuntimeFolder.c_str());
    TInstanceLock instanceLock(InstanceLockName().toStdString(), runtimeFolder);
    if (instanceLock.AnotherCopyRuns())
        return HandToRunningCopy(argc, argv, runtimeFolder);

    // SDL draws into the video area's own X11 window, which only the xcb platform provides.
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    TApplication application(argc, argv);
    QApplication::setApplicationName(ApplicationTitle());
    QApplication::setWindowIcon(ProgramIcon());

    int result = 0;
    try {
        ApplicationFolder();

        auto splash = std::make_unique<TsplashDlg>();
        const auto shownAt = std::chrono::steady_clock::now();
        splash->show();
        TsplashDlg::HoldFor(std::chrono::milliseconds(1000), shownAt);

        TMainWindow mainWindow;
        TmainDlg& window = mainWindow.Form();
        application.SetMainWindow(&window);
        // SDL 1.2 turns SIGINT and SIGTERM into quit events nobody reads here, which would leave
        // the program deaf to Ctrl+C and to the session's end: give them their usual effect back.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        // A first start is centred; later ones come back where the window was.
        if (!mainWindow.PositionRestored())
            CentreOnWorkArea(window);
        window.show();
        window.raise();
        window.activateWindow();

        splash->hide();
        splash.reset();

        // Videos handed over by later starts open as a dropped one does.
        TInstanceChannel channel;
        channel.OnFile = [&mainWindow, &window](const std::string& file) {
            BringToFront(window);
            mainWindow.OpenHandedFile(file);
        };
        if (instanceLock.Held())
            channel.Listen(QString::fromStdString(runtimeFolder), InstanceLockName());
        if (std::vector<std::string> files = FileArguments(argc, argv); !files.empty())
            QTimer::singleShot(0, &window, [&mainWindow, files] { mainWindow.OpenHandedFiles(files); });

        QApplication::exec();
        channel.Close();
        instanceLock.Release();
    } catch (const std::exception& error) {
        // The main window could not be built (for example, decoder.so is missing).
        QMessageBox::critical(nullptr, ApplicationTitle(), QString::fromUtf8(error.what()));
        result = 1;
    }
    return result;
}
