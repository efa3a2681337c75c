#pragma once
// The video files the window offers in its Open dialog and the desktop entry declares: the
// containers decoder.so reads. A name is only a hint: whatever its extension, a chosen file is tried.

#include <QStringList>

// Lower-case extensions without the dot, Flash video first.
QStringList VideoFileExtensions();
// The Open dialog's filters: every video, then Flash video alone, then every file.
QStringList VideoFileFilters();
