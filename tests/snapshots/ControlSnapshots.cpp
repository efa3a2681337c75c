// The timeline and the player buttons in their states, dressed in the program's own pictures,
// and the pictures put together at their places on the main window.

#include "app/AppInfo.h"
#include "app/artwork/Artwork.h"
#include "controls/ImageButton.h"
#include "controls/SliderBar.h"
#include "tests/snapshots/SnapshotRegistry.h"
#include "tests/snapshots/SnapshotSheet.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <memory>
#include <vector>

namespace {

// Stands in for the main form: paints a picture as its background, beneath its children.
class TBackdrop : public QWidget {
public:
    // The paint function is stored and called on every paint event; the children are drawn after
    // it, on top.
    TBackdrop(const QSize& size, std::function<void(QPainter&)> paint) : FPaint(std::move(paint)) {
        resize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        FPaint(p);
    }

private:
    std::function<void(QPainter&)> FPaint;
};

// The part of the background picture the controls sit on in the main window: the picture lies at
// (-21, 104) on the form, so a control at form point (x, y) sits at (x + 21, y - 104) on it.
std::unique_ptr<TBackdrop> CardUnder(const QRect& onForm) {
    const QImage background = ArtworkImage(QStringLiteral("background"));
    // Example: the timeline's area starting at form point (23, 340) reads the picture from (44,
    // 236).
    const QRect source = onForm.translated(21, -104);
    // The lambda keeps its own image and rectangle, so the backdrop can still paint after this
    // function returns.
    return std::make_unique<TBackdrop>(onForm.size(), [background, source](QPainter& p) {
        // White goes first, so any part of the area beyond the picture's edge shows the form's
        // white.
        p.fillRect(QRect(QPoint(0, 0), source.size()), Qt::white);
        p.drawImage(QPoint(0, 0), background, source);
    });
}

// Gives the timeline its six pictures by name from the artwork.
void Dress(TSliderBar& slider) {
    slider.SetBarLeft(ArtworkImage(QStringLiteral("bar_left")));
    slider.SetBarRight(ArtworkImage(QStringLiteral("bar_right")));
    slider.SetBar(ArtworkImage(QStringLiteral("bar")));
    slider.SetBarPointer(ArtworkImage(QStringLiteral("bar_pointer")));
    slider.SetBarPointerDown(ArtworkImage(QStringLiteral("bar_pointer_down")));
    slider.SetBarProgress(ArtworkImage(QStringLiteral("bar_progress")));
}

// The four state pictures follow the pattern name, name_over, name_down and name_disabled.
void Dress(TImageButton& button, const QString& name) {
    button.SetImage(ArtworkImage(name));
    button.SetImageOver(ArtworkImage(name + QStringLiteral("_over")));
    button.SetImageDown(ArtworkImage(name + QStringLiteral("_down")));
    button.SetImageDisable(ArtworkImage(name + QStringLiteral("_disabled")));
    button.UseDown = false;
}

// Delivers a left-button mouse event straight to the widget, with the global position derived from
// the local one.
void SendMouse(QWidget& target, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent event(type, at, target.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(&target, &event);
}

// Where the timeline sits on the main form; both the timeline snapshots and the layout use it.
const QRect SliderOnForm(35, 346, 401, 41);

QImage Slider(int64_t position, int64_t selStart, int64_t selEnd, bool held) {
    // A margin of card around the control, as on the form.
    const QRect area = SliderOnForm.adjusted(-12, -6, 12, 6);
    auto backdrop = CardUnder(area);
    // Parented to the backdrop, which deletes it along with itself.
    auto* slider = new TSliderBar(backdrop.get());
    // The backdrop covers the area, so the slider goes at its offset within it, (12, 6).
    slider->setGeometry(QRect(SliderOnForm.topLeft() - area.topLeft(), SliderOnForm.size()));
    Dress(*slider);
    slider->SetMax(100);
    slider->SetPosition(position);
    slider->SetSelStart(selStart);
    slider->SetSelEnd(selEnd);
    // A press at the centre of PointerRect() with no release, so the grab catches the pointer
    // while it is held.
    if (held) {
        const QPoint grip = slider->PointerRect().center();
        SendMouse(*slider, QEvent::MouseButtonPress, grip, Qt::LeftButton);
    }
    return backdrop->grab().toImage();
}

QImage SliderStates() {
    TSnapshotSheet sheet(QStringLiteral("Timeline (TSliderBar, 401 x 41, Max 100)"), 1900);
    // Positions and selection bounds are on the 0..100 scale that SetMax(100) sets.
    sheet.Add(QStringLiteral("idle at 0"), Slider(0, 0, 0, false));
    sheet.Add(QStringLiteral("at 100 (the end)"), Slider(100, 0, 0, false));
    sheet.Add(QStringLiteral("at 45, selection 20..70"), Slider(45, 20, 70, false));
    sheet.Add(QStringLiteral("held at 45, selection 20..70"), Slider(45, 20, 70, true));
    sheet.Break(QStringLiteral("the same, 2x"));
    // The last argument to Add is the scale factor.
    sheet.Add(QStringLiteral("at 45, selection 20..70"), Slider(45, 20, 70, false), 2);
    sheet.Add(QStringLiteral("held"), Slider(45, 20, 70, true), 2);
    return sheet.Render();
}

enum class Look { Normal, Over, Down, Disabled };

QImage Button(const QString& name, Look look) {
    // The play button's place on the form, used for every button so that each gets the same piece
    // of background behind it.
    const QRect onForm(217, 374, 32, 32);
    // An 8-pixel margin all round makes a 48 × 48 backdrop, with the button at (8, 8).
    auto backdrop = CardUnder(onForm.adjusted(-8, -8, 8, 8));
    auto* button = new TImageButton(backdrop.get());
    button->setGeometry(8, 8, 32, 32);
    Dress(*button, name);
    if (look == Look::Over || look == Look::Down) {
        // An enter event at the button's centre gives the hover look; Down adds a press on top of
        // it, as a real click would.
        QEnterEvent enter(QPointF(16, 16), QPointF(16, 16), button->mapToGlobal(QPointF(16, 16)));
        QApplication::sendEvent(button, &enter);
    }
    if (look == Look::Down)
        SendMouse(*button, QEvent::MouseButtonPress, QPoint(16, 16), Qt::LeftButton);
    if (look == Look::Disabled)
        button->SetEnabled(false);
    return backdrop->grab().toImage();
}

QImage ButtonStates() {
    TSnapshotSheet sheet(QStringLiteral("Player buttons (TImageButton, 32 x 32), shown at 1x and 3x"), 1000);
    const std::vector<std::pair<QString, Look>> looks = {
        {QStringLiteral("normal"), Look::Normal},
        {QStringLiteral("over"), Look::Over},
        {QStringLiteral("down"), Look::Down},
        {QStringLiteral("disabled"), Look::Disabled},
    };
    // Each button gets its own row: the four looks at 1x, then the same four at 3x.
    for (const QString name : {"play", "pause", "stop", "start_point", "end_point"}) {
        sheet.Break(name);
        for (const auto& [label, look] : looks)
            sheet.Add(label, Button(name, look));
        for (const auto& [label, look] : looks)
            sheet.Add(label + QStringLiteral(" 3x"), Button(name, look), 3);
    }
    return sheet.Render();
}

// The main window's pictures and picture controls at their places; the menu bar is only
// suggested and the other controls are outlined, to judge how the artwork frames them.
QImage Layout() {
    // Painted back to front: white, the background at the same (-21, 104) offset that CardUnder
    // assumes, the header with the title over it, the footer, and a flat strip carrying the two
    // menu captions.
    auto form = std::make_unique<TBackdrop>(QSize(792, 518), [](QPainter& p) {
        p.fillRect(QRect(0, 0, 792, 518), Qt::white);
        p.drawImage(QPoint(-21, 104), ArtworkImage(QStringLiteral("background")));
        p.drawImage(QRect(0, 0, 792, 92), ArtworkImage(QStringLiteral("header")));
        p.drawImage(QPoint(0, 0), ArtworkImage(QStringLiteral("title")));
        p.drawImage(QRect(0, 490, 792, 28), ArtworkImage(QStringLiteral("footer")));
        p.fillRect(QRect(0, 92, 792, 28), QColor(0xee, 0xf1, 0xf4));
        p.setPen(Qt::black);
        p.drawText(QRect(12, 92, 300, 28), Qt::AlignVCenter, QStringLiteral("Action"));
        p.drawText(QRect(740, 92, 50, 28), Qt::AlignVCenter, QStringLiteral("Help"));
        p.setPen(QPen(QColor(0xb9, 0xc2, 0xcc), 1, Qt::DashLine));
        // Dashed outlines mark where the other controls go; each rectangle shrinks by one at the
        // right and bottom, so the one-pixel pen stays inside the area it marks.
        for (const QRect& r : {QRect(485, 136, 281, 44), QRect(485, 186, 281, 44), QRect(485, 238, 281, 28),
                               QRect(485, 274, 281, 22), QRect(485, 302, 52, 22), QRect(544, 301, 57, 24),
                               QRect(505, 332, 261, 24), QRect(505, 359, 261, 20), QRect(485, 384, 281, 22),
                               QRect(485, 413, 281, 44)})
            p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(Qt::white);
        // Status text and version in white on the footer.
        p.drawText(QRect(8, 496, 649, 16), Qt::AlignVCenter, QStringLiteral("FPS: 25.00 Size: 640x360 ..."));
        p.drawText(QRect(744, 495, 36, 18), Qt::AlignVCenter | Qt::AlignRight,
                   QStringLiteral("v%1").arg(ApplicationVersion()));
    });
    auto* slider = new TSliderBar(form.get());
    slider->setGeometry(SliderOnForm);
    Dress(*slider);
    slider->SetMax(100);
    // Same position and selection as in the timeline snapshots.
    slider->SetPosition(45);
    slider->SetSelStart(20);
    slider->SetSelEnd(70);
    // Button x positions on the form; all of them share y 374 and the 32 × 32 size.
    const std::vector<std::pair<QString, int>> buttons = {{QStringLiteral("start_point"), 31},
                                                          {QStringLiteral("pause"), 177},
                                                          {QStringLiteral("play"), 217},
                                                          {QStringLiteral("stop"), 257},
                                                          {QStringLiteral("end_point"), 409}};
    for (const auto& [name, x] : buttons) {
        auto* button = new TImageButton(form.get());
        button->setGeometry(x, 374, 32, 32);
        Dress(*button, name);
    }
    return form->grab().toImage();
}

// The three sheets are registered under their own names.
const TSnapshotRegistry::Entry sliderStates(QStringLiteral("slider_states"), SliderStates);
const TSnapshotRegistry::Entry buttonStates(QStringLiteral("imagebutton_states"), ButtonStates);
const TSnapshotRegistry::Entry layout(QStringLiteral("artwork_layout"), Layout);

} // namespace
