#include "ui/DropZone.h"

#include "ui/ColorScheme.h"
#include "ui/Symbol.h"
#include "ui/Typography.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace sorvane {

namespace {

constexpr int padding = 24;
constexpr int leastHeight = 100;
constexpr qreal cornerRadius = 20;
constexpr int iconSide = 40;      // the document symbol, drawn at the size of 34-pixel type
constexpr int plusSide = 22;      // the plus symbol, at the size of a second-level title
constexpr int iconSpacing = 18;
constexpr int lineSpacing = 6;
constexpr qreal borderWidth = 1.5;

// Null data and data without URLs count as carrying no file. One file URL among others is enough,
// and the list is not filtered: a handler may also get URLs of other schemes.
bool carriesFileUrl(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(),
        [](const QUrl& url) { return url.scheme().compare(u"file", Qt::CaseInsensitive) == 0; });
}

// Takes a drag or drop of file URLs as a copy, whatever the source proposed; the zone only copies, so a drag
// that cannot be taken as a copy is not taken at all. True when taken.
bool takesAsCopy(QDropEvent& event)
{
    if (!carriesFileUrl(event.mimeData()) || !event.possibleActions().testFlag(Qt::CopyAction)) {
        event.ignore();
        return false;
    }
    event.setDropAction(Qt::CopyAction);
    event.accept();
    return true;
}

// The fill, the focus ring and the click test all use this shape, so what is seen and what answers
// a click stay alike.
QPainterPath zoneShape(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
    return path;
}

} // namespace

DropZone::DropZone(QWidget* parent)
    : QAbstractButton(parent)
{
    setAcceptDrops(true);
    // Reached with the Tab key; a click chooses files without taking the focus, so no focus ring is left
    // behind in the zone once the chooser closes.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Drop files here or choose files"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

DropZone::~DropZone() = default;

void DropZone::setDropHandler(DropHandler handler)
{
    m_dropHandler = std::move(handler);
}

void DropZone::setFilesListed(bool listed)
{
    if (m_filesListed == listed)
        return;
    m_filesListed = listed;
    // The two titles differ in length, and the size hint is measured from the current one.
    updateGeometry();
    update();
}

QString DropZone::title() const
{
    return m_filesListed ? QStringLiteral("Drop new files to replace this selection")
                         : QStringLiteral("Drop your files here");
}

QString DropZone::subtitle() const
{
    return QStringLiteral("Images, documents, audio & video  \u00B7  or click to browse");
}

// The widget itself stays enabled, because Qt delivers no drops to a disabled one. Refusal is done
// in the mouse and key handlers instead.
void DropZone::setClickEnabled(bool enabled)
{
    if (m_clickEnabled == enabled)
        return;
    m_clickEnabled = enabled;
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

bool DropZone::clickEnabled() const
{
    return m_clickEnabled;
}

bool DropZone::targeted() const
{
    return m_targeted;
}

QFont DropZone::titleFont() const
{
    return systemFont(font(), 19, QFont::DemiBold);
}

QFont DropZone::subtitleFont() const
{
    return systemFont(font(), 13);
}

QSize DropZone::sizeHint() const
{
    const QFontMetrics titleMetrics(titleFont());
    const QFontMetrics subtitleMetrics(subtitleFont());
    const int textWidth = std::max(titleMetrics.horizontalAdvance(title()),
        subtitleMetrics.horizontalAdvance(subtitle()));
    const int textHeight = titleMetrics.height() + lineSpacing + subtitleMetrics.height();
    // Text 300 pixels wide gives 48 + 40 + 18 + 300 + 18 + 22 = 446. The height stays at 100 until
    // the two lines together are taller than 52, as 2 * 24 + 52 = 100.
    const int width = 2 * padding + iconSide + iconSpacing + textWidth + iconSpacing + plusSide;
    const int height = std::max(leastHeight, 2 * padding + std::max(iconSide, textHeight));
    return {width, height};
}

// Leaves no width for text, 48 + 40 + 18 + 22 = 128, since painting elides both lines to whatever
// room there is. The height is not reduced.
QSize DropZone::minimumSizeHint() const
{
    return {2 * padding + iconSide + iconSpacing + plusSide, sizeHint().height()};
}

void DropZone::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentColor(colorScheme(palette()));
    const QRectF area = rect();

    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(accent, m_targeted ? 0.12 : 0.045));
    painter.drawPath(zoneShape(area));

    // The border lies inside the zone's edge, so its outer side is the edge itself. With the keyboard focus it
    // deepens as under a hovering drag; the zone draws no second ring inside it.
    QPen border(withOpacity(accent, m_targeted || hasFocus() ? 0.8 : 0.25), borderWidth);
    border.setDashPattern({7 / borderWidth, 5 / borderWidth});
    border.setMiterLimit(10);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    const qreal inset = borderWidth / 2;
    QPainterPath edge;
    edge.addRoundedRect(area.adjusted(inset, inset, -inset, -inset), cornerRadius - inset, cornerRadius - inset);
    painter.drawPath(edge);

    // A zone that refuses clicks shows its content dimmed, as a disabled button would.
    painter.setOpacity(m_clickEnabled ? 1.0 : 0.5);
    const QRectF content = area.adjusted(padding, padding, -padding, -padding);
    const QRectF icon(content.left(), content.center().y() - iconSide / 2.0, iconSide, iconSide);
    paintSymbol(painter, Symbol::arrowDownDocumentFill, icon, accent);
    const QRectF plus(content.right() - plusSide, content.center().y() - plusSide / 2.0, plusSide, plusSide);
    paintSymbol(painter, Symbol::plusCircleFill, plus, withOpacity(accent, 0.65));

    const QFontMetricsF titleMetrics(titleFont());
    const QFontMetricsF subtitleMetrics(subtitleFont());
    const qreal textLeft = icon.right() + iconSpacing;
    const qreal textWidth = std::max(0.0, plus.left() - iconSpacing - textLeft);
    const qreal textHeight = titleMetrics.height() + lineSpacing + subtitleMetrics.height();
    const qreal textTop = content.center().y() - textHeight / 2;
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(titleFont());
    painter.drawText(QRectF(textLeft, textTop, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(title(), Qt::ElideRight, textWidth));
    painter.setPen(secondaryTextColor(palette()));
    painter.setFont(subtitleFont());
    painter.drawText(QRectF(textLeft, textTop + titleMetrics.height() + lineSpacing, textWidth,
                         subtitleMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, subtitleMetrics.elidedText(subtitle(), Qt::ElideRight, textWidth));

}

bool DropZone::hitButton(const QPoint& position) const
{
    // The whole rounded panel answers clicks, also where nothing is drawn.
    return zoneShape(rect()).contains(position);
}

// Without the base class seeing the press, the button never goes down and the release makes no
// click. The ignored event passes on to the parent.
void DropZone::mousePressEvent(QMouseEvent* event)
{
    if (!m_clickEnabled) {
        event->ignore();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

// Keeps the Space key from pressing the button while clicks are refused. Every other key that
// arrives here is passed on as well.
void DropZone::keyPressEvent(QKeyEvent* event)
{
    if (!m_clickEnabled) {
        event->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void DropZone::dragEnterEvent(QDragEnterEvent* event)
{
    if (takesAsCopy(*event))
        setTargeted(true);
}

void DropZone::dragMoveEvent(QDragMoveEvent* event)
{
    takesAsCopy(*event);
}

void DropZone::dragLeaveEvent(QDragLeaveEvent* event)
{
    setTargeted(false);
    QAbstractButton::dragLeaveEvent(event);
}

void DropZone::dropEvent(QDropEvent* event)
{
    setTargeted(false);
    if (!takesAsCopy(*event))
        return;
    // The dropped data ends with the event, so the handler gets its own copy of the URLs.
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!m_dropHandler || !m_dropHandler(urls))
        event->ignore();
}

// Signals only real changes. The new state is stored before the signal, so a slot that calls
// targeted() reads the same value it was given.
void DropZone::setTargeted(bool targeted)
{
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    update();
    Q_EMIT targetedChanged(targeted);
}

} // namespace sorvane
