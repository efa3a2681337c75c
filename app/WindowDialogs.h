#pragma once
// TWindowDialogs: what the main window's controllers show and open, each replaceable by tests and
// each defaulting to the real thing, and the guard that turns a handler's error into the error box.
// Ownership: owned by the window's owner and shared by its controllers; the window it parents the
// dialogs to outlives it. Threading: GUI thread only.

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <string>
#include <vector>

class QDialog;
class QWidget;

class TWindowDialogs {
public:
    explicit TWindowDialogs(QWidget& window);

    // The file-open dialog starting in a folder (empty: its own default): the chosen files, one or
    // several, or none when cancelled; their paths as bytes.
    std::function<std::vector<std::string>(QWidget* owner, const QString& startFolder)> ChooseVideoFiles;
    // The folder browser: the chosen folder, or empty when cancelled.
    std::function<QString(QWidget* owner, const QString& title)> ChooseFolder;
    // A message box titled with the application title over the main window.
    std::function<void(QMessageBox::Icon icon, const QString& text)> ShowMessage;
    // The application's standard error box, for errors a handler raises.
    std::function<void(const QString& message)> ReportError;
    // Hands an address or a folder to the browser, mail program or file manager: false when no
    // program took it.
    std::function<bool(const QUrl& url)> OpenUrl;
    // Shows a dialog modally; the about, size and completion dialogs go through it.
    std::function<int(QDialog& dialog)> ExecModal;
    // A question titled with the application title, one button per answer (the last, harmless one
    // also answers Enter and Escape): the index of the answer.
    std::function<int(const QString& text, const QStringList& answers)> AskQuestion;

    // Opens an address or a folder; when nothing can, a message names it so it can be copied.
    void OpenLink(const QUrl& url) const;
    // Runs a handler; an error it raises goes to ReportError.
    void Guarded(const std::function<void()>& handler) const;
};
