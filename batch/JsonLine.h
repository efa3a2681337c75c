#pragma once
// One JSON object written on one line, member by member, for the results a script reads line by
// line. A plain value, one thread at a time. Strings are bytes as the system gives them (file names
// need not be UTF-8): valid UTF-8 is kept, and each byte that is not becomes a lone surrogate
// escape "\udcXX", as Python's surrogateescape does, so that no name is lost or merged with another.

#include <cstdint>
#include <string>

class TJsonLine {
public:
    TJsonLine& Add(const std::string& key, const std::string& text);
    TJsonLine& Add(const std::string& key, const char* text) { return Add(key, std::string(text)); }
    TJsonLine& Add(const std::string& key, int64_t number);
    TJsonLine& Add(const std::string& key, int32_t number) { return Add(key, int64_t{number}); }
    TJsonLine& Add(const std::string& key, uint64_t number);
    // Written with up to three decimals; a value that is not finite becomes null.
    TJsonLine& Add(const std::string& key, double number);
    TJsonLine& Add(const std::string& key, bool value);
    // json must already be one JSON value (an object or an array written elsewhere).
    TJsonLine& AddJson(const std::string& key, const std::string& json);
    // Appends the members of another object, written without its braces.
    TJsonLine& AddMembers(const std::string& members);

    // "{...}", without a line end.
    std::string Text() const { return "{" + FMembers + "}"; }
    // The members alone, without the braces.
    const std::string& Members() const { return FMembers; }

    // text as a JSON string, quotes included.
    static std::string Quoted(const std::string& text);

private:
    void Key(const std::string& key);
    std::string FMembers;
};
