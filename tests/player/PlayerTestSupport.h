#pragma once
// What the playback tests share: a bounded wait that keeps the GUI thread
// serving the workers, small generated videos, a private folder, and reading back the frame on show.

#include "TestVideo.h"
#include "playback/SDLPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// Runs the GUI loop (and with it the workers' synchronised calls) until done holds; false when it
// did not within the bound.
inline bool RunUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.hasExpired(timeoutMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// 160x120 at 25 frames per second.
inline std::string SmallVideo(int frames) {
    testvideo::TVideoSpec recipe;
    recipe.Width = 160;
    recipe.Height = 120;
    recipe.Frames = frames;
    return testvideo::CachedVideo(recipe);
}

// A panel as the main form has it, bound to SDL (the dummy driver here).
inline std::unique_ptr<TSDLPanel> BoundPanel() {
    auto panel = std::make_unique<TSDLPanel>();
    panel->resize(395, 193);
    panel->InitSDL();
    return panel;
}

// The index of the frame in the panel's frame surface; nullopt when it holds none of ours. Only while
// no playback thread draws, or from inside its notification.
inline std::optional<int> ShownFrame(const TSDLPanel& panel) {
    SDL_Surface* surface = panel.FrameSurface();
    if (surface == nullptr)
        return std::nullopt;
    SDL_LockSurface(surface);
    const auto index = testvideo::ReadFrameIndex(static_cast<const uint32_t*>(surface->pixels), surface->w,
                                                 surface->h, surface->pitch / 4);
    SDL_UnlockSurface(surface);
    return index;
}

class TTempFolder {
public:
    TTempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-player-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            Path = pattern + "/";
    }
    ~TTempFolder() {
        if (!Path.empty())
            std::filesystem::remove_all(Path);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    std::string Path; // with a trailing "/"; empty when it could not be made
};
