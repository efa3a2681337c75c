#pragma once
// TLinkLabel: a label that acts as a link: a left click released over it runs OnClick.
// Ownership: a child widget owned by its Qt parent. Threading: GUI thread only.

#include <QLabel>

#include <functional>

class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(QWidget* parent = nullptr);

    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
