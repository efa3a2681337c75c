// The panel on SDL's dummy driver: a software screen surface that can be read back, no display.

#include "PanelTestSupport.h"
#include "platform/Exception.h"
#include "playback/SDLPanel.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

// Each test builds its own panel, so no surface or palette state carries over from one test to the
// next.
class PanelTest : public ::testing::Test {
protected:
    // A panel of that size, bound to SDL.
    std::unique_ptr<TSDLPanel> BoundPanel(int width, int height) {
        auto panel = std::make_unique<TSDLPanel>();
        panel->resize(width, height);
        panel->InitSDL();
        // Without this, 32-bit frames blitted to the 8-bit dummy screen would repeat each row's
        // first pixel, and scaling could not be checked pixel by pixel.
        UseMappedPaletteBlit(panel->ScreenSurface());
        return panel;
    }
};

// Every screen pixel: the nearest frame pixel inside target, black outside.
void ExpectComposed(SDL_Surface* screen, const TTestFrame& frame, const QRect& target) {
    // Stops after five mismatches, so a wrong mapping reports a few pixels instead of tens of
    // thousands.
    int wrong = 0;
    for (int y = 0; y < screen->h && wrong < 5; ++y)
        for (int x = 0; x < screen->w && wrong < 5; ++x) {
            uint32_t expected = 0;
            // Source coordinates are taken relative to the target's top-left corner. For a 9-wide
            // target from 3 columns, x = 2 gives (2*2*3 + 9) / 18 = 1.
            if (target.contains(x, y))
                expected = PatternColour(NearestSource(x - target.left(), frame.Width, target.width()),
                                         NearestSource(y - target.top(), frame.Height, target.height()));
            const uint32_t actual = ReadPixel(screen, x, y);
            if (actual != expected) {
                ++wrong;
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << actual << ", expected "
                              << expected;
            }
        }
}

struct TTargetCase {
    int ScreenWidth, ScreenHeight;
    double Aspect;
    QRect Expected;
};

TEST(PanelTargetRect, FitsFullWidthOrFullHeightCentred) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // For example, 395x193 at 4/3 gives a width of 193 * 4/3 = 257.3, rounded to 257, and a left
    // edge of (395 - 257) / 2 = 69. At 2.5 the width 482.5 exceeds 395, so the height becomes 395
    // / 2.5 = 158 and the top edge 35 / 2 = 17. Zero, negative, NaN and infinite aspects return
    // the whole screen.
    const TTargetCase cases[] = {
        {395, 193, 4.0 / 3.0, QRect(69, 0, 257, 193)},
        {395, 193, 16.0 / 9.0, QRect(26, 0, 343, 193)},
        {395, 193, 2.5, QRect(0, 17, 395, 158)},
        {395, 193, 176.0 / 144.0, QRect(79, 0, 236, 193)},
        {5, 10, 2.0, QRect(0, 4, 5, 2)},       // 2.5 rounds to 2
        {10, 7, 2.0 / 7.0, QRect(4, 0, 2, 7)}, // 7 / (2/7) overflows the height, 2 fits
        {395, 193, 1e-300, QRect(197, 0, 0, 193)},
        {395, 193, 1e300, QRect(0, 96, 395, 0)},
        {0, 0, 4.0 / 3.0, QRect(0, 0, 0, 0)},
        {395, 193, 0.0, QRect(0, 0, 395, 193)},
        {395, 193, -1.0, QRect(0, 0, 395, 193)},
        {395, 193, nan, QRect(0, 0, 395, 193)},
        {395, 193, inf, QRect(0, 0, 395, 193)},
    };
    for (const TTargetCase& c : cases)
        EXPECT_EQ(TSDLPanel::TargetRect(c.ScreenWidth, c.ScreenHeight, c.Aspect), c.Expected)
            << c.ScreenWidth << " x " << c.ScreenHeight << " at aspect " << c.Aspect;
}

struct TComposeCase {
    int FrameWidth, FrameHeight;
    double Aspect;
    QRect Expected;
};

TEST_F(PanelTest, ComposesScaledPictureBetweenBlackBars) {
    // The rectangles match the TargetRect cases. The last frame's own proportions are 5/3, yet the
    // given aspect of 4/3 decides the rectangle.
    const TComposeCase cases[] = {
        {8, 6, 4.0 / 3.0, QRect(69, 0, 257, 193)},     {16, 9, 16.0 / 9.0, QRect(26, 0, 343, 193)},
        {10, 4, 2.5, QRect(0, 17, 395, 158)},          {176, 144, 176.0 / 144.0, QRect(79, 0, 236, 193)},
        {500, 300, 4.0 / 3.0, QRect(69, 0, 257, 193)}, // scaled down
    };
    auto panel = BoundPanel(395, 193);
    ASSERT_NE(panel->ScreenSurface(), nullptr);
    for (const TComposeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.FrameWidth << " x " << c.FrameHeight << " at " << c.Aspect);
        TTestFrame frame(c.FrameWidth, c.FrameHeight);
        panel->SetAspect(c.Aspect);
        panel->SetFrameSize(c.FrameWidth, c.FrameHeight);
        panel->DrawFrame(&frame.Frame, frame.Width, frame.Height);
        ExpectComposed(panel->ScreenSurface(), frame, c.Expected);
    }
}

TEST_F(PanelTest, LastRowsAndColumnsRepeatWhenScaledUpTwiceOrMore) {
    auto panel = BoundPanel(9, 6);
    TTestFrame frame(3, 2);
    panel->SetAspect(1.5);
    panel->SetFrameSize(3, 2);
    panel->DrawFrame(&frame.Frame, 3, 2);
    // NearestSource gives these indices: 3 columns over 9 turn d = 8 into 3, which is clamped to
    // 2, and 2 rows over 6 turn d = 5 into 2, which is clamped to 1.
    const int columns[9] = {0, 0, 1, 1, 1, 2, 2, 2, 2};
    const int rows[6] = {0, 0, 1, 1, 1, 1};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(ReadPixel(panel->ScreenSurface(), x, y), PatternColour(columns[x], rows[y]))
                << "at (" << x << ", " << y << ")";
}

TEST_F(PanelTest, UnusableAspectFitsTheFrameByItsOwnProportions) {
    auto panel = BoundPanel(395, 193);
    TTestFrame frame(4, 2);
    panel->SetFrameSize(4, 2);
    // Here the panel falls back to the frame's 4x2 proportions: a width of 193 * 2 = 386, centred
    // at (395 - 386) / 2 = 4.
    for (double aspect : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(aspect);
        panel->SetAspect(aspect);
        panel->DrawFrame(&frame.Frame, 4, 2);
        ExpectComposed(panel->ScreenSurface(), frame, QRect(4, 0, 386, 193));
    }
}

TEST_F(PanelTest, FlipPresentsOnlyOnceThereIsAFrameSurface) {
    auto panel = BoundPanel(395, 193);
    // Clearing alone gives no frame surface, so there is nothing to present.
    panel->Clear(0);
    EXPECT_FALSE(panel->Flip());
    panel->SetFrameSize(8, 6);
    EXPECT_TRUE(panel->Flip());
}

TEST_F(PanelTest, DrawFrameNeedsAFrameSurfaceAndAFrame) {
    auto panel = BoundPanel(395, 193);
    TTestFrame frame(8, 6);
    // Three refusals: no frame surface yet, a null frame, and a frame whose Pixels is null.
    EXPECT_THROW(panel->DrawFrame(&frame.Frame, 8, 6), Exception);
    panel->SetFrameSize(8, 6);
    EXPECT_THROW(panel->DrawFrame(nullptr, 8, 6), Exception);
    TDecoderFrame empty{};
    EXPECT_THROW(panel->DrawFrame(&empty, 8, 6), Exception);
}

// The frame surface holds what both cover, row by row at the frame's own width; the rest is black.
TEST_F(PanelTest, CopiesOnlyWhatFrameAndSurfaceBothHold) {
    struct TCase {
        int Width, Height;
    };
    // Cases narrower and taller, larger in both directions, wider and shorter, and empty. The
    // white frame drawn first makes any leftover pixel outside the overlap show.
    const TCase cases[] = {{2, 3}, {6, 5}, {6, 2}, {0, 0}};
    auto panel = BoundPanel(395, 193);
    panel->SetFrameSize(4, 4);
    TTestFrame white(4, 4, 0xFFFFFF);
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
        panel->DrawFrame(&white.Frame, 4, 4);
        TTestFrame frame(c.Width, c.Height);
        panel->DrawFrame(&frame.Frame, c.Width, c.Height);
        SDL_Surface* surface = panel->FrameSurface();
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // The frame's rows are read at its own width, so pixel (x, y) of a 6-wide frame
                // still shows PatternColour(x, y).
                const uint32_t expected = x < c.Width && y < c.Height ? PatternColour(x, y) : 0;
                EXPECT_EQ(ReadPixel(surface, x, y), expected) << "at (" << x << ", " << y << ")";
            }
    }
}

TEST_F(PanelTest, ResizeChangesTheScreenSurfaceOnlyOnceBound) {
    TSDLPanel unbound;
    unbound.show();
    unbound.resize(200, 100);
    // An unbound panel neither creates a screen surface nor starts SDL's video subsystem.
    unbound.Resize();
    EXPECT_EQ(unbound.ScreenSurface(), nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);

    auto panel = BoundPanel(395, 193);
    panel->show();
    // Only Qt's resize is called here; the bound panel must follow it with a 200x100 screen
    // surface.
    panel->resize(200, 100);
    ASSERT_NE(panel->ScreenSurface(), nullptr);
    EXPECT_EQ(panel->ScreenSurface()->w, 200);
    EXPECT_EQ(panel->ScreenSurface()->h, 100);
}

// A new screen surface starts black; Qt also resizes a panel that was drawn while hidden when it is
// first shown, which left the first video black.
TEST_F(PanelTest, ResizeComposesThePictureOnShowAgain) {
    auto panel = BoundPanel(395, 193);
    panel->show();
    // One colour: the new screen's default palette copies a row's first pixel along the row.
    const uint32_t colour = PaletteColour(77);
    TTestFrame frame(8, 6, colour);
    panel->SetAspect(4.0 / 3.0);
    panel->SetFrameSize(8, 6);
    panel->DrawFrame(&frame.Frame, frame.Width, frame.Height);
    panel->resize(200, 100);
    ASSERT_NE(panel->ScreenSurface(), nullptr);
    ASSERT_EQ(panel->ScreenSurface()->w, 200);
    // At 4/3 the 200x100 screen gives a width of 133 starting at (200 - 133) / 2 = 33, so columns
    // 33 to 165 show the picture, and 32 and 166 are bars.
    for (const QPoint& p : {QPoint(33, 0), QPoint(100, 50), QPoint(165, 99)})
        EXPECT_EQ(ReadPixel(panel->ScreenSurface(), p.x(), p.y()), colour) << p.x() << ", " << p.y();
    for (const QPoint& p : {QPoint(32, 50), QPoint(166, 50)})
        EXPECT_EQ(ReadPixel(panel->ScreenSurface(), p.x(), p.y()), 0u) << p.x() << ", " << p.y();
}

// Every still frame asks for the frame surface again: one of that size stays with its picture, so
// that nothing composes a blank picture before the next frame is drawn.
TEST_F(PanelTest, SetFrameSizeKeepsASurfaceOfThatSize) {
    auto panel = BoundPanel(395, 193);
    TTestFrame frame(8, 6);
    panel->SetFrameSize(8, 6);
    panel->DrawFrame(&frame.Frame, 8, 6);
    const SDL_Surface* first = panel->FrameSurface();
    // Asking again for the same size keeps the same surface and its pixels.
    panel->SetFrameSize(8, 6);
    EXPECT_EQ(panel->FrameSurface(), first);
    EXPECT_EQ(ReadPixel(panel->FrameSurface(), 7, 5), PatternColour(7, 5));
    // A different size replaces the surface with one of the new dimensions.
    panel->SetFrameSize(6, 8);
    ASSERT_NE(panel->FrameSurface(), nullptr);
    EXPECT_EQ(panel->FrameSurface()->w, 6);
    EXPECT_EQ(panel->FrameSurface()->h, 8);
}

TEST_F(PanelTest, UnboundPanelKeepsTheFrameAndComposesNothing) {
    TSDLPanel panel;
    panel.resize(395, 193);
    panel.SetAspect(4.0 / 3.0);
    panel.SetFrameSize(8, 6);
    TTestFrame frame(8, 6);
    panel.DrawFrame(&frame.Frame, 8, 6);
    // Without SDL the frame surface still receives the picture; only the composition and Flip are
    // skipped.
    EXPECT_EQ(ReadPixel(panel.FrameSurface(), 7, 5), PatternColour(7, 5));
    EXPECT_FALSE(panel.Flip());
}

TEST_F(PanelTest, DestroyingAnUnboundPanelEndsSDL) {
    // SDL video is started by the test itself, and destroying a panel that never bound must still
    // shut it down.
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    { TSDLPanel panel; }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(PanelTest, KeepsTheDummyDriverAndPublishesTheWindowId) {
    auto panel = BoundPanel(395, 193);
    EXPECT_STREQ(std::getenv("SDL_VIDEODRIVER"), "dummy");
    // The window id is published in decimal and must equal the panel's Qt winId.
    EXPECT_EQ(std::strtoull(std::getenv("SDL_WINDOWID"), nullptr, 10),
              static_cast<unsigned long long>(panel->winId()));
}

} // namespace
