#pragma once
// The folder browser: a modal choice of an existing folder.
// Stateless functions; GUI thread only.

#include <QString>

class QWidget;

// Shows the browser over owner with that title, starting in initialFolder (the user's usual place
// when empty). Returns the chosen folder without a trailing "/" (unless it is the root), or an empty
// text when the user cancelled.
QString BrowseForFolder(QWidget* owner, const QString& title, const QString& initialFolder);

// The path with one "/" at its end: appended unless the path already ends in one; empty stays empty.
QString WithTrailingSlash(const QString& path);
