#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

namespace sorvane {

// Shows files selected in the user's file manager: the freedesktop FileManager1 call on the session bus,
// made without waiting for the answer so the window never freezes on a slow or absent file manager. When no
// file manager takes the call, each folder holding the files is opened once instead.
class FileManagerReveal final : public QObject {
    Q_OBJECT

public:
    // Opens a folder in the desktop's default way.
    using FolderOpener = std::function<void(const QUrl& folder)>;

    static void openWithDesktop(const QUrl& folder);

    explicit FileManagerReveal(
        QDBusConnection bus = QDBusConnection::sessionBus(), FolderOpener opener = openWithDesktop,
        QObject* parent = nullptr);
    ~FileManagerReveal() override;

    // Returns at once; `finished` tells later how the files were shown. Files that are not local are skipped.
    void reveal(const QList<QUrl>& files);

Q_SIGNALS:
    // True when the file manager took the call, false when the folders were opened instead.
    void finished(bool byFileManager);

private:
    void openFolders(const QList<QUrl>& files);

    QDBusConnection m_bus;
    FolderOpener m_opener;
};

} // namespace sorvane
