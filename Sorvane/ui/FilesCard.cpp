#include "ui/FilesCard.h"

#include "ui/Card.h"
#include "ui/ColorScheme.h"
#include "ui/FileList.h"
#include "ui/FileRow.h"
#include "ui/LinkButton.h"
#include "ui/SectionHeading.h"
#include "workflow/ConverterModel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace sorvane {

FilesCard::FilesCard(ConverterModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_card(new Card(Card::cardLook()))
    , m_clear(new LinkButton(QStringLiteral("Clear")))
    , m_list(new FileList)
    , m_rowTimer(new QTimer(this))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_card);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(new SectionHeading(Symbol::docOnDoc, QStringLiteral("YOUR FILES")), 1);
    header->addWidget(m_clear);
    m_card->contentLayout()->addLayout(header);

    m_card->contentLayout()->addWidget(m_list);

    m_rowTimer->setSingleShot(true);
    m_rowTimer->setInterval(0);
    connect(m_rowTimer, &QTimer::timeout, this, [this] { makeRows(rowsPerTurn); });
    connect(m_clear, &LinkButton::clicked, this, [this] { m_model.clearFiles(); });
    refresh();
}

FilesCard::~FilesCard() = default;

void FilesCard::refresh()
{
    m_clear->setEnabled(!m_model.busy());
    const std::vector<DetectedFile>& files = m_model.files();
    const QColor ink = secondaryTextColor(palette());

    // Rows of files no longer listed go; the others are kept and moved into the batch's order. A new file
    // gets its place now and its row when its turn comes.
    std::vector<Entry> kept;
    kept.reserve(files.size());
    for (const DetectedFile& file : files) {
        const auto known = std::find_if(
            m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.id == file.id; });
        if (known != m_entries.end()) {
            // The window is updated on every progress report; a row whose file is as it was is left alone.
            if (known->row && !(known->media == file.media)) {
                known->row->setFile(file, m_icons.iconFor(file, ink));
                known->media = file.media;
            }
            kept.push_back(*known);
            known->row = nullptr;
        } else {
            kept.push_back({file.id, nullptr, file.media});
        }
    }
    for (const Entry& gone : m_entries)
        delete gone.row;
    m_icons.retainOnly(files);
    std::vector<FileRow*> made;
    for (const Entry& entry : kept) {
        if (entry.row)
            made.push_back(entry.row);
    }
    QVBoxLayout* rows = m_list->rowLayout();
    bool sameOrder = true;
    for (std::size_t i = 0; i < made.size() && sameOrder; ++i)
        sameOrder = rows->indexOf(made[i]) == static_cast<int>(i);
    if (!sameOrder) {
        for (FileRow* row : made)
            rows->removeWidget(row);
        for (std::size_t i = 0; i < made.size(); ++i)
            rows->insertWidget(static_cast<int>(i), made[i]);
    }
    m_entries = std::move(kept);
    m_list->forgetRowsHeights();
    // The first few at once, so a small batch is shown whole in the same update as the rest of the window.
    makeRows(rowsPerTurn);
}

void FilesCard::makeWaitingRows()
{
    makeRows(m_entries.size());
}

bool FilesCard::rowsWaiting() const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [](const Entry& entry) { return !entry.row; });
}

void FilesCard::makeRows(std::size_t most)
{
    const std::vector<DetectedFile>& files = m_model.files();
    const QColor ink = secondaryTextColor(palette());
    std::size_t madeNow = 0;
    int place = 0;
    for (auto entry = m_entries.begin(); entry != m_entries.end() && madeNow < most;) {
        if (entry->row) {
            ++place;
            ++entry;
            continue;
        }
        // The model may have moved on since the last refresh; a row is made from the file as it is now, and a
        // file no longer listed gets none (the refresh that follows the change would drop it anyway).
        const auto file = std::find_if(
            files.begin(), files.end(), [&](const DetectedFile& listed) { return listed.id == entry->id; });
        if (file == files.end()) {
            entry = m_entries.erase(entry);
            continue;
        }
        entry->row = new FileRow(*file, m_icons.iconFor(*file, ink), m_list->content());
        entry->media = file->media;
        m_list->rowLayout()->insertWidget(place, entry->row);
        ++place;
        ++madeNow;
        ++entry;
    }
    if (rowsWaiting())
        m_rowTimer->start();
    else
        m_rowTimer->stop();
    if (madeNow > 0) {
        m_list->forgetRowsHeights();
        Q_EMIT rowsMade();
    }
}

void FilesCard::setListHeightCap(int height)
{
    m_list->setHeightCap(height);
}

void FilesCard::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        reinkIcons();
    QWidget::changeEvent(event);
}

void FilesCard::reinkIcons()
{
    // Our own document symbol is drawn in the text colour of the scheme; a theme's icons stay as they are.
    const QColor ink = secondaryTextColor(palette());
    for (const Entry& entry : m_entries) {
        if (!entry.row)
            continue;
        const auto file = std::find_if(m_model.files().begin(), m_model.files().end(),
            [&](const DetectedFile& listed) { return listed.id == entry.id; });
        if (file != m_model.files().end())
            entry.row->setIcon(m_icons.iconFor(*file, ink));
    }
}

LinkButton& FilesCard::clearButton() const
{
    return *m_clear;
}

FileList& FilesCard::list() const
{
    return *m_list;
}

std::vector<FileRow*> FilesCard::rows() const
{
    std::vector<FileRow*> rows;
    for (const Entry& entry : m_entries) {
        if (entry.row)
            rows.push_back(entry.row);
    }
    return rows;
}

} // namespace sorvane
