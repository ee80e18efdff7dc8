#include "FilesCard.h"

#include "Card.h"
#include "ColorScheme.h"
#include "ConverterModel.h"
#include "FileRow.h"
#include "LinkButton.h"
#include "SectionHeading.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace sorvane {

FilesCard::FilesCard(ConverterModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_card(new Card(Card::cardLook()))
    , m_clear(new LinkButton(QStringLiteral("Clear")))
    , m_list(new QScrollArea)
    , m_listContent(new QWidget)
    , m_listLayout(new QVBoxLayout(m_listContent))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_card);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(new SectionHeading(Symbol::docOnDoc, QStringLiteral("YOUR FILES")), 1);
    header->addWidget(m_clear);
    m_card->contentLayout()->addLayout(header);

    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(15);
    m_listLayout->addStretch(1);
    m_list->setWidget(m_listContent);
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The list lies on the card; only its rows are drawn.
    m_list->viewport()->setAutoFillBackground(false);
    m_listContent->setAutoFillBackground(false);
    m_list->setMinimumHeight(leastListHeight);
    m_list->setMaximumHeight(mostListHeight);
    m_card->contentLayout()->addWidget(m_list);

    connect(m_clear, &LinkButton::clicked, this, [this] { m_model.clearFiles(); });
    refresh();
}

FilesCard::~FilesCard() = default;

void FilesCard::refresh()
{
    m_clear->setEnabled(!m_model.busy());
    const std::vector<DetectedFile>& files = m_model.files();
    const QColor ink = secondaryTextColor(palette());

    // Rows of files no longer listed go; the others are kept and moved into the batch's order.
    std::vector<Entry> kept;
    kept.reserve(files.size());
    for (const DetectedFile& file : files) {
        const auto known = std::find_if(
            m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.id == file.id; });
        if (known != m_entries.end()) {
            // The window is updated on every progress report; a row whose file is as it was is left alone.
            if (!(known->media == file.media)) {
                known->row->setFile(file, m_icons.iconFor(file, ink));
                known->media = file.media;
            }
            kept.push_back(*known);
            known->row = nullptr;
        } else {
            kept.push_back({file.id, new FileRow(file, m_icons.iconFor(file, ink), m_listContent), file.media});
        }
    }
    for (const Entry& gone : m_entries)
        delete gone.row;
    m_icons.retainOnly(files);
    bool sameOrder = true;
    for (std::size_t i = 0; i < kept.size() && sameOrder; ++i)
        sameOrder = m_listLayout->indexOf(kept[i].row) == static_cast<int>(i);
    if (!sameOrder) {
        for (const Entry& entry : kept)
            m_listLayout->removeWidget(entry.row);
        for (std::size_t i = 0; i < kept.size(); ++i)
            m_listLayout->insertWidget(static_cast<int>(i), kept[i].row);
    }
    m_entries = std::move(kept);
    fitListHeight();
}

void FilesCard::fitListHeight()
{
    // As tall as its rows, between the list's least and most height; past that it scrolls.
    const int width = m_list->viewport()->width();
    const int content = m_listContent->hasHeightForWidth() && width > 0 ? m_listContent->heightForWidth(width)
                                                                         : m_listContent->sizeHint().height();
    const int height = std::clamp(content, leastListHeight, m_listHeightBudget);
    if (m_list->height() != height || m_list->minimumHeight() != height)
        m_list->setFixedHeight(height);
}

void FilesCard::setListHeightBudget(int height)
{
    const int budget = std::clamp(height, leastListHeight, mostListHeight);
    if (budget == m_listHeightBudget)
        return;
    m_listHeightBudget = budget;
    fitListHeight();
}

LinkButton& FilesCard::clearButton() const
{
    return *m_clear;
}

QScrollArea& FilesCard::list() const
{
    return *m_list;
}

std::vector<FileRow*> FilesCard::rows() const
{
    std::vector<FileRow*> rows;
    for (const Entry& entry : m_entries)
        rows.push_back(entry.row);
    return rows;
}

void FilesCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitListHeight();
}

} // namespace sorvane
