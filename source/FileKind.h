#pragma once
// What a path is when it is no regular file. A video is only ever opened as a regular file: opening
// a named pipe waits until something writes to it, and a folder or a device holds no video. Pure
// function of the file system's answer; any thread.

#include <string>

// "a folder", "a named pipe (FIFO)", "a device", "a socket" or "not a regular file"; empty for a
// regular file and for a path that cannot be looked at (whoever opens it then says why).
std::string IrregularFileKind(const std::string& path);

// Why the path cannot be opened as a video, or empty: "Not a video file: x is a folder", "No such
// video file: x: <why there is none>", "Cannot read the video file x: <cause>".
std::string VideoFileProblem(const std::string& path);

// Why nothing is found at a path that names nothing: "it is a link to y, which does not exist", "the
// folder f does not exist", "f is not a folder", or "the folder f holds nothing of that name" (the
// current folder's name for a bare name).
std::string MissingFileReason(const std::string& path);

// Whether path is a folder, or a link to one.
bool IsFolder(const std::string& path);
