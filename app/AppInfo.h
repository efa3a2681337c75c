#pragma once
// The program's fixed names, the addresses handed to the browser and the mail program, and the
// folder thumbnail runs write under when no save folder is chosen. The addresses and the
// publisher's name are chosen when the program is configured (CMake cache variables).
// Stateless apart from what ApplicationFolder caches; callable from any thread.

#include <QString>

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

// Where runs without a chosen save folder write: a program run from its build tree writes into its
// own folder when it can be written; any other (an installed program, even in a folder the user
// may write, as root or under a private prefix) into the user's pictures folder plus "Quorvane/".
// Both end in "/".
std::string DefaultOutputBase();
// The rule itself.
std::string ChooseOutputBase(const std::string& applicationFolder, bool fromBuildTree,
                             bool applicationFolderWritable, const std::string& picturesFolder);
// The file the build writes into its program folder and no install rule copies.
inline constexpr const char* BuildTreeMarker = "quorvane-build-tree";
// Whether the folder holds that file.
bool IsBuildTree(const std::string& applicationFolder);
