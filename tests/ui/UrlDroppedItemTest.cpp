/*
 * Checks how dropped URLs become items: which ones yield a loadable local file, how the answer
 * reaches the callback, and that a drop's order survives. It also checks the escaping of tool
 * tips.
 */
#include "ui/UrlDroppedItem.h"

#include "ui/DisplayText.h"

#include <gtest/gtest.h>

using namespace sorvane;

TEST(UrlDroppedItemTest, LoadsLocalFileUrlsAndRefusesEverythingElse)
{
    struct Row {
        const char* name;
        QUrl url;
        bool fileUrl;
        std::optional<QUrl> loaded;
    };
    // The space, # and % in the name need encoding in a URL, so a path pasted in unescaped would
    // not come back intact.
    const QUrl local = QUrl::fromLocalFile(QStringLiteral("/tmp/a b#1%.png"));
    // hasFileUrl looks at the scheme alone, while loading also looks at the host: localhost counts
    // as local and is dropped from the result, but server is refused even though its URL is a file
    // URL.
    const Row rows[] = {
        {"a local file", local, true, local},
        {"a local file named by host", QUrl(QStringLiteral("file://localhost/tmp/a.png")), true,
            QUrl(QStringLiteral("file:///tmp/a.png"))},
        {"a file on another host", QUrl(QStringLiteral("file://server/share/a.png")), true, std::nullopt},
        {"a web page", QUrl(QStringLiteral("https://example.org/a.png")), false, std::nullopt},
        {"the trash", QUrl(QStringLiteral("trash:/a.png")), false, std::nullopt},
    };
    for (const Row& row : rows) {
        UrlDroppedItem item(row.url);
        EXPECT_EQ(item.hasFileUrl(), row.fileUrl) << row.name;
        EXPECT_TRUE(item.canLoadUrlObject()) << row.name;
        int calls = 0;
        std::optional<QUrl> answer;
        item.loadUrlObject([&](std::optional<QUrl> url) {
            ++calls;
            answer = std::move(url);
        });
        // The callback has to run exactly once and before loadUrlObject returns, also for a
        // refused URL, which is answered with nullopt.
        EXPECT_EQ(calls, 1) << row.name;
        EXPECT_EQ(answer, row.loaded) << row.name;
    }
    UrlDroppedItem item(local);
    std::optional<QByteArray> data;
    item.loadFileUrlData([&](std::optional<QByteArray> bytes) { data = std::move(bytes); });
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(QUrl::fromEncoded(*data), local);
}

TEST(UrlDroppedItemTest, KeepsTheDropsOrder)
{
    const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/b")), QUrl(QStringLiteral("https://x.org/")),
        QUrl::fromLocalFile(QStringLiteral("/a"))};
    const std::vector<std::shared_ptr<DroppedItem>> items = UrlDroppedItem::itemsOf(urls);
    ASSERT_EQ(items.size(), 3u);
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(static_cast<const UrlDroppedItem&>(*items[i]).url(), urls[static_cast<qsizetype>(i)]);
}

TEST(DisplayTextTest, ToolTipsShowTheTextAsItIs)
{
    EXPECT_EQ(plainToolTip(QStringLiteral("/home/a&b/<b>x</b>")),
        QStringLiteral("<p style=\"white-space:pre\">/home/a&amp;b/&lt;b&gt;x&lt;/b&gt;</p>"));
    // Empty text must stay empty without the paragraph markup, since Qt shows no tool tip for an
    // empty string.
    EXPECT_TRUE(plainToolTip(QString()).isEmpty());
}
