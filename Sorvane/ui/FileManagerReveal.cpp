#include "ui/FileManagerReveal.h"

#include "platform/FileUrl.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>

namespace sorvane {

namespace {

// Long enough for a file manager that has to start first; the window does not wait for it either way.
constexpr int callMilliseconds = 25000;

} // namespace

void FileManagerReveal::openWithDesktop(const QUrl& folder)
{
    QDesktopServices::openUrl(folder);
}

FileManagerReveal::FileManagerReveal(QDBusConnection bus, FolderOpener opener, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_opener(std::move(opener))
{
}

FileManagerReveal::~FileManagerReveal() = default;

void FileManagerReveal::reveal(const QList<QUrl>& files)
{
    QList<QUrl> local;
    for (const QUrl& file : files) {
        if (file.isLocalFile())
            local.append(file);
    }
    if (local.isEmpty())
        return;
    if (!m_bus.isConnected()) {
        openFolders(local);
        return;
    }
    // Fully encoded, so that spaces, "#", "%" and bytes that are no UTF-8 reach the file manager as the same
    // names.
    QStringList uris;
    for (const QUrl& file : local)
        uris.append(file.toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, local](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        if (done->isError()) {
            openFolders(local);
            return;
        }
        Q_EMIT finished(true);
    });
}

void FileManagerReveal::openFolders(const QList<QUrl>& files)
{
    // A batch saved beside a hundred originals in one folder opens that folder once, not a hundred times.
    QList<QUrl> folders;
    for (const QUrl& file : files) {
        const std::optional<FileUrl> local = FileUrl::fromLocalFileUrl(file);
        if (!local)
            continue;
        const QUrl folder = local->deletingLastPathComponent().toLocalFileUrl();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    for (const QUrl& folder : folders)
        m_opener(folder);
    Q_EMIT finished(false);
}

} // namespace sorvane
