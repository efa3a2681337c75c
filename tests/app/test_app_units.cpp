// The program's rules that need no main window: the work-area rules, the status line, file and
// folder names, the output base, the single-instance lock, the error box and the two small dialogs.

#include "AppTestSupport.h"

#include "app/AboutForm.h"
#include "app/AppInfo.h"
#include "app/BrowseFolder.h"
#include "app/CommandLine.h"
#include "app/CompleteForm.h"
#include "app/FilePaths.h"
#include "app/FrontWindow.h"
#include "app/InstanceChannel.h"
#include "app/InstanceLock.h"
#include "app/LinkLabel.h"
#include "app/UserGuide.h"
#include "app/VideoFiles.h"
#include "app/WindowTexts.h"
#include "app/WorkAreaKeeper.h"
#include "convert/OutputBase.h"
#include "platform/ApplicationFolder.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLocalSocket>
#include <QMimeDatabase>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// GoogleTest takes ownership of the environment.
[[maybe_unused]] ::testing::Environment* const applicationEnvironment =
    ::testing::AddGlobalTestEnvironment(std::make_unique<TApplicationEnvironment>().release());

namespace {

using TEdges = TWorkAreaKeeper::TEdges;

TEdges At(int left, int top, int width, int height) {
    return {left, top, left + width, top + height};
}

// A video handed over while a notice is up brings the notice forward, not the window it blocks,
// which would hide it and leave every later hand-off refused without a visible reason.
TEST(FrontWindow, AModalDialogComesForwardInsteadOfTheWindowItBlocks) {
    EnsureApplication();
    QWidget window;
    window.show();
    QDialog notice(&window);
    notice.setModal(true);
    notice.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &notice);
    window.activateWindow();
    QCoreApplication::processEvents();
    BringToFront(window);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &notice);
}

TEST(WorkArea, MovingKeepsTheWindowInside) {
    const QRect area(0, 0, 1000, 700);
    struct Case {
        const char* name;
        TEdges proposed;
        TEdges kept;
    };
    const Case cases[] = {
        {"inside stays", At(100, 50, 300, 200), At(100, 50, 300, 200)},
        {"past the left", At(-40, 50, 300, 200), At(0, 50, 300, 200)},
        {"past the right", At(800, 50, 300, 200), At(700, 50, 300, 200)},
        {"past the top", At(100, -5, 300, 200), At(100, 0, 300, 200)},
        {"past the bottom", At(100, 600, 300, 200), At(100, 500, 300, 200)},
        {"past a corner", At(-10, 650, 300, 200), At(0, 500, 300, 200)},
        // Larger than the area: the right and bottom rules come last and win.
        {"too large", At(-10, -10, 1200, 900), At(-200, -200, 1200, 900)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TWorkAreaKeeper::WMMoving(c.proposed, c.proposed.Right - c.proposed.Left,
                                            c.proposed.Bottom - c.proposed.Top, area),
                  c.kept)
            << c.name;
}

TEST(WorkArea, MovingUsesTheAreaOrigin) {
    // A panel along the top or the left moves the work area's origin.
    const QRect area(64, 30, 1000, 700);
    EXPECT_EQ(TWorkAreaKeeper::WMMoving(At(10, 10, 300, 200), 300, 200, area), At(64, 30, 300, 200));
    EXPECT_EQ(TWorkAreaKeeper::WMMoving(At(900, 600, 300, 200), 300, 200, area), At(764, 530, 300, 200));
}

TEST(StatusLine, Formats) {
    TVideoInfo video;
    video.DisplayWidth = 640;
    video.DisplayHeight = 360;
    video.Duration = 3 * 60 + 7;
    struct Case {
        int64_t timestamp;
        const char* time;
    };
    const Case cases[] = {
        {0, "00:00:00"},
        {59, "00:00:59"},
        {61, "00:01:01"},
        {3600 * 23 + 60 * 59 + 59, "23:59:59"},
        {3600 * 25, "25:00:00"},               // not reduced modulo 24
        {3600 * 100 + 62, "100:01:02"},        // as many hour digits as needed
        {3600LL * 123456 + 5, "123456:00:05"}, // beyond 32-bit seconds
    };
    for (const Case& c : cases)
        EXPECT_EQ(TWindowTexts::StatusLineAt(video, 29.97, c.timestamp).toStdString(),
                  std::string("FPS: 29.97 Size: 640x360 Duration: 00:03:07 Timestamp: ") + c.time)
            << c.timestamp;
    // The end of playback shows the duration as the timestamp; the rate keeps two decimals.
    TVideoInfo end;
    end.DisplayWidth = 320;
    end.DisplayHeight = 240;
    end.Duration = 101 * 3600 + 2 * 60 + 3;
    EXPECT_EQ(TWindowTexts::StatusLine(end, 12.5, 101, 2, 3).toStdString(),
              "FPS: 12.50 Size: 320x240 Duration: 101:02:03 Timestamp: 101:02:03");
}

// After a frame step the footer gives the frame's time to the tenth, cut off as whole seconds are.
TEST(StatusLine, TenthsOfASteppedFrame) {
    TVideoInfo video;
    video.DisplayWidth = 640;
    video.DisplayHeight = 360;
    video.Duration = 3 * 60 + 7;
    const struct {
        int64_t us;
        const char* time;
    } cases[] = {{0, "00:00:00.0"},
                 {3960000, "00:00:03.9"},
                 {3999999, "00:00:03.9"},
                 {61040000, "00:01:01.0"},
                 {-5, "00:00:00.0"}};
    for (const auto& c : cases)
        EXPECT_EQ(TWindowTexts::StatusLineAtTenths(video, 25, c.us).toStdString(),
                  std::string("FPS: 25.00 Size: 640x360 Duration: 00:03:07 Timestamp: ") + c.time)
            << c.us;
}

// Points at whole seconds read as always; a point set on a frame shows its tenth, which also tells
// apart two points in the same second.
TEST(SelectionText, WholeSecondsOrTenths) {
    using TPoint = TWindowTexts::TPoint;
    const struct {
        TPoint start, end;
        const char* text;
    } cases[] = {
        {{1, {}}, {2, {}}, "Selection: 00:00:01 \u2013 00:00:02"},
        {{3, {}}, {3, {}}, "No selection: I sets the start point, O the end point"},
        {{3, 3040000}, {3, 3880000}, "Selection: 00:00:03.0 \u2013 00:00:03.8"},
        {{3, 3040000}, {3, 3040000}, "No selection: I sets the start point, O the end point"},
        {{0, 920000}, {2, {}}, "Selection: 00:00:00.9 \u2013 00:00:02"},
        {{3, {}}, {3, 3000000}, "No selection: I sets the start point, O the end point"},
        {{3, {}}, {3, 3040000}, "Selection: 00:00:03 \u2013 00:00:03.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWindowTexts::SelectionText(c.start, c.end).toStdString(), c.text);
}

TEST(StatusLine, IgnoresTheLocale) {
    const std::string before = setlocale(LC_NUMERIC, nullptr);
    if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no German locale here";
    const QString text = TWindowTexts::StatusLineAt({}, 25.0, 0);
    setlocale(LC_NUMERIC, before.c_str());
    EXPECT_TRUE(text.startsWith(QStringLiteral("FPS: 25.00 "))) << text.toStdString();
}

// The file manager offers the program for what the desktop entry declares: every kind of file the
// Open dialog lists must be among it, and the file must reach the program.
TEST(DesktopEntry, DeclaresEveryVideoTheWindowOffers) {
    QFile file(QStringLiteral(QV_DESKTOP_FILE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QMap<QString, QString> entry;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            entry.insert(line.left(equals), line.mid(equals + 1));
    }
    EXPECT_EQ(entry.value(QStringLiteral("Exec")), QStringLiteral("quorvane %f"));
    const QStringList declared = entry.value(QStringLiteral("MimeType")).split(QLatin1Char(';'));
    const QMimeDatabase mimes;
    int known = 0;
    for (const QString& extension : VideoFileExtensions()) {
        QStringList names;
        for (const QMimeType& type : mimes.mimeTypesForFileName(QStringLiteral("x.") + extension))
            names << type.name() << type.aliases();
        if (names.isEmpty())
            continue; // this machine's MIME database does not know it
        ++known;
        EXPECT_TRUE(
            std::any_of(names.begin(), names.end(), [&](const QString& n) { return declared.contains(n); }))
            << extension.toStdString() << ": " << names.join(QLatin1Char(' ')).toStdString();
    }
    if (known == 0)
        GTEST_SKIP() << "no MIME database here";
}

TEST(OutputFolders, BaseAndShownFolder) {
    struct Case {
        const char* what;
        bool buildTree, writable;
        const char* pictures;
        const char* base;
    };
    for (const Case& c : {
             Case{"a build tree writes beside the program", true, true, "/home/u/Pictures", "/opt/q/"},
             Case{"a read-only build tree", true, false, "/home/u/Pictures", "/home/u/Pictures/Quorvane/"},
             Case{"an installed program, even writable", false, true, "/home/u/Pictures/",
                  "/home/u/Pictures/Quorvane/"},
             Case{"an installed program", false, false, "/home/u/Pictures", "/home/u/Pictures/Quorvane/"},
         })
        EXPECT_EQ(ChooseOutputBase("/opt/q/", c.buildTree, c.writable, c.pictures), c.base) << c.what;

    TRunRequest request;
    request.VideoPath = "clip.mp4";
    request.SaveFolder = "/data/thumbs/";
    EXPECT_EQ(
        TWindowTexts::OutputFolderText(TRunPlan(request, {16, 9, 16, 9, 25, 16.0 / 9, 1})).toStdString(),
        "/data/thumbs/clip");
}

// The build tree is told by its marker: the test program's own folder has it, a copy elsewhere not.
TEST(OutputFolders, BuildTreeIsToldByItsMarker) {
    namespace fs = std::filesystem;
    EXPECT_TRUE(IsBuildTree(ApplicationFolder()));
    TTempFolder installed("qv-installed");
    ASSERT_TRUE(installed.Made());
    EXPECT_FALSE(IsBuildTree(installed.Path));
    std::ofstream(fs::path(installed.Path) / BuildTreeMarker).put('\n');
    EXPECT_TRUE(IsBuildTree(installed.Path));
}

TEST(OutputFolders, TrailingSlash) {
    EXPECT_EQ(WithTrailingSlash(QStringLiteral("/data/thumbs")), QStringLiteral("/data/thumbs/"));
    EXPECT_EQ(WithTrailingSlash(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(WithTrailingSlash(QStringLiteral("/data/")), QStringLiteral("/data/"));
    EXPECT_EQ(WithTrailingSlash(QString()), QString());
}

// A local file's address gives back the path's bytes, whether Qt made it from a name or a desktop
// wrote it with the bytes percent-encoded; characters an address gives a meaning to stay in the name.
TEST(FilePaths, AddressesGiveBackThePathsBytes) {
    for (const std::string& path :
         {std::string("/videos/clip.mp4"), std::string("/a b/100% #1?.mp4"),
          std::string("/videos/caf\xe9.flv"), std::string("/\xc3\xa4/\xff\x01.mkv")}) {
        EXPECT_EQ(LocalFileBytes(LocalFileUrl(path)), path) << testing::PrintToString(path);
        EXPECT_TRUE(LocalFileUrl(path).isLocalFile()) << testing::PrintToString(path);
    }
    EXPECT_EQ(LocalFileBytes(QUrl::fromLocalFile(QStringLiteral("/\u00e4 b/%41.mp4"))),
              "/\xc3\xa4 b/%41.mp4");
    EXPECT_EQ(LocalFileBytes(QUrl::fromEncoded("file://localhost/videos/caf%E9.flv")), "/videos/caf\xe9.flv");
    EXPECT_EQ(LocalFileBytes(QUrl(QStringLiteral("https://host/a.mp4"))), "");
    EXPECT_EQ(ShownName("/videos/caf\xe9.flv"), QStringLiteral("caf\ufffd.flv"));
}

// Help finds the guide where the install rules put it beside the program, else, for a program in a
// build folder, in the sources; an installed program without its guide finds none.
TEST(UserGuide, FoundBesideTheProgramOrInTheSources) {
    namespace fs = std::filesystem;
    TTempFolder prefix("qv-prefix");
    ASSERT_TRUE(prefix.Made());
    const fs::path program = fs::path(prefix.Path) / QV_INSTALL_LIBDIR / "quorvane";
    const fs::path guide = fs::path(prefix.Path) / QV_INSTALL_DATADIR / "quorvane/guide/index.html";
    fs::create_directories(program);
    EXPECT_EQ(UserGuideFile(program.string()), "") << "nothing installed";
    std::ofstream(program / BuildTreeMarker).put('\n');
    const std::string fromSources = UserGuideFile(program.string());
    EXPECT_TRUE(fromSources.ends_with("/docs/guide/index.html") && fs::is_regular_file(fromSources))
        << fromSources;
    fs::create_directories(guide.parent_path());
    std::ofstream(guide).put('\n');
    EXPECT_EQ(UserGuideFile(program.string()), guide.lexically_normal().string())
        << "the installed one first";
    fs::remove(program / BuildTreeMarker);
    EXPECT_EQ(UserGuideFile(program.string() + "/"), guide.lexically_normal().string());
}

// A private folder for lock files, removed at the end.
class InstanceLock : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Temp.Made()); }
    // A test may take the folder's rights away; they come back before it is removed.
    void TearDown() override { chmod(Folder.c_str(), 0700); }
    TTempFolder Temp{"qv-lock"};
    const std::string Folder = Temp.Path;
};

TEST_F(InstanceLock, OneHolderAtATime) {
    auto first = std::make_unique<TInstanceLock>("lock-a", Folder);
    EXPECT_TRUE(first->Held());
    EXPECT_FALSE(first->AnotherCopyRuns());

    // flock belongs to the open file, so a second open in this process is another copy.
    const TInstanceLock second("lock-a", Folder);
    EXPECT_TRUE(second.AnotherCopyRuns());
    EXPECT_FALSE(second.Held());
    const TInstanceLock otherName("lock-b", Folder);
    EXPECT_FALSE(otherName.AnotherCopyRuns());

    // Released right after the message loop: a new copy starts while the old one still exists.
    first->Release();
    const TInstanceLock third("lock-a", Folder);
    EXPECT_TRUE(third.Held());
    first.reset();
    EXPECT_TRUE(third.Held());
}

TEST_F(InstanceLock, UnsafeFoldersHoldNoLockAndStopNothing) {
    // A folder others can write into, a symlink to a private one, a relative path, none at all.
    const std::string open = Folder + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    const std::string link = Folder + "/link";
    const std::string target = Folder + "/target";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    for (const std::string& folder :
         {open, link, std::string("relative"), Folder + "/missing", std::string()}) {
        EXPECT_FALSE(TInstanceLock::IsPrivateFolder(folder)) << folder;
        const TInstanceLock lock("lock", folder);
        EXPECT_FALSE(lock.Held()) << folder;
        EXPECT_FALSE(lock.AnotherCopyRuns()) << folder;
    }
    EXPECT_TRUE(TInstanceLock::IsPrivateFolder(target));
}

TEST_F(InstanceLock, RuntimeFolderPrefersAPrivateXdgFolder) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string restore = saved ? saved : "";
    ASSERT_EQ(chmod(Folder.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", Folder.c_str(), 1);
    EXPECT_EQ(TInstanceLock::RuntimeFolder(), Folder);

    // A shared runtime folder is not used: the private one under /tmp is.
    ASSERT_EQ(chmod(Folder.c_str(), 0777), 0);
    const std::string fallback = TInstanceLock::RuntimeFolder();
    EXPECT_EQ(fallback, "/tmp/quorvane-" + std::to_string(getuid()));
    EXPECT_TRUE(TInstanceLock::IsPrivateFolder(fallback));

    if (saved)
        setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

// Raises from inside an event, as a handler of the program may.
class TThrowingWidget : public QWidget {
protected:
    void mousePressEvent(QMouseEvent*) override { throw std::runtime_error("the handler failed"); }
};

TEST(ErrorBox, AnErrorInAnEventIsShownAndTheProgramGoesOn) {
    EnsureApplication();
    std::vector<QString> shown;
    TApplication::ErrorBoxHook = [&](const QString& message) { shown.push_back(message); };
    TThrowingWidget widget;
    widget.resize(50, 50);
    widget.show();
    QTest::mouseClick(&widget, Qt::LeftButton);
    QTest::mouseClick(&widget, Qt::LeftButton);
    TApplication::ErrorBoxHook = nullptr;
    EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("the handler failed"),
                                           QStringLiteral("the handler failed")}));
}

TEST(AboutBox, TextsAndLinks) {
    EnsureApplication();
    TaboutDlg about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Quorvane"));
    EXPECT_EQ(about.size(), QSize(442, 330));
    EXPECT_EQ(about.lbPublisher->text(), PublisherName());
    EXPECT_EQ(about.lbVersion->text(), QStringLiteral("Version " QV_VERSION));
    // Each library with a version and a licence; Qt's is the one loaded.
    const QString libraries = about.lbLibraries->text();
    EXPECT_TRUE(libraries.contains(QStringLiteral("Qt %1 (").arg(QString::fromLatin1(qVersion()))))
        << libraries.toStdString();
    for (const char* library : {"SDL 1.", "libavcodec ", "libjpeg-turbo 2."})
        EXPECT_TRUE(libraries.contains(QLatin1String(library))) << library;
    EXPECT_FALSE(libraries.contains(QStringLiteral("unknown"))) << libraries.toStdString();
    EXPECT_FALSE(libraries.contains(QStringLiteral("libavcodec  "))) << "no FFmpeg version";
    EXPECT_TRUE(about.lbLicence->text().contains(
        QStringLiteral("GNU General Public License, version 2 or (at your option) any later version")));
    // The program has no web page or mail address: the box shows none and links nowhere.
    for (const QLabel* label : about.findChildren<QLabel*>()) {
        for (const char* address : {"http", "www.", "@", "example."})
            EXPECT_FALSE(label->text().contains(QLatin1String(address))) << label->text().toStdString();
        EXPECT_EQ(qobject_cast<const TLinkLabel*>(label), nullptr) << label->text().toStdString();
    }

    about.show();
    QTest::mouseClick(about.btnOK, Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

TEST(CompletionDialog, LinkOpensTheFolder) {
    EnsureApplication();
    TcompleteDlg done;
    std::vector<QUrl> opened;
    done.OpenUrl = [&](const QUrl& url) { opened.push_back(url); };
    EXPECT_EQ(done.windowTitle(), QStringLiteral("Congratulations"));
    EXPECT_EQ(done.lbNote, nullptr);
    EXPECT_EQ(done.lbClickHint->text(),
              QStringLiteral("Click the link to open the folder in the file manager."));
    done.SetFolder("/data/my thumbs/clip");
    done.show();
    QTest::mouseClick(done.lbPath, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QStringLiteral("/data/my thumbs/clip")));
    // From the keyboard: OK has the focus, Tab takes it to the link, Space or Enter opens it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&done));
    EXPECT_TRUE(done.btnOK->hasFocus());
    QTest::keyClick(&done, Qt::Key_Tab);
    EXPECT_TRUE(done.lbPath->hasFocus());
    QTest::keyClick(done.lbPath, Qt::Key_Space);
    QTest::keyClick(done.lbPath, Qt::Key_Return);
    EXPECT_EQ(opened.size(), 3u);
    QTest::mouseClick(done.btnOK, Qt::LeftButton);
    EXPECT_FALSE(done.isVisible());
}

// The pictures made beside the folder are named under it, each a link that opens the file, in the
// order added and in the Tab order after the folder's link; the note follows them.
TEST(CompletionDialog, NamesThePicturesBesideTheFolder) {
    EnsureApplication();
    TcompleteDlg done;
    std::vector<QUrl> opened;
    done.OpenUrl = [&](const QUrl& url) { opened.push_back(url); };
    done.SetFolder("/data/out/clip");
    done.AddFile(QStringLiteral("Contact sheet:"), "/data/out/clip_sheet.jpg");
    done.AddFile(QStringLiteral("Animated preview:"), "/data/out/clip_preview.webp");
    done.SetNote(QStringLiteral("only 4 of 12 pieces fit"));
    done.show();
    ASSERT_EQ(done.Files().size(), 2u);
    EXPECT_EQ(done.Files()[0].Link->text(), QStringLiteral("clip_sheet.jpg"));
    EXPECT_EQ(done.Files()[1].Link->toolTip(), QStringLiteral("/data/out/clip_preview.webp"));
    EXPECT_LT(done.Files()[0].Link->y(), done.Files()[1].Link->y());
    EXPECT_LE(done.Files()[1].Link->geometry().bottom(), done.lbNote->y());
    EXPECT_LE(done.lbNote->geometry().bottom(), done.btnOK->y());
    QTest::mouseClick(done.Files()[1].Link, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&done));
    for (int tab = 0; tab < 2; ++tab)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(done.Files()[0].Link->hasFocus());
    QTest::keyClick(done.Files()[0].Link, Qt::Key_Return);
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/data/out/clip_preview.webp")),
                                         QUrl::fromLocalFile(QStringLiteral("/data/out/clip_sheet.jpg"))}));
}

// The dialog is as wide as its longest text with a margin each side, no wider; a folder too long
// for the widest dialog is shortened in the middle, and the link still opens all of it.
TEST(CompletionDialog, FitsItsTexts) {
    EnsureApplication();
    const QString deep = QStringLiteral("/home/someone/Pictures/Quorvane/") + QString(30, QLatin1Char('x')) +
                         QStringLiteral("/holidays/2024/summer by the sea/clip");
    struct Case {
        QString folder;
        QString note;
    };
    for (const Case& c :
         {Case{QStringLiteral("/data/clip"), QString()},
          Case{QStringLiteral("/data/my thumbs/clip"), QStringLiteral("only 4 of 12 pieces fit")},
          Case{deep, QString()}, Case{deep, QStringLiteral("only 4 of 12 pieces fit")}}) {
        TcompleteDlg done;
        std::vector<QUrl> opened;
        done.OpenUrl = [&](const QUrl& url) { opened.push_back(url); };
        done.SetFolder(c.folder.toStdString());
        if (c.folder == deep)
            done.AddFile(QStringLiteral("Contact sheet:"), c.folder.toStdString() + "_sheet.jpg");
        done.SetNote(c.note);
        done.show();
        const std::string what = c.folder.toStdString() + " / " + c.note.toStdString();
        int widest = 0;
        for (QLabel* label : done.findChildren<QLabel*>()) {
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            EXPECT_LE(needed, label->width()) << what << ": " << label->text().toStdString() << " is cut";
            EXPECT_GE(label->x(), TcompleteDlg::Margin) << what;
            widest = std::max(widest, label->x() + needed);
        }
        if (c.folder == deep)
            EXPECT_EQ(done.width(), 2 * TcompleteDlg::Margin + TcompleteDlg::MaxTextWidth) << what;
        else
            EXPECT_LE(done.width() - widest, TcompleteDlg::Margin + 4) << what << ": wider than its texts";
        EXPECT_TRUE(done.rect().contains(done.btnOK->geometry())) << what;
        if (done.lbNote != nullptr) {
            EXPECT_LE(done.lbNote->geometry().bottom(), done.btnOK->y()) << what;
        }
        EXPECT_EQ(done.Folder(), c.folder);
        EXPECT_EQ(done.lbPath->toolTip(), c.folder);
        EXPECT_EQ(done.lbPath->text() == c.folder, c.folder != deep) << done.lbPath->text().toStdString();
        QTest::mouseClick(done.lbPath, Qt::LeftButton);
        EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(c.folder)}) << what;
    }
}

} // namespace

// The running copy's end of the channel in a private folder, with what it received.
// A second start asked for its help prints it: it never hands "--help" to the running window.
TEST(CommandLine, OptionsOfItsOwnAndTheVideo) {
    using TAction = TCommandLine::TAction;
    struct Case {
        std::vector<std::string> args;
        TAction action;
        const char* error;
    };
    const Case cases[] = {
        {{}, TAction::Run, ""},
        {{"clip.mp4"}, TAction::Run, ""},
        {{"--help"}, TAction::Help, ""},
        {{"clip.mp4", "-h"}, TAction::Help, ""},
        {{"--version"}, TAction::Version, ""},
        {{"--frobnicate", "clip.mp4"}, TAction::UsageError, "unknown option '--frobnicate'"},
        {{"-display", ":1", "clip.mp4"}, TAction::Run, ""}, // Qt's own
        {{"--", "--help"}, TAction::Run, ""},               // a video of that name
    };
    for (const Case& c : cases) {
        const TCommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.Action, c.action) << testing::PrintToString(c.args);
        EXPECT_EQ(line.Error, c.error) << testing::PrintToString(c.args);
    }
    EXPECT_EQ(VideoArgument({"clip.mp4"}), "clip.mp4");
    EXPECT_EQ(VideoArgument({"--", "-odd.mp4"}), "-odd.mp4");
    EXPECT_EQ(VideoArgument({}), "");
    using TNames = std::vector<std::string>;
    EXPECT_EQ(VideoArguments({"a.mp4", "b folder"}), (TNames{"a.mp4", "b folder"}));
    // Only the first "--" ends the options; a later one is a name.
    EXPECT_EQ(VideoArguments({"a.mp4", "--", "-b.mp4", "--"}), (TNames{"a.mp4", "-b.mp4", "--"}));
}

// Without a private runtime folder the single copy cannot be kept safely: the reason is given.
TEST_F(InstanceLock, ARuntimeFolderOthersCanWriteIsRefusedWithTheReason) {
    TTempFolder temp("qv-runtime");
    ASSERT_TRUE(temp.Made());
    const std::string own = temp.Path + "own";
    std::string why;
    EXPECT_EQ(TInstanceLock::ChooseRuntimeFolder(nullptr, own, &why), own); // made, mode 0700
    EXPECT_EQ(why, "");
    const std::string shared = temp.Path + "shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    EXPECT_EQ(TInstanceLock::ChooseRuntimeFolder(shared.c_str(), shared, &why), "");
    EXPECT_NE(why.find(shared), std::string::npos) << why;
}

class InstanceChannel : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(Temp.Made());
        Channel.OnFile = [this](const std::string& file) { Received.push_back(file); };
    }

    // Waits until n paths have come or a moment has passed without one.
    void WaitFor(std::size_t n) {
        RunUntil([&] { return Received.size() >= n; }, n > Received.size() ? 3000 : 300);
    }

    TTempFolder Temp{"qv-channel"};
    const QString Folder = QString::fromStdString(Temp.Path);
    const QString Name = QStringLiteral("lock");
    TInstanceChannel Channel;
    std::vector<std::string> Received;
};

// Paths arrive as the bytes they were sent: a name that is no UTF-8 (a lone 0xE9, Latin-1's "é")
// still names its file.
TEST_F(InstanceChannel, HandsEachPathOverMadeAbsolute) {
    // What a copy that ended without cleaning up left behind.
    { QFile(TInstanceChannel::SocketPath(Folder, Name)).open(QIODevice::WriteOnly); }
    ASSERT_TRUE(Channel.Listen(Folder, Name));
    const std::string odd = "/videos/\xc3\xa4 b\nc (1).mp4";
    const std::string latin1 = "/videos/caf\xe9.mp4";
    ASSERT_TRUE(TInstanceChannel::Send(Folder, Name, "clip one.mp4"));
    ASSERT_TRUE(TInstanceChannel::Send(Folder, Name, odd));
    ASSERT_TRUE(TInstanceChannel::Send(Folder, Name, latin1));
    WaitFor(3);
    EXPECT_EQ(Received,
              (std::vector<std::string>{std::filesystem::current_path() / "clip one.mp4", odd, latin1}));

    Channel.Close();
    EXPECT_FALSE(QFile::exists(TInstanceChannel::SocketPath(Folder, Name)));
    EXPECT_FALSE(TInstanceChannel::Send(Folder, Name, odd, 300)) << "nobody listens";
    EXPECT_FALSE(TInstanceChannel::Send(QString(), Name, odd, 300));
}

// Idle senders by the hundred must neither use up the window's file descriptors nor close the
// channel: it keeps listening, and a path sent once they are gone arrives.
TEST_F(InstanceChannel, AFloodOfIdleConnectionsLeavesItListening) {
    ASSERT_TRUE(Channel.Listen(Folder, Name));
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    const auto open = static_cast<rlim_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                        std::filesystem::directory_iterator()));
    rlimit low = before;
    low.rlim_cur = open + 400;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const std::string path = TInstanceChannel::SocketPath(Folder, Name).toStdString();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    std::vector<int> idle;
    // Leaves room for the channel's own sockets: it may hold a bounded number of them.
    for (int i = 0; i < 340; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            RunUntil([] { return false; }, 20); // the system's queue is full: let the channel take some
            continue;
        }
        idle.push_back(fd);
        if (i % 20 == 0)
            RunUntil([] { return false; }, 10);
    }
    RunUntil([] { return false; }, 300);
    // More senders than the channel may hold: the rest wait in the system's queue or are turned away.
    EXPECT_GT(idle.size(), std::size_t{2 * TInstanceChannel::MaxConnections});
    // Beside the senders' own, the channel holds a bounded number: those it reads and those Qt keeps
    // waiting for it.
    const auto nowOpen = static_cast<std::size_t>(std::distance(
        std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
    EXPECT_LE(nowOpen, open + idle.size() + 2 * TInstanceChannel::MaxConnections + 8);
    for (const int fd : idle)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &before);
    // The channel drains what waits for it; Send below runs no event loop of its own.
    RunUntil([] { return false; }, 1500);

    EXPECT_TRUE(QFile::exists(TInstanceChannel::SocketPath(Folder, Name)));
    ASSERT_TRUE(TInstanceChannel::Send(Folder, Name, "/videos/after.mp4", 3000));
    WaitFor(1);
    EXPECT_EQ(Received, std::vector<std::string>{"/videos/after.mp4"});
}

TEST_F(InstanceChannel, TakesOnlyOneBoundedAbsolutePathPerConnection) {
    ASSERT_TRUE(Channel.Listen(Folder, Name));
    const QByteArray longest = "/" + QByteArray(TInstanceChannel::MaxRequest - 1, 'a');
    struct Case {
        QByteArray request;
        bool taken;
    };
    const Case cases[] = {
        {QByteArray(), false},
        {"clip.mp4", false},
        {QByteArray("/a\0b.mp4", 8), false},
        {longest + "a", false},
        {longest + QByteArray(100000, 'a'), false},
        {longest, true},
    };
    for (const Case& c : cases) {
        Received.clear();
        QLocalSocket socket;
        socket.connectToServer(TInstanceChannel::SocketPath(Folder, Name));
        ASSERT_TRUE(socket.waitForConnected(3000));
        socket.write(c.request);
        socket.flush();
        socket.disconnectFromServer();
        RunUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 3000);
        WaitFor(c.taken ? 1 : 0);
        EXPECT_EQ(Received.size(), c.taken ? 1u : 0u) << c.request.left(20).toStdString();
        if (c.taken && !Received.empty()) {
            EXPECT_EQ(Received[0], c.request.toStdString());
        }
    }
}
