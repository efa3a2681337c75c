#pragma once
// TLibraryScan: the videos of a batch, from the files and folders it is given, each with the folder
// its thumbnails go to. That folder is a function of the video's path alone, never of the order of
// the inputs or of the shard that takes it, so two shards or two reruns of one library never
// collide: a named file writes into OUT/<name>/; a file found under a folder given as input mirrors
// its path relative to that folder (OUT/<relative folder>/<name>/); a listed file (--files-from)
// mirrors its path as listed. Two files of one folder that share a name but not a suffix
// (clip.mp4, clip.mkv) each write into "<file name>_thumbs". One thread; only Add and AddListed look
// at the disk.

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct TLibraryVideo {
    std::string Path;       // as given or as found: the input folder joined with the found path
    std::string Key;        // the path relative to its input folder (a named file: its name)
    std::string SaveFolder; // where its folder goes
    std::string FolderName; // its folder's name
    bool Probe = false;     // its suffix names no known video: only opening it tells
    std::string OutputFolder() const { return SaveFolder + "/" + FolderName; }
};

class TLibraryScan {
public:
    // outFolder: where the output tree goes ("." for the current folder). recursive: folders given
    // are walked to any depth, else only the files directly in them are taken.
    TLibraryScan(std::string outFolder, bool recursive);

    // A file or folder named on the command line.
    void Add(const std::string& path);
    // A file or folder named in a list (--files-from): a file mirrors its path as listed.
    void AddListed(const std::string& path);

    // The videos found so far, in the order given, each folder's files sorted by name, their folders
    // settled. Throws ERunRefused naming two videos that would still write into one folder.
    std::vector<TLibraryVideo> Videos() const;
    // What could not be read on the way (a folder without permission), each a sentence naming it.
    const std::vector<std::string>& Problems() const { return FProblems; }

    // The shard (1 to count) a video falls in: a hash of its key, the same on every machine.
    static int32_t ShardOf(const std::string& key, int32_t count);
    // Whether a file name's suffix marks a video, another kind of file, or neither (probe it).
    enum class TKind { Video, Other, Unknown };
    static TKind KindOf(const std::string& fileName);

private:
    void Walk(const std::string& folder, const std::string& relative, int depth);
    void AddFound(const std::string& path, const std::string& key, const std::string& relativeFolder);

    std::string FOut;
    bool FRecursive;
    std::vector<TLibraryVideo> FVideos;
    std::set<std::pair<uint64_t, uint64_t>> FWalked; // device and inode of each folder walked
    std::vector<std::string> FProblems;
};
