/*
 * Draws a filled button with a label, an arrow and, while busy, room for a spinner, all placed by
 * hand without a layout. The size hint, the spinner's place and the painting rest on the same
 * constants and label font, so a change of spacing in one must be matched in the others. The
 * spinner is a child widget that is moved and shown here but not painted by paintEvent.
 */
#include "ui/ConvertButton.h"

#include "ui/ColorScheme.h"
#include "ui/Spinner.h"
#include "ui/Symbol.h"
#include "ui/Typography.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QShortcut>

namespace sorvane {

namespace {

constexpr int horizontalPadding = 10 + 8; // the label's own padding and the large button's margin
constexpr int verticalPadding = 5 + 6;
constexpr int itemSpacing = 8;
constexpr int arrowSide = 16;
constexpr int spinnerSide = 16;
constexpr qreal cornerRadius = 8;

} // namespace

ConvertButton::ConvertButton(QWidget* parent)
    : QAbstractButton(parent)
    , m_spinner(new Spinner(this, spinnerSide))
    , m_keypadShortcut(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this))
{
    setText(QStringLiteral("Convert Files"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    // An abstract button holds a single shortcut, and the keypad's Enter is a different key from
    // Return, so it needs a shortcut object of its own.
    connect(m_keypadShortcut, &QShortcut::activated, this, [this] {
        if (isEnabled())
            animateClick();
    });
    // The spinner sits on the tint, so its text colour is made white like the label's.
    QPalette spinnerColors = m_spinner->palette();
    spinnerColors.setColor(QPalette::WindowText, Qt::white);
    m_spinner->setPalette(spinnerColors);
    m_spinner->hide();
}

ConvertButton::~ConvertButton() = default;

void ConvertButton::setFileCount(qsizetype count)
{
    const QString label = count == 1 ? QStringLiteral("Convert File") : QStringLiteral("Convert Files");
    // Asked on every update of the window, also on each progress report; only a new label needs new room.
    if (label == text())
        return;
    setText(label);
    // A button's new text replaces its shortcut with the text's mnemonic (none here), so the key is set again.
    setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    updateGeometry();
    placeSpinner();
}

// Changes the look only; whether the button can be pressed is left to its enabled state.
void ConvertButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    m_spinner->setVisible(busy);
    updateGeometry();
    placeSpinner();
    update();
}

bool ConvertButton::isBusy() const
{
    return m_busy;
}

QFont ConvertButton::labelFont() const
{
    return systemFont(font(), 15, QFont::DemiBold);
}

QSize ConvertButton::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    // With a label 90 wide this is 36 + 90 + 8 + 16 = 150, and 174 when busy.
    int width = 2 * horizontalPadding + metrics.horizontalAdvance(text()) + itemSpacing + arrowSide;
    if (m_busy)
        width += spinnerSide + itemSpacing;
    const int height = 2 * verticalPadding + std::max({metrics.height(), arrowSide, spinnerSide});
    return {width, height};
}

void ConvertButton::placeSpinner()
{
    m_spinner->move(horizontalPadding, (height() - spinnerSide) / 2);
}

void ConvertButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        update();
    QAbstractButton::changeEvent(event);
}

void ConvertButton::paintEvent(QPaintEvent*)
{
    // The height may have changed since the last call, so the spinner is centred again before each
    // paint.
    placeSpinner();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The tint is the same in both schemes; a disabled button fades, a pressed one darkens.
    QColor fill = actionColor();
    if (isDown())
        fill = fill.darker(120);
    // Set before any drawing, so that the tint, the focus ring and the label fade together.
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(Qt::white, 0.7), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), cornerRadius - 2, cornerRadius - 2);
    }

    const QFontMetrics metrics(labelFont());
    int left = horizontalPadding + (m_busy ? spinnerSide + itemSpacing : 0);
    painter.setPen(Qt::white);
    painter.setFont(labelFont());
    const QRect textBox(left, 0, metrics.horizontalAdvance(text()), height());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, text());
    // The right of a QRect is its last pixel, one less than left plus width, hence the + 1. A
    // label 90 wide covers 18 to 107 and the arrow starts at 116, which leaves 18 of padding in a
    // width of 150.
    left = textBox.right() + 1 + itemSpacing;
    paintSymbol(
        painter, Symbol::arrowRight, QRectF(left, (height() - arrowSide) / 2.0, arrowSide, arrowSide), Qt::white);
}

} // namespace sorvane
