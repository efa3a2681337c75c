/*
 * DefaultOutputBase gathers the facts (program folder, build-tree marker, write access, pictures
 * folder), and ChooseOutputBase applies the rule to them.
 */
#include "convert/OutputBase.h"

#include "platform/ApplicationFolder.h"
#include "platform/PicturesFolder.h"

#include <unistd.h>

std::string ChooseOutputBase(const std::string& applicationFolder, bool fromBuildTree,
                             bool applicationFolderWritable, const std::string& picturesFolder) {
    if (fromBuildTree && applicationFolderWritable)
        return applicationFolder;
    std::string base = picturesFolder;
    // A separator is added only when missing; an empty pictures folder gives the relative
    // "Quorvane/".
    if (!base.empty() && base.back() != '/')
        base += '/';
    return base + "Quorvane/";
}

bool IsBuildTree(const std::string& applicationFolder) {
    std::string marker = applicationFolder;
    if (!marker.empty() && marker.back() != '/')
        marker += '/';
    // F_OK checks only that the marker exists.
    return access((marker + BuildTreeMarker).c_str(), F_OK) == 0;
}

std::string DefaultOutputBase() {
    const std::string& folder = ApplicationFolder();
    return ChooseOutputBase(folder, IsBuildTree(folder), access(folder.c_str(), W_OK) == 0, PicturesFolder());
}
