#pragma once
// The folder a video's thumbnails go into, inside the base folder the user chose: made and held
// open by the run that writes into it (TThumbnailFolder), never followed through a link out of the
// base folder; and finding, removing or avoiding an earlier run's files (free functions on paths,
// safe on any thread). A TThumbnailFolder owns its descriptors and shares the folder's with the
// writers it hands it to; one thread (the run's) calls it.

#include "convert/ThumbnailName.h"
#include "platform/FileDescriptor.h"

#include <memory>
#include <string>
#include <vector>

class TThumbnailFolder {
public:
    // base: the folder the user chose, which must exist; name: the video's folder in it. Nothing is
    // looked at before Open.
    TThumbnailFolder(const std::string& base, std::string name);

    // Makes base/name unless it exists and opens it; after it was removed, a new one in its place in
    // the base folder first opened. Throws EOSError naming the folder and the cause when it cannot,
    // and when base/name is a symbolic link, which would take the files out of base.
    void Open();
    bool IsOpen() const { return FFolder != nullptr; }
    // The folder last opened, for files made relative to it; writers keep theirs past a new Open.
    const std::shared_ptr<const TFileDescriptor>& Descriptor() const { return FFolder; }
    // base/name, as messages name it.
    const std::string& Path() const { return FPath; }
    // Throws Exception naming the folder when its path no longer leads to the folder open: it was
    // moved away, or something put in its place, which no file was written through.
    void CheckInPlace() const;

private:
    std::string FBase;
    std::string FName;
    std::string FPath;
    TFileDescriptor FBaseFolder;
    std::shared_ptr<const TFileDescriptor> FFolder;
};

// The names of the video's thumbnails in folder, sorted; empty when there is no such folder or a
// symbolic link stands at its name.
std::vector<std::string> FindThumbnails(const std::string& folder, const std::string& videoName,
                                        const std::string& extension = "jpg");

// Removes the video's thumbnails from folder, opened once without following a link at its name,
// and nothing else. Throws EOSError naming the first file that could not be removed.
void RemoveThumbnails(const std::string& folder, const std::string& videoName,
                      const std::string& extension = "jpg");

// Makes the first of "<name> (2)", "<name> (3)", ... that nothing in base is called, and returns its
// name. Throws EOSError naming the folder and the cause when base cannot hold it.
std::string ClaimFreeFolder(const std::string& base, const std::string& name);
