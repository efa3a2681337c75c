/*
 * Keeps the done record of one video's folder on disk. Identity builds the record's fixed JSON
 * prefix from key, stamp and choices. FilesIn compares a folder's file with that prefix byte for
 * byte and then reads the file count. WriteTo writes the prefix and the count through
 * SaveFileBytes, and RemoveFrom unlinks the file.
 */
#include "batch/DoneRecord.h"

#include "batch/JsonLine.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string PathIn(const std::string& folder, const char* name) {
    // An empty folder gives the bare name, so the record is taken as lying in the current folder.
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

std::optional<TSourceStamp> TDoneRecord::StampOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return std::nullopt;
    // Seconds and nanoseconds are folded into one count, e.g. 5 s and 250 ns give 5000000250.
    return TSourceStamp{static_cast<uint64_t>(info.st_size),
                        int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
}

TDoneRecord::TDoneRecord(std::string key, TSourceStamp stamp, std::string choices)
    : FKey(std::move(key)), FStamp(stamp), FChoices(std::move(choices)) {}

std::string TDoneRecord::Identity() const {
    TJsonLine line;
    line.Add("record", int64_t{1}).Add("source", FKey).Add("size", FStamp.Size);
    line.Add("mtime_ns", FStamp.ModifiedNs).Add("choices", FChoices);
    // The object is left open, so that FilesIn can append ",\"files\":" and WriteTo the count and
    // "}". A change to member order or escaping leaves earlier records unmatched.
    return "{" + line.Members();
}

std::optional<int64_t> TDoneRecord::FilesIn(const std::string& folder) const {
    // Matching by the prefix's exact bytes needs no JSON parser: any difference in key, stamp or
    // choices fails the compare.
    const std::string identity = Identity() + ",\"files\":";
    std::ifstream file(PathIn(folder, FileName), std::ios::binary);
    std::string text(identity.size(), '\0');
    // A missing file, or one shorter than the prefix, fails the read and gives nullopt.
    if (!file.read(text.data(), static_cast<std::streamsize>(text.size())) || text != identity)
        return std::nullopt;
    int64_t files = -1;
    // A record cut short after its identity vouches for nothing either.
    if (!(file >> files) || files < 0 || file.get() != '}')
        return std::nullopt;
    return files;
}

std::string TDoneRecord::RemoveFrom(const std::string& folder) {
    const std::string path = PathIn(folder, FileName);
    // A record already gone (ENOENT) or a folder path that is no folder (ENOTDIR) counts as
    // removed.
    if (unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR)
        return {};
    return "Cannot remove " + path + ": " + std::strerror(errno);
}

TSaveResult TDoneRecord::WriteTo(const std::string& folder, int64_t files) const {
    TJsonLine rest;
    rest.Add("files", files);
    // This is the text FilesIn expects, e.g. the identity then ",\"files\":12}\n".
    const std::string text = Identity() + "," + rest.Members() + "}\n";
    return SaveFileBytes(PathIn(folder, FileName), reinterpret_cast<const unsigned char*>(text.data()),
                         text.size());
}
