#pragma once
// TLinkLabel: a label that acts as a link: a left click released over it runs OnClick, and so do
// Enter and Space once Tab has brought the focus to it (a dotted frame shows that).
// Ownership: a child widget owned by its Qt parent. Threading: GUI thread only.

#include <QColor>
#include <QLabel>

#include <functional>

class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(QWidget* parent = nullptr);

    std::function<void()> OnClick;

    // Underlines its current font and writes in that colour (the folder links' navy unless told).
    void ShowAsLink(const QColor& colour = QColor(0, 0, 128));

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
