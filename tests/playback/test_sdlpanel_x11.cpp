// The panel inside a real window on X: SDL's x11 driver draws into the panel's own window.

#include "PanelTestSupport.h"
#include "platform/QtMainThread.h"
#include "playback/SDLPanel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

namespace {

constexpr QRgb Background = qRgb(0x60, 0x80, 0xA0);

// Blocks of 8 x 6 pixels in colours far from black and from the window's background.
uint32_t BlockColour(int x, int y) {
    static const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    return colours[(x + 2 * y) % 6];
}

class PanelOnXTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("SDL_VIDEODRIVER");
        static int argc = 1;
        static char name[] = "panel_x11_tests";
        static char* argv[] = {name, nullptr};
        InstallQtMainThread();
        static QApplication app(argc, argv);
    }

    void SetUp() override {
        Window = std::make_unique<QWidget>();
        Window->setGeometry(0, 0, 475, 273);
        QPalette palette = Window->palette();
        palette.setColor(QPalette::Window, QColor(Background));
        Window->setPalette(palette);
        Window->setAutoFillBackground(true);
        Panel = new TSDLPanel(Window.get());
        Panel->setGeometry(40, 40, 395, 193);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        Panel->InitSDL();
        ASSERT_NE(Panel->ScreenSurface(), nullptr);
        Pattern = std::make_unique<TTestFrame>(8, 6);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                Pattern->Pixels[y * 8 + x] = BlockColour(x, y);
    }

    // Grabs the screen until check passes on the panel's part of it, or gives up after a while.
    bool ShowsOnScreen(const std::function<void()>& present,
                       const std::function<bool(const QImage&)>& check) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            present();
            QApplication::processEvents();
            const QPoint origin = Panel->mapToGlobal(QPoint(0, 0));
            const QImage shot = QGuiApplication::primaryScreen()
                                    ->grabWindow(0, origin.x(), origin.y(), Panel->width(), Panel->height())
                                    .toImage();
            if (check(shot))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The pattern's blocks where a 4:3 picture lands in a panel of that size, black bars beside or
    // above and below it.
    static bool FittedPattern(const QImage& shot, QSize size) {
        if (shot.size() != size)
            return false;
        const QRect target = TSDLPanel::TargetRect(size.width(), size.height(), 4.0 / 3.0);
        for (int by = 0; by < 6; ++by)
            for (int bx = 0; bx < 8; ++bx) {
                const QPoint centre((2 * bx + 1) * target.width() / 16, (2 * by + 1) * target.height() / 12);
                const uint32_t expected = BlockColour(NearestSource(centre.x(), 8, target.width()),
                                                      NearestSource(centre.y(), 6, target.height()));
                if ((shot.pixel(centre + target.topLeft()) & 0xFFFFFF) != expected)
                    return false;
            }
        const QPoint corner(size.width() - 1, size.height() - 1);
        const QPoint middle(size.width() / 2, size.height() / 2);
        QList<QPoint> bars{QPoint(0, 0), corner};
        if (target.left() > 0)
            bars << QPoint(target.left() - 1, middle.y())
                 << QPoint(target.left() + target.width(), middle.y());
        if (target.top() > 0)
            bars << QPoint(middle.x(), target.top() - 1)
                 << QPoint(middle.x(), target.top() + target.height());
        for (const QPoint bar : bars)
            if ((shot.pixel(bar) & 0xFFFFFF) != 0)
                return false;
        return true;
    }

    // At the panel's first size a 4:3 picture lands 257 x 193 from 69, 0.
    static bool PillarboxedPattern(const QImage& shot) { return FittedPattern(shot, QSize(395, 193)); }

    std::unique_ptr<QWidget> Window;
    TSDLPanel* Panel = nullptr; // owned by Window
    std::unique_ptr<TTestFrame> Pattern;
};

TEST_F(PanelOnXTest, FlipShowsThePictureBetweenBlackBars) {
    Panel->SetAspect(4.0 / 3.0);
    Panel->SetFrameSize(8, 6);
    Panel->DrawFrame(&Pattern->Frame, 8, 6);
    EXPECT_TRUE(ShowsOnScreen([&] { Panel->Flip(); }, PillarboxedPattern));
}

TEST_F(PanelOnXTest, RepaintPresentsTheLastComposedPicture) {
    Panel->SetAspect(4.0 / 3.0);
    Panel->SetFrameSize(8, 6);
    Panel->DrawFrame(&Pattern->Frame, 8, 6);
    EXPECT_TRUE(ShowsOnScreen([&] { Panel->repaint(); }, PillarboxedPattern));
}

// A paused picture follows the panel's size at once, kept to its shape, also when the panel
// shrinks (which brings no expose from the X server).
TEST_F(PanelOnXTest, AResizedPanelShowsThePictureFittedToItsNewSize) {
    Panel->SetAspect(4.0 / 3.0);
    Panel->SetFrameSize(8, 6);
    Panel->DrawFrame(&Pattern->Frame, 8, 6);
    ASSERT_TRUE(ShowsOnScreen([&] { Panel->Flip(); }, PillarboxedPattern));
    for (const QSize size : {QSize(300, 193), QSize(300, 120), QSize(420, 230), QSize(200, 180)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        Panel->resize(size);
        EXPECT_TRUE(ShowsOnScreen([] {}, [size](const QImage& shot) { return FittedPattern(shot, size); }));
    }
}

} // namespace
