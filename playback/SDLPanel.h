#pragma once
// The child window the video is shown in: SDL 1.2 drawing into this widget's own X11 window.
// Owns the frame surface; the screen surface belongs to SDL and ends with the SDL_Quit of the destructor.
// GUI thread only, except DrawFrame, which the playback thread may call; one mutex guards the surfaces.

#include "decoder/DecoderContract.h"

#include <QRect>
#include <QWidget>

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <mutex>

class TSDLPanel : public QWidget {
    Q_OBJECT

public:
    explicit TSDLPanel(QWidget* parent = nullptr);
    ~TSDLPanel() override;

    // Binds SDL to this widget's window and sets a video mode at the widget's size. Call once, after the
    // panel has its parent and geometry. SDL_VIDEODRIVER=dummy, when already set, is kept.
    void InitSDL();
    // Repeats the mode change at the current size and composes the frame on show again; resizeEvent
    // calls it once the panel is bound.
    void Resize();
    // Presents the screen surface; nothing before the first SetFrameSize. Returns whether it presented.
    bool Flip();
    // Fills the whole screen surface with a pixel value in the screen surface's format.
    void Clear(uint32_t color);
    // Creates the frame surface for frames of that size, keeping one that has it already (and the
    // picture in it); negative sizes count as 0.
    void SetFrameSize(int width, int height);
    // Copies the frameWidth x frameHeight pixels of frame into the frame surface (the part both hold;
    // the rest of the surface goes black) and composes it, scaled to Aspect and centred between black
    // bars, on the screen surface. Does not present. Throws Exception before any SetFrameSize.
    void DrawFrame(const TDecoderFrame* frame, int frameWidth, int frameHeight);

    // Display width / height that frames are fitted to; 0 or anything not finite and positive fits
    // them by the frame surface's own proportions.
    void SetAspect(double aspect);
    double Aspect() const;

    // Where a picture of that aspect lands in a screen of screenWidth x screenHeight: the full width
    // or the full height, centred, sizes rounded half to even. An unusable aspect gives the whole screen.
    static QRect TargetRect(int screenWidth, int screenHeight, double aspect);

    // For inspection on the GUI thread while no playback thread draws.
    SDL_Surface* ScreenSurface() const { return FScreen; }
    SDL_Surface* FrameSurface() const { return FFrame.get(); }

    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct TSurfaceFree {
        void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
    };
    using TSurfacePtr = std::unique_ptr<SDL_Surface, TSurfaceFree>;
    // Declared first so that it is destroyed last: SDL ends after the frame surface is freed.
    struct TSDLSession {
        TSDLSession() = default;
        TSDLSession(const TSDLSession&) = delete;
        TSDLSession& operator=(const TSDLSession&) = delete;
        ~TSDLSession() { SDL_Quit(); }
    };

    static void PutEnvironment(WId window);
    void SetVideoModeLocked();
    void ClearLocked(uint32_t color);
    void CopyFrameLocked(const uint32_t* pixels, int frameWidth, int frameHeight);
    // Scales the frame surface onto the screen surface between black bars; nothing without either.
    void ComposeLocked();

    TSDLSession FSession;
    mutable std::mutex FLock;
    double FAspect = 0;
    TSurfacePtr FFrame;
    SDL_Surface* FScreen = nullptr; // owned by SDL
    bool FBound = false;
};
