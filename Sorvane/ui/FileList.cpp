#include "ui/FileList.h"

#include <QEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace sorvane {

FileList::FileList(QWidget* parent)
    : QScrollArea(parent)
    , m_content(new QWidget)
    , m_rows(new QVBoxLayout(m_content))
{
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(15);
    m_rows->addStretch(1);
    setWidget(m_content);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list lies on the card; only its rows are drawn.
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    setMinimumHeight(leastHeight);
    setMaximumHeight(mostHeight);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

FileList::~FileList() = default;

QVBoxLayout* FileList::rowLayout() const
{
    return m_rows;
}

QWidget* FileList::content() const
{
    return m_content;
}

void FileList::setHeightCap(int cap)
{
    cap = std::clamp(cap, leastHeight, mostHeight);
    if (cap == m_cap)
        return;
    m_cap = cap;
    updateGeometry();
}

int FileList::heightCap() const
{
    return m_cap;
}

int FileList::rowsHeightForWidth(int width) const
{
    width = std::max(width, 1);
    for (const RowsHeight& known : m_rowsHeights) {
        if (known.width == width)
            return known.height;
    }
    const int height = m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : m_content->sizeHint().height();
    m_rowsHeights[m_nextRowsHeight] = {width, height};
    m_nextRowsHeight = (m_nextRowsHeight + 1) % m_rowsHeights.size();
    return height;
}

void FileList::forgetRowsHeights()
{
    m_rowsHeights.fill({});
}

bool FileList::hasHeightForWidth() const
{
    return true;
}

int FileList::heightForWidth(int width) const
{
    return std::clamp(rowsHeightForWidth(width), leastHeight, m_cap);
}

QSize FileList::sizeHint() const
{
    return {QScrollArea::sizeHint().width(), heightForWidth(width())};
}

QSize FileList::minimumSizeHint() const
{
    return {QScrollArea::minimumSizeHint().width(), leastHeight};
}

void FileList::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    chooseScrollBar();
}

bool FileList::eventFilter(QObject* watched, QEvent* event)
{
    const bool handled = QScrollArea::eventFilter(watched, event);
    if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        // Rows came, went or changed: the list's own height for its width changes with them, which the card's
        // layout learns only when told.
        forgetRowsHeights();
        updateGeometry();
        chooseScrollBar();
    }
    return handled;
}

void FileList::chooseScrollBar()
{
    // The rows are measured at the list's whole width: when they are taller than the list there, the scroll
    // bar takes its room and the narrower rows are taller still, so the choice never flips back.
    const bool scrolls = rowsHeightForWidth(width()) > height();
    const Qt::ScrollBarPolicy policy = scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (verticalScrollBarPolicy() != policy)
        setVerticalScrollBarPolicy(policy);
}

} // namespace sorvane
