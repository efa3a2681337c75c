#pragma once
// Single-line edit with a flat three-pixel frame, a highlight that follows focus and hover, a key
// filter for whole numbers and stepping with Up, Down and the mouse wheel.
// Ownership: a Qt widget, owned by its parent widget; it owns only its length validator.
// Threading: GUI thread only.

#include <QColor>
#include <QLineEdit>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>

class TFlatEditLengthLimit;

// evtDefault is a plain text box: nothing is filtered and nothing steps.
enum TEditValueType : std::uint8_t { evtInteger = 0, evtFloat = 1, evtDefault = 2 };

class TFlatEditBase : public QLineEdit {
    Q_OBJECT
public:
    explicit TFlatEditBase(QWidget* parent = nullptr);
    ~TFlatEditBase() override;

    QColor ColorFocused() const { return FColorFocused; }
    void setColorFocused(const QColor& value);
    QColor ColorBorder() const { return FColorBorder; }
    void setColorBorder(const QColor& value);
    QColor ColorFlat() const { return FColorFlat; }
    // An explicit flat colour stops following the parent's colour.
    void setColorFlat(const QColor& value);
    bool ParentColor() const { return FParentColor; }
    void setParentColor(bool value);

    TEditValueType ValueType() const { return FValueType; }
    void setValueType(TEditValueType value) { FValueType = value; }
    int32_t MinValue() const { return FMinValue; }
    void setMinValue(int32_t value) { FMinValue = value; }
    // 0 means no upper limit.
    int32_t MaxValue() const { return FMaxValue; }
    void setMaxValue(int32_t value) { FMaxValue = value; }

    // Limits what the user types or pastes; text set in code (setText, stepping) may be longer.
    // Hides QLineEdit's own limit, which would also cut text set in code: call it through this type.
    int MaxLength() const { return FMaxLength; }
    void setMaxLength(int value) { FMaxLength = value; }

    // 0 for an empty text; throws Exception "'<text>' is not a valid integer value" otherwise.
    int32_t asInteger() const;

    // Height := the font's full height plus the frame and its gap (6 pixels). Forms that give
    // explicit bounds do not call it.
    void AdjustHeight();

    // Both throw the conversion error on a non-numeric text and do nothing for evtFloat and evtDefault.
    void StepUp();
    void StepDown();

    bool Highlighted() const;

protected:
    virtual bool IsValidChar(QChar key) const;

    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WatchParent();
    void RedrawBorder();
    void FollowParentColor();
    bool StepsNumbers() const { return FValueType == evtInteger; }
    // Sets the text as stepping does: fires textChanged, ignores read-only and the length limit.
    void SetTextDirectly(int64_t value);

    QColor FColorFocused{255, 255, 255};
    QColor FColorBorder{160, 150, 131};
    QColor FColorFlat{235, 234, 225};
    bool FParentColor = true;
    TEditValueType FValueType = evtInteger;
    int32_t FMinValue = 0;
    int32_t FMaxValue = 0;
    int FMaxLength = 32767;
    bool FMouseInControl = false;
    QPointer<QWidget> FWatchedParent;

    friend class TFlatEditLengthLimit;
    bool AllowsLength(qsizetype length) const;
    std::unique_ptr<TFlatEditLengthLimit> FLengthLimit;
    qsizetype FLastLength = 0;
    bool FSettingDirectly = false;
};

// The type forms hold; every flat edit of the program is one.
class TMyFlatEdit : public TFlatEditBase {
    Q_OBJECT
public:
    using TFlatEditBase::TFlatEditBase;
};

// The text as a signed 32-bit decimal (optional sign, digits only); nullopt when it is not one.
std::optional<int32_t> ParseInteger(const QString& text);
