#pragma once
// The user's pictures folder by the XDG user-dirs rules, read the way Qt's QStandardPaths reads it
// (so the window and the Qt-free quorvane-thumbs agree): XDG_PICTURES_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs (else ~/.config/), "$HOME" expanded, else ~/Pictures. Reads the
// environment and the file anew at each call; any thread.

#include <string>

// Without a trailing "/" (unless it is "/"); never empty.
std::string PicturesFolder();
