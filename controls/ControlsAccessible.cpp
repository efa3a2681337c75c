/*
 * Gives Qt's accessibility layer an interface for three custom controls: the picture button, the
 * slider bar and the hint window. The factory picks the interface by the object's type. Each
 * interface is a thin QAccessibleWidget wrapper that reads its widget live on every query, so it
 * keeps no copy of any value. InstallControlsAccessible registers the factory with Qt once per
 * process. After that, Qt asks the factory for each object it needs an interface for and owns
 * whatever it returns.
 */
#include "controls/ControlsAccessible.h"

#include "controls/FlatHint.h"
#include "controls/ImageButton.h"
#include "controls/SliderBar.h"

#include <QAccessibleWidget>

namespace {

// The picture buttons have no Q_OBJECT, so Qt sees them as plain widgets: the state and the press
// action come from here.
class TImageButtonAccessible : public QAccessibleWidget {
public:
    explicit TImageButtonAccessible(TImageButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    TImageButton* Button() const { return static_cast<TImageButton*>(widget()); }

    // Starts from the base state and only adds flags, so an enabled button keeps whatever QWidget
    // reports.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // Its own Enabled flag, not QWidget's, decides whether it clicks.
        if (!Button()->Enabled()) {
            s.disabled = true;
            s.focusable = false;
        }
        return s;
    }

    // A disabled button offers no action at all, so assistive technology lists nothing to press.
    QStringList actionNames() const override {
        return Button()->Enabled() ? QStringList{pressAction()} : QStringList{};
    }

    // Enabled is checked again because a client may call an action it listed earlier. A button
    // without OnClick makes the press do nothing.
    void doAction(const QString& action) override {
        if (action == pressAction() && Button()->Enabled() && Button()->OnClick)
            Button()->OnClick(Button());
    }
};

class TSliderBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TSliderBarAccessible(TSliderBar* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    TSliderBar* Slider() const { return static_cast<TSliderBar*>(widget()); }

    // Qt finds the value interface by asking for it here, not through C++ inheritance. Without
    // this the slider would report no value.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // A set ValueText formatter turns the raw position into the spoken value, so a position of 90
    // can read as a time instead of "90".
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return Slider()->ValueText ? Slider()->ValueText(Slider()->Position())
                                       : QString::number(Slider()->Position());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return QVariant::fromValue<qlonglong>(Slider()->Position()); }
    // Moved only by the user, through the mouse and the keys, which report the move.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return QVariant::fromValue<qlonglong>(Slider()->Max()); }
    // The range always starts at 0; only the maximum comes from the slider.
    QVariant minimumValue() const override { return QVariant::fromValue<qlonglong>(0); }
    QVariant minimumStepSize() const override { return QVariant::fromValue<qlonglong>(Slider()->SingleStep); }
};

class THintWindowAccessible : public QAccessibleWidget {
public:
    explicit THintWindowAccessible(TMyFlatHintWindow* window)
        : QAccessibleWidget(window, QAccessible::ToolTip) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name || t == QAccessible::Description)
            return static_cast<TMyFlatHintWindow*>(widget())->Text();
        return QAccessibleWidget::text(t);
    }
};

} // namespace

// Qt's accessibility cache owns what the factory makes.
QAccessibleInterface* ControlsAccessibleFactory(const QString&, QObject* object) {
    // dynamic_cast works without Q_OBJECT metadata, which the picture buttons lack; the hint
    // window is matched with qobject_cast.
    if (auto* button = dynamic_cast<TImageButton*>(object))
        return new TImageButtonAccessible(button);
    if (auto* slider = dynamic_cast<TSliderBar*>(object))
        return new TSliderBarAccessible(slider);
    if (auto* hint = qobject_cast<TMyFlatHintWindow*>(object))
        return new THintWindowAccessible(hint);
    return nullptr;
}

void InstallControlsAccessible() {
    // The function-local static runs its initialiser once, even across threads, so the many
    // constructor calls register the factory only one time.
    static const bool installed = [] {
        QAccessible::installFactory(ControlsAccessibleFactory);
        return true;
    }();
    (void)installed;
}
