/*
 * Builds the pictures folder from HOME and the user-dirs file, falling back to Pictures under the
 * home folder when the file is missing or names none.
 */
#include "platform/PicturesFolder.h"

#include <cstdlib>
#include <fstream>
#include <regex>

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// As QDir::homePath: $HOME without trailing slashes, "/" when unset.
std::string HomeFolder() {
    std::string home = Environment("HOME");
    // For example "/home/u//" becomes "/home/u", while a lone "/" is kept.
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home.empty() ? "/" : home;
}

std::string UserDirsPictures(const std::string& home) {
    std::string config = Environment("XDG_CONFIG_HOME");
    if (config.empty())
        config = home + "/.config";
    // A missing or unreadable file gives an empty result, which PicturesFolder replaces with the
    // default.
    std::ifstream file(config + "/user-dirs.dirs");
    if (!file)
        return {};
    static const std::regex assignment("^XDG_(.*)_DIR=(.*)$");
    std::string result;
    std::string line;
    std::smatch match;
    // The last assignment wins, as in the shell that sources the file.
    while (std::getline(file, line)) {
        // Lines that are not XDG_..._DIR assignments, and assignments of other folders, are
        // skipped.
        if (!std::regex_match(line, match, assignment) || match[1] != "PICTURES")
            continue;
        std::string value = match[2];
        if (value.size() > 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // $HOME is expanded only as a prefix: with home "/home/u", "$HOME/Pics" becomes
        // "/home/u/Pics"; any other value is taken as written.
        result = value.rfind("$HOME", 0) == 0 ? home + value.substr(5) : value;
        if (result.size() > 1 && result.back() == '/')
            result.pop_back();
    }
    return result;
}

} // namespace

std::string PicturesFolder() {
    const std::string home = HomeFolder();
    const std::string pictures = UserDirsPictures(home);
    return pictures.empty() ? home + "/Pictures" : pictures;
}
