#include "playback/SDLPanel.h"

#include "platform/Exception.h"
#include "platform/Rounding.h"
#include "platform/WordCopy.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

uint32_t* RowOf(SDL_Surface& surface, int y) {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface.pixels) +
                                       static_cast<ptrdiff_t>(y) * surface.pitch);
}

class TSurfaceLock {
public:
    explicit TSurfaceLock(SDL_Surface* surface) : FSurface(surface) {
        if (SDL_LockSurface(FSurface) < 0)
            throw Exception(std::string("Unable to lock the video surface: ") + SDL_GetError());
    }
    TSurfaceLock(const TSurfaceLock&) = delete;
    TSurfaceLock& operator=(const TSurfaceLock&) = delete;
    ~TSurfaceLock() { SDL_UnlockSurface(FSurface); }

private:
    SDL_Surface* FSurface;
};

bool UsableAspect(double aspect) {
    return std::isfinite(aspect) && aspect > 0;
}

// Nearest neighbour: destination (x, y) takes source (floor((2xS + D) / 2D), ...) per axis, clamped to
// the last source column and row. The error terms keep the whole walk in integers.
void ScaleNearest(SDL_Surface& source, SDL_Surface& destination) {
    const int64_t fw = source.w, fh = source.h, tw = destination.w, th = destination.h;
    int sy = 0;
    int64_t errorY = 2 * fh - th;
    for (int y = 0; y < destination.h; ++y) {
        const uint32_t* sourceRow = RowOf(source, std::min<int>(sy, source.h - 1));
        uint32_t* destinationRow = RowOf(destination, y);
        int sx = 0;
        int64_t errorX = 2 * fw - tw;
        for (int x = 0; x < destination.w; ++x) {
            destinationRow[x] = sourceRow[std::min<int>(sx, source.w - 1)];
            while (errorX >= 0) {
                ++sx;
                errorX -= 2 * tw;
            }
            errorX += 2 * fw;
        }
        while (errorY >= 0) {
            ++sy;
            errorY -= 2 * th;
        }
        errorY += 2 * fh;
    }
}

} // namespace

TSDLPanel::TSDLPanel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

TSDLPanel::~TSDLPanel() = default;

void TSDLPanel::PutEnvironment(WId window) {
    // A dummy driver chosen from outside (no display, as in the tests) stays; anything else is
    // replaced, since only the X11 driver can draw into a foreign window.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver == nullptr || std::strcmp(driver, "dummy") != 0)
        setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_WINDOWID", std::to_string(static_cast<unsigned long long>(window)).c_str(), 1);
}

void TSDLPanel::SetVideoModeLocked() {
    // A failed mode change leaves no screen surface: nothing is composed or presented until a
    // later resize succeeds.
    FScreen = SDL_SetVideoMode(width(), height(), 0, SDL_HWSURFACE | SDL_HWACCEL);
}

void TSDLPanel::InitSDL() {
    // Outside the lock: creating the native window may deliver events to this widget.
    const WId window = winId();
    std::lock_guard guard(FLock);
    PutEnvironment(window);
    SDL_Init(SDL_INIT_VIDEO); // a failure shows as a failed mode change
    SetVideoModeLocked();
    FBound = true;
}

void TSDLPanel::Resize() {
    const WId window = internalWinId();
    std::lock_guard guard(FLock);
    // Before binding a mode change would start SDL on a window it was never told about.
    if (!FBound)
        return;
    PutEnvironment(window);
    SetVideoModeLocked();
    // The new screen surface starts black: the picture on show must survive a resize, also the one
    // Qt sends when a panel that was drawn while hidden is first shown.
    ComposeLocked();
}

bool TSDLPanel::Flip() {
    std::lock_guard guard(FLock);
    if (!FFrame || FFrame->pixels == nullptr || FScreen == nullptr)
        return false;
    SDL_Flip(FScreen);
    return true;
}

void TSDLPanel::ClearLocked(uint32_t color) {
    if (FScreen == nullptr)
        return;
    SDL_Rect whole{0, 0, static_cast<Uint16>(FScreen->w), static_cast<Uint16>(FScreen->h)};
    SDL_FillRect(FScreen, &whole, color);
}

void TSDLPanel::Clear(uint32_t color) {
    std::lock_guard guard(FLock);
    ClearLocked(color);
}

void TSDLPanel::SetFrameSize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    {
        // Every still frame and every preview asks again: a new surface each time would cost a frame's
        // allocation and leave a black picture until the next frame is drawn.
        std::lock_guard guard(FLock);
        if (FFrame && FFrame->w == width && FFrame->h == height)
            return;
    }
    TSurfacePtr created(SDL_CreateRGBSurface(SDL_HWSURFACE, width, height, 32, 0, 0, 0, 0));
    if (!created)
        throw Exception(std::string("Unable to create the video frame surface: ") + SDL_GetError());
    std::lock_guard guard(FLock);
    FFrame = std::move(created);
}

void TSDLPanel::SetAspect(double aspect) {
    std::lock_guard guard(FLock);
    FAspect = aspect;
}

double TSDLPanel::Aspect() const {
    std::lock_guard guard(FLock);
    return FAspect;
}

QRect TSDLPanel::TargetRect(int screenWidth, int screenHeight, double aspect) {
    const int64_t sw = std::max(screenWidth, 0), sh = std::max(screenHeight, 0);
    if (!UsableAspect(aspect))
        return QRect(0, 0, static_cast<int>(sw), static_cast<int>(sh));
    // A tiny aspect must not overflow the conversion; any height beyond the screen's takes the
    // other branch all the same.
    const long double height = std::min<long double>(static_cast<long double>(sw) / aspect, INT_MAX);
    int64_t tw = sw, th = RoundHalfEven(height);
    if (th > sh) {
        th = sh;
        tw = RoundHalfEven(static_cast<long double>(sh) * aspect);
    }
    return QRect(static_cast<int>((sw - tw) / 2), static_cast<int>((sh - th) / 2), static_cast<int>(tw),
                 static_cast<int>(th));
}

void TSDLPanel::CopyFrameLocked(const uint32_t* pixels, int frameWidth, int frameHeight) {
    if (FFrame->pixels == nullptr)
        return;
    TSurfaceLock lock(FFrame.get());
    const int columns = std::clamp(frameWidth, 0, FFrame->w);
    const int rows = std::clamp(frameHeight, 0, FFrame->h);
    for (int y = 0; y < FFrame->h; ++y) {
        uint32_t* row = RowOf(*FFrame, y);
        int copied = 0;
        if (y < rows) {
            CopyWords(pixels + static_cast<size_t>(y) * static_cast<size_t>(frameWidth), row, columns);
            copied = columns;
        }
        // What the frame does not cover would otherwise show the previous video's picture.
        std::fill(row + copied, row + FFrame->w, 0u);
    }
}

void TSDLPanel::DrawFrame(const TDecoderFrame* frame, int frameWidth, int frameHeight) {
    std::lock_guard guard(FLock);
    if (!FFrame)
        throw Exception("The video panel has no frame surface: SetFrameSize must come before DrawFrame.");
    if (frame == nullptr || (frame->Pixels == nullptr && frameWidth > 0 && frameHeight > 0))
        throw Exception("The video panel was given no frame to draw.");
    CopyFrameLocked(frame->Pixels, frameWidth, frameHeight);
    ComposeLocked();
}

void TSDLPanel::ComposeLocked() {
    if (FScreen == nullptr || !FFrame)
        return;

    const double aspect =
        UsableAspect(FAspect) ? FAspect : (FFrame->h > 0 ? static_cast<double>(FFrame->w) / FFrame->h : 0.0);
    const QRect target = TargetRect(FScreen->w, FScreen->h, aspect);
    TSurfacePtr scaled;
    if (target.width() > 0 && target.height() > 0 && FFrame->w > 0 && FFrame->h > 0) {
        const SDL_PixelFormat& format = *FFrame->format;
        scaled.reset(SDL_CreateRGBSurface(SDL_SWSURFACE, target.width(), target.height(), 32, format.Rmask,
                                          format.Gmask, format.Bmask, format.Amask));
        if (!scaled)
            throw Exception(std::string("Unable to create the scaled video picture: ") + SDL_GetError());
        TSurfaceLock lock(FFrame.get());
        ScaleNearest(*FFrame, *scaled);
    }

    ClearLocked(0);
    if (scaled) {
        SDL_Rect place{static_cast<Sint16>(target.left()), static_cast<Sint16>(target.top()), 0, 0};
        SDL_UpperBlit(scaled.get(), nullptr, FScreen, &place);
    }
}

void TSDLPanel::paintEvent(QPaintEvent*) {
    Flip();
}

void TSDLPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Resize();
}
