#include "app/WindowDialogs.h"

#include "app/AppInfo.h"
#include "app/Application.h"
#include "app/BrowseFolder.h"
#include "app/FilePaths.h"
#include "app/VideoFiles.h"
#include "app/WindowTexts.h"
#include "source/DecoderLoader.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

#include <algorithm>
#include <exception>
#include <vector>

namespace {

std::vector<std::string> ChooseVideoFilesDialog(QWidget* owner, const QString& startFolder) {
    QFileDialog dialog(owner);
    if (!startFolder.isEmpty() && QFileInfo(startFolder).isDir())
        dialog.setDirectory(startFolder);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(VideoFileFilters());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // The addresses, not the names: a desktop's own dialog hands over a name that is no UTF-8 as
    // its bytes there.
    std::vector<std::string> files;
    for (const QUrl& url : dialog.selectedUrls()) {
        if (std::string path = LocalFileBytes(url); !path.empty())
            files.push_back(std::move(path));
    }
    return files;
}

} // namespace

TWindowDialogs::TWindowDialogs(QWidget& window)
    : ChooseVideoFiles(ChooseVideoFilesDialog), ChooseFolder([](QWidget* owner, const QString& title) {
          return BrowseForFolder(owner, title, QString());
      }),
      ShowMessage([&window](QMessageBox::Icon icon, const QString& text) {
          QMessageBox box(icon, ApplicationTitle(), text, QMessageBox::Ok, &window);
          // Paths and addresses in a message can be copied from it.
          box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
          box.exec();
      }),
      ReportError([&window](const QString& message) { TApplication::ShowErrorBox(message, &window); }),
      OpenUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      ExecModal([](QDialog& dialog) { return dialog.exec(); }),
      AskQuestion([&window](const QString& text, const QStringList& answers) {
          QMessageBox box(QMessageBox::Question, ApplicationTitle(), text, QMessageBox::NoButton, &window);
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
      }) {}

void TWindowDialogs::OpenLink(const QUrl& url) const {
    if (OpenUrl && !OpenUrl(url) && ShowMessage)
        ShowMessage(QMessageBox::Warning, TWindowTexts::UnopenedLinkText(url));
}

void TWindowDialogs::Guarded(const std::function<void()>& handler) const {
    try {
        handler();
    } catch (const EMPEG2Error& error) {
        // The file's name, then why the library or the loader refused it, as the command line says it.
        if (ReportError)
            ReportError(
                QString::fromUtf8(error.what()) +
                (error.Cause.empty() ? QString() : QStringLiteral(": ") + QString::fromUtf8(error.Cause)));
    } catch (const std::exception& error) {
        if (ReportError)
            ReportError(QString::fromUtf8(error.what()));
    }
}
