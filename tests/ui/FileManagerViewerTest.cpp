#include "ui/FileManagerViewer.h"

#include "ui/FileManagerReveal.h"

#include <QDBusConnection>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace sorvane;

namespace {

// With no file manager to ask, the folders are opened; what arrives there shows which paths the viewer passed.
TEST(FileManagerViewer, handsEveryOutputToTheRevealAsALocalFile)
{
    QList<QUrl> opened;
    auto reveal = std::make_unique<FileManagerReveal>(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("viewer-test")),
        [&](const QUrl& folder) { opened.append(folder); });
    QSignalSpy finished(reveal.get(), &FileManagerReveal::finished);
    FileManagerViewer viewer(std::move(reveal));

    viewer.reveal({FileUrl::fromPath(QStringLiteral("/data/out #1/a b.png")),
        FileUrl::fromPath(QStringLiteral("/data/out #1/c%20.png")), FileUrl::fromPath(QStringLiteral("/data/x/d.png"))});

    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(opened,
        (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/data/out #1")), QUrl::fromLocalFile(QStringLiteral("/data/x"))}));
    QDBusConnection::disconnectFromBus(QStringLiteral("viewer-test"));
}

// A folder whose name is not UTF-8 reaches the file manager as its own bytes, not as their misreading.
TEST(FileManagerViewer, handsANameThatIsNotUtf8OnAsItsBytes)
{
    QList<QUrl> opened;
    auto reveal = std::make_unique<FileManagerReveal>(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("viewer-bytes")),
        [&](const QUrl& folder) { opened.append(folder); });
    FileManagerViewer viewer(std::move(reveal));

    viewer.reveal({FileUrl::fromNativePath(QByteArrayView("/data/caf\xE9/a.png"))});

    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).toString(QUrl::FullyEncoded), QStringLiteral("file:///data/caf%E9"));
    QDBusConnection::disconnectFromBus(QStringLiteral("viewer-bytes"));
}

} // namespace
