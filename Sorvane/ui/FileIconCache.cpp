/*
 * Keeps one entry per file id, filled at the first request and dropped once the file leaves the
 * list. A theme icon is returned whatever ink is asked for; the ink matters only for the drawn
 * fallback.
 */
#include "ui/FileIconCache.h"

#include "ui/Symbol.h"

#include <QMimeDatabase>

#include <algorithm>

namespace sorvane {

QIcon FileIconCache::iconFor(const DetectedFile& file, const QColor& fallbackInk)
{
    auto known = std::find_if(
        m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.id == file.id; });
    if (known == m_entries.end()) {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(file.url.path(), QMimeDatabase::MatchExtension);
        QIcon icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(type.genericIconName());
        // Stored even when both theme lookups failed, so the null icon spares later calls the same
        // search.
        m_entries.push_back({file.id, icon, {}, {}});
        // The push may have moved the entries, so the iterator is taken anew.
        known = std::prev(m_entries.end());
    }
    if (!known->themeIcon.isNull())
        return known->themeIcon;
    if (known->drawn.isNull() || known->ink != fallbackInk) {
        known->drawn = symbolIcon(Symbol::doc, fallbackInk);
        known->ink = fallbackInk;
    }
    return known->drawn;
}

void FileIconCache::retainOnly(std::span<const DetectedFile> files)
{
    std::erase_if(m_entries, [&](const Entry& entry) {
        return std::none_of(files.begin(), files.end(), [&](const DetectedFile& file) { return file.id == entry.id; });
    });
}

std::size_t FileIconCache::size() const
{
    return m_entries.size();
}

} // namespace sorvane
