#pragma once
// What the program's tests share: the program's own application object (so errors that reach the
// event loop are handled as in the program), the offscreen platform and SDL's dummy driver; the
// bounded wait and the temporary folders come from TestSupport.h.

#include "TestSupport.h"
#include "app/Application.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// Owns the application object and ends it when the tests are over, before the exit handlers: Qt's
// own statics go first there, and an application outliving them crashes on its way out.
class TApplicationEnvironment : public ::testing::Environment {
public:
    void TearDown() override { Application().reset(); }
    static std::unique_ptr<TApplication>& Application() {
        static std::unique_ptr<TApplication> application;
        return application;
    }
};

inline void EnsureApplication() {
    std::unique_ptr<TApplication>& application = TApplicationEnvironment::Application();
    if (application)
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    application = std::make_unique<TApplication>(argc, argv);
}
