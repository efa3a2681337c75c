// The batch window with its controller, offscreen, running the real quorvane-thumbs workers that lie
// beside the test program. Its message boxes, questions and the URL opener are replaced through its
// dialogs so that the tests see what the user would be shown.

#include "AppTestSupport.h"
#include "TestVideo.h"

#include "app/BatchController.h"
#include "app/BatchWindow.h"
#include "app/WindowDialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using TColumn = TBatchWindow::TColumn;

TBatchChoices WholeVideos() {
    TBatchChoices choices;
    choices.Run.Mode = TRunRequest::TMode::Whole;
    return choices;
}

class BatchWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(Temp.Made());
        fs::create_directories(In);
    }

    // The controller is reset here, before the fixture's members go, because the dialog lambdas
    // capture this and push into Messages, Opened and Questions; members are destroyed in reverse
    // order of declaration, so without this the controller would outlive those vectors.
    void TearDown() override { Batch.reset(); }

    // A generated video copied into the input folder under that name.
    std::string Video(const std::string& name, const testvideo::TVideoRecipe& recipe) {
        // In ends with a slash, so a name may carry subfolders such as "deep/er/two.flv", which
        // must already exist; overwriting lets a test reuse a name.
        const std::string path = In + name;
        fs::copy_file(testvideo::CachedVideo(recipe), path, fs::copy_options::overwrite_existing);
        return path;
    }

    // Whole videos unless the choices say otherwise.
    void Make(const std::vector<std::string>& paths, const TBatchChoices& choices = WholeVideos()) {
        // Assigning destroys any earlier controller first, so a test may call Make twice; the
        // dialog seams are set after construction and before the window is shown.
        Batch = std::make_unique<TBatchController>(paths, choices, Out);
        TWindowDialogs& dialogs = Batch->Dialogs();
        // Both kinds of message go into the one list, so Messages.size() counts plain messages and
        // errors alike.
        dialogs.ShowMessage = [this](QMessageBox::Icon, const QString& text) { Messages.push_back(text); };
        dialogs.ReportError = [this](const QString& text) { Messages.push_back(text); };
        dialogs.OpenUrl = [this](const QUrl& url) {
            Opened.push_back(url);
            return true;
        };
        // The answer is an index into the offered answers; in the closing test, 1 keeps making and
        // 0 stops and closes.
        dialogs.AskQuestion = [this](const QString& text, const QStringList&) {
            Questions.push_back(text);
            return NextAnswer;
        };
        Batch->Window().show();
    }

    // A name that no child carries adds a failure that names it, so a renamed control shows up in
    // the test output.
    template <class WidgetType> WidgetType* W(const char* name) const {
        WidgetType* found = Batch->Window().findChild<WidgetType*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Reads what the window shows in that cell, not the controller's own data.
    QString Cell(int row, TColumn column) const { return Batch->Window().Cell(row, column); }
    QString Progress() const { return W<QLabel>("lbProgress")->text(); }

    // The row of the video with that name, -1 when none.
    int Row(const QString& name) const {
        // Compares the Name column's text exactly, and that text holds the path below the input
        // folder, so a nested video is found as "deep/er/two.flv", not by its file name alone.
        for (int row = 0; row < static_cast<int>(Batch->Videos().size()); ++row)
            if (Cell(row, TColumn::Name) == name)
                return row;
        return -1;
    }

    // Pumps events until the controller no longer runs and returns false only on the timeout; a
    // Start that is refused leaves Running false at once, so this then returns true.
    bool StartAndWait(int timeoutMs = 120000) {
        W<QPushButton>("btnStart")->click();
        return RunUntil([this] { return !Batch->Running(); }, timeoutMs);
    }

    // Only regular files directly in the folder are counted, and names starting with a dot are
    // skipped; a missing folder gives 0.
    static size_t FilesIn(const fs::path& folder) {
        size_t count = 0;
        if (fs::is_directory(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                count += entry.is_regular_file() && entry.path().filename().string()[0] != '.';
        return count;
    }

    TTempFolder Temp{"qv-batch"};
    // In keeps a trailing slash for Video to append names to; Out has none, so tests add "/a" and
    // the like.
    const std::string In = Temp.Path + "in/";
    const std::string Out = Temp.Path + "out";
    std::unique_ptr<TBatchController> Batch;
    std::vector<QString> Messages;
    std::vector<QUrl> Opened;
    std::vector<QString> Questions;
    // 1 answers "keep making" until a test sets otherwise.
    int NextAnswer = 1;
};

// Long enough in whole mode that a stop or a close lands while the workers still write.
testvideo::TVideoRecipe LongVideo() {
    // In whole mode each frame becomes a file, so 1500 frames keep the workers busy long enough,
    // and a stopped row's Files count below 1500 shows the run was cut short.
    return {.Codec = testvideo::TCodec::H264Mp4, .Width = 640, .Height = 360, .Frames = 1500};
}

TEST_F(BatchWindowTest, RunsEveryVideoShowsEachResultAndSkipsThemWhenDoneBefore) {
    const std::string a =
        Video("a.mp4", {.Codec = testvideo::TCodec::Mpeg4Mp4, .Width = 160, .Height = 120, .Frames = 100});
    const std::string b = Video("b.flv", {.Width = 176, .Height = 144, .Frames = 100});
    const std::string broken = In + "broken.flv";
    // Garbage bytes under a video name: the worker fails on it, so the run counts one failed video
    // next to two done.
    ASSERT_EQ(testvideo::WriteBroken(broken, testvideo::TBroken::Garbage), "");
    TBatchChoices choices;
    choices.Run.Mode = TRunRequest::TMode::Pieces;
    choices.Run.Pieces = 3;
    // The sheet and the preview are both switched on by a nonzero count, set both on the window's
    // choices and on the run's output, and the window's boxes show them ticked.
    choices.SheetColumns = 2;
    choices.SheetRows = 1;
    choices.Run.Output.SheetColumns = 2;
    choices.PreviewMoments = 2;
    choices.Run.Output.PreviewMoments = 2;
    Make({a, b, broken}, choices);
    EXPECT_TRUE(W<QRadioButton>("rbPieces")->isChecked());
    EXPECT_EQ(W<QSpinBox>("sePieces")->value(), 3);
    EXPECT_TRUE(W<QCheckBox>("ckbSheet")->isChecked());
    EXPECT_TRUE(W<QCheckBox>("ckbPreview")->isChecked());
    EXPECT_EQ(W<QLabel>("lbOutput")->text(),
              QStringLiteral("each video's own size \u00b7 JPEG, quality 100 \u00b7 plain names"));
    ASSERT_EQ(Batch->Videos().size(), 3u);
    EXPECT_EQ(Cell(0, TColumn::Status), QStringLiteral("waiting"));

    ASSERT_TRUE(StartAndWait());
    struct Expected {
        const char* name;
        const char* length;
        const char* size;
        const char* status;
        const char* files;
        bool error;
    };
    // 100 frames give a length of 00:00:04 and three pieces give 3 files; the broken video has no
    // length or size, 0 files and a note.
    for (const Expected& e : {Expected{"a.mp4", "00:00:04", "160 x 120", "done", "3", false},
                              Expected{"b.flv", "00:00:04", "176 x 144", "done", "3", false},
                              Expected{"broken.flv", "", "", "failed", "0", true}}) {
        const int row = Row(QString::fromLatin1(e.name));
        ASSERT_GE(row, 0) << e.name;
        EXPECT_EQ(Cell(row, TColumn::Length).toStdString(), e.length) << e.name;
        EXPECT_EQ(Cell(row, TColumn::Size).toStdString(), e.size) << e.name;
        EXPECT_EQ(Cell(row, TColumn::Status).toStdString(), e.status) << e.name;
        EXPECT_EQ(Cell(row, TColumn::Files).toStdString(), e.files) << e.name;
        EXPECT_EQ(Cell(row, TColumn::Note).isEmpty(), !e.error)
            << e.name << ": " << Cell(row, TColumn::Note).toStdString();
    }
    EXPECT_EQ(Progress(), QStringLiteral("Done: 2 done, 0 skipped, 1 failed"));
    // Each video's pieces go into a folder named after the video without its extension, and the
    // sheet and preview sit beside that folder.
    EXPECT_EQ(FilesIn(Out + "/a"), 3u);
    EXPECT_EQ(FilesIn(Out + "/b"), 3u);
    EXPECT_TRUE(fs::exists(Out + "/a_sheet.jpg"));
    EXPECT_TRUE(fs::exists(Out + "/b_preview.webp"));
    EXPECT_TRUE(Messages.empty());

    // The summary's folder opens in the file manager.
    const auto* link = W<QLabel>("lbResultFolder");
    ASSERT_FALSE(link->isHidden());
    EXPECT_EQ(link->text().toStdString(), fs::path(Out).lexically_normal().string());
    Batch->OpenResultFolder();
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Opened[0], QUrl::fromLocalFile(link->text()));

    // Again with the same choices and the box ticked: the finished ones are left alone.
    EXPECT_EQ(W<QCheckBox>("ckbSkipDone")->text().remove(QLatin1Char('&')),
              QStringLiteral("skip videos already done"));
    // Same choices and the box ticked: the two done videos are skipped, while the broken one is
    // tried again and fails again, since it was never done.
    W<QCheckBox>("ckbSkipDone")->setChecked(true);
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(Progress(), QStringLiteral("Done: 0 done, 2 skipped, 1 failed"));
    EXPECT_EQ(Cell(Row(QStringLiteral("a.mp4")), TColumn::Status), QStringLiteral("skipped (done earlier)"));
    // Other choices are another run: nothing is skipped.
    W<QSpinBox>("sePieces")->setValue(2);
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(Progress(), QStringLiteral("Done: 2 done, 0 skipped, 1 failed"));

    // The preview goes with the box, and with the pieces as the sheet does.
    W<QCheckBox>("ckbPreview")->setChecked(false);
    // Unticking the preview gives 0 moments; in whole mode the box is disabled and the moments are
    // 0 even though it stays ticked.
    EXPECT_EQ(Batch->RunChoices().PreviewMoments, 0);
    W<QCheckBox>("ckbPreview")->setChecked(true);
    W<QRadioButton>("rbWhole")->click();
    EXPECT_FALSE(W<QCheckBox>("ckbPreview")->isEnabled());
    EXPECT_EQ(Batch->RunChoices().PreviewMoments, 0);
}

// What the worker adds to "done" reaches the video's row, as quorvane-thumbs words it.
TEST_F(BatchWindowTest, ARowSaysWhenFewerPiecesFitThanAsked) {
    TBatchChoices choices;
    choices.Run.Mode = TRunRequest::TMode::Pieces;
    choices.Run.Pieces = 12;
    // 100 frames last about 4 seconds, so of 12 pieces asked only 4 are written and the Note
    // column carries the worker's wording.
    Make({Video("short.flv", {.Width = 160, .Height = 120, .Frames = 100})}, choices);
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(Cell(0, TColumn::Status), QStringLiteral("done"));
    EXPECT_EQ(Cell(0, TColumn::Files), QStringLiteral("4"));
    EXPECT_EQ(Cell(0, TColumn::Note), QStringLiteral("only 4 of 12 pieces fit in the video"));
    EXPECT_EQ(FilesIn(Out + "/short"), 4u);
}

TEST_F(BatchWindowTest, AFolderIsWalkedToAnyDepthAndNothingFoundIsSaid) {
    const testvideo::TVideoRecipe small{.Width = 160, .Height = 120, .Frames = 25};
    fs::create_directories(In + "deep/er");
    Video("one.flv", small);
    Video("deep/er/two.flv", small);
    // The text file is left out of the list, so two of the three files become rows.
    std::ofstream(In + "notes.txt") << "not a video";
    Make({In});
    ASSERT_EQ(Batch->Videos().size(), 2u);
    // A folder's own files first, then its folders, each by name.
    EXPECT_EQ(Cell(0, TColumn::Name), QStringLiteral("one.flv"));
    EXPECT_EQ(Cell(1, TColumn::Name), QStringLiteral("deep/er/two.flv"));
    EXPECT_EQ(Progress(), QStringLiteral("2 videos to make"));
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(Progress(), QStringLiteral("Done: 2 done, 0 skipped, 0 failed"));
    // The library's folders are mirrored under the output folder.
    EXPECT_EQ(FilesIn(Out + "/deep/er/two"), 25u);

    fs::remove_all(In);
    fs::create_directories(In);
    // Make on the now empty folder: no rows, the progress label says nothing was found, and Start
    // only shows one message without running.
    Make({In});
    EXPECT_TRUE(Batch->Videos().empty());
    EXPECT_TRUE(Progress().startsWith(QStringLiteral("No video found in "))) << Progress().toStdString();
    W<QPushButton>("btnStart")->click();
    EXPECT_FALSE(Batch->Running());
    EXPECT_EQ(Messages.size(), 1u);
}

TEST_F(BatchWindowTest, StopEndsTheRunAfterTheFilesBeingWritten) {
    std::vector<std::string> videos;
    for (const char* name : {"one.mp4", "two.mp4", "three.mp4", "four.mp4"})
        videos.push_back(Video(name, LongVideo()));
    Make(videos);
    W<QPushButton>("btnStart")->click();
    ASSERT_TRUE(Batch->Running());
    EXPECT_FALSE(W<QPushButton>("btnStart")->isEnabled());
    // Stopped once a worker has written files, as the user sees it.
    ASSERT_TRUE(RunUntil([this] {
        for (int row = 0; row < 4; ++row)
            if (Cell(row, TColumn::Status) == QStringLiteral("making") &&
                !Cell(row, TColumn::Files).isEmpty())
                return true;
        return false;
    }));
    // No video has finished yet, so the progress begins with 0 of 4.
    EXPECT_TRUE(Progress().startsWith(QStringLiteral("0/4 videos"))) << Progress().toStdString();
    W<QPushButton>("btnStop")->click();
    EXPECT_FALSE(W<QPushButton>("btnStop")->isEnabled());
    // 20 seconds is the limit for the workers to hear the stop and end.
    ASSERT_TRUE(RunUntil([this] { return !Batch->Running(); }, 20000)) << "the stop was not heard";
    // After a stop every unfinished video counts as not made, including those that had started.
    EXPECT_TRUE(Progress().startsWith(QStringLiteral("Stopped: 0 done, 0 skipped, 0 failed, 4 not made")))
        << Progress().toStdString();
    int stopped = 0;
    for (int row = 0; row < 4; ++row) {
        const QString status = Cell(row, TColumn::Status);
        EXPECT_TRUE(status == QStringLiteral("stopped") || status == QStringLiteral("not started"))
            << status.toStdString();
        if (status == QStringLiteral("stopped")) {
            ++stopped;
            EXPECT_LT(Cell(row, TColumn::Files).toInt(), 1500) << row;
        }
    }
    // At least the row that was writing when Stop came ends as stopped; the others may never have
    // started.
    EXPECT_GE(stopped, 1);
    EXPECT_TRUE(W<QPushButton>("btnStart")->isEnabled());
    EXPECT_TRUE(Messages.empty());
}

TEST_F(BatchWindowTest, ClosingDuringARunAsksFirst) {
    std::vector<std::string> videos;
    for (const char* name : {"one.mp4", "two.mp4", "three.mp4"})
        videos.push_back(Video(name, LongVideo()));
    Make(videos);
    W<QPushButton>("btnStart")->click();
    ASSERT_TRUE(Batch->Running());

    NextAnswer = 1; // keep making
    // With "keep making" the close is refused after one question, and the run and the window carry
    // on.
    EXPECT_FALSE(Batch->Window().close());
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0], QStringLiteral("Videos are being made. Stop and close?"));
    EXPECT_TRUE(Batch->Running());
    EXPECT_TRUE(Batch->Window().isVisible());

    NextAnswer = 0; // stop and close: the window goes once the run has ended
    // With "stop and close" the close call still returns false; the window hides only once the run
    // has ended.
    EXPECT_FALSE(Batch->Window().close());
    ASSERT_TRUE(RunUntil([this] { return !Batch->Running(); }, 20000));
    EXPECT_TRUE(RunUntil([this] { return !Batch->Window().isVisible(); }, 5000));
    EXPECT_TRUE(Progress().startsWith(QStringLiteral("Stopped: "))) << Progress().toStdString();

    // Gone with a run still going: the owner's destructor stops it and waits, without a question.
    Make(videos);
    W<QPushButton>("btnStart")->click();
    Questions.clear();
    Batch.reset();
    EXPECT_TRUE(Questions.empty());
}

} // namespace
