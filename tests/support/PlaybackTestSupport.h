#pragma once
// What the playback and player tests share: small generated videos, a bound panel, and reading back
// the frame on show.

#include "TestSupport.h"
#include "TestVideo.h"
#include "playback/SDLPanel.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

// 160x120 at 25 frames per second.
inline std::string SmallVideo(int frames) {
    testvideo::TVideoRecipe recipe{.Width = 160, .Height = 120, .Frames = frames};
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
