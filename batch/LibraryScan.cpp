#include "batch/LibraryScan.h"

#include "convert/RunPlan.h"
#include "source/FileKind.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <map>
#include <memory>
#include <sys/stat.h>

namespace {

struct TDirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

std::string Joined(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == ".")
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Deep enough for any real library, shallow enough that a path never outgrows the system's limit.
constexpr int MaxDepth = 64;

} // namespace

TLibraryScan::TLibraryScan(std::string outFolder, bool recursive)
    : FOut(outFolder.empty() ? std::string(".") : std::move(outFolder)), FRecursive(recursive) {
    while (FOut.size() > 1 && FOut.back() == '/')
        FOut.pop_back();
}

TLibraryScan::TKind TLibraryScan::KindOf(const std::string& fileName) {
    static const std::set<std::string> videos = {"flv", "f4v",  "mp4",  "m4v",  "mov", "qt",  "mkv",  "webm",
                                                 "avi", "ts",   "m2ts", "mts",  "m2t", "mpg", "mpeg", "vob",
                                                 "wmv", "asf",  "3gp",  "3g2",  "ogv", "dv",  "mxf",  "divx",
                                                 "rm",  "rmvb", "y4m",  "h264", "hevc"};
    // What a library holds beside its videos: pictures (our own thumbnails among them), sound,
    // subtitles, text and archives. Opening each of them to find out would cost a process apiece.
    static const std::set<std::string> others = {
        "jpg",  "jpeg",    "png", "webp", "gif",  "bmp",  "tif", "tiff", "heic", "svg",    "ico", "mp3",
        "flac", "wav",     "m4a", "aac",  "opus", "wma",  "srt", "ass",  "ssa",  "vtt",    "sub", "idx",
        "txt",  "md",      "nfo", "json", "xml",  "html", "pdf", "log",  "ini",  "cfg",    "csv", "zip",
        "gz",   "xz",      "bz2", "zst",  "tar",  "7z",   "rar", "iso",  "db",   "sh",     "py",  "tmp",
        "part", "torrent", "cue", "m3u",  "pls",  "lrc",  "sfv", "md5",  "sha1", "sha256", "exe", "dll"};
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return TKind::Unknown;
    const std::string suffix = Lower(fileName.substr(dot + 1));
    if (videos.count(suffix) != 0)
        return TKind::Video;
    return others.count(suffix) != 0 ? TKind::Other : TKind::Unknown;
}

int32_t TLibraryScan::ShardOf(const std::string& key, int32_t count) {
    // FNV-1a over the key's bytes: fixed by its definition, so every machine and every build agrees.
    uint64_t hash = 14695981039346656037ull;
    for (const char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return static_cast<int32_t>(hash % static_cast<uint64_t>(count)) + 1;
}

void TLibraryScan::Add(const std::string& path) {
    if (IsFolder(path)) {
        Walk(path, {}, 0);
        return;
    }
    // A named file keeps the rule of a single video: its folder beside the others in OUT.
    const std::filesystem::path name = std::filesystem::path(path).filename();
    AddFound(path, name.string(), {});
}

void TLibraryScan::AddListed(const std::string& path) {
    if (IsFolder(path)) {
        Walk(path, {}, 0);
        return;
    }
    std::filesystem::path listed = std::filesystem::path(path).lexically_normal();
    // A path that climbs out of the current folder, or starts at the root, mirrors its absolute form.
    if (listed.is_absolute() || (!listed.empty() && *listed.begin() == ".."))
        listed = std::filesystem::absolute(listed).lexically_normal().relative_path();
    const std::string key = listed.string();
    AddFound(path, key, listed.parent_path().string());
}

void TLibraryScan::AddFound(const std::string& path, const std::string& key,
                            const std::string& relativeFolder) {
    TLibraryVideo video;
    video.Path = path;
    video.Key = key;
    video.SaveFolder = relativeFolder.empty() ? FOut : Joined(FOut, relativeFolder);
    video.FolderName = TRunPlan::FolderNameOf(path);
    video.Probe = KindOf(std::filesystem::path(path).filename().string()) == TKind::Unknown;
    FVideos.push_back(std::move(video));
}

void TLibraryScan::Walk(const std::string& folder, const std::string& relative, int depth) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) {
        FProblems.push_back("Cannot read the folder " + folder + ": " + std::strerror(errno));
        return;
    }
    // A folder reached again (a link to a folder above it, or two links to one) is walked once.
    if (!FWalked.emplace(info.st_dev, info.st_ino).second)
        return;
    const std::unique_ptr<DIR, TDirCloser> dir(opendir(folder.c_str()));
    if (!dir) {
        FProblems.push_back("Cannot read the folder " + folder + ": " + std::strerror(errno));
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir.get())) {
        // Hidden files and folders are skipped, "." and ".." with them.
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> folders;
    for (const std::string& name : names) {
        const std::string path = Joined(folder, name);
        struct stat entry {};
        if (stat(path.c_str(), &entry) != 0)
            continue; // a dangling link
        if (S_ISDIR(entry.st_mode)) {
            folders.push_back(name);
            continue;
        }
        if (!S_ISREG(entry.st_mode) || KindOf(name) == TKind::Other)
            continue;
        AddFound(path, Joined(relative, name), relative);
    }
    if (!FRecursive)
        return;
    if (depth >= MaxDepth) {
        if (!folders.empty())
            FProblems.push_back("Not walked deeper than " + std::to_string(MaxDepth) + " folders: " + folder);
        return;
    }
    for (const std::string& name : folders)
        Walk(Joined(folder, name), Joined(relative, name), depth + 1);
}

std::vector<TLibraryVideo> TLibraryScan::Videos() const {
    std::vector<TLibraryVideo> videos = FVideos;
    // The same file named twice into the same folder is done once.
    std::set<std::pair<std::string, std::string>> seen;
    std::erase_if(videos, [&](const TLibraryVideo& video) {
        return !seen.emplace(std::filesystem::path(video.Path).lexically_normal().string(),
                             video.OutputFolder())
                    .second;
    });
    // Files that would share a folder (clip.mp4 and clip.mkv) keep apart by their whole names.
    std::map<std::string, std::vector<std::size_t>> byFolder;
    for (std::size_t i = 0; i < videos.size(); ++i)
        byFolder[videos[i].OutputFolder()].push_back(i);
    for (const auto& [folder, users] : byFolder) {
        if (users.size() < 2)
            continue;
        for (const std::size_t i : users) {
            const std::string name = std::filesystem::path(videos[i].Path).filename().string();
            videos[i].FolderName = name + "_thumbs";
        }
    }
    std::map<std::string, std::size_t> owners;
    for (std::size_t i = 0; i < videos.size(); ++i) {
        const auto [owner, fresh] = owners.emplace(videos[i].OutputFolder(), i);
        if (!fresh)
            throw ERunRefused(videos[owner->second].Path + " and " + videos[i].Path +
                                  " would both write into " + videos[i].OutputFolder() +
                                  "; give them in separate runs or --out folders",
                              false);
    }
    return videos;
}
