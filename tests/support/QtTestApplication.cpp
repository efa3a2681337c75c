// Linked into every widget test program: one QApplication, made before the first test and destroyed
// after the last one. A function-static application would die among the exit handlers, after some of
// Qt's own globals, and crash there.

#include "platform/QtMainThread.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

class TQtApplication : public ::testing::Environment {
public:
    void SetUp() override {
        // Run directly (not through CTest), the tests still need no display.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        static int argc = 1;
        static char name[] = "quorvane_tests";
        static char* argv[] = {name, nullptr};
        InstallQtMainThread();
        App = std::make_unique<QApplication>(argc, argv);
        // The program's title, which dialogs and message boxes put in their captions.
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Quorvane"));
    }
    void TearDown() override { App.reset(); }

private:
    std::unique_ptr<QApplication> App;
};

// GoogleTest owns the environments registered with it.
[[maybe_unused]] ::testing::Environment* const Registered =
    ::testing::AddGlobalTestEnvironment(std::make_unique<TQtApplication>().release());

} // namespace
