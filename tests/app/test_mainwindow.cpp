// The real main window with its controller, the real play manager and decoder.so, offscreen. The
// dialogs, message boxes and the URL opener are replaced through the controller's seams so that the
// tests see what the user would be shown.

#include "AppTestSupport.h"
#include "PlaybackTestSupport.h"
#include "TestVideo.h"

#include "app/AboutForm.h"
#include "app/AppInfo.h"
#include "app/BatchController.h"
#include "app/BatchWindow.h"
#include "app/CompleteForm.h"
#include "app/FilePaths.h"
#include "app/MainForm.h"
#include "app/MainWindow.h"
#include "app/PlayerController.h"
#include "app/RunController.h"
#include "app/UserGuide.h"
#include "app/WindowDialogs.h"
#include "app/WindowTexts.h"
#include "controls/FlatEdit.h"
#include "controls/ImageButton.h"
#include "controls/SliderBar.h"
#include "convert/JobDefaults.h"
#include "convert/OutputBase.h"
#include "platform/ApplicationFolder.h"
#include "playback/SDLPanel.h"
#include "player/PlayManager.h"
#include "settings/ConfigForm.h"
#include "settings/ConfigManager.h"
#include "settings/SavedSettings.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>
#include <webp/demux.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// 160x120 at 25 frames per second, 4 seconds.
std::string FourSecondVideo(testvideo::TCodec codec = testvideo::TCodec::H264Flv) {
    testvideo::TVideoRecipe recipe{.Codec = codec, .Width = 160, .Height = 120, .Frames = 100};
    return testvideo::CachedVideo(recipe);
}

// The user guide as Help opens it from the test program's folder.
QUrl GuideUrl() {
    return QUrl::fromLocalFile(QFile::decodeName(UserGuideFile(ApplicationFolder()).c_str()));
}

struct TMessage {
    QMessageBox::Icon Icon;
    QString Text;
};

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(TempFolder.Made());
        // Each test starts from no saved choices, and the user's own file is never touched.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString((Temp / "config").string()));

        Build();
        // Each file waits for its event, so a test that stops at file n finds exactly n files.
        Pm->ConvertEventLead = 1;
        TWindowDialogs& dialogs = Window->Dialogs();
        dialogs.ChooseVideoFiles = [this](QWidget*, const QString&) {
            ++FileDialogs;
            return NextFile.empty() ? std::vector<std::string>() : std::vector<std::string>{NextFile};
        };
        dialogs.ChooseFolder = [this](QWidget*, const QString& title) {
            FolderTitles.push_back(title);
            return NextFolder;
        };
        dialogs.ShowMessage = [this](QMessageBox::Icon icon, const QString& text) {
            Messages.push_back({icon, text});
        };
        dialogs.ReportError = [this](const QString& message) { Errors.push_back(message); };
        dialogs.OpenUrl = [this](const QUrl& url) {
            Opened.push_back(url);
            return UrlOpens;
        };
        dialogs.AskQuestion = [this](const QString& text, const QStringList& answers) {
            Questions.push_back(text + QStringLiteral(" [") + answers.join(QStringLiteral(" / ")) +
                                QStringLiteral("]"));
            return NextAnswer;
        };
        dialogs.ExecModal = [this](QDialog& dialog) {
            Dialogs.push_back(dialog.windowTitle());
            if (OnDialog)
                OnDialog(dialog);
            return int(QDialog::Accepted);
        };
        Form->show();
    }

    void TearDown() override {
        // A run still going would outlive the window otherwise.
        if (Pm != nullptr)
            RunUntil([this] { return !Pm->Converting(); });
        Close();
    }

    void Build() {
        Window = std::make_unique<TMainWindow>();
        Form = &Window->Form();
        Pm = &Window->PlayManager();
    }

    void Close() {
        Window.reset();
        Form = nullptr;
        Pm = nullptr;
    }

    // A control of the window, found by its name as a user's tool would.
    template <class WidgetType> WidgetType* W(const char* name) const {
        WidgetType* found = Form->findChild<WidgetType*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Clicks a picture button.
    void Press(const char* name) const {
        TImageButton* button = W<TImageButton>(name);
        button->OnClick(button);
    }

    void Open(const std::string& file) {
        NextFile = file;
        W<QPushButton>("btnOpen")->click();
    }

    // A copy of a video under another name in the test's folder.
    std::string CopyAs(const std::string& video, const std::string& name) {
        const fs::path target = Temp / name;
        fs::copy_file(video, target, fs::copy_options::overwrite_existing);
        return target.string();
    }

    void ChooseSaveFolder(const fs::path& folder) {
        NextFolder = QString::fromStdString(folder.string());
        W<QPushButton>("btnSaveFolder")->click();
    }

    // Runs GENERATE and waits until the run has ended (completion dialog or failure).
    bool GenerateAndWait() {
        W<QPushButton>("btnGenerate")->click();
        return RunUntil([this] { return !Pm->Converting(); });
    }

    // Drags the slider's pointer from where it is to the given value and lets go.
    void DragPointerTo(int64_t value) {
        TSliderBar& slider = *W<TSliderBar>("SliderBar");
        const QPoint grab = slider.PointerRect().center();
        const int offset = grab.x() - slider.PointerRect().left();
        const int x = static_cast<int>(std::lround(static_cast<double>(value) * slider.Scale())) + offset;
        QTest::mousePress(&slider, Qt::LeftButton, {}, grab);
        PlayingAfterPress = Pm->Playing();
        QTest::mouseMove(&slider, QPoint(x, grab.y()));
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(x, grab.y()));
    }

    std::vector<QString> MessageTexts() const {
        std::vector<QString> texts;
        for (const TMessage& m : Messages)
            texts.push_back(m.Text);
        return texts;
    }

    static size_t JpegCount(const fs::path& folder) {
        size_t count = 0;
        if (fs::is_directory(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                count += entry.path().extension() == ".jpg";
        return count;
    }

    TTempFolder TempFolder{"qv-app"};
    const fs::path Temp = fs::path(TempFolder.Path).parent_path();
    // The window's owner, and the form it shows.
    std::unique_ptr<TMainWindow> Window;
    TmainDlg* Form = nullptr;
    TPlayManager* Pm = nullptr;
    std::string NextFile;
    QString NextFolder;
    int FileDialogs = 0;
    bool PlayingAfterPress = false;
    std::vector<QString> FolderTitles;
    std::vector<TMessage> Messages;
    std::vector<QString> Errors;
    std::vector<QUrl> Opened;
    std::vector<QString> Dialogs;
    std::function<void(QDialog&)> OnDialog;
    std::vector<QString> Questions;
    int NextAnswer = 0;
    bool UrlOpens = true;

    // Runs f when the next run has written n files, after the controller has shown that.
    void OnWritten(int64_t n, std::function<void()> f) {
        if (!ControllerProgress)
            ControllerProgress = Pm->OnConvertProgress;
        Pm->OnConvertProgress = [this, n, f](const TConvertProgress& p) {
            ControllerProgress(p);
            if (p.Written == n)
                f();
        };
    }
    std::function<void(const TConvertProgress&)> ControllerProgress;

    // Whether any of the pieces' options can be changed.
    bool PiecesOptionsEnabled() const {
        return W<TMyFlatEdit>("etPieces")->isEnabled() || W<QCheckBox>("ckbSheet")->isEnabled() ||
               W<QComboBox>("cbPlacement")->isEnabled() || W<QCheckBox>("ckbSkipDull")->isEnabled() ||
               W<QCheckBox>("ckbPreview")->isEnabled();
    }
};

TEST_F(MainWindow, StartsIdleWithNoVideo) {
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Quorvane"));
    EXPECT_EQ(Form->size(), QSize(792, 518));
    EXPECT_EQ(W<QLabel>("lbVersion")->text(), QStringLiteral("v" QV_VERSION));
    EXPECT_EQ(W<QLabel>("lbConvertInfo")->text(), QString()); // no run to count yet
    EXPECT_FALSE(W<TSliderBar>("SliderBar")->isEnabled());
    EXPECT_FALSE(Form->VideoPanel().isVisible());
    EXPECT_EQ(Form->VideoPanel().geometry(), QRect(37, 151, 395, 193));
    EXPECT_FALSE(W<QAction>("configAction")->isEnabled());
    EXPECT_TRUE(W<QRadioButton>("rbWhole")->isChecked());
    EXPECT_FALSE(W<TMyFlatEdit>("etPieces")->isEnabled());
    EXPECT_EQ(W<TMyFlatEdit>("etPieces")->text(), QStringLiteral("12"));
    // The pieces' option, uncut, after "pieces" inside the right column and between the modes.
    const QRect sheet = W<QCheckBox>("ckbSheet")->geometry();
    EXPECT_GT(sheet.left(), W<QLabel>("lbPieces")->geometry().right());
    EXPECT_LE(sheet.right(), W<QPushButton>("btnGenerate")->geometry().right());
    EXPECT_GT(sheet.top(), W<QRadioButton>("rbWhole")->geometry().bottom());
    EXPECT_LT(sheet.bottom(), W<QRadioButton>("rbStartEnd")->geometry().top());
    EXPECT_GE(sheet.size().width(), W<QCheckBox>("ckbSheet")->sizeHint().width());
    EXPECT_GE(sheet.size().height(), W<QCheckBox>("ckbSheet")->sizeHint().height());
    EXPECT_TRUE(W<TMyFlatEdit>("etSaveFolder")->isReadOnly());
    EXPECT_EQ(W<TMyFlatEdit>("etSaveFolder")->ValueType(), evtDefault);
    // The right column: each control inside it, uncut, and none over another.
    const char* const column[] = {"btnOpen",     "btnSaveFolder", "etSaveFolder", "rbWhole",
                                  "rbPieces",    "etPieces",      "lbPieces",     "ckbSheet",
                                  "cbPlacement", "ckbSkipDull",   "ckbPreview",   "rbStartEnd",
                                  "btnGenerate", "lbConvertInfo"};
    for (const char* name : column) {
        const QWidget* control = W<QWidget>(name);
        EXPECT_GE(control->x(), 485) << name;
        EXPECT_LE(control->geometry().right(), 766) << name;
        EXPECT_LT(control->geometry().bottom(), W<QLabel>("footerImage")->y()) << name;
        if (qobject_cast<const QAbstractButton*>(control) || qobject_cast<const QComboBox*>(control)) {
            EXPECT_GE(control->width(), control->sizeHint().width()) << name;
        }
        for (const char* other : column)
            EXPECT_TRUE(name == other || !control->geometry().intersects(W<QWidget>(other)->geometry()))
                << name << " covers " << other;
    }
    EXPECT_EQ(W<QComboBox>("cbPlacement")->itemText(0), QStringLiteral("at whole seconds from the start"));
    EXPECT_EQ(W<QComboBox>("cbPlacement")->itemText(1), QStringLiteral("spread over the whole video"));
    EXPECT_EQ(W<QComboBox>("cbPlacement")->currentIndex(), 0);
    EXPECT_EQ(W<QCheckBox>("ckbSkipDull")->text(), QStringLiteral("avoid black and blank frames"));
    EXPECT_FALSE(W<QCheckBox>("ckbSkipDull")->isChecked());

    // Playback commands do nothing yet; closing is allowed.
    Press("btnPlay");
    Press("btnStop");
    EXPECT_FALSE(Pm->Playing());
    EXPECT_TRUE(W<QLabel>("lbInfo")->text().isEmpty());
    EXPECT_TRUE(Errors.empty());
}

TEST_F(MainWindow, OpenTriesEveryFileWhateverItsName) {
    const std::string flv = FourSecondVideo();
    const std::string f4v = FourSecondVideo(testvideo::TCodec::H264Mp4);
    const std::string notes = (Temp / "notes.mp4").string();
    { std::ofstream(notes) << "not a video"; }
    struct Case {
        std::string file;
        const char* videoName; // nullptr: nothing opened
        bool error;            // the decoder refused it, and the error names the file
    };
    const std::vector<Case> cases = {
        {CopyAs(flv, "Upper.FLV"), "Upper", false},
        {CopyAs(f4v, "movie.F4V"), "movie", false},
        {CopyAs(FourSecondVideo(testvideo::TCodec::Mpeg4Mp4), "holiday.mp4"), "holiday", false},
        {CopyAs(FourSecondVideo(testvideo::TCodec::Vp8Webm), "web clip.webm"), "web clip", false},
        {CopyAs(flv, "clip.flv.bak"), "clip.flv", false}, // the name is only a hint
        {notes, nullptr, true},
        {(Temp / "missing.mkv").string(), nullptr, true},
        {"", nullptr, false}, // cancelled
    };
    for (const Case& c : cases) {
        const std::string before = Window->Player().VideoName();
        Errors.clear();
        Open(c.file);
        EXPECT_EQ(Window->Player().VideoName(), c.videoName != nullptr ? c.videoName : before) << c.file;
        if (c.error) {
            ASSERT_EQ(Errors.size(), 1u) << c.file;
            EXPECT_TRUE(Errors[0].startsWith(QStringLiteral("Unable to open video file: ")) &&
                        Errors[0].contains(QString::fromStdString(c.file)))
                << Errors[0].toStdString();
        } else {
            EXPECT_TRUE(Errors.empty()) << c.file << ": " << Errors.front().toStdString();
        }
        if (c.videoName != nullptr) {
            EXPECT_EQ(W<QLabel>("lbInfo")->text(),
                      QStringLiteral("FPS: 25.00 Size: 160x120 Duration: 00:00:04 Timestamp: 00:00:00"))
                << c.file;
        }
    }
    EXPECT_EQ(FileDialogs, static_cast<int>(cases.size()));
}

TEST_F(MainWindow, OpenShowsTheVideoAndResetsSelectionAndSize) {
    Open(FourSecondVideo());
    EXPECT_TRUE(W<TSliderBar>("SliderBar")->isEnabled());
    EXPECT_TRUE(Form->VideoPanel().isVisible());
    EXPECT_TRUE(W<QAction>("configAction")->isEnabled());
    EXPECT_EQ(W<TSliderBar>("SliderBar")->Max(), 4);
    EXPECT_EQ(W<QLabel>("lbInfo")->text(),
              QStringLiteral("FPS: 25.00 Size: 160x120 Duration: 00:00:04 Timestamp: 00:00:00"));

    // A selection, a moved pointer and another size, then a second video.
    Pm->Seek(1);
    Press("btnStartPoint");
    Pm->Seek(3);
    Press("btnEndPoint");
    W<TSliderBar>("SliderBar")->SetPosition(3);
    Window->Config().Width = 50;
    Window->Config().Constrain = false;
    ASSERT_EQ(W<TSliderBar>("SliderBar")->SelStart(), 1);
    ASSERT_EQ(W<TSliderBar>("SliderBar")->SelEnd(), 3);

    testvideo::TVideoRecipe wide;
    wide.Width = 320;
    wide.Height = 180;
    wide.Frames = 150;
    Open(testvideo::CachedVideo(wide));
    EXPECT_EQ(W<TSliderBar>("SliderBar")->SelStart(), 0);
    EXPECT_EQ(W<TSliderBar>("SliderBar")->SelEnd(), 0);
    EXPECT_EQ(W<TSliderBar>("SliderBar")->Position(), 0);
    EXPECT_EQ(W<TSliderBar>("SliderBar")->Max(), 6);
    EXPECT_EQ(Window->Config().Width, 320);
    EXPECT_EQ(Window->Config().Height, 180);
    EXPECT_FALSE(Window->Config().Constrain); // the lock is the user's choice, kept between runs
    EXPECT_FALSE(Pm->Playing());              // a new video is not played
}

TEST_F(MainWindow, ACancelledOpenResumesPlayback) {
    Open(FourSecondVideo());
    Press("btnPlay");
    ASSERT_TRUE(Pm->Playing());
    bool playingDuringDialog = true;
    Window->Dialogs().ChooseVideoFiles = [&](QWidget*, const QString&) {
        playingDuringDialog = Pm->Playing();
        return std::vector<std::string>();
    };
    W<QPushButton>("btnOpen")->click();
    EXPECT_FALSE(playingDuringDialog);
    EXPECT_TRUE(Pm->Playing());
    Press("btnPause");
    EXPECT_FALSE(Pm->Playing());
}

// The message names the file and says why, in words: what the file is, or what it lacks.
TEST_F(MainWindow, AFileTheDecoderRefusesIsReportedAndChangesNothing) {
    const std::string broken = (Temp / "broken.flv").string();
    ASSERT_EQ(testvideo::WriteBroken(broken, testvideo::TBroken::Garbage), "");
    const std::string song = (Temp / "song.mkv").string();
    ASSERT_EQ(testvideo::WriteBroken(song, testvideo::TBroken::AudioWithCover), "");
    const std::string folder = (Temp / "clips.mp4").string();
    fs::create_directory(folder);
    const std::string missing = (Temp / "gone.mp4").string();
    struct Case {
        std::string file;
        std::string why;
    };
    for (const Case& c :
         {Case{song, "it holds no video stream"}, Case{folder, "it is a folder"},
          Case{missing, "the folder " + Temp.string() + " holds nothing of that name"},
          Case{broken, "it holds no video Quorvane can read (Invalid data found when processing input)"}}) {
        Errors.clear();
        Open(c.file);
        ASSERT_EQ(Errors.size(), 1u) << c.file;
        EXPECT_EQ(Errors[0].toStdString(), "Unable to open video file: " + c.file + ": " + c.why);
        EXPECT_FALSE(Pm->Opened());
        EXPECT_FALSE(W<TSliderBar>("SliderBar")->isEnabled());
        EXPECT_FALSE(W<QAction>("configAction")->isEnabled());
    }
}

// Drags urls onto the window and drops them: whether the drag was accepted on entering.
bool DropOn(QWidget& window, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint where(600, 300);
    QDragEnterEvent enter(where, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(where), enter.dropAction(), &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    QApplication::processEvents();
    return true;
}

TEST_F(MainWindow, ADroppedFileOpensLikeAChosenOne) {
    const std::string mp4 = CopyAs(FourSecondVideo(testvideo::TCodec::Mpeg4Mp4), "dropped.mp4");
    const std::string notes = (Temp / "notes.avi").string();
    { std::ofstream(notes) << "not a video"; }
    struct Case {
        QList<QUrl> urls;
        bool accepted;
        const char* videoName; // nullptr: nothing opened
        bool error;
    };
    const Case cases[] = {
        {{QUrl::fromLocalFile(QString::fromStdString(mp4))}, true, "dropped", false},
        {{QUrl(QStringLiteral("https://example.com/a.mp4")),
          QUrl::fromLocalFile(QString::fromStdString(mp4))},
         true,
         "dropped",
         false}, // the first local file
        {{QUrl::fromLocalFile(QString::fromStdString(notes))}, true, nullptr, true},
        {{QUrl(QStringLiteral("https://example.com/a.mp4"))}, false, nullptr, false},
    };
    for (const Case& c : cases) {
        const std::string what = c.urls.back().toString().toStdString();
        const std::string before = Window->Player().VideoName();
        Errors.clear();
        EXPECT_EQ(DropOn(*Form, c.urls), c.accepted) << what;
        EXPECT_EQ(Window->Player().VideoName(), c.videoName != nullptr ? c.videoName : before) << what;
        EXPECT_EQ(Errors.size(), c.error ? 1u : 0u) << what;
        if (c.error) {
            EXPECT_TRUE(Errors[0].contains(QString::fromStdString(notes))) << Errors[0].toStdString();
        }
    }
    EXPECT_EQ(FileDialogs, 0);
    EXPECT_TRUE(Messages.empty());
}

// A name the file system holds as bytes that are no UTF-8 (a lone 0xE9, Latin-1's "e" with an
// accent) opens by every way in, as those bytes; only what is shown has U+FFFD in their place. The
// thumbnails' folder takes the same bytes, and the completion dialog's link opens it.
TEST_F(MainWindow, ANameThatIsNoUtf8OpensByEveryWayIn) {
    const std::string odd = CopyAs(FourSecondVideo(), "caf\xe9.flv");
    const std::string plain = CopyAs(FourSecondVideo(testvideo::TCodec::Mpeg4Mp4), "plain.mp4");
    // As a file manager writes it into a drag: the byte percent-encoded.
    const QUrl dragged = QUrl::fromEncoded("file://" + QByteArray::fromStdString(odd).toPercentEncoding("/"));
    struct Case {
        const char* way;
        std::function<void()> open;
    };
    const std::vector<Case> ways{
        {"the Open dialog", [&] { Open(odd); }},
        {"a drop", [&] { ASSERT_TRUE(DropOn(*Form, {dragged})); }},
        {"a hand-off", [&] { Window->OpenHandedFile(odd); }},
        {"a hand-off of several", [&] { Window->OpenHandedFiles({odd}); }},
    };
    for (const Case& c : ways) {
        Open(plain);
        ASSERT_EQ(Window->Player().VideoPath(), plain);
        c.open();
        EXPECT_TRUE(Errors.empty()) << c.way << ": " << (Errors.empty() ? "" : Errors[0].toStdString());
        Errors.clear();
        EXPECT_EQ(Window->Player().VideoPath(), odd) << c.way;
        EXPECT_TRUE(Form->windowTitle().startsWith(QStringLiteral("caf\ufffd.flv \u2013 "))) << c.way;
    }

    ChooseSaveFolder(Temp);
    W<QRadioButton>("rbPieces")->click();
    W<TMyFlatEdit>("etPieces")->setText(QStringLiteral("2"));
    OnDialog = [](QDialog& dialog) { dynamic_cast<TcompleteDlg&>(dialog).lbPathClick(); };
    ASSERT_TRUE(GenerateAndWait());
    const std::string output = (Temp / "caf\xe9").string();
    EXPECT_EQ(JpegCount(output), 2u);
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(LocalFileBytes(Opened[0]), output) << Opened[0].toString().toStdString();

    // A folder of such a name, dropped, is searched for the batch window.
    const fs::path library = Temp / "films \xe9t\xe9";
    fs::create_directories(library);
    fs::copy_file(odd, library / "caf\xe9.flv");
    ASSERT_TRUE(DropOn(
        *Form,
        {QUrl::fromEncoded("file://" + QByteArray::fromStdString(library.string()).toPercentEncoding("/"))}));
    ASSERT_NE(Window->Batch(), nullptr);
    ASSERT_EQ(Window->Batch()->Videos().size(), 1u);
    EXPECT_EQ(Window->Batch()->Videos()[0].Path, (library / "caf\xe9.flv").string());
}

// Several files, or a folder, dropped, chosen or handed over open the batch window with the videos
// found and the window's choices; one file still opens in the main window.
TEST_F(MainWindow, SeveralFilesOrAFolderOpenTheBatchWindow) {
    const fs::path library = Temp / "library";
    fs::create_directories(library / "season 1");
    fs::copy_file(FourSecondVideo(), library / "season 1" / "ep1.flv");
    fs::copy_file(FourSecondVideo(testvideo::TCodec::Mpeg4Mp4), library / "trailer.mp4");
    { std::ofstream(library / "cover.jpg") << "not a video"; }
    ChooseSaveFolder(Temp / "thumbs");
    W<QRadioButton>("rbPieces")->click();
    W<TMyFlatEdit>("etPieces")->setText(QStringLiteral("5"));
    W<QComboBox>("cbPlacement")->setCurrentIndex(1);
    W<QCheckBox>("ckbSkipDull")->setChecked(true);
    W<QCheckBox>("ckbPreview")->setChecked(true);
    Window->Config().Seek = TSeekMode::Keyframe;
    Window->Config().Deinterlace = TDeinterlace::Never;
    Window->Config().Output.PreviewMoments = 4;
    const auto names = [this] {
        std::vector<std::string> found;
        for (const TLibraryVideo& video : Window->Batch()->Videos())
            found.push_back(video.Key);
        return found;
    };

    ASSERT_TRUE(DropOn(*Form, {QUrl::fromLocalFile(QString::fromStdString(library.string()))}));
    ASSERT_NE(Window->Batch(), nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"trailer.mp4", "season 1/ep1.flv"}));
    TBatchWindow& batch = Window->Batch()->Window();
    EXPECT_TRUE(batch.isVisible());
    EXPECT_TRUE(batch.PiecesMode());
    EXPECT_EQ(batch.Pieces(), 5);
    EXPECT_EQ(batch.findChild<QLabel*>(QStringLiteral("lbFolder"))->text().toStdString(),
              (Temp / "thumbs").string());
    EXPECT_TRUE(batch.findChild<QLabel*>(QStringLiteral("lbOutput"))
                    ->text()
                    .startsWith(QStringLiteral("each video's own size")));
    EXPECT_TRUE(batch.findChild<QCheckBox*>(QStringLiteral("ckbPreview"))->isChecked());
    EXPECT_EQ(Window->Batch()->RunChoices().PreviewMoments, 4);
    const TRunRequest run = Window->Batch()->RunChoices().Run;
    EXPECT_EQ(run.Placement, TRunRequest::TPlacement::Spread);
    EXPECT_TRUE(run.SkipDull);
    EXPECT_EQ(run.Seek, TSeekMode::Keyframe);
    EXPECT_EQ(run.Deinterlace, TDeinterlace::Never);

    // Files chosen together in Open; a size set in the size dialog is the batch's width.
    Open(library.string() + "/trailer.mp4");
    OnDialog = [](QDialog& dialog) {
        auto& size = dynamic_cast<TconfigDlg&>(dialog);
        size.etWidth->setText(QStringLiteral("80"));
        size.btnOk->click();
    };
    W<QAction>("configAction")->trigger();
    Window->Dialogs().ChooseVideoFiles = [&](QWidget*, const QString&) {
        return std::vector<std::string>{(library / "trailer.mp4").string(),
                                        (library / "season 1" / "ep1.flv").string()};
    };
    W<QPushButton>("btnOpen")->click();
    ASSERT_NE(Window->Batch(), nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"trailer.mp4", "ep1.flv"}));
    EXPECT_TRUE(Window->Batch()
                    ->Window()
                    .findChild<QLabel*>(QStringLiteral("lbOutput"))
                    ->text()
                    .startsWith(QStringLiteral("80 px wide")));
    EXPECT_EQ(Window->Player().VideoName(), "trailer") << "the main window keeps its video";
    EXPECT_TRUE(Errors.empty());
    EXPECT_TRUE(Messages.empty());
}

TEST_F(MainWindow, ABatchDropDuringARunIsRefusedWithTheReason) {
    Open(CopyAs(FourSecondVideo(), "clip.flv"));
    ChooseSaveFolder(Temp);
    const std::string other = CopyAs(FourSecondVideo(testvideo::TCodec::Mpeg4Mp4), "other.mp4");
    OnWritten(2, [&] {
        DropOn(*Form, {QUrl::fromLocalFile(QString::fromStdString(other)),
                       QUrl::fromLocalFile(QString::fromStdString((Temp / "clip.flv").string()))});
    });
    ASSERT_TRUE(GenerateAndWait());
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text.toStdString(),
              "Thumbnails are being made: the batch can be opened once the run "
              "has ended or been stopped.");
    EXPECT_EQ(Window->Batch(), nullptr);
}

// While a refusal's message is up, more files keep coming (each message box runs an event loop):
// they are refused without a box inside the box, which a flood would nest until the stack ran out.
TEST_F(MainWindow, HandOffsDuringARefusalNeverNestTheirMessages) {
    Open(CopyAs(FourSecondVideo(), "clip.flv"));
    ChooseSaveFolder(Temp);
    const std::string other = CopyAs(FourSecondVideo(testvideo::TCodec::Mpeg4Mp4), "other.mp4");
    int depth = 0;
    int deepest = 0;
    Window->Dialogs().ShowMessage = [&](QMessageBox::Icon icon, const QString& text) {
        Messages.push_back({icon, text});
        deepest = std::max(deepest, ++depth);
        for (int i = 0; i < 50; ++i)
            Window->OpenHandedFile(other);
        --depth;
    };
    OnWritten(2, [&] { Window->OpenHandedFile(other); });
    ASSERT_TRUE(GenerateAndWait());
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(Messages.size(), 1u);
    // Once the message is gone, the next hand-off is heard again; the last run's count is not this
    // video's.
    ASSERT_TRUE(W<QLabel>("lbConvertInfo")->text().startsWith(QStringLiteral("Done: ")));
    Window->OpenHandedFile(other);
    EXPECT_EQ(Window->Player().VideoName(), "other");
    EXPECT_EQ(W<QLabel>("lbConvertInfo")->text(), QString());
}

// A named pipe would hold the window's thread in its open until something wrote to it.
TEST_F(MainWindow, AHandedOverPipeIsRefusedAtOnce) {
    const std::string pipe = (Temp / "pipe.mkv").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Should the open block, a writer lets it go on after a while, and the time shows it.
    std::thread writer([&pipe] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
    });
    const auto start = std::chrono::steady_clock::now();
    Window->OpenHandedFile(pipe);
    const auto took = std::chrono::steady_clock::now() - start;
    writer.join();
    EXPECT_LT(took, std::chrono::seconds(2));
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_TRUE(Errors[0].endsWith(QStringLiteral(": it is a named pipe (FIFO)"))) << Errors[0].toStdString();
}

TEST_F(MainWindow, ADropDuringARunIsRefusedWithTheReason) {
    Open(CopyAs(FourSecondVideo(), "clip.flv"));
    ChooseSaveFolder(Temp);
    const std::string other = CopyAs(FourSecondVideo(testvideo::TCodec::Mpeg4Mp4), "other.mp4");
    bool accepted = false;
    OnWritten(2, [&] { accepted = DropOn(*Form, {QUrl::fromLocalFile(QString::fromStdString(other))}); });
    ASSERT_TRUE(GenerateAndWait());
    EXPECT_TRUE(accepted);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text.toStdString(),
              "Thumbnails are being made: \"other.mp4\" can be opened once the "
              "run has ended or been stopped.");
    EXPECT_EQ(Window->Player().VideoName(), "clip");
    EXPECT_EQ(JpegCount(Temp / "clip"), 100u);
    EXPECT_TRUE(Errors.empty());
}

TEST_F(MainWindow, StartAndEndPointsFollowThePosition) {
    const std::string video = FourSecondVideo();
    Open(video);
    EXPECT_EQ(Form->windowTitle(),
              QFileInfo(QString::fromStdString(video)).fileName() + QStringLiteral(" \u2013 Quorvane"));
    EXPECT_TRUE(W<QLabel>("lbSelection")->text().startsWith(QStringLiteral("No selection")));
    // Setting either point chooses the run between the points.
    for (const char* point : {"btnEndPoint", "btnStartPoint"}) {
        W<QRadioButton>("rbPieces")->click();
        Press(point);
        EXPECT_TRUE(W<QRadioButton>("rbStartEnd")->isChecked()) << point;
        EXPECT_FALSE(W<TMyFlatEdit>("etPieces")->isEnabled()) << point;
    }
    Pm->Seek(2);
    Press("btnEndPoint");
    Pm->Seek(1);
    Press("btnStartPoint");
    EXPECT_EQ(W<TSliderBar>("SliderBar")->SelStart(), 1);
    EXPECT_EQ(W<TSliderBar>("SliderBar")->SelEnd(), 2);
    EXPECT_EQ(W<QLabel>("lbSelection")->text(), QStringLiteral("Selection: 00:00:01 \u2013 00:00:02"));
    // An end before the start is refused and the label says why.
    Pm->Seek(0);
    Press("btnEndPoint");
    EXPECT_EQ(W<TSliderBar>("SliderBar")->SelStart(), 1);
    EXPECT_EQ(W<TSliderBar>("SliderBar")->SelEnd(), 2);
    EXPECT_EQ(W<QLabel>("lbSelection")->text(),
              QStringLiteral("End 00:00:00 is before start 00:00:01: end not set"));
    // A start after the end moves the end along.
    Pm->Seek(3);
    Press("btnStartPoint");
    EXPECT_EQ(W<TSliderBar>("SliderBar")->SelStart(), 3);
    EXPECT_EQ(W<TSliderBar>("SliderBar")->SelEnd(), 3);
    EXPECT_TRUE(W<QLabel>("lbSelection")->text().startsWith(QStringLiteral("No selection")));
}

// , and . step one frame while paused, and the footer shows the frame's time to the tenth, until a
// command goes back to whole seconds; a focused edit box keeps the keys for its text.
TEST_F(MainWindow, FrameStepsShowTheFramesTimeToTheTenth) {
    Open(FourSecondVideo());
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
    W<QPushButton>("btnOpen")->setFocus(Qt::MouseFocusReason);
    TSliderBar& slider = *W<TSliderBar>("SliderBar");
    const QLabel& status = *W<QLabel>("lbInfo");
    Pm->Seek(3);
    struct Case {
        Qt::Key key;
        int frame;
        const char* timestamp;
        int64_t position;
    };
    for (const Case c : {Case{Qt::Key_Comma, 74, "00:00:02.9", 2}, Case{Qt::Key_Period, 75, "00:00:03.0", 3},
                         Case{Qt::Key_Period, 76, "00:00:03.0", 3}, Case{Qt::Key_Period, 77, "00:00:03.0", 3},
                         Case{Qt::Key_Period, 78, "00:00:03.1", 3}}) {
        QTest::keyClick(Form->windowHandle(), c.key);
        EXPECT_EQ(ShownFrame(Form->VideoPanel()), c.frame);
        EXPECT_EQ(status.text(), QStringLiteral("FPS: 25.00 Size: 160x120 Duration: 00:00:04 Timestamp: ") +
                                     QLatin1String(c.timestamp));
        EXPECT_EQ(slider.Position(), c.position);
    }
    // The second-wise keys go back to whole seconds.
    QTest::keyClick(Form->windowHandle(), Qt::Key_Left);
    EXPECT_EQ(ShownFrame(Form->VideoPanel()), 50);
    EXPECT_TRUE(status.text().endsWith(QStringLiteral("Timestamp: 00:00:02"))) << status.text().toStdString();

    W<QRadioButton>("rbPieces")->click();
    TMyFlatEdit* pieces = W<TMyFlatEdit>("etPieces");
    pieces->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(pieces->hasFocus());
    for (const Qt::Key key : {Qt::Key_Period, Qt::Key_Comma})
        QTest::keyClick(Form->windowHandle(), key);
    EXPECT_EQ(ShownFrame(Form->VideoPanel()), 50) << "the focused box took the keys";
    W<QPushButton>("btnOpen")->setFocus(Qt::MouseFocusReason);

    // During playback the keys wait for a pause.
    Press("btnPlay");
    QTest::keyClick(Form->windowHandle(), Qt::Key_Period);
    EXPECT_TRUE(Pm->Playing());
    EXPECT_FALSE(Pm->FrameStepped());
    Press("btnPause");
    EXPECT_TRUE(Errors.empty());
}

// Points set on stepped frames hold those frames' times: the label shows them to the tenth, a start
// and an end in the same second make a selection, and the run takes the frames between them.
TEST_F(MainWindow, PointsOnSteppedFramesRunFromFrameToFrame) {
    Open(CopyAs(FourSecondVideo(), "clip.flv"));
    ChooseSaveFolder(Temp);
    const QLabel& selection = *W<QLabel>("lbSelection");
    const auto stepTo = [this](int32_t second, int steps) {
        Pm->Seek(second);
        for (int i = 0; i < std::abs(steps); ++i)
            ASSERT_TRUE(Pm->StepFrame(steps > 0));
    };
    stepTo(3, 1); // frame 76, 3.04 s
    Press("btnStartPoint");
    stepTo(3, 3); // frame 78, 3.12 s
    Press("btnEndPoint");
    EXPECT_EQ(selection.text(), QStringLiteral("Selection: 00:00:03.0 \u2013 00:00:03.1"));
    // An end before the start, in the same second, is refused in tenths too.
    stepTo(3, -1);
    Press("btnEndPoint");
    EXPECT_EQ(selection.text(), QStringLiteral("End 00:00:02.9 is before start 00:00:03.0: end not set"));

    const fs::path output = Temp / "clip";
    ASSERT_TRUE(W<QRadioButton>("rbStartEnd")->isChecked());
    ASSERT_TRUE(GenerateAndWait());
    ASSERT_TRUE(Messages.empty()) << Messages.front().Text.toStdString();
    EXPECT_EQ(JpegCount(output), 3u);
    const TRunRequest& request = Window->Run().Plan().Request();
    EXPECT_EQ(request.StartUs, 3040000);
    EXPECT_EQ(request.EndUs, 3120000);

    // A whole-second end after a stepped start: the run goes to the end of that second.
    fs::remove_all(output);
    stepTo(1, -2); // frame 23, 0.92 s
    Press("btnStartPoint");
    Pm->Seek(2);
    Press("btnEndPoint");
    EXPECT_EQ(selection.text(), QStringLiteral("Selection: 00:00:00.9 \u2013 00:00:02"));
    ASSERT_TRUE(GenerateAndWait());
    EXPECT_EQ(JpegCount(output), 52u);
    EXPECT_EQ(Window->Run().Plan().Request().StartUs, 920000);
    EXPECT_EQ(Window->Run().Plan().Request().EndUs, std::nullopt);

    // A start moved by whole seconds drops the frame's time with it.
    Pm->Seek(1);
    Press("btnStartPoint");
    EXPECT_EQ(selection.text(), QStringLiteral("Selection: 00:00:01 \u2013 00:00:02"));
}

TEST_F(MainWindow, DraggingThePointerSeeksOnRelease) {
    Open(FourSecondVideo());
    struct Case {
        bool playing;
        int64_t target;
    };
    for (const Case c : {Case{true, 2}, Case{false, 3}, Case{true, 1}}) {
        if (c.playing)
            Press("btnPlay");
        DragPointerTo(c.target);
        EXPECT_FALSE(PlayingAfterPress) << "the press pauses playback";
        EXPECT_EQ(W<TSliderBar>("SliderBar")->Position(), c.target);
        EXPECT_EQ(Pm->Timestamp(), c.target);
        EXPECT_TRUE(
            W<QLabel>("lbInfo")->text().endsWith(QStringLiteral("Timestamp: 00:00:0%1").arg(c.target)))
            << W<QLabel>("lbInfo")->text().toStdString();
        EXPECT_EQ(Pm->Playing(), c.playing) << "resumes only what was playing";
        EXPECT_FALSE(Window->Player().ResumeAfterSeek());
        Press("btnPause");
    }
    EXPECT_TRUE(Errors.empty());
}

TEST_F(MainWindow, ReleasingAtTheEndRewinds) {
    Open(FourSecondVideo());
    Pm->Seek(2);
    W<TSliderBar>("SliderBar")->SetPosition(2);
    Press("btnPlay");
    DragPointerTo(W<TSliderBar>("SliderBar")->Max());
    EXPECT_EQ(W<TSliderBar>("SliderBar")->Position(), 0);
    EXPECT_EQ(Pm->Timestamp(), 0);
    EXPECT_FALSE(Pm->Playing());
    EXPECT_TRUE(W<QLabel>("lbInfo")->text().endsWith(QStringLiteral("Timestamp: 00:00:00")));
}

// While the pointer is held, the picture follows it second by second; the release still seeks, and
// resumes what was playing.
TEST_F(MainWindow, TheHeldPointerShowsTheFrameOfEachSecondItReaches) {
    Open(FourSecondVideo());
    TSliderBar& slider = *W<TSliderBar>("SliderBar");
    const QLabel& status = *W<QLabel>("lbInfo");
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "paused");
        Window->Player().FirstFrame();
        if (playing)
            Press("btnPlay");
        const QPoint grab = slider.PointerRect().center();
        const int offset = grab.x() - slider.PointerRect().left();
        const auto at = [&](int64_t second) {
            return QPoint(static_cast<int>(std::lround(static_cast<double>(second) * slider.Scale())) +
                              offset,
                          grab.y());
        };
        QTest::mousePress(&slider, Qt::LeftButton, {}, grab);
        for (const int64_t second : {2, 3, 1}) {
            QTest::mouseMove(&slider, at(second));
            ASSERT_EQ(slider.Position(), second);
            const QString shown = QStringLiteral("Timestamp: 00:00:0%1").arg(second);
            EXPECT_TRUE(RunUntil(
                [&] {
                    return ShownFrame(Form->VideoPanel()) == second * 25 && status.text().endsWith(shown);
                },
                5000))
                << "frame " << ShownFrame(Form->VideoPanel()).value_or(-1) << ", "
                << status.text().toStdString();
            EXPECT_FALSE(Pm->Playing());
        }
        // Let go at once, the preview of that second perhaps still on its way.
        QTest::mouseMove(&slider, at(2));
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, at(2));
        EXPECT_EQ(Pm->Timestamp(), 2);
        if (!playing) {
            EXPECT_EQ(ShownFrame(Form->VideoPanel()), 50);
        }
        EXPECT_EQ(Pm->Playing(), playing);
        Press("btnPause");
    }
    EXPECT_TRUE(Errors.empty());
}

// A click on the track moves the pointer and the frame there; a playing video goes on.
TEST_F(MainWindow, AClickOnTheTrackSeeksThere) {
    Open(FourSecondVideo());
    TSliderBar& slider = *W<TSliderBar>("SliderBar");
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "paused");
        Window->Player().FirstFrame();
        if (playing)
            Press("btnPlay");
        const int pointer = slider.PointerRect().width();
        const QPoint at(static_cast<int>(std::lround(2 * slider.Scale())) + pointer / 2,
                        slider.PointerRect().center().y());
        ASSERT_FALSE(slider.PointerRect().contains(at));
        QTest::mouseClick(&slider, Qt::LeftButton, {}, at);
        EXPECT_EQ(slider.Position(), 2);
        EXPECT_EQ(Pm->Timestamp(), 2);
        EXPECT_TRUE(W<QLabel>("lbInfo")->text().endsWith(QStringLiteral("Timestamp: 00:00:02")))
            << W<QLabel>("lbInfo")->text().toStdString();
        EXPECT_EQ(Pm->Playing(), playing);
        Press("btnPause");
    }
    // A click in the track's last pixels seeks to the last second: only a drag let go there rewinds.
    Pm->Seek(1);
    slider.SetPosition(1);
    const QPoint end(slider.PointerRect().width() / 2 +
                         static_cast<int>(std::lround(slider.Max() * slider.Scale())) - 1,
                     slider.PointerRect().center().y());
    QTest::mouseClick(&slider, Qt::LeftButton, {}, end);
    EXPECT_EQ(slider.Position(), slider.Max());
    EXPECT_GE(Pm->Timestamp(), slider.Max() - 1) << "rewound to the first frame";
}

// Play at the end starts again from the first frame, and the footer keeps a real frame rate.
TEST_F(MainWindow, PlayAtTheEndStartsAgain) {
    Open(FourSecondVideo());
    Window->Player().FirstFrame();
    W<TSliderBar>("SliderBar")->SetPosition(3);
    Pm->Seek(3);
    Press("btnPlay");
    ASSERT_TRUE(RunUntil([this] { return !Pm->Playing(); }, 10000));
    ASSERT_EQ(W<TSliderBar>("SliderBar")->Position(), W<TSliderBar>("SliderBar")->Max());
    EXPECT_FALSE(W<QLabel>("lbInfo")->text().startsWith(QStringLiteral("FPS: 0.00")))
        << W<QLabel>("lbInfo")->text().toStdString();
    EXPECT_TRUE(W<QLabel>("lbInfo")->text().startsWith(QStringLiteral("FPS: 25.00")))
        << W<QLabel>("lbInfo")->text().toStdString();

    Press("btnPlay");
    EXPECT_TRUE(Pm->Playing());
    EXPECT_LE(Pm->Timestamp(), 1);
    EXPECT_LE(W<TSliderBar>("SliderBar")->Position(), 1);
    Press("btnPause");
    // Paused, the footer gives the file's rate again, not the last one measured.
    EXPECT_TRUE(W<QLabel>("lbInfo")->text().startsWith(QStringLiteral("FPS: 25.00")))
        << W<QLabel>("lbInfo")->text().toStdString();
}

// Space and the arrows belong to a focused radio button or check box, as in every other window;
// elsewhere they stay the player's keys.
TEST_F(MainWindow, AFocusedChoiceTakesSpaceAndArrowsFromThePlayer) {
    Open(FourSecondVideo());
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
    W<QRadioButton>("rbWhole")->click();
    W<QCheckBox>("ckbSheet")->setChecked(false);
    Pm->Seek(1);
    W<TSliderBar>("SliderBar")->SetPosition(1);
    struct Case {
        const char* focus;
        Qt::Key key;
        const char* checked; // the choice checked afterwards; null: an arrow, which moves the focus on
    };
    for (const Case c :
         {Case{"rbStartEnd", Qt::Key_Space, "rbStartEnd"}, Case{"rbPieces", Qt::Key_Space, "rbPieces"},
          Case{"ckbSheet", Qt::Key_Space, "ckbSheet"}, Case{"rbStartEnd", Qt::Key_Up, nullptr},
          Case{"rbWhole", Qt::Key_Down, nullptr}, Case{"rbPieces", Qt::Key_Left, nullptr},
          Case{"rbPieces", Qt::Key_Right, nullptr}}) {
        QAbstractButton* focus = W<QAbstractButton>(c.focus);
        focus->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(focus->hasFocus()) << c.focus;
        QTest::keyClick(Form->windowHandle(), c.key);
        if (c.checked)
            EXPECT_TRUE(W<QAbstractButton>(c.checked)->isChecked()) << c.focus << " " << c.key;
        else
            EXPECT_FALSE(focus->hasFocus()) << c.focus << " " << c.key;
        EXPECT_FALSE(Pm->Playing()) << c.focus << " " << c.key;
        EXPECT_EQ(Pm->Timestamp(), 1) << c.focus << " " << c.key;
    }
    // A focused list keeps Home (its first entry) and Space (it opens).
    QComboBox* spacing = W<QComboBox>("cbPlacement");
    spacing->setCurrentIndex(1);
    for (const Qt::Key key : {Qt::Key_Home, Qt::Key_Space}) {
        spacing->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(spacing->hasFocus());
        QTest::keyClick(Form->windowHandle(), key);
        EXPECT_FALSE(Pm->Playing()) << key;
        EXPECT_EQ(Pm->Timestamp(), 1) << key;
    }
    EXPECT_EQ(spacing->currentIndex(), 0);
    EXPECT_TRUE(spacing->view()->isVisible());
    spacing->hidePopup();
}

// A run reads the video from elsewhere; afterwards Play goes on from where the timeline shows.
TEST_F(MainWindow, PlayAfterARunGoesOnFromThePositionShown) {
    Open(FourSecondVideo());
    ChooseSaveFolder(Temp);
    W<QRadioButton>("rbPieces")->click();
    Pm->Seek(2);
    W<TSliderBar>("SliderBar")->SetPosition(2);
    ASSERT_TRUE(GenerateAndWait());
    EXPECT_EQ(W<TSliderBar>("SliderBar")->Position(), 2);
    EXPECT_EQ(Pm->Timestamp(), 2);
    Press("btnPlay");
    ASSERT_TRUE(RunUntil([this] { return Pm->Timestamp() != 2 || !Pm->Playing(); }, 10000));
    Press("btnPause");
    EXPECT_EQ(Pm->Timestamp(), 3) << "Play started over from the first frame";
}

// Open sits in the Action menu itself, with its key: a submenu of one item is a detour.
TEST_F(MainWindow, MenusHoldNoSubmenuOfOneItem) {
    const QAction* open = W<QAction>("openAction");
    EXPECT_TRUE(W<QMenu>("actionMenu")->actions().contains(open));
    EXPECT_EQ(open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    for (const QMenu* menu : Form->findChildren<QMenu*>()) {
        for (const QAction* item : menu->actions()) {
            if (item->menu() != nullptr) {
                EXPECT_GT(item->menu()->actions().size(), 1) << item->text().toStdString();
            }
        }
    }
}

// Every key the menus show changes what its item changes; with the focus on a push button, as
// after a click, Space still plays.
TEST_F(MainWindow, ShortcutsDoWhatTheirItemsDo) {
    Open(FourSecondVideo());
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
    W<QPushButton>("btnOpen")->setFocus(Qt::MouseFocusReason);
    W<QRadioButton>("rbStartEnd")->click();
    W<QPushButton>("btnOpen")->setFocus(Qt::MouseFocusReason);
    TSliderBar& slider = *W<TSliderBar>("SliderBar");
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int64_t at; // the position before the key
        std::function<bool()> done;
    };
    const std::vector<Case> cases{
        {"Ctrl+O opens", Qt::Key_O, Qt::ControlModifier, 0, [&] { return FileDialogs == 1; }},
        {"Space plays", Qt::Key_Space, {}, 0, [&] { return Pm->Playing(); }},
        {"Right one second on",
         Qt::Key_Right,
         {},
         1,
         [&] { return Pm->Timestamp() == 2 && slider.Position() == 2; }},
        {"Left one second back",
         Qt::Key_Left,
         {},
         2,
         [&] { return Pm->Timestamp() == 1 && slider.Position() == 1; }},
        {", one frame back",
         Qt::Key_Comma,
         {},
         1,
         [&] { return Pm->TimeUs() == 960000 && slider.Position() == 0; }},
        {". one frame forward",
         Qt::Key_Period,
         {},
         1,
         [&] { return Pm->TimeUs() == 1040000 && slider.Position() == 1; }},
        {"Left stops at the start",
         Qt::Key_Left,
         {},
         0,
         [&] { return Pm->Timestamp() == 0 && slider.Position() == 0; }},
        {"Home first frame",
         Qt::Key_Home,
         {},
         3,
         [&] { return Pm->Timestamp() == 0 && slider.Position() == 0; }},
        {"I start point", Qt::Key_I, {}, 1, [&] { return slider.SelStart() == 1; }},
        {"O end point", Qt::Key_O, {}, 3, [&] { return slider.SelEnd() == 3; }},
        {"Ctrl+Return generates", Qt::Key_Return, Qt::ControlModifier, 0,
         [&] {
             return !Messages.empty() && Messages[0].Text.startsWith(QStringLiteral("You have to select"));
         }},
        {"F1 help", Qt::Key_F1, {}, 0, [&] { return !Opened.empty() && Opened.back() == GuideUrl(); }},
        {"Ctrl+Q quits", Qt::Key_Q, Qt::ControlModifier, 0, [&] { return !Form->isVisible(); }},
    };
    for (const Case& c : cases) {
        Press("btnPause");
        Pm->Seek(static_cast<int32_t>(c.at));
        slider.SetPosition(c.at);
        slider.SetSelStart(0);
        slider.SetSelEnd(0);
        FileDialogs = 0;
        Messages.clear();
        Opened.clear();
        QTest::keyClick(Form->windowHandle(), c.key, c.modifiers);
        EXPECT_TRUE(c.done()) << c.name;
    }
    Press("btnPause");
}

// During a run the player's keys change nothing, as their buttons do nothing.
TEST_F(MainWindow, PlayerKeysDoNothingDuringARun) {
    Open(FourSecondVideo());
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
    ChooseSaveFolder(Temp);
    Pm->Seek(2);
    W<TSliderBar>("SliderBar")->SetPosition(2);
    struct TState {
        bool Playing = false;
        int64_t Position = -1, SelStart = -1, SelEnd = -1;
        int FileDialogs = -1;
        bool operator==(const TState&) const = default;
    };
    auto state = [this] {
        return TState{Pm->Playing(), W<TSliderBar>("SliderBar")->Position(),
                      W<TSliderBar>("SliderBar")->SelStart(), W<TSliderBar>("SliderBar")->SelEnd(),
                      FileDialogs};
    };
    TState before, after;
    OnWritten(1, [&] {
        before = state();
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Right, Qt::Key_Left, Qt::Key_Comma, Qt::Key_Period,
                                  Qt::Key_Home, Qt::Key_I, Qt::Key_O})
            QTest::keyClick(Form->windowHandle(), key);
        QTest::keyClick(Form->windowHandle(), Qt::Key_O, Qt::ControlModifier);
        after = state();
    });
    ASSERT_TRUE(GenerateAndWait());
    EXPECT_EQ(before.Position, 2);
    EXPECT_TRUE(before == after);
}

// Tab reaches every control in the order of the work, and comes back round.
TEST_F(MainWindow, TabReachesEveryControl) {
    Open(FourSecondVideo());
    W<QRadioButton>("rbPieces")->click();
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
    W<QPushButton>("btnOpen")->setFocus(Qt::TabFocusReason);
    const std::vector<QString> expected{
        QStringLiteral("SliderBar"),     QStringLiteral("btnStartPoint"), QStringLiteral("btnPause"),
        QStringLiteral("btnPlay"),       QStringLiteral("btnStop"),       QStringLiteral("btnEndPoint"),
        QStringLiteral("btnSaveFolder"), QStringLiteral("etSaveFolder"),  QStringLiteral("rbWhole"),
        QStringLiteral("rbPieces"),      QStringLiteral("etPieces"),      QStringLiteral("ckbSheet"),
        QStringLiteral("cbPlacement"),   QStringLiteral("ckbSkipDull"),   QStringLiteral("ckbPreview"),
        QStringLiteral("rbStartEnd"),    QStringLiteral("btnGenerate"),   QStringLiteral("btnOpen")};
    std::vector<QString> reached;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QTest::keyClick(Form->windowHandle(), Qt::Key_Tab);
        reached.push_back(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                      : QString());
    }
    EXPECT_EQ(reached, expected);

    // Enter presses a focused push button; GENERATE has its access key.
    W<QPushButton>("btnSaveFolder")->setFocus(Qt::TabFocusReason);
    NextFolder = QString::fromStdString(Temp.string());
    QTest::keyClick(Form->windowHandle(), Qt::Key_Return);
    EXPECT_EQ(FolderTitles.size(), 1u);
    EXPECT_EQ(W<QPushButton>("btnGenerate")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_G));
}

TEST_F(MainWindow, GenerateRefusals) {
    // No video: the information box and nothing else.
    W<QPushButton>("btnGenerate")->click();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Icon, QMessageBox::Information);
    EXPECT_EQ(Messages[0].Text, QStringLiteral("No video is opened!"));

    Open(FourSecondVideo());
    struct Case {
        QRadioButton* mode;
        QString pieces;
        int width, height;
        QMessageBox::Icon icon;
        QString startsWith;
        bool paused; // the checks of the job's values come after playback pauses
    };
    const Case cases[] = {
        {W<QRadioButton>("rbStartEnd"), QStringLiteral("12"), 160, 120, QMessageBox::NoIcon,
         QStringLiteral("You have to select start position and end position for the option."), false},
        {W<QRadioButton>("rbPieces"), QStringLiteral("0"), 160, 120, QMessageBox::Warning,
         QStringLiteral("The number of pieces must be at least 1"), true},
        {W<QRadioButton>("rbPieces"), QString(), 160, 120, QMessageBox::Warning,
         QStringLiteral("The number of pieces must be at least 1"), true},
        {W<QRadioButton>("rbWhole"), QStringLiteral("12"), 0, 120, QMessageBox::Warning,
         QStringLiteral("The thumbnail size 0 x 120 is too small"), true},
        {W<QRadioButton>("rbPieces"), QStringLiteral("3"), 160, -1, QMessageBox::Warning,
         QStringLiteral("The thumbnail size 160 x -1 is too small"), true},
    };
    for (const Case& c : cases) {
        Press("btnPlay");
        Messages.clear();
        c.mode->click();
        W<TMyFlatEdit>("etPieces")->setText(c.pieces);
        Window->Config().Width = c.width;
        Window->Config().Height = c.height;
        W<QPushButton>("btnGenerate")->click();
        ASSERT_EQ(Messages.size(), 1u) << c.startsWith.toStdString();
        EXPECT_EQ(Messages[0].Icon, c.icon);
        EXPECT_TRUE(Messages[0].Text.startsWith(c.startsWith)) << Messages[0].Text.toStdString();
        // Refused before the job starts.
        EXPECT_FALSE(Pm->Converting());
        EXPECT_EQ(Pm->Playing(), !c.paused);
        EXPECT_TRUE(W<TSliderBar>("SliderBar")->isEnabled());
    }

    // A size past what memory allows is the run plan's refusal, naming the limit, before any file.
    Messages.clear();
    Errors.clear();
    W<QRadioButton>("rbWhole")->click();
    Window->Config().Width = 20000;
    Window->Config().Height = 20000;
    W<QPushButton>("btnGenerate")->click();
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_TRUE(
        Errors[0].startsWith(QStringLiteral("The thumbnail size 20000x20000 is too large: a thumbnail "
                                            "has at most 33177600 pixels")))
        << Errors[0].toStdString();
    EXPECT_FALSE(Pm->Converting());
    Errors.clear();

    // A pieces text that is no number is the conversion error, in every mode.
    Messages.clear();
    W<QRadioButton>("rbWhole")->click();
    Window->Config().Width = 160;
    Window->Config().Height = 120;
    W<TMyFlatEdit>("etPieces")->setText(QStringLiteral("1x"));
    Press("btnPlay");
    W<QPushButton>("btnGenerate")->click();
    EXPECT_TRUE(Messages.empty());
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0], QStringLiteral("'1x' is not a valid integer value"));
    EXPECT_FALSE(Pm->Converting());
    EXPECT_FALSE(Pm->Playing()) << "playback pauses before the pieces text is read";
}

TEST_F(MainWindow, RunsInEachModeReportProgressAndTheFolder) {
    const fs::path saveFolder = Temp / "thumbs";
    fs::create_directory(saveFolder);
    Open(CopyAs(FourSecondVideo(), "clip.flv"));
    ChooseSaveFolder(saveFolder);
    ASSERT_EQ(FolderTitles, std::vector<QString>{QStringLiteral("Select Folder")});
    ASSERT_EQ(W<TMyFlatEdit>("etSaveFolder")->text().toStdString(), saveFolder.string() + "/");

    // Every progress text as the window showed it.
    std::vector<QString> progress;
    const auto controllerProgress = Pm->OnConvertProgress;
    Pm->OnConvertProgress = [&](const TConvertProgress& p) {
        controllerProgress(p);
        progress.push_back(W<QLabel>("lbConvertInfo")->text());
    };
    QString shownFolder;
    bool convertingDuringDialog = false;
    bool sliderEnabledDuringDialog = false;
    OnDialog = [&](QDialog& dialog) {
        auto* done = dynamic_cast<TcompleteDlg*>(&dialog);
        ASSERT_NE(done, nullptr);
        shownFolder = done->Folder();
        convertingDuringDialog = Pm->Converting();
        sliderEnabledDuringDialog = W<TSliderBar>("SliderBar")->isEnabled();
        done->lbPathClick();
    };

    Pm->Seek(1);
    Press("btnStartPoint");
    Pm->Seek(2);
    Press("btnEndPoint");

    struct Case {
        QRadioButton* mode;
        int64_t files;
    };
    const fs::path output = saveFolder / "clip";
    for (const Case c : {Case{W<QRadioButton>("rbWhole"), 100}, Case{W<QRadioButton>("rbPieces"), 4},
                         Case{W<QRadioButton>("rbStartEnd"), 50}}) {
        fs::remove_all(output);
        progress.clear();
        Dialogs.clear();
        Opened.clear();
        c.mode->click();
        W<TMyFlatEdit>("etPieces")->setText(QStringLiteral("4"));
        ASSERT_TRUE(GenerateAndWait());
        ASSERT_TRUE(Messages.empty()) << Messages.front().Text.toStdString();

        EXPECT_EQ(JpegCount(output), static_cast<size_t>(c.files));
        EXPECT_EQ(testvideo::ReadFrameIndexFromFile((output / "clip_0.jpg").string()),
                  c.mode == W<QRadioButton>("rbStartEnd") ? 25 : 0);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), QStringLiteral("Processing: 1/%1").arg(c.files));
        EXPECT_TRUE(progress.back().startsWith(QStringLiteral("Processing: %1/").arg(c.files)));
        EXPECT_EQ(W<QLabel>("lbConvertInfo")->text(), QStringLiteral("Done: %1/%1").arg(c.files));

        EXPECT_EQ(Dialogs, std::vector<QString>{QStringLiteral("Congratulations")});
        EXPECT_EQ(shownFolder.toStdString(), output.string());
        EXPECT_EQ(Opened, std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(output.string()))});
        EXPECT_TRUE(convertingDuringDialog);
        EXPECT_TRUE(sliderEnabledDuringDialog);
        EXPECT_TRUE(W<TSliderBar>("SliderBar")->isEnabled());
    }
    EXPECT_EQ(Window->Run().Plan().Request().Pieces, 4);
    EXPECT_EQ(Window->Run().Plan().Request().StartSecond, 1);
    EXPECT_EQ(Window->Run().Plan().Request().EndSecond, 2);
}

// The size dialog's output choices reach the run, and an earlier run is found by their extension.
TEST_F(MainWindow, RunsWriteTheChosenFormatAndNames) {
    Open(CopyAs(FourSecondVideo(), "clip.flv"));
    fs::create_directories(Temp / "out");
    ChooseSaveFolder(Temp / "out");
    TConfigManager& config = Window->Config();
    config.Output.Format = TOutputFormat::Png;
    config.Output.Names = TNameStyle::Time;
    W<QRadioButton>("rbPieces")->click();
    W<TMyFlatEdit>("etPieces")->setText(QStringLiteral("2"));
    ASSERT_TRUE(GenerateAndWait());
    const fs::path folder = Temp / "out" / "clip";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"clip_00-00-00.000.png", "clip_00-00-02.000.png"}));
    EXPECT_TRUE(Questions.empty());
    NextAnswer = 2; // Cancel
    ASSERT_TRUE(GenerateAndWait());
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_NE(Questions[0].indexOf(QStringLiteral("2 thumbnails")), -1) << Questions[0].toStdString();
}

// With the option on, a pieces run also leaves its contact sheet beside the folder of pieces: as
// many rows as the pieces fill, tiles as wide as the thumbnails or as set, each the very frame of its
// piece. Other modes make none, though
// the option stays ticked, and a sheet that cannot be written is reported by its path while the
// pieces stay.
TEST_F(MainWindow, APiecesRunWithTheOptionMakesTheContactSheet) {
    // 12 s at 25 fps
    testvideo::TVideoRecipe recipe{
        .Codec = testvideo::TCodec::H264Flv, .Width = 160, .Height = 120, .Frames = 300};
    Open(CopyAs(testvideo::CachedVideo(recipe), "clip.flv"));
    fs::create_directories(Temp / "out");
    ChooseSaveFolder(Temp / "out");
    Window->Config().Output.SheetColumns = 3;
    W<QRadioButton>("rbPieces")->click();
    W<TMyFlatEdit>("etPieces")->setText(QStringLiteral("4"));
    W<QCheckBox>("ckbSheet")->click();
    NextAnswer = 0; // each run replaces the pieces of the one before
    const fs::path sheetPath = Temp / "out" / "clip_sheet.jpg";
    struct TCase {
        int32_t setWidth;
        int gap, tileWidth, tileHeight;
    };
    // The sheet's width sets the tiles', whatever the thumbnails' size.
    for (const TCase c : {TCase{1600, 4, 528, 396}, TCase{488, 2, 160, 120}}) {
        SCOPED_TRACE(c.setWidth);
        Window->Config().Output.SheetWidth = c.setWidth;
        // The completion dialog names the sheet.
        std::vector<std::string> named;
        OnDialog = [&named](QDialog& dialog) {
            if (auto* done = dynamic_cast<TcompleteDlg*>(&dialog))
                for (const TcompleteDlg::TFileLink& file : done->Files())
                    named.push_back(file.Caption->text().toStdString() + " " + file.Path);
        };
        ASSERT_TRUE(GenerateAndWait());
        OnDialog = nullptr;
        ASSERT_TRUE(Errors.empty()) << Errors.front().toStdString();
        EXPECT_EQ(named, std::vector<std::string>{"Contact sheet: " + sheetPath.string()});
        EXPECT_EQ(JpegCount(Temp / "out" / "clip"), 4u);
        const QImage sheet =
            QImage(QString::fromStdString(sheetPath.string())).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(sheet.isNull()) << sheetPath;
        const int gap = c.gap, columns = 3, rows = 2;
        ASSERT_EQ(sheet.width(), gap + columns * (c.tileWidth + gap));
        const int top = sheet.height() - gap - rows * (c.tileHeight + gap);
        ASSERT_GE(top, 10);
        for (int k = 0; k < columns * rows; ++k) {
            const int x = gap + k % columns * (c.tileWidth + gap);
            const int y = top + gap + k / columns * (c.tileHeight + gap);
            const std::optional<int> frame = testvideo::ReadFrameIndex(
                reinterpret_cast<const uint32_t*>(sheet.constScanLine(y)) + x, c.tileWidth, c.tileHeight,
                static_cast<int>(sheet.bytesPerLine() / 4));
            // Spread by the sheet: the middles of four parts of 12 s.
            EXPECT_EQ(frame, k < 4 ? std::optional<int>(38 + k * 3 * 25) : std::nullopt) << "tile " << k;
        }
    }

    fs::remove(sheetPath);
    Pm->Seek(1);
    Press("btnStartPoint");
    Pm->Seek(2);
    Press("btnEndPoint");
    W<QRadioButton>("rbStartEnd")->click();
    ASSERT_TRUE(GenerateAndWait());
    EXPECT_TRUE(W<QCheckBox>("ckbSheet")->isChecked());
    EXPECT_FALSE(fs::exists(sheetPath));

    // A folder standing where the sheet goes.
    fs::create_directory(sheetPath);
    Dialogs.clear();
    W<QRadioButton>("rbPieces")->click();
    ASSERT_TRUE(GenerateAndWait());
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_NE(Errors[0].indexOf(QString::fromStdString(sheetPath.string())), -1) << Errors[0].toStdString();
    EXPECT_EQ(JpegCount(Temp / "out" / "clip"), 4u);
    EXPECT_EQ(Dialogs, std::vector<QString>{QStringLiteral("Congratulations")});
}

// Ticked, a pieces run that ends done also leaves the animated preview beside its folder, with the
// moments the Config dialog sets, and the controller knows where it went; other modes make none.
TEST_F(MainWindow, APiecesRunWithTheOptionMakesTheAnimatedPreview) {
    Open(CopyAs(FourSecondVideo(), "clip.flv"));
    fs::create_directories(Temp / "out");
    ChooseSaveFolder(Temp / "out");
    Window->Config().Output.PreviewMoments = 2;
    W<QRadioButton>("rbPieces")->click();
    W<TMyFlatEdit>("etPieces")->setText(QStringLiteral("2"));
    W<QCheckBox>("ckbPreview")->click();
    NextAnswer = 0; // each run replaces the pieces of the one before
    const fs::path preview = Temp / "out" / "clip_preview.webp";
    ASSERT_TRUE(GenerateAndWait());
    ASSERT_TRUE(Errors.empty()) << Errors.front().toStdString();
    EXPECT_EQ(JpegCount(Temp / "out" / "clip"), 2u);
    EXPECT_EQ(Window->Run().PreviewPath(), preview.string());
    EXPECT_EQ(Dialogs, std::vector<QString>{QStringLiteral("Congratulations")});
    std::ifstream in(preview, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const WebPData data{bytes.data(), bytes.size()};
    const std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demuxer(WebPDemux(&data), WebPDemuxDelete);
    ASSERT_TRUE(demuxer);
    EXPECT_EQ(WebPDemuxGetI(demuxer.get(), WEBP_FF_FRAME_COUNT), 2u * 12u);

    fs::remove(preview);
    W<QRadioButton>("rbWhole")->click();
    ASSERT_TRUE(GenerateAndWait());
    EXPECT_TRUE(W<QCheckBox>("ckbPreview")->isChecked());
    EXPECT_FALSE(fs::exists(preview));
    EXPECT_EQ(Window->Run().PreviewPath(), "");
}

// The pieces' options and the Config dialog's frame choices reach the run: where the pieces lie,
// whether a black piece gives way, how the frames are sought, how the decoder deinterlaces.
TEST_F(MainWindow, ARunTakesThePiecesOptionsAndTheFrameChoices) {
    // 4 s at 25 fps, a keyframe every second, the first 10 frames black.
    const testvideo::TVideoRecipe recipe{.Width = 160, .Height = 120, .Frames = 100, .DullFrames = 10};
    Open(CopyAs(testvideo::CachedVideo(recipe), "clip.flv"));
    fs::create_directories(Temp / "out");
    ChooseSaveFolder(Temp / "out");
    NextAnswer = 0; // each run replaces the one before
    W<QRadioButton>("rbPieces")->click();
    W<TMyFlatEdit>("etPieces")->setText(QStringLiteral("3"));
    struct TCase {
        bool spread, skipDull;
        const char *seek, *deinterlace;         // as the Config dialog shows them
        std::vector<std::optional<int>> frames; // what each file shows; nullopt: a black frame
    };
    const std::optional<int> black;
    const TCase cases[] = {
        {false, false, "exact", "auto", {black, 25, 50}},           // seconds 0, 1 and 2
        {false, true, "exact", "never", {10, 25, 50}},              // the first lively frame after 0
        {true, false, "exact", "auto", {17, 50, 84}},               // 0.67, 2 and 3.33 s
        {true, false, "fast (keyframes)", "auto", {black, 50, 75}}, // the keyframes before
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.spread << c.skipDull << " " << c.seek << " " << c.deinterlace);
        W<QComboBox>("cbPlacement")->setCurrentIndex(c.spread ? 1 : 0);
        W<QCheckBox>("ckbSkipDull")->setChecked(c.skipDull);
        OnDialog = [&c](QDialog& dialog) {
            auto& config = dynamic_cast<TconfigDlg&>(dialog);
            config.show(); // shows the size it was given
            config.cbSeek->setCurrentIndex(config.cbSeek->findText(QLatin1String(c.seek)));
            config.cbDeinterlace->setCurrentIndex(
                config.cbDeinterlace->findText(QLatin1String(c.deinterlace)));
            config.btnOk->click();
        };
        W<QAction>("configAction")->trigger();
        OnDialog = nullptr;
        const TDeinterlace deinterlace =
            std::string(c.deinterlace) == "never" ? TDeinterlace::Never : TDeinterlace::Auto;
        EXPECT_EQ(Pm->Deinterlace(), deinterlace);

        ASSERT_TRUE(GenerateAndWait());
        ASSERT_TRUE(Messages.empty()) << Messages.front().Text.toStdString();
        const TRunRequest& request = Window->Run().Plan().Request();
        EXPECT_EQ(request.Placement,
                  c.spread ? TRunRequest::TPlacement::Spread : TRunRequest::TPlacement::Seconds);
        EXPECT_EQ(request.SkipDull, c.skipDull);
        EXPECT_EQ(request.Seek, std::string(c.seek) == "exact" ? TSeekMode::Exact : TSeekMode::Keyframe);
        EXPECT_EQ(request.Deinterlace, deinterlace);
        std::vector<std::optional<int>> frames;
        for (int k = 0; k < 3; ++k)
            frames.push_back(testvideo::ReadFrameIndexFromFile(
                (Temp / "out" / "clip" / ("clip_" + std::to_string(k) + ".jpg")).string()));
        EXPECT_EQ(frames, c.frames);
    }
}

// A contact sheet is looked at as a whole: ticking it spreads the pieces and avoids dull frames,
// each unless the user set it by hand since the program started; unticking it changes neither.
TEST_F(MainWindow, TheSheetChoosesSpreadAndLivelyPiecesUnlessSetByHand) {
    struct TCase {
        const char* name;
        std::function<void()> byHand;
        bool spread, skipDull;
    };
    const TCase cases[] = {
        {"nothing set", [] {}, true, true},
        {"spacing chosen",
         [this] {
             QComboBox* spacing = W<QComboBox>("cbPlacement");
             spacing->setFocus();
             QTest::keyClick(spacing, Qt::Key_Down);
             QTest::keyClick(spacing, Qt::Key_Up);
         },
         false, true},
        {"avoiding ticked and unticked",
         [this] {
             W<QCheckBox>("ckbSkipDull")->click();
             W<QCheckBox>("ckbSkipDull")->click();
         },
         true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session, without the last one's choices.
        Close();
        fs::remove_all(Temp / "config");
        Build();
        Form->show();
        W<QRadioButton>("rbPieces")->click();
        c.byHand();
        W<QCheckBox>("ckbSheet")->click();
        ASSERT_TRUE(W<QCheckBox>("ckbSheet")->isChecked());
        EXPECT_EQ(W<QComboBox>("cbPlacement")->currentIndex(), c.spread ? 1 : 0);
        EXPECT_EQ(W<QCheckBox>("ckbSkipDull")->isChecked(), c.skipDull);
        W<QCheckBox>("ckbSheet")->click();
        EXPECT_EQ(W<QComboBox>("cbPlacement")->currentIndex(), c.spread ? 1 : 0);
        EXPECT_EQ(W<QCheckBox>("ckbSkipDull")->isChecked(), c.skipDull);
    }
}

TEST_F(MainWindow, WithoutASaveFolderTheRunWritesUnderTheDefaultBase) {
    // The empty box says where that is.
    EXPECT_EQ(W<TMyFlatEdit>("etSaveFolder")->text(), QString());
    EXPECT_EQ(W<TMyFlatEdit>("etSaveFolder")->placeholderText().toStdString(), DefaultOutputBase());
    Open(CopyAs(FourSecondVideo(), "qv_default_base_run.flv"));
    QString shownFolder;
    OnDialog = [&](QDialog& dialog) { shownFolder = static_cast<TcompleteDlg&>(dialog).Folder(); };
    W<QRadioButton>("rbPieces")->click();
    W<TMyFlatEdit>("etPieces")->setText(QStringLiteral("2"));
    ASSERT_TRUE(GenerateAndWait());
    const fs::path output = fs::path(DefaultOutputBase()) / "qv_default_base_run";
    EXPECT_EQ(shownFolder.toStdString(), output.string());
    EXPECT_EQ(JpegCount(output), 2u);
    fs::remove_all(output);
}

TEST_F(MainWindow, PiecesPastTheEndAreNotCountedAndTheDialogSaysSo) {
    Open(FourSecondVideo());
    NextFolder = QString::fromStdString(Temp.string());
    W<QPushButton>("btnSaveFolder")->click();
    QString note;
    OnDialog = [&](QDialog& dialog) {
        auto& done = static_cast<TcompleteDlg&>(dialog);
        note = done.lbNote != nullptr ? done.lbNote->text() : QString();
        EXPECT_EQ(done.lbSavedIn->text(), QStringLiteral("The thumbnails are saved in"));
    };
    W<QRadioButton>("rbPieces")->click();
    W<TMyFlatEdit>("etPieces")->setText(QStringLiteral("12"));
    ASSERT_TRUE(GenerateAndWait());
    EXPECT_EQ(W<QLabel>("lbConvertInfo")->text(), QStringLiteral("Done: 4/4"));
    EXPECT_EQ(note, QStringLiteral("Only 4 of 12 pieces fit in the video."));
}

TEST_F(MainWindow, AFailedRunReturnsToIdle) {
    // The output folder would have to be made inside a file.
    const std::string notAFolder = (Temp / "file").string();
    { std::ofstream(notAFolder) << "x"; }
    Open(FourSecondVideo());
    NextFolder = QString::fromStdString(notAFolder);
    W<QPushButton>("btnSaveFolder")->click();
    W<QRadioButton>("rbPieces")->click();
    W<TMyFlatEdit>("etPieces")->setText(QStringLiteral("3"));
    ASSERT_TRUE(GenerateAndWait());

    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(Messages[0].Text.contains(QStringLiteral("Cannot create the folder")))
        << Messages[0].Text.toStdString();
    EXPECT_EQ(W<QLabel>("lbConvertInfo")->text(), QStringLiteral("Failed: 0/3"));
    EXPECT_TRUE(Dialogs.empty());
    EXPECT_TRUE(W<TSliderBar>("SliderBar")->isEnabled());

    // Commands work again and the window may close.
    Press("btnPlay");
    EXPECT_TRUE(Pm->Playing());
    Press("btnPause");
    EXPECT_TRUE(Window->Run().MainFormClose());
}

TEST_F(MainWindow, WhileConvertingCommandsAndClosingAreRefused) {
    Open(FourSecondVideo());
    bool closed = true;
    bool exitVisible = false;
    int fileDialogs = -1;
    OnDialog = [&](QDialog&) {
        // The completion dialog is shown while the run still counts as going.
        closed = Form->close();
        W<QAction>("exitAction")->trigger();
        exitVisible = Form->isVisible();
        W<QPushButton>("btnOpen")->click();
        fileDialogs = FileDialogs;
        Press("btnPlay");
        W<QPushButton>("btnGenerate")->click();
        // Still usable: the save folder, the mode buttons, help.
        NextFolder = QStringLiteral("/");
        W<QPushButton>("btnSaveFolder")->click();
        W<QRadioButton>("rbPieces")->click();
        W<QAction>("helpAction")->trigger();
    };
    // While files are written the choices describe the job that runs: none can change.
    std::vector<bool> choicesEnabled;
    const auto controllerProgress = Pm->OnConvertProgress;
    Pm->OnConvertProgress = [&](const TConvertProgress& p) {
        controllerProgress(p);
        if (!choicesEnabled.empty())
            return;
        for (QWidget* choice : std::initializer_list<QWidget*>{
                 W<QPushButton>("btnSaveFolder"), W<QRadioButton>("rbPieces"), W<QRadioButton>("rbWhole"),
                 W<QRadioButton>("rbStartEnd"), W<TMyFlatEdit>("etPieces"), W<QCheckBox>("ckbSheet"),
                 W<QComboBox>("cbPlacement"), W<QCheckBox>("ckbSkipDull")})
            choicesEnabled.push_back(choice->isEnabled());
        choicesEnabled.push_back(W<QAction>("configAction")->isEnabled());
    };
    ChooseSaveFolder(Temp);
    W<QRadioButton>("rbWhole")->click();
    ASSERT_TRUE(GenerateAndWait());
    EXPECT_EQ(choicesEnabled, std::vector<bool>(9, false));
    EXPECT_TRUE(W<QAction>("configAction")->isEnabled());
    EXPECT_FALSE(closed);
    EXPECT_TRUE(exitVisible);
    EXPECT_EQ(fileDialogs, 1);
    EXPECT_FALSE(Pm->Playing());
    EXPECT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(W<TMyFlatEdit>("etSaveFolder")->text(), QStringLiteral("/"));
    EXPECT_TRUE(W<TMyFlatEdit>("etPieces")->isEnabled());
    EXPECT_EQ(Opened.back(), GuideUrl());
    EXPECT_EQ(Window->Run().Plan().BaseFolder(), Temp.string() + "/"); // the running job kept its own folder

    // Idle again: the window closes.
    EXPECT_TRUE(Form->close());
}

// What the window shows while a run goes, taken from inside the run.
struct TRunningLook {
    QString Generate;
    bool PlayerButtons = true, Timeline = true, Open = true, OpenItem = true, PiecesOptions = true;
    QString Title;
};

// Files that come faster than the counter is redrawn: the counter catches up with the last one held
// back, and the run's result is never overwritten by it.
TEST_F(MainWindow, CounterFollowsFastFilesWithoutOverwritingTheResult) {
    const auto progress = [](int64_t written) {
        return TConvertProgress{1000, written - 1, written, 0, {}, 0};
    };
    Pm->OnConvertProgress(progress(1));
    EXPECT_EQ(W<QLabel>("lbConvertInfo")->text(), QStringLiteral("Processing: 1/1000"));
    Pm->OnConvertProgress(progress(2)); // the same percentage, at once: held back
    EXPECT_EQ(W<QLabel>("lbConvertInfo")->text(), QStringLiteral("Processing: 1/1000"));
    EXPECT_TRUE(RunUntil(
        [this] { return W<QLabel>("lbConvertInfo")->text() == QStringLiteral("Processing: 2/1000"); }, 2000));
    Pm->OnConvertProgress(progress(10)); // a new percentage shows at once
    EXPECT_EQ(W<QLabel>("lbConvertInfo")->text(), QStringLiteral("Processing: 10/1000"));

    Pm->OnConvertProgress(progress(11));
    Pm->OnConvertStopped(progress(11));
    QTest::qWait(200);
    EXPECT_EQ(W<QLabel>("lbConvertInfo")->text(), QStringLiteral("Stopped: 11/1000"));
}

TEST_F(MainWindow, StoppingARunInEachModeKeepsItsFilesAndReturnsToIdle) {
    const fs::path saveFolder = Temp / "thumbs";
    fs::create_directory(saveFolder);
    Open(CopyAs(FourSecondVideo(), "clip.flv"));
    ChooseSaveFolder(saveFolder);
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
    Pm->Seek(3);
    Press("btnEndPoint"); // start to end: seconds 0 to 3, 100 frames

    struct Case {
        QRadioButton* mode;
        bool escape; // else the button, which reads STOP
        int64_t total;
    };
    const fs::path output = saveFolder / "clip";
    for (const Case c :
         {Case{W<QRadioButton>("rbWhole"), false, 100}, Case{W<QRadioButton>("rbPieces"), true, 4},
          Case{W<QRadioButton>("rbStartEnd"), false, 100}, Case{W<QRadioButton>("rbWhole"), true, 100}}) {
        const std::string what = c.mode->text().toStdString() + (c.escape ? " by Escape" : " by STOP");
        fs::remove_all(output);
        Dialogs.clear();
        c.mode->click();
        W<TMyFlatEdit>("etPieces")->setText(QStringLiteral("4"));
        TRunningLook look;
        OnWritten(2, [&] {
            look = {W<QPushButton>("btnGenerate")->text(),
                    W<TImageButton>("btnPlay")->Enabled() || W<TImageButton>("btnPause")->Enabled() ||
                        W<TImageButton>("btnStop")->Enabled() ||
                        W<TImageButton>("btnStartPoint")->Enabled() ||
                        W<TImageButton>("btnEndPoint")->Enabled(),
                    W<TSliderBar>("SliderBar")->isEnabled(),
                    W<QPushButton>("btnOpen")->isEnabled(),
                    W<QAction>("openAction")->isEnabled(),
                    PiecesOptionsEnabled(),
                    Form->windowTitle()};
            if (c.escape)
                QTest::keyClick(Form, Qt::Key_Escape);
            else
                W<QPushButton>("btnGenerate")->click();
        });
        ASSERT_TRUE(GenerateAndWait()) << what;
        EXPECT_EQ(look.Generate, QStringLiteral("STOP")) << what;
        EXPECT_FALSE(look.PlayerButtons) << what;
        EXPECT_FALSE(look.Timeline) << what;
        EXPECT_FALSE(look.Open) << what;
        EXPECT_FALSE(look.OpenItem) << what;
        EXPECT_FALSE(look.PiecesOptions) << what;
        EXPECT_EQ(look.Title, QStringLiteral("clip \u2013 %1% \u2013 Quorvane").arg(200 / c.total)) << what;

        // Two whole files stay, the counter says so, no completion dialog, and the window is idle.
        EXPECT_EQ(JpegCount(output), 2u) << what;
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(
                testvideo::ReadFrameIndexFromFile((output / ("clip_" + std::to_string(i) + ".jpg")).string()))
                << what;
        EXPECT_EQ(W<QLabel>("lbConvertInfo")->text(), QStringLiteral("Stopped: 2/%1").arg(c.total)) << what;
        EXPECT_TRUE(Dialogs.empty()) << what;
        EXPECT_TRUE(Messages.empty()) << what;
        EXPECT_EQ(W<QPushButton>("btnGenerate")->text(), QStringLiteral("&GENERATE")) << what;
        EXPECT_TRUE(W<QPushButton>("btnGenerate")->isEnabled()) << what;
        EXPECT_TRUE(W<TImageButton>("btnPlay")->Enabled() && W<TSliderBar>("SliderBar")->isEnabled() &&
                    W<QPushButton>("btnOpen")->isEnabled())
            << what;
        EXPECT_EQ(Form->windowTitle(), QStringLiteral("clip.flv \u2013 Quorvane")) << what;
        EXPECT_EQ(PiecesOptionsEnabled(), c.mode == W<QRadioButton>("rbPieces")) << what;
    }
}

TEST_F(MainWindow, ClosingDuringARunAsksFirst) {
    Open(CopyAs(FourSecondVideo(), "clip.flv"));
    ChooseSaveFolder(Temp);
    const QString question =
        QStringLiteral("Thumbnails are being made. Stop and close? [Stop and close / Keep making]");
    struct Case {
        const char* how;
        bool exitItem; // else the close box
        int answer;    // 0 stop and close, 1 keep making
    };
    for (const Case c :
         {Case{"close box, keep making", false, 1}, Case{"Exit, keep making", true, 1},
          Case{"close box, stop and close", false, 0}, Case{"Exit, stop and close", true, 0}}) {
        Form->show();
        Questions.clear();
        Dialogs.clear();
        NextAnswer = c.answer;
        W<QRadioButton>("rbWhole")->click();
        bool closeAccepted = true;
        OnWritten(2, [&] {
            if (c.exitItem) {
                W<QAction>("exitAction")->trigger();
                closeAccepted = !Form->isVisible();
            } else {
                closeAccepted = Form->close();
            }
        });
        ASSERT_TRUE(GenerateAndWait()) << c.how;
        EXPECT_FALSE(closeAccepted) << c.how; // never while the job still writes
        ASSERT_EQ(Questions.size(), 1u) << c.how;
        EXPECT_EQ(Questions[0].toStdString(), question.toStdString()) << c.how;
        if (c.answer == 1) {
            EXPECT_EQ(JpegCount(Temp / "clip"), 100u) << c.how;
            EXPECT_EQ(Dialogs.size(), 1u) << c.how;
            EXPECT_TRUE(Form->isVisible()) << c.how;
        } else {
            EXPECT_EQ(JpegCount(Temp / "clip"), 2u) << c.how;
            EXPECT_TRUE(Dialogs.empty()) << c.how;
            EXPECT_TRUE(RunUntil([this] { return !Form->isVisible(); }, 5000)) << c.how;
        }
        fs::remove_all(Temp / "clip");
    }
}

TEST_F(MainWindow, AnEarlierRunsThumbnailsAreReplacedKeptApartOrLeftAlone) {
    Open(CopyAs(FourSecondVideo(), "clip.flv"));
    ChooseSaveFolder(Temp);
    W<QRadioButton>("rbPieces")->click();
    W<TMyFlatEdit>("etPieces")->setText(QStringLiteral("2"));
    const fs::path output = Temp / "clip";
    struct Case {
        int answer; // 0 Replace, 1 New folder, 2 Cancel
        std::vector<std::string> inClip;
        std::string newFolder; // where the run wrote, when not into clip/
    };
    const Case cases[] = {
        {0, {"clip_0.jpg", "clip_1.jpg", "notes.txt", "other_5.jpg"}, ""},
        {1, {"clip_0.jpg", "clip_1.jpg", "clip_7.jpg", "notes.txt", "other_5.jpg"}, "clip (3)"},
        {2, {"clip_0.jpg", "clip_1.jpg", "clip_7.jpg", "notes.txt", "other_5.jpg"}, ""},
    };
    for (const Case& c : cases) {
        fs::remove_all(output);
        fs::remove_all(Temp / "clip (3)");
        fs::create_directory(output);
        fs::create_directory(Temp / "clip (2)"); // taken: the new folder is the next one
        for (const char* name : {"clip_0.jpg", "clip_1.jpg", "clip_7.jpg", "notes.txt", "other_5.jpg"})
            std::ofstream(output / name) << "earlier";
        Questions.clear();
        Dialogs.clear();
        NextAnswer = c.answer;
        ASSERT_TRUE(GenerateAndWait()) << c.answer;

        ASSERT_EQ(Questions.size(), 1u) << c.answer;
        EXPECT_NE(
            Questions[0].toStdString().find(output.string() + " already holds 3 thumbnails of \"clip\""),
            std::string::npos)
            << Questions[0].toStdString();
        EXPECT_NE(Questions[0].toStdString().find("[Replace / New folder / Cancel]"), std::string::npos);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(output))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.inClip) << c.answer;
        for (const char* kept : {"notes.txt", "other_5.jpg"}) {
            std::ifstream in(output / kept);
            std::string text;
            in >> text;
            EXPECT_EQ(text, "earlier") << c.answer << " " << kept;
        }
        if (c.answer == 0) {
            EXPECT_EQ(testvideo::ReadFrameIndexFromFile((output / "clip_1.jpg").string()), 50);
        }
        if (!c.newFolder.empty()) {
            EXPECT_EQ(JpegCount(Temp / c.newFolder), 2u);
            EXPECT_EQ(Window->Run().Plan().FolderName(), c.newFolder);
        }
        EXPECT_EQ(Dialogs.size(), c.answer == 2 ? 0u : 1u) << c.answer;
        EXPECT_EQ(W<QPushButton>("btnGenerate")->text(), QStringLiteral("&GENERATE"));
    }
}

TEST_F(MainWindow, TheCounterShowsRateAndTimeLeftAndAlwaysFitsItsLabel) {
    const QLabel& label = *W<QLabel>("lbConvertInfo");
    const QFontMetrics metrics = label.fontMetrics();
    struct Case {
        int64_t written, total;
        double rate;
        const char* text; // empty: only that it fits and keeps the count
    };
    const Case cases[] = {
        // The program's font leaves no room for all of it: the speed gives way, the word stays.
        {1234, 15000, 412.4, "Processing: 1234/15000 \u00b7 0:33 left"},
        {3, 100, 0, "Processing: 3/100"},                                   // no rate measured yet
        {120, 100, 50, "Processing: 120/100 \u00b7 50/s \u00b7 0:00 left"}, // past an estimated total
        {1, 180000, 9.6, ""},                                               // a two-hour film at a slow rate
        {179999, 180000, 12345.6, ""},
        {1, 9000000000, 0.001, ""},
    };
    for (const Case& c : cases) {
        const QString text = TWindowTexts::ProgressText(
            TConvertProgress{c.total, c.written - 1, c.written, 0, {}, 0}, c.rate, metrics, label.width());
        if (*c.text) {
            EXPECT_EQ(text.toStdString(), c.text);
        }
        EXPECT_LE(metrics.horizontalAdvance(text), label.width()) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("%1/%2").arg(c.written).arg(c.total))) << text.toStdString();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Processing: "))) << text.toStdString();
    }
    struct Duration {
        int64_t seconds;
        const char* text;
    };
    for (const Duration d :
         {Duration{0, "0:00"}, Duration{59, "0:59"}, Duration{61, "1:01"}, Duration{3599, "59:59"},
          Duration{3600, "1:00:00"}, Duration{7322, "2:02:02"}, Duration{-5, "0:00"}})
        EXPECT_EQ(TWindowTexts::DurationText(d.seconds).toStdString(), d.text);
}

// The modes are exclusive by their own rule (each keeps a Tab stop): exactly the clicked one is
// checked, also when it was checked already.
TEST_F(MainWindow, ModeButtonsEnableThePiecesBoxAndOption) {
    EXPECT_FALSE(W<QCheckBox>("ckbSheet")->isEnabled());
    const std::vector<QRadioButton*> modes{W<QRadioButton>("rbWhole"), W<QRadioButton>("rbPieces"),
                                           W<QRadioButton>("rbStartEnd")};
    for (QRadioButton* mode :
         {W<QRadioButton>("rbPieces"), W<QRadioButton>("rbWhole"), W<QRadioButton>("rbPieces"),
          W<QRadioButton>("rbPieces"), W<QRadioButton>("rbStartEnd"), W<QRadioButton>("rbStartEnd")}) {
        mode->click();
        EXPECT_EQ(W<TMyFlatEdit>("etPieces")->isEnabled(), mode == W<QRadioButton>("rbPieces"))
            << mode->text().toStdString();
        EXPECT_EQ(W<QCheckBox>("ckbSheet")->isEnabled(), mode == W<QRadioButton>("rbPieces"))
            << mode->text().toStdString();
        EXPECT_EQ(W<QComboBox>("cbPlacement")->isEnabled(), mode == W<QRadioButton>("rbPieces"))
            << mode->text().toStdString();
        EXPECT_EQ(W<QCheckBox>("ckbSkipDull")->isEnabled(), mode == W<QRadioButton>("rbPieces"))
            << mode->text().toStdString();
        EXPECT_EQ(W<QCheckBox>("ckbPreview")->isEnabled(), mode == W<QRadioButton>("rbPieces"))
            << mode->text().toStdString();
        for (QRadioButton* other : modes)
            EXPECT_EQ(other->isChecked(), other == mode) << mode->text().toStdString();
    }
}

TEST_F(MainWindow, SaveFolderChoice) {
    struct Case {
        QString chosen;
        QString box;
    };
    const Case cases[] = {
        {QString(), QString()}, // cancelled: unchanged, empty
        {QStringLiteral("/data/thumbs"), QStringLiteral("/data/thumbs/")},
        {QString(), QStringLiteral("/data/thumbs/")}, // cancelled: unchanged
        {QStringLiteral("/"), QStringLiteral("/")},   // the root already ends in "/"
    };
    for (const Case& c : cases) {
        NextFolder = c.chosen;
        W<QPushButton>("btnSaveFolder")->click();
        EXPECT_EQ(W<TMyFlatEdit>("etSaveFolder")->text(), c.box);
    }
}

// Help opens the guide that comes with the program (for this test program, the sources' own), and
// the guide tells of every key the menus show.
TEST_F(MainWindow, HelpOpensTheUserGuideAndAboutShowsItsBox) {
    W<QAction>("helpAction")->trigger();
    ASSERT_EQ(Opened, std::vector<QUrl>{GuideUrl()});
    QFile guide(Opened[0].toLocalFile());
    ASSERT_TRUE(guide.open(QIODevice::ReadOnly)) << Opened[0].toString().toStdString();
    const QString page = QString::fromUtf8(guide.readAll());
    for (const QAction* item : Form->actions()) {
        const QString key = item->shortcut().toString();
        EXPECT_TRUE(key.isEmpty() || page.contains(QStringLiteral("<kbd>%1</kbd>").arg(key)))
            << item->objectName().toStdString() << " " << key.toStdString();
    }

    OnDialog = [this](QDialog& dialog) {
        auto* about = dynamic_cast<TaboutDlg*>(&dialog);
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(about->parentWidget(), Form);
    };
    W<QAction>("aboutAction")->trigger();
    EXPECT_EQ(Dialogs, std::vector<QString>{QStringLiteral("About Quorvane")});
}

// With no program to open them, each link says so and names what it leads to; nothing else happens.
TEST_F(MainWindow, LinksNothingCanOpenAreNamedInAMessage) {
    UrlOpens = false;
    const QString folder = QString::fromStdString((Temp / "out folder" / "clip").string());
    struct Case {
        const char* link;
        std::function<void()> follow;
        QString named;
    };
    const std::vector<Case> cases{
        {"Help > User Guide", [&] { W<QAction>("helpAction")->trigger(); }, GuideUrl().toLocalFile()},
        {"the completion dialog's folder",
         [&] {
             OnDialog = [&](QDialog& dialog) {
                 auto& done = dynamic_cast<TcompleteDlg&>(dialog);
                 done.SetFolder(folder.toStdString());
                 done.lbPathClick();
             };
             Window->Run().HandleConvertDone(TConvertProgress{});
         },
         folder},
    };
    for (const Case& c : cases) {
        Messages.clear();
        Opened.clear();
        c.follow();
        EXPECT_EQ(Opened.size(), 1u) << c.link;
        ASSERT_EQ(Messages.size(), 1u) << c.link;
        EXPECT_EQ(Messages[0].Icon, QMessageBox::Warning) << c.link;
        EXPECT_TRUE(Messages[0].Text.contains(QStringLiteral("\n") + c.named + QStringLiteral("\n")) ||
                    Messages[0].Text.endsWith(QStringLiteral("\n") + c.named))
            << c.link << ": " << Messages[0].Text.toStdString();
    }
    // When the opener works, nothing is shown.
    UrlOpens = true;
    Messages.clear();
    W<QAction>("helpAction")->trigger();
    EXPECT_TRUE(Messages.empty());
}

// Enter presses OK in the size dialog (from a box) and in the completion dialog.
TEST_F(MainWindow, EnterPressesOKInTheDialogs) {
    Open(FourSecondVideo());
    OnDialog = [](QDialog& dialog) {
        auto& size = dynamic_cast<TconfigDlg&>(dialog);
        size.show();
        size.ckbConstrain->setChecked(false);
        size.etWidth->setFocus();
        size.etWidth->setText(QStringLiteral("64"));
        QTest::keyClick(size.etWidth, Qt::Key_Return);
    };
    W<QAction>("configAction")->trigger();
    EXPECT_EQ(Window->Config().Width, 64);

    int result = -1;
    OnDialog = [&](QDialog& dialog) {
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Return);
        result = dialog.result();
    };
    Window->Run().HandleConvertDone(TConvertProgress{});
    EXPECT_EQ(result, QDialog::Accepted);
}

// A screen reader hears each custom control by its name and role, and the timeline as a time.
TEST_F(MainWindow, CustomControlsHaveAccessibleNamesAndRoles) {
    Open(FourSecondVideo());
    struct Case {
        QWidget* control;
        QAccessible::Role role;
        const char* name;
    };
    for (const Case& c : {Case{W<TImageButton>("btnStartPoint"), QAccessible::Button, "Set start point"},
                          Case{W<TImageButton>("btnPause"), QAccessible::Button, "Pause"},
                          Case{W<TImageButton>("btnPlay"), QAccessible::Button, "Play"},
                          Case{W<TImageButton>("btnStop"), QAccessible::Button, "Stop"},
                          Case{W<TImageButton>("btnEndPoint"), QAccessible::Button, "Set end point"},
                          Case{W<TSliderBar>("SliderBar"), QAccessible::Slider, "Position"},
                          Case{W<TMyFlatEdit>("etSaveFolder"), QAccessible::EditableText, "Save folder"},
                          Case{W<TMyFlatEdit>("etPieces"), QAccessible::EditableText, "Number of pieces"}}) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(c.control);
        ASSERT_NE(face, nullptr) << c.name;
        EXPECT_EQ(face->role(), c.role) << c.name;
        EXPECT_EQ(face->text(QAccessible::Name), QLatin1String(c.name));
    }
    Window->Player().StepForward();
    Window->Player().StepForward();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(W<TSliderBar>("SliderBar"))->text(QAccessible::Value),
              QStringLiteral("00:00:02"));
}

TEST_F(MainWindow, SizeDialogGetsAndStoresTheSettings) {
    Open(CopyAs(FourSecondVideo(), "beach day.flv"));
    OnDialog = [](QDialog& dialog) {
        auto& size = dynamic_cast<TconfigDlg&>(dialog);
        // The name examples are this video's files.
        EXPECT_EQ(size.cbNames->itemText(0), QStringLiteral("plain: beach day_7"));
        EXPECT_EQ(size.ThumbWidth, 160);
        EXPECT_EQ(size.ThumbHeight, 120);
        EXPECT_DOUBLE_EQ(size.AspectRatio, 160.0 / 120.0);
        EXPECT_TRUE(size.ckbConstrain->isChecked());
        size.ckbConstrain->setChecked(false);
        size.etWidth->setText(QStringLiteral("64"));
        size.etHeight->setText(QStringLiteral("40"));
        size.btnOk->click();
    };
    W<QAction>("configAction")->trigger();
    EXPECT_EQ(Window->Config().Width, 64);
    EXPECT_EQ(Window->Config().Height, 40);
    EXPECT_FALSE(Window->Config().Constrain);
}

// The first size is the smallest; a larger window gives the room to the picture and the timeline,
// the right column keeps its width at the right edge and the footer stays at the bottom.
TEST_F(MainWindow, TheWindowGrowsAroundThePicture) {
    EXPECT_EQ(Form->minimumSize(), QSize(792, 518));
    EXPECT_TRUE(Form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    Open(FourSecondVideo());
    const char* const rightColumn[] = {"btnOpen",      "rbWhole",     "rbPieces",      "etPieces",
                                       "lbPieces",     "ckbSheet",    "rbStartEnd",    "btnSaveFolder",
                                       "etSaveFolder", "btnGenerate", "lbConvertInfo", "cbPlacement",
                                       "ckbSkipDull",  "ckbPreview"};
    std::vector<QRect> columnPlaces;
    for (const char* name : rightColumn)
        columnPlaces.push_back(W<QWidget>(name)->geometry());
    const QRect version = W<QLabel>("lbVersion")->geometry();
    const QLabel& card = *W<QLabel>("backgroundImage");
    const TSDLPanel& panel = Form->VideoPanel();
    const TSliderBar& slider = *W<TSliderBar>("SliderBar");

    struct Case {
        QSize Asked, Size;
    };
    const Case cases[] = {{{1200, 800}, {1200, 800}},
                          {{1001, 518}, {1001, 518}},
                          {{792, 703}, {792, 703}},
                          {{640, 480}, {792, 518}}, // below the smallest
                          {{792, 518}, {792, 518}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Asked.width() << " x " << c.Asked.height());
        Form->resize(c.Asked);
        QApplication::processEvents();
        ASSERT_EQ(Form->size(), c.Size);
        const int dw = c.Size.width() - 792, dh = c.Size.height() - 518;
        EXPECT_EQ(panel.geometry(), QRect(37, 151, 395 + dw, 193 + dh));
        ASSERT_NE(panel.ScreenSurface(), nullptr);
        EXPECT_EQ(QSize(panel.ScreenSurface()->w, panel.ScreenSurface()->h), panel.size());
        EXPECT_EQ(slider.geometry(), QRect(35, 346 + dh, 401 + dw, 41));
        EXPECT_DOUBLE_EQ(slider.Scale(), (slider.width() - slider.BarPointer().width()) / 4.0);
        for (size_t i = 0; i < columnPlaces.size(); ++i)
            EXPECT_EQ(W<QWidget>(rightColumn[i])->geometry(), columnPlaces[i].translated(dw, 0))
                << rightColumn[i];
        EXPECT_EQ(W<QLabel>("footerImage")->geometry(), QRect(0, c.Size.height() - 28, c.Size.width(), 28));
        EXPECT_EQ(W<QLabel>("lbVersion")->geometry(), version.translated(dw, dh));
        EXPECT_EQ(W<QWidget>("lbInfo")->geometry().bottom(), c.Size.height() - 7);
        EXPECT_EQ(W<TImageButton>("btnEndPoint")->geometry().right(), slider.geometry().right() + 5);
        EXPECT_NEAR(W<TImageButton>("btnPlay")->geometry().center().x(), slider.geometry().center().x(), 4);
        // The card's video well lies under the panel: its dark frame just outside, its inside dark.
        const QImage picture = card.pixmap().toImage();
        ASSERT_EQ(picture.size(), card.size());
        const QRect well = panel.geometry().translated(-card.pos());
        for (const QPoint& p : {well.topLeft() - QPoint(2, 2), well.bottomRight() + QPoint(2, 2)})
            EXPECT_EQ(picture.pixelColor(p), QColor(0x0e, 0x12, 0x18)) << p.x() << ", " << p.y();
        for (const QPoint& p :
             {well.topLeft(), well.bottomRight(), QPoint(well.left() + 5, well.center().y())})
            EXPECT_LT(picture.pixelColor(p).lightness(), 0x20) << p.x() << ", " << p.y();
    }
}

TEST_F(MainWindow, MovedOutsideTheWorkAreaComesBack) {
    const QRect area = Form->screen()->availableGeometry();
    Form->move(area.x() - 100, area.y() - 50);
    ASSERT_TRUE(RunUntil([&] { return Form->frameGeometry().topLeft() == area.topLeft(); }, 5000))
        << Form->frameGeometry().x() << "," << Form->frameGeometry().y();
    Form->move(area.right() - 10, area.y() + 10);
    ASSERT_TRUE(RunUntil([&] { return Form->frameGeometry().right() == area.right(); }, 5000));
}

} // namespace

// The choices a user makes are there again at the next start; the size is not among them.
TEST_F(MainWindow, ChoicesSurviveARestart) {
    W<QRadioButton>("rbPieces")->click();
    W<TMyFlatEdit>("etPieces")->setText(QStringLiteral("7"));
    W<QCheckBox>("ckbSheet")->click();
    W<QCheckBox>("ckbPreview")->click();
    // The spacing set by hand after the sheet chose it.
    W<QComboBox>("cbPlacement")->setFocus();
    QTest::keyClick(W<QComboBox>("cbPlacement"), Qt::Key_Up);
    ChooseSaveFolder(Temp);
    const QString saveFolder = W<TMyFlatEdit>("etSaveFolder")->text();
    TConfigManager& config = Window->Config();
    config.Seek = TSeekMode::Keyframe;
    config.Deinterlace = TDeinterlace::Never;
    config.Output.SheetColumns = 9;
    config.Output.SheetWidth = 1200;
    config.Output.PreviewMoments = 8;
    config.Constrain = false;
    config.Output.Format = TOutputFormat::Webp;
    config.Output.Quality = 60;
    config.Output.Names = TNameStyle::Time;
    Open(CopyAs(testvideo::CachedVideo(testvideo::TVideoRecipe{}), "seen.flv"));
    ASSERT_TRUE(Errors.empty());
    const QPoint position = Form->pos() + QPoint(3, 2);
    Form->move(position);
    const QPoint kept = Form->pos();

    Close();
    Build();
    EXPECT_TRUE(W<QRadioButton>("rbPieces")->isChecked());
    EXPECT_TRUE(W<TMyFlatEdit>("etPieces")->isEnabled());
    EXPECT_EQ(W<TMyFlatEdit>("etPieces")->text(), QStringLiteral("7"));
    EXPECT_TRUE(W<QCheckBox>("ckbSheet")->isChecked());
    EXPECT_TRUE(W<QCheckBox>("ckbSheet")->isEnabled());
    EXPECT_TRUE(W<QCheckBox>("ckbPreview")->isChecked());
    EXPECT_EQ(W<QComboBox>("cbPlacement")->currentIndex(), 0);
    EXPECT_TRUE(W<QComboBox>("cbPlacement")->isEnabled());
    EXPECT_TRUE(W<QCheckBox>("ckbSkipDull")->isChecked());
    EXPECT_TRUE(W<QCheckBox>("ckbSkipDull")->isEnabled());
    EXPECT_EQ(W<TMyFlatEdit>("etSaveFolder")->text(), saveFolder);
    const TConfigManager& restored = Window->Config();
    EXPECT_EQ(restored.Seek, TSeekMode::Keyframe);
    EXPECT_EQ(restored.Deinterlace, TDeinterlace::Never);
    EXPECT_EQ(Pm->Deinterlace(), TDeinterlace::Never); // the next video opens with it
    EXPECT_FALSE(restored.Constrain);
    EXPECT_EQ(restored.Output.Format, TOutputFormat::Webp);
    EXPECT_EQ(restored.Output.Quality, 60);
    EXPECT_EQ(restored.Output.Names, TNameStyle::Time);
    EXPECT_EQ(restored.Output.SheetColumns, 9);
    EXPECT_EQ(restored.Output.SheetWidth, 1200);
    EXPECT_EQ(restored.Output.PreviewMoments, 8);
    EXPECT_EQ(restored.Width, TConfigManager().Width); // the size waits for the next video
    EXPECT_EQ(Window->Player().LastFolder(), QString::fromStdString(Temp.string()));
    EXPECT_EQ(Form->pos(), kept);
    EXPECT_TRUE(fs::exists(Temp / "config" / "Quorvane" / "Quorvane.conf"));
}

// The window comes back at the size it had, and maximized when it was, going back to that size;
// never larger than the work area it comes back to.
TEST_F(MainWindow, TheWindowsSizeAndMaximizedStateSurviveARestart) {
    const QSize size(797, 561);
    Form->resize(size);
    Close();
    Build();
    Form->show();
    EXPECT_EQ(Form->size(), size);
    EXPECT_FALSE(Form->isMaximized());

    Form->showMaximized();
    ASSERT_TRUE(RunUntil([&] { return Form->isMaximized(); }, 5000));
    Close();
    Build();
    Form->show();
    EXPECT_TRUE(Form->isMaximized());
    Form->showNormal();
    EXPECT_TRUE(RunUntil([&] { return !Form->isMaximized() && Form->size() == size; }, 5000))
        << Form->width() << " x " << Form->height();

    Close();
    TSavedChoices huge = TSavedSettings::Load();
    huge.WindowSize = QSize(9000, 7000);
    TSavedSettings::Save(huge);
    Build();
    EXPECT_EQ(Form->size(), Form->screen()->availableGeometry().size());
}

// Whatever the file holds, the window starts, and every value it cannot use is the default.
TEST_F(MainWindow, AMissingOrBrokenSettingsFileGivesTheDefaults) {
    Close();
    const fs::path file = Temp / "config" / "Quorvane" / "Quorvane.conf";
    fs::create_directories(file.parent_path());
    // The first case has no file at all; the window it makes is the reference.
    const std::optional<std::string> contents[] = {
        std::nullopt,
        std::string("\0\xff\xfe[[[run\nmode==\x01\n", 16),
        "[run]\nmode=sideways\npieces=-4\nsheet=perhaps\nspread=1\nskipDull=yes\nseek=slow\n"
        "deinterlace=sometimes\n[output]\nformat=gif\nquality=250\nnames=long\n"
        "sheetColumns=0\nsheetWidth=12\n"
        "[size]\naspectLock=maybe\n[window]\nx=abc\ny=5\nwidth=wide\nheight=-40\nmaximized=perhaps\n",
    };
    std::optional<QPoint> firstPosition;
    for (const std::optional<std::string>& content : contents) {
        fs::remove(file);
        if (content)
            std::ofstream(file, std::ios::binary | std::ios::trunc) << *content;
        Build();
        // Each file waits for its event, so a test that stops at file n finds exactly n files.
        Pm->ConvertEventLead = 1;
        EXPECT_TRUE(W<QRadioButton>("rbWhole")->isChecked());
        EXPECT_FALSE(W<TMyFlatEdit>("etPieces")->isEnabled());
        EXPECT_EQ(W<TMyFlatEdit>("etPieces")->text(), QStringLiteral("12"));
        EXPECT_FALSE(W<QCheckBox>("ckbSheet")->isChecked());
        EXPECT_EQ(W<QComboBox>("cbPlacement")->currentIndex(), 0);
        EXPECT_FALSE(W<QCheckBox>("ckbSkipDull")->isChecked());
        EXPECT_EQ(W<TMyFlatEdit>("etSaveFolder")->text(), QString());
        const TConfigManager& config = Window->Config();
        EXPECT_EQ(config.Seek, TSeekMode::Exact);
        EXPECT_EQ(config.Deinterlace, TDeinterlace::Auto);
        EXPECT_EQ(Pm->Deinterlace(), TDeinterlace::Auto);
        EXPECT_TRUE(config.Constrain);
        EXPECT_EQ(config.Output.Format, TOutputFormat::Jpeg);
        EXPECT_EQ(config.Output.Quality, 100);
        EXPECT_EQ(config.Output.Names, TNameStyle::Plain);
        EXPECT_EQ(config.Output.SheetColumns, 4);
        EXPECT_EQ(config.Output.SheetWidth, 1600);
        EXPECT_EQ(Window->Player().LastFolder(), QString());
        if (!firstPosition)
            firstPosition = Form->pos();
        EXPECT_EQ(Form->pos(), *firstPosition);
        EXPECT_EQ(Form->size(), QSize(792, 518));
        EXPECT_FALSE(Form->windowState().testFlag(Qt::WindowMaximized));
        Close();
    }
}
