#include "ui/WindowColumn.h"

#include "ui/ColorScheme.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>

namespace sorvane {

WindowColumn::WindowColumn(QWidget* parent)
    : QWidget(parent)
    , m_column(new QWidget(this))
    , m_layout(new QVBoxLayout(m_column))
{
    // The column expands first; only once it is as wide as it may be do the gaps on both sides grow, which
    // centres it.
    auto* centring = new QHBoxLayout(this);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->setSpacing(0);
    centring->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
    centring->addWidget(m_column);
    centring->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
    m_column->setMaximumWidth(maximumColumnWidth);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setSpacing(spacing);
    m_layout->setAlignment(Qt::AlignTop);
}

WindowColumn::~WindowColumn() = default;

QVBoxLayout* WindowColumn::columnLayout() const
{
    return m_layout;
}

QWidget* WindowColumn::column() const
{
    return m_column;
}

void WindowColumn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor window = palette().color(QPalette::Window);
    const QColor accent = withOpacity(accentColor(colorScheme(palette())), 0.045);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, window);
    // The accent is laid over the window colour, as a translucent layer would be.
    const auto blend = [](const QColor& top, const QColor& bottom) {
        const qreal alpha = top.alphaF();
        return QColor::fromRgbF(static_cast<float>(top.redF() * alpha + bottom.redF() * (1 - alpha)),
            static_cast<float>(top.greenF() * alpha + bottom.greenF() * (1 - alpha)),
            static_cast<float>(top.blueF() * alpha + bottom.blueF() * (1 - alpha)));
    };
    gradient.setColorAt(1, blend(accent, window));
    painter.fillRect(rect(), gradient);
}

} // namespace sorvane
