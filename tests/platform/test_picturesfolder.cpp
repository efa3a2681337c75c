/*
 * Checks PicturesFolder against QStandardPaths' PicturesLocation over many user-dirs.dirs
 * contents: no file, quoted and unquoted values, $HOME prefixes, trailing slashes, repeated keys,
 * and a config folder named by XDG_CONFIG_HOME. Each case rebuilds empty home and config folders
 * under a temporary folder and writes the file. It then points HOME and XDG_CONFIG_HOME at them
 * through scoped overrides that restore the process environment afterwards. PicturesFolder must
 * equal both Qt's answer and the case's expected path, so a path that both get wrong still fails.
 */
#include "TestSupport.h"
#include "platform/PicturesFolder.h"

#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

// Sets an environment variable for the scope, restoring what was there.
class TEnvironmentValue {
public:
    TEnvironmentValue(const char* name, const std::optional<std::string>& value) : FName(name) {
        // The old value is copied into FOld before setenv, which may invalidate getenv's pointer.
        // An unset variable leaves FOld empty, and the destructor then unsets it again.
        if (const char* old = std::getenv(name))
            FOld = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~TEnvironmentValue() {
        if (FOld)
            setenv(FName, FOld->c_str(), 1);
        else
            unsetenv(FName);
    }
    // Copying is deleted so that no copy can restore the variable a second time after another
    // override has changed it.
    TEnvironmentValue(const TEnvironmentValue&) = delete;
    TEnvironmentValue& operator=(const TEnvironmentValue&) = delete;

private:
    const char* FName;
    std::optional<std::string> FOld;
};

} // namespace

// quorvane-thumbs reads the folder without Qt and the window used to ask QStandardPaths; a worker of
// the window's batch must land where the window would, so both must agree on every user-dirs file.
TEST(PicturesFolder, AgreesWithQtOnUserDirsFiles) {
    const TTempFolder temp;
    ASSERT_TRUE(temp.Made());
    const std::string home = temp.Path + "home";
    const std::string elsewhere = temp.Path + "config";
    struct Case {
        const char* name;
        std::string homeVariable;
        bool configElsewhere; // XDG_CONFIG_HOME set, else ~/.config
        const char* userDirs; // null: no file
        std::string expected;
    };
    // In the trailing-slash cases the expected path has no trailing or doubled slash: /srv/shots/
    // gives /srv/shots, and a HOME of home/ still gives home/Pictures.
    const Case cases[] = {
        {"no file", home, false, nullptr, home + "/Pictures"},
        {"quoted under $HOME", home, false, "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", home + "/Bilder"},
        {"absolute, trailing slash", home, false, "XDG_PICTURES_DIR=\"/srv/shots/\"\n", "/srv/shots"},
        {"last one wins", home, false,
         "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n",
         home + "/b"},
        {"other folders only", home, false, "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", home + "/Pictures"},
        {"unquoted", home, false, "XDG_PICTURES_DIR=$HOME/Fotos\n", home + "/Fotos"},
        {"XDG_CONFIG_HOME", home, true, "XDG_PICTURES_DIR=\"$HOME/Elsewhere\"\n", home + "/Elsewhere"},
        {"home with trailing slash", home + "/", false, nullptr, home + "/Pictures"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty folders, so a user-dirs.dirs written by an earlier case
        // cannot leak into a case that expects no file.
        std::filesystem::remove_all(home);
        std::filesystem::remove_all(elsewhere);
        const std::string config = c.configElsewhere ? elsewhere : home + "/.config";
        std::filesystem::create_directories(config);
        if (c.userDirs)
            std::ofstream(config + "/user-dirs.dirs") << c.userDirs;
        // The overrides are set after the files exist. Their destructors at the end of each
        // iteration put the environment back before the next case.
        const TEnvironmentValue homeValue("HOME", c.homeVariable);
        const TEnvironmentValue configValue("XDG_CONFIG_HOME",
                                            c.configElsewhere ? std::optional(elsewhere) : std::nullopt);

        // encodeName turns Qt's path into the local 8-bit encoding, so it compares byte for byte
        // with PicturesFolder's std::string.
        const std::string qt =
            QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
                .toStdString();
        EXPECT_EQ(PicturesFolder(), qt);
        EXPECT_EQ(PicturesFolder(), c.expected);
    }
}
