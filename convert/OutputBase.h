#pragma once
// Where runs without a chosen save folder write: a program run from its build tree writes into its
// own folder when it can be written; any other (an installed program, even in a folder the user may
// write, as root or under a private prefix) into the user's pictures folder plus "Quorvane/". The
// one place that decides it. Stateless apart from what ApplicationFolder caches; any thread.

#include <string>

// The folder itself, ending in "/".
std::string DefaultOutputBase();
// The rule.
std::string ChooseOutputBase(const std::string& applicationFolder, bool fromBuildTree,
                             bool applicationFolderWritable, const std::string& picturesFolder);
// The file the build writes into its program folder and no install rule copies.
inline constexpr const char* BuildTreeMarker = "quorvane-build-tree";
// Whether the folder holds that file.
bool IsBuildTree(const std::string& applicationFolder);
