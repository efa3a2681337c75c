/*
 * Builds the borderless start-up window: a one-pixel box frame covering the whole form, with the
 * splash artwork scaled into a label inside it, centred on the primary screen. HoldFor keeps its
 * caller waiting until a minimum time since the splash was shown has passed, by running short
 * nested event loops that precise single-shot timers end, so the window keeps painting meanwhile.
 */
#include "app/SplashForm.h"

#include "app/AppInfo.h"
#include "app/artwork/Artwork.h"
#include "controls/FormLook.h"

#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

TsplashDlg::TsplashDlg() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("splashDlg"));
    setWindowTitle(QStringLiteral("splashDlg"));
    SetFormLook(*this, QSize(561, 309));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);

    Shape1 = new QFrame(this);
    // The frame spans the whole 561 x 309 form; the 550 x 300 picture at 5,4 sits inside it with a
    // border of a few pixels on each side.
    Shape1->setGeometry(0, 0, 561, 309);
    Shape1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Shape1->setLineWidth(1);
    QPalette frame = Shape1->palette();
    frame.setColor(QPalette::WindowText, QColor(208, 208, 208));
    Shape1->setPalette(frame);

    Image1 = new QLabel(this);
    Image1->setGeometry(5, 4, 550, 300);
    Image1->setPixmap(QPixmap::fromImage(ArtworkImage(QStringLiteral("splash"))));
    Image1->setScaledContents(true);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->geometry();
        // Centred on the primary screen's full geometry; with no primary screen the window keeps
        // the position Qt gives it.
        move(desktop.x() + (desktop.width() - width()) / 2, desktop.y() + (desktop.height() - height()) / 2);
    }
}

void TsplashDlg::HoldFor(std::chrono::milliseconds minimum, std::chrono::steady_clock::time_point shownAt) {
    using Clock = std::chrono::steady_clock;
    // Each pass measures again and waits only for the rest: with a 1500 ms minimum and 400 ms
    // gone, the timer gets 1100 ms, and the loop ends once the elapsed time reaches the minimum.
    for (;;) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - shownAt);
        if (elapsed >= minimum)
            return;
        // Sleeps in the event loop rather than spinning; events keep being served meanwhile.
        QEventLoop wait;
        QTimer::singleShot(minimum - elapsed, Qt::PreciseTimer, &wait, &QEventLoop::quit);
        wait.exec();
    }
}
