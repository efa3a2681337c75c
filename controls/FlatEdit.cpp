#include "controls/FlatEdit.h"

#include "controls/FormLook.h"

#include "platform/Exception.h"

#include <QApplication>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QValidator>
#include <QWheelEvent>

#include <limits>

// QLineEdit's own maximum length would also cut text set in code (stepping past 99999 must give
// 100000), so the limit is a validator: Qt validates what the user types or pastes, not setText.
class TFlatEditLengthLimit : public QValidator {
public:
    explicit TFlatEditLengthLimit(const TFlatEditBase& edit) : FEdit(edit) {}
    State validate(QString& input, int&) const override {
        return FEdit.AllowsLength(input.size()) ? Acceptable : Invalid;
    }

private:
    const TFlatEditBase& FEdit;
};

namespace {

constexpr QChar kBackspace = QChar(8);

// The character a key press types, as the key filter sees it: control keys that produce a
// character (Backspace, Enter, Escape, Ctrl+letter such as the clipboard shortcuts) count too;
// pure navigation and function keys type nothing.
std::optional<QChar> TypedChar(const QKeyEvent& event) {
    const bool control = event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    switch (event.key()) {
    case Qt::Key_Backspace:
        return control ? QChar(0x7f) : kBackspace;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QChar(13);
    case Qt::Key_Escape:
        return QChar(27);
    default:
        break;
    }
    if (control && !(event.modifiers() & Qt::AltModifier) && event.key() >= Qt::Key_A &&
        event.key() <= Qt::Key_Z)
        return QChar(event.key() - Qt::Key_A + 1);
    const QString text = event.text();
    if (text.isEmpty() || !text.front().isPrint())
        return std::nullopt;
    return text.front();
}

} // namespace

std::optional<int32_t> ParseInteger(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    if (i == text.size())
        return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

TFlatEditBase::TFlatEditBase(QWidget* parent)
    : QLineEdit(parent), FLengthLimit(std::make_unique<TFlatEditLengthLimit>(*this)) {
    setFrame(false);
    // The frame is painted into this band; the text area starts inside it.
    setTextMargins(3, 3, 3, 3);
    // paintEvent fills the background itself: under an application style sheet Qt paints a
    // frameless line edit in the style's own base colour, not the palette's.
    setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    setValidator(FLengthLimit.get());
    WatchParent();
    FollowParentColor();
    setGeometry(0, 0, 121, 19);
    AdjustHeight();
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { FLastLength = text.size(); });
    // Hover highlight depends on which control has the focus, so re-check it when that changes.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        if (FMouseInControl)
            RedrawBorder();
    });
    RedrawBorder();
}

TFlatEditBase::~TFlatEditBase() = default;

bool TFlatEditBase::AllowsLength(qsizetype length) const {
    // Shortening is always allowed, also when stepping has left a text above the limit.
    return FSettingDirectly || length <= FMaxLength || length < FLastLength;
}

void TFlatEditBase::setColorFocused(const QColor& value) {
    FColorFocused = value;
    RedrawBorder();
}

void TFlatEditBase::setColorBorder(const QColor& value) {
    FColorBorder = value;
    RedrawBorder();
}

void TFlatEditBase::setColorFlat(const QColor& value) {
    FColorFlat = value;
    FParentColor = false;
    RedrawBorder();
}

void TFlatEditBase::setParentColor(bool value) {
    if (value == FParentColor)
        return;
    FParentColor = value;
    if (value) {
        FollowParentColor();
        RedrawBorder();
    }
}

// The style sheet gives the box a palette of its own, so a change of the parent's colour no
// longer reaches it by propagation: the box watches its parent instead.
void TFlatEditBase::WatchParent() {
    if (FWatchedParent == parentWidget())
        return;
    if (FWatchedParent)
        FWatchedParent->removeEventFilter(this);
    FWatchedParent = parentWidget();
    if (FWatchedParent)
        FWatchedParent->installEventFilter(this);
}

bool TFlatEditBase::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FWatchedParent && event->type() == QEvent::PaletteChange && FParentColor) {
        FollowParentColor();
        RedrawBorder();
    }
    return QLineEdit::eventFilter(watched, event);
}

void TFlatEditBase::FollowParentColor() {
    if (FParentColor && parentWidget())
        FColorFlat = parentWidget()->palette().color(parentWidget()->backgroundRole());
}

int32_t TFlatEditBase::asInteger() const {
    const QString value = text();
    if (value.isEmpty())
        return 0;
    if (const auto number = ParseInteger(value))
        return *number;
    throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(value).toStdString());
}

void TFlatEditBase::AdjustHeight() {
    resize(width(), QFontMetrics(font()).height() + 6);
}

void TFlatEditBase::SetTextDirectly(int64_t value) {
    struct Restore {
        bool& flag;
        ~Restore() { flag = false; }
    } restore{FSettingDirectly};
    FSettingDirectly = true;
    setText(QString::number(value));
}

void TFlatEditBase::StepUp() {
    if (!StepsNumbers())
        return;
    const int32_t value = asInteger();
    if (FMaxValue == 0 || value < FMaxValue)
        SetTextDirectly(int64_t(value) + 1);
}

void TFlatEditBase::StepDown() {
    if (!StepsNumbers())
        return;
    const int32_t value = asInteger();
    if (FMinValue < value)
        SetTextDirectly(int64_t(value) - 1);
}

bool TFlatEditBase::Highlighted() const {
    if (!isEnabled())
        return false;
    if (hasFocus())
        return true;
    // Hovering must not light up a second box while the user types in another one.
    return FMouseInControl && dynamic_cast<const TFlatEditBase*>(QApplication::focusWidget()) == nullptr;
}

void TFlatEditBase::RedrawBorder() {
    const QColor background = Highlighted() ? FColorFocused : FColorFlat;
    QPalette pal = palette();
    // All groups, so that a disabled or inactive box keeps the flat colour too.
    if (pal.color(QPalette::Active, QPalette::Base) != background ||
        pal.color(QPalette::Inactive, QPalette::Base) != background ||
        pal.color(QPalette::Disabled, QPalette::Base) != background) {
        pal.setColor(QPalette::Base, background);
        setPalette(pal);
    }
    update();
}

bool TFlatEditBase::IsValidChar(QChar key) const {
    switch (FValueType) {
    case evtInteger:
        return key == kBackspace || (key >= u'0' && key <= u'9');
    case evtDefault:
        return true;
    case evtFloat:
        break;
    }
    return false;
}

void TFlatEditBase::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Delete:
        event->accept();
        return;
    case Qt::Key_Up:
        StepUp();
        QLineEdit::keyPressEvent(event);
        return;
    case Qt::Key_Down:
        StepDown();
        QLineEdit::keyPressEvent(event);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Types nothing, and goes on to the dialog, whose default button it presses.
        QLineEdit::keyPressEvent(event);
        return;
    default:
        break;
    }
    const auto key = TypedChar(*event);
    if (!key || FValueType == evtDefault) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (!IsValidChar(*key)) {
        event->accept();
        return;
    }
    // The placeholder rules edit the text themselves, which a read-only box must not allow.
    if (isReadOnly()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (text() == u"0") {
        // A digit replaces the placeholder instead of landing in front of it.
        if (*key >= u'1' && *key <= u'9')
            setSelection(0, 1);
        else
            setCursorPosition(0);
    }
    if (*key == kBackspace && (text().size() <= 1 || selectedText() == text())) {
        // Backspace never empties the box: the placeholder comes back with the caret before it,
        // where the Backspace itself then deletes nothing.
        setText(QStringLiteral("0"));
        setCursorPosition(0);
    }
    const int selStart = hasSelectedText() ? selectionStart() : cursorPosition();
    if (*key == u'0' && !text().isEmpty() && selStart == 0) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TFlatEditBase::inputMethodEvent(QInputMethodEvent* event) {
    // Composed text would pass by the key filter.
    if (FValueType != evtDefault) {
        event->accept();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void TFlatEditBase::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (!StepsNumbers() || !hasFocus() || delta == 0) {
        QLineEdit::wheelEvent(event);
        return;
    }
    if (delta < 0)
        StepDown();
    else
        StepUp();
    event->accept();
}

void TFlatEditBase::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    RedrawBorder();
}

void TFlatEditBase::focusOutEvent(QFocusEvent* event) {
    if (FValueType == evtFloat)
        setCursorPosition(0);
    QLineEdit::focusOutEvent(event);
    RedrawBorder();
}

void TFlatEditBase::enterEvent(QEnterEvent* event) {
    if (QApplication::activeWindow())
        FMouseInControl = true;
    QLineEdit::enterEvent(event);
    RedrawBorder();
}

void TFlatEditBase::leaveEvent(QEvent* event) {
    FMouseInControl = false;
    QLineEdit::leaveEvent(event);
    RedrawBorder();
}

void TFlatEditBase::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    switch (event->type()) {
    case QEvent::ParentChange:
        WatchParent();
        [[fallthrough]];
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        FollowParentColor();
        RedrawBorder();
        break;
    case QEvent::EnabledChange:
        RedrawBorder();
        break;
    case QEvent::FontChange:
        // The height follows the font; bounds given after the font stay as given.
        AdjustHeight();
        break;
    default:
        break;
    }
}

void TFlatEditBase::paintEvent(QPaintEvent* event) {
    const QColor background = Highlighted() ? FColorFocused : FColorFlat;
    {
        QPainter painter(this);
        painter.fillRect(rect(), background);
    }
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    QRect r = rect();
    // The focused box wears the orange border of a focused push button: the keyboard's mark.
    FrameRect(painter, r, hasFocus() ? FocusColour() : FColorBorder);
    r.adjust(1, 1, -1, -1);
    FrameRect(painter, r, background);
    r.adjust(1, 1, -1, -1);
    FrameRect(painter, r, background);
}
