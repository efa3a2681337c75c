#pragma once
// The program's fixed names, the addresses handed to the browser and the mail program, and the
// folder thumbnail runs write under when no save folder is chosen. The addresses and the
// publisher's name are chosen when the program is configured (CMake cache variables).
// Stateless apart from what ApplicationFolder caches; callable from any thread.

#include <QFont>
#include <QSize>
#include <QString>
#include <QWidget>

#include <string>

// "Quorvane": the main window's caption, every message box's caption, the name in the about box.
QString ApplicationTitle();
// The version shown in the main window's footer.
QString ApplicationVersion();
// The single-instance lock's name.
QString InstanceLockName();

QString ProductPage();
QString SupportPage();
QString PublisherWeb();
QString SupportMail();
QString PublisherName();
// "mailto:" + the support address, with a subject naming the product.
QString SupportMailUrl();

// The program's font, "Trebuchet MS", at a pixel height; where it is missing, the nearest of a few
// fonts of similar width stands in, so that texts fit their places.
QFont ProgramFont(int pixels, bool bold = false, bool italic = false);

// The frame of the program's small dialogs: fixed size, a title and a close box.
constexpr Qt::WindowFlags DialogFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                                        Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;
// The program's windows have a fixed client size and a white background.
void SetFormLook(QWidget& form, QSize size);

// Where runs without a chosen save folder write: the program's own folder when it can be written
// (a build or a private copy), else the user's pictures folder plus "Quorvane/" (an installed
// program). Both end in "/".
std::string DefaultOutputBase();
// The rule itself.
std::string ChooseOutputBase(const std::string& applicationFolder, bool applicationFolderWritable,
                             const std::string& picturesFolder);
