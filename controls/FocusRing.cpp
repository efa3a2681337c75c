#include "controls/FocusRing.h"

#include "controls/FormLook.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>

namespace {

// The widget the user sees as the field: a spin box or an editable drop-down list hands its focus to
// the text box inside it.
QWidget* FieldOf(QWidget* focused) {
    QWidget* field = focused;
    while (field != nullptr && field->parentWidget() != nullptr &&
           field->parentWidget()->focusProxy() == field)
        field = field->parentWidget();
    if (qobject_cast<QLineEdit*>(field) || qobject_cast<QAbstractSpinBox*>(field) ||
        qobject_cast<QComboBox*>(field))
        return field;
    return nullptr;
}

} // namespace

TFocusRing::TFocusRing(QWidget& window) : QWidget(&window), FWindow(&window) {
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { FocusChanged(now); });
}

void TFocusRing::FocusChanged(QWidget* focused) {
    QWidget* field = FWindow && focused && FWindow->isAncestorOf(focused) ? FieldOf(focused) : nullptr;
    // A focus that leaves the window (another window, a message box) keeps the frame where it was.
    if (focused != nullptr && field == nullptr && FWindow && !FWindow->isAncestorOf(focused))
        return;
    if (FField)
        FField->removeEventFilter(this);
    FField = field;
    if (!FField) {
        hide();
        return;
    }
    FField->installEventFilter(this);
    setParent(FField->parentWidget());
    Follow();
}

void TFocusRing::Follow() {
    if (!FField || !FField->isVisible()) {
        hide();
        return;
    }
    setGeometry(FField->geometry().adjusted(-Reach, -Reach, Reach, Reach));
    raise();
    show();
    update();
}

bool TFocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FField) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Hide || type == QEvent::Show)
            Follow();
    }
    return QWidget::eventFilter(watched, event);
}

void TFocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Only the band around the field: the field itself shows through.
    FrameRect(painter, rect(), QColor(0x28, 0x31, 0x3c));
    for (int inset = 1; inset < Reach; ++inset)
        FrameRect(painter, rect().adjusted(inset, inset, -inset, -inset), FocusColour());
}
