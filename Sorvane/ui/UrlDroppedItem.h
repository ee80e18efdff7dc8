#pragma once

#include "workflow/DroppedItem.h"

#include <QList>
#include <QUrl>

#include <memory>
#include <vector>

namespace sorvane {

// One URL of a drop on the window, as the model takes dropped items in. The drop's data dies with the drop
// event, so the URL is copied out of it first; loading then answers at once from the copy.
class UrlDroppedItem final : public DroppedItem {
public:
    explicit UrlDroppedItem(QUrl url);
    ~UrlDroppedItem() override;

    // A file: URL; any other scheme (a web page, the trash, a remote share) is no file for us.
    bool hasFileUrl() const override;
    bool canLoadUrlObject() const override;
    // The URL, or none for a file: URL on another host, which this computer cannot open.
    void loadUrlObject(std::function<void(std::optional<QUrl>)> completion) override;
    // The URL's encoded text, the data form of a file URL.
    void loadFileUrlData(std::function<void(std::optional<QByteArray>)> completion) override;

    const QUrl& url() const;

    // Every URL of a drop, in drop order.
    static std::vector<std::shared_ptr<DroppedItem>> itemsOf(const QList<QUrl>& urls);

private:
    QUrl m_url;
};

} // namespace sorvane
