#pragma once
// Paths as the file system holds them: bytes, which need not be valid UTF-8. Qt's conversions turn
// such bytes into U+FFFD for good, so a path that once was a QString may name another file or none;
// the window carries paths as these bytes from where they come in (the command line, the hand-off
// socket, a drop, the Open dialog) to the decoder, and makes a QString of one only to show it.
// Stateless; any thread.

#include <QString>
#include <QUrl>

#include <string>

// The bytes of a local file's address, as a drop or a file dialog hands it over (percent-encoded
// bytes are decoded as bytes); empty for an address of another kind.
std::string LocalFileBytes(const QUrl& url);
// The address of a local file or folder whose path is those bytes.
QUrl LocalFileUrl(const std::string& path);
// The path made absolute against the current folder; its bytes otherwise as they were.
std::string AbsolutePath(const std::string& path);
// The folder a path lies in ("." for a bare name).
std::string FolderOf(const std::string& path);
// A path, or its last part, to be shown: bytes that are not UTF-8 become U+FFFD.
QString ShownPath(const std::string& path);
QString ShownName(const std::string& path);
