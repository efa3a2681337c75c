#pragma once
// What every test program may share: a bounded wait that keeps the GUI thread serving the workers'
// synchronised calls, and a private folder that is removed with its contents.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdlib.h>
#include <string>

// Runs the event loop until done holds; false when it did not within the bound.
inline bool RunUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.hasExpired(timeoutMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when the holder dies.
class TTempFolder {
public:
    explicit TTempFolder(const std::string& prefix = "qv-test") {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            Path = pattern + "/";
    }
    ~TTempFolder() {
        if (!Path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(Path, ignored);
        }
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    bool Made() const { return !Path.empty(); }
    // With a trailing "/"; empty when the folder could not be made.
    std::string Path;
};
