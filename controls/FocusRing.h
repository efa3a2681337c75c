#pragma once
// TFocusRing: a frame around whichever field of a window has the keyboard focus (a text box, a spin
// box or a drop-down list), drawn just outside the field so that the field keeps its own look: a
// band in the focus colour inside a dark line, which shows on white and on grey alike.
// Ownership: created as a child of the window it watches; it moves into the focused field's parent
// and so always stays inside the window, which frees it. Threading: GUI thread only.

#include <QPointer>
#include <QWidget>

class TFocusRing : public QWidget {
    Q_OBJECT
public:
    // How far the frame reaches outside the field.
    static constexpr int Reach = 3;

    explicit TFocusRing(QWidget& window);

    // The field it surrounds, or null while no field of the window has the focus.
    QWidget* Field() const { return FField; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Follows the field when it moves, changes size or hides.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FocusChanged(QWidget* focused);
    void Follow();

    QPointer<QWidget> FWindow;
    QPointer<QWidget> FField;
};
