#pragma once
// The folder a video's thumbnails go into, inside the base folder the user chose: making it without
// following a link out of the base folder, and finding, removing or avoiding an earlier run's files.
// Free functions on paths, safe on any thread.

#include "convert/ThumbnailName.h"

#include <string>
#include <vector>

// Makes base/name (base must exist) unless it exists. Throws EOSError naming the folder and the
// cause when it cannot, and when base/name is a symbolic link, which would take the files out of base.
void MakeThumbnailFolder(const std::string& base, const std::string& name);

// The names of the video's thumbnails in folder, sorted; empty when there is no such folder.
std::vector<std::string> FindThumbnails(const std::string& folder, const std::string& videoName,
                                        const std::string& extension = "jpg");

// Removes the video's thumbnails from folder and nothing else. Throws EOSError naming the first file
// that could not be removed.
void RemoveThumbnails(const std::string& folder, const std::string& videoName,
                      const std::string& extension = "jpg");

// Makes the first of "<name> (2)", "<name> (3)", ... that nothing in base is called, and returns its
// name. Throws EOSError naming the folder and the cause when base cannot hold it.
std::string ClaimFreeFolder(const std::string& base, const std::string& name);
