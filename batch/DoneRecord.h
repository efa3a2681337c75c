#pragma once
// TDoneRecord: the note a finished run leaves in its video's folder (".quorvane-done.json"): which
// source it was made from (its path in the library, size and modification time) and with which
// choices. A rerun that asks to skip finished videos skips one whose folder holds the same record.
// The record is removed before a run writes its first file and written (whole, under a temporary
// name) after its last, so a run killed at any moment leaves no record or a true one. A plain
// value, any thread; only IsIn, RemoveFrom and WriteTo look at the disk.

#include "convert/SaveFileBytes.h"

#include <cstdint>
#include <optional>
#include <string>

// The size and modification time that tell a changed source from the one a record names.
struct TSourceStamp {
    uint64_t Size = 0;
    int64_t ModifiedNs = 0; // since the epoch
    bool operator==(const TSourceStamp&) const = default;
};

class TDoneRecord {
public:
    static constexpr const char* FileName = ".quorvane-done.json";

    // The stamp of the file at path, or nullopt when it cannot be looked at.
    static std::optional<TSourceStamp> StampOf(const std::string& path);

    TDoneRecord(std::string key, TSourceStamp stamp, std::string choices);

    // The files the run wrote when folder holds this record (the same key, stamp and choices), else
    // nullopt.
    std::optional<int64_t> FilesIn(const std::string& folder) const;
    // Removes the record in folder, if any; returns why it stays, empty when none stays.
    static std::string RemoveFrom(const std::string& folder);
    // Writes the record, with the number of files the run wrote, into folder.
    [[nodiscard]] TSaveResult WriteTo(const std::string& folder, int64_t files) const;

private:
    // The record's text up to what identifies the run; the rest is for readers.
    std::string Identity() const;

    std::string FKey;
    TSourceStamp FStamp;
    std::string FChoices;
};
