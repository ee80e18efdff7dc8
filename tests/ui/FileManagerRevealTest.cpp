/*
 * Checks how saved files are shown to the user: by an asynchronous D-Bus request to the file
 * manager or, when that fails, by opening each containing folder through a function passed in. The
 * finished signal carries true for the first way and false for the second. A private bus daemon
 * connects the reveal with a fake file manager in the same process, and the two tests that need it
 * are skipped if it does not start. There the bus is declared first, so it is torn down last.
 */
#include "ui/FileManagerReveal.h"

#include "ProgramRun.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

using namespace sorvane;

namespace {

// A session bus of the test's own, so that no real file manager is asked and the calls can be seen.
class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        const QString daemon = QStringLiteral("/usr/bin/dbus-daemon");
        if (!QFileInfo(daemon).isExecutable())
            return;
        // With --fork the started program returns while the daemon goes on in the background.
        // Address and process id are both printed to standard output, one line each, so anything
        // but two lines counts as a failed start and isRunning stays false.
        const test::ProgramRun run = test::runProgram({.executable = daemon,
            .arguments = {"--session", "--fork", "--nopidfile", "--print-address=1", "--print-pid=1"}});
        const QList<QByteArray> lines = run.standardOutput.trimmed().split('\n');
        if (!run.outcome.isSuccess() || lines.size() != 2)
            return;
        m_address = QString::fromUtf8(lines.at(0).trimmed());
        m_pid = lines.at(1).trimmed().toInt();
    }

    ~PrivateSessionBus()
    {
        // Qt keeps a named connection until it is disconnected by name, so both are released here
        // for the next test to open on its own bus.
        QDBusConnection::disconnectFromBus(QStringLiteral("reveal-app"));
        QDBusConnection::disconnectFromBus(QStringLiteral("reveal-file-manager"));
        // The forked daemon would outlive the test otherwise. The check above matters because kill
        // with a process id of 0 signals the caller's whole process group.
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
    }

    bool isRunning() const { return !m_address.isEmpty() && m_pid > 0; }
    // Qt returns the existing connection for a name already in use, so the two sides need
    // different names.
    QDBusConnection connect(const QString& name) const { return QDBusConnection::connectToBus(m_address, name); }

private:
    QString m_address;
    pid_t m_pid = 0;
};

// What a file manager on the bus would receive.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QList<QStringList> shownItems;
    QStringList startupIds;

public Q_SLOTS:
    // D-Bus calls find this slot by its name and parameter types, a string list and a string, so
    // neither can change freely.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        shownItems.append(uris);
        startupIds.append(startupId);
    }
};

// The first name has a space, a # and a %, which must be escaped in a URL. Two files share a
// folder, and the web address is no local file.
const QList<QUrl> savedFiles{QUrl::fromLocalFile(QStringLiteral("/home/ana/Fotos/Sommer #1 100%.png")),
    QUrl::fromLocalFile(QStringLiteral("/home/ana/Fotos/b.png")), QUrl(QStringLiteral("https://example.org/x.png")),
    QUrl::fromLocalFile(QStringLiteral("/home/ana/Texte/c.txt"))};

} // namespace

TEST(FileManagerRevealTest, AsksTheFileManagerToSelectTheFilesWithoutWaiting)
{
    PrivateSessionBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon is not available";
    QDBusConnection fileManagerBus = bus.connect(QStringLiteral("reveal-file-manager"));
    FakeFileManager fileManager;
    // The object is registered before the service name, so whoever sees the name can already reach
    // the object.
    ASSERT_TRUE(fileManagerBus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
        QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fileManagerBus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    QList<QUrl> opened;
    const auto recordOpening = [&](const QUrl& folder) { opened.append(folder); };
    FileManagerReveal reveal(bus.connect(QStringLiteral("reveal-app")), recordOpening);
    QSignalSpy finished(&reveal, &FileManagerReveal::finished);
    reveal.reveal(savedFiles);
    // Nothing has finished yet when reveal returns. The fake lives in this thread and can answer
    // only once the wait below runs the event loop.
    EXPECT_EQ(finished.count(), 0);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(finished.at(0).at(0).toBool(), true);
    ASSERT_EQ(fileManager.shownItems.size(), 1);
    // The web address is left out, and space, # and % arrive as %20, %23 and %25.
    EXPECT_EQ(fileManager.shownItems.at(0),
        (QStringList{"file:///home/ana/Fotos/Sommer%20%231%20100%25.png", "file:///home/ana/Fotos/b.png",
            "file:///home/ana/Texte/c.txt"}));
    EXPECT_EQ(fileManager.startupIds, QStringList{QString()});
    EXPECT_TRUE(opened.isEmpty());
}

TEST(FileManagerRevealTest, OpensEachFolderOnceWhenNoFileManagerAnswers)
{
    PrivateSessionBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon is not available";
    QList<QUrl> opened;
    const auto recordOpening = [&](const QUrl& folder) { opened.append(folder); };
    FileManagerReveal reveal(bus.connect(QStringLiteral("reveal-app")), recordOpening);
    QSignalSpy finished(&reveal, &FileManagerReveal::finished);
    reveal.reveal(savedFiles);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(finished.at(0).at(0).toBool(), false);
    // Three local files lie in two folders, so two are opened, in the order in which they first
    // appear.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/ana/Fotos")),
                          QUrl::fromLocalFile(QStringLiteral("/home/ana/Texte"))}));
}

TEST(FileManagerRevealTest, OpensTheFoldersWithoutABusAndDoesNothingWithoutFiles)
{
    QList<QUrl> opened;
    const auto recordOpening = [&](const QUrl& folder) { opened.append(folder); };
    // No connection was ever made under this name, so the object is not connected and the fallback
    // runs within the call: finished is counted without waiting.
    FileManagerReveal reveal(QDBusConnection(QStringLiteral("no such bus")), recordOpening);
    QSignalSpy finished(&reveal, &FileManagerReveal::finished);
    // With no local file in the list, reveal neither opens a folder nor emits finished.
    reveal.reveal({QUrl(QStringLiteral("https://example.org/x.png"))});
    EXPECT_EQ(finished.count(), 0);
    reveal.reveal(savedFiles);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(opened.size(), 2);
}

#include "FileManagerRevealTest.moc"
