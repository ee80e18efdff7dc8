/*
 * Holds one URL and answers both load requests synchronously: the completion runs exactly once,
 * before the call returns, with a value or with none. Callers must be ready for it while still
 * inside the call.
 */
#include "ui/UrlDroppedItem.h"

namespace sorvane {

UrlDroppedItem::UrlDroppedItem(QUrl url)
    : m_url(std::move(url))
{
}

UrlDroppedItem::~UrlDroppedItem() = default;

bool UrlDroppedItem::hasFileUrl() const
{
    return m_url.scheme().compare(u"file", Qt::CaseInsensitive) == 0;
}

// True even for a URL that loadUrlObject then answers with none.
bool UrlDroppedItem::canLoadUrlObject() const
{
    return true;
}

void UrlDroppedItem::loadUrlObject(std::function<void(std::optional<QUrl>)> completion)
{
    // "file://otherhost/x" names a file on another machine; reading its path here would open a local file of
    // the same name instead.
    const QString host = m_url.host();
    const bool here = host.isEmpty() || host.compare(u"localhost", Qt::CaseInsensitive) == 0;
    if (!hasFileUrl() || !here || !m_url.isValid()) {
        completion(std::nullopt);
        return;
    }
    // A localhost URL loses its host here, so both spellings of a local file arrive alike.
    QUrl local = m_url;
    local.setHost(QString());
    completion(local);
}

void UrlDroppedItem::loadFileUrlData(std::function<void(std::optional<QByteArray>)> completion)
{
    // Only validity counts here, so a web URL yields its bytes too.
    if (!m_url.isValid()) {
        completion(std::nullopt);
        return;
    }
    completion(m_url.toEncoded());
}

const QUrl& UrlDroppedItem::url() const
{
    return m_url;
}

std::vector<std::shared_ptr<DroppedItem>> UrlDroppedItem::itemsOf(const QList<QUrl>& urls)
{
    std::vector<std::shared_ptr<DroppedItem>> items;
    items.reserve(static_cast<std::size_t>(urls.size()));
    for (const QUrl& url : urls)
        items.push_back(std::make_shared<UrlDroppedItem>(url));
    return items;
}

} // namespace sorvane
