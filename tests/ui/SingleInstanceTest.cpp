#include "ui/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace sorvane;

namespace {

// A private folder for the socket, as the user's runtime folder is.
struct SocketFolder {
    SocketFolder() { ::chmod(QFile::encodeName(folder.path()).constData(), 0700); }
    QString socketPath() const { return folder.filePath(QStringLiteral("instance")); }
    QTemporaryDir folder;
};

// Runs a later start on a thread of its own, as a second process would, while this thread's event loop lets
// the running instance answer.
SingleInstance::Start startElsewhere(const QString& socketPath, const LaunchRequest& request)
{
    std::atomic<bool> done = false;
    SingleInstance::Start result = SingleInstance::Start::unavailable;
    std::thread later([&] {
        SingleInstance instance(socketPath);
        result = instance.start(request);
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    later.join();
    return result;
}

// Sends raw bytes to the running instance from another thread and returns what came back.
QByteArray exchangeElsewhere(const QString& socketPath, const QByteArray& bytes)
{
    std::atomic<bool> done = false;
    QByteArray answer;
    std::thread sender([&] {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(1000)) {
            socket.write(bytes);
            socket.waitForBytesWritten(1000);
            while (socket.waitForReadyRead(2000))
                answer += socket.readAll();
        }
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    sender.join();
    return answer;
}

// The socket file an instance leaves behind when it is killed: bound, then nobody listening.
void leaveStaleSocket(const QString& path)
{
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(descriptor, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    ASSERT_LT(static_cast<std::size_t>(encoded.size()), sizeof address.sun_path);
    std::copy(encoded.begin(), encoded.end(), address.sun_path);
    ASSERT_EQ(::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(descriptor);
}

} // namespace

TEST(SingleInstanceTest, ALaterStartHandsItsRequestToTheRunningInstance)
{
    SocketFolder folder;
    SingleInstance running(folder.socketPath());
    QSignalSpy received(&running, &SingleInstance::requestReceived);
    ASSERT_EQ(running.start({}), SingleInstance::Start::listening);

    const LaunchRequest request{LaunchRequest::Action::chooseFiles, {"/tmp/a b.png", "/tmp/c.pdf"}};
    EXPECT_EQ(startElsewhere(folder.socketPath(), request), SingleInstance::Start::handedOver);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).value<LaunchRequest>(), request);

    EXPECT_EQ(startElsewhere(folder.socketPath(), {}), SingleInstance::Start::handedOver);
    EXPECT_EQ(received.count(), 2);
}

TEST(SingleInstanceTest, TakesOverTheSocketOfAnInstanceThatIsGone)
{
    SocketFolder folder;
    leaveStaleSocket(folder.socketPath());
    SingleInstance instance(folder.socketPath());
    EXPECT_EQ(instance.start({}), SingleInstance::Start::listening);
    EXPECT_EQ(startElsewhere(folder.socketPath(), {}), SingleInstance::Start::handedOver);
}

TEST(SingleInstanceTest, NeverTakesTheSocketOfAnInstanceThatListensButDoesNotAnswer)
{
    SocketFolder folder;
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(folder.socketPath()));
    EXPECT_EQ(startElsewhere(folder.socketPath(), {}), SingleInstance::Start::unavailable);
    EXPECT_TRUE(silent.isListening());
    EXPECT_TRUE(QFileInfo::exists(folder.socketPath()));
}

TEST(SingleInstanceTest, UsesNoSocketOutsideAPrivateFolderOfItsOwn)
{
    {
        SocketFolder folder;
        ::chmod(QFile::encodeName(folder.folder.path()).constData(), 0755);
        SingleInstance instance(folder.socketPath());
        EXPECT_EQ(instance.start({}), SingleInstance::Start::unavailable);
        EXPECT_FALSE(QFile::exists(folder.socketPath()));
    }
    {
        // Something that is no socket stands at the path: nothing is sent to it, and it is left alone.
        SocketFolder folder;
        QFile file(folder.socketPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        SingleInstance instance(folder.socketPath());
        EXPECT_EQ(instance.start({}), SingleInstance::Start::unavailable);
        EXPECT_TRUE(QFileInfo(folder.socketPath()).isFile());
    }
}

TEST(SingleInstanceTest, RefusesWhatIsNotARequestAndTellsNobody)
{
    SocketFolder folder;
    SingleInstance running(folder.socketPath());
    QSignalSpy received(&running, &SingleInstance::requestReceived);
    ASSERT_EQ(running.start({}), SingleInstance::Start::listening);

    const QByteArray garbage = "sorvane-launch 1\naction run\n";
    EXPECT_EQ(exchangeElsewhere(folder.socketPath(), QByteArray::number(garbage.size()) + '\n' + garbage),
        QByteArray("refused\n"));
    // A length beyond any request, or no length line at all, ends the connection without an answer.
    EXPECT_EQ(exchangeElsewhere(folder.socketPath(), "99999999999\n"), QByteArray());
    EXPECT_EQ(exchangeElsewhere(folder.socketPath(), QByteArray(64, 'x')), QByteArray());
    EXPECT_EQ(received.count(), 0);

    // The running instance still serves the next real start.
    EXPECT_EQ(startElsewhere(folder.socketPath(), {}), SingleInstance::Start::handedOver);
    EXPECT_EQ(received.count(), 1);
}

TEST(SingleInstanceTest, PlacesTheSocketInTheUsersPrivateRuntimeFolder)
{
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTemporary = qgetenv("TMPDIR");
    SocketFolder runtime;
    QTemporaryDir temporary;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.folder.path()));
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    EXPECT_EQ(SingleInstance::defaultSocketPath(), runtime.folder.filePath(QStringLiteral("sorvane-instance")));

    // A runtime folder others may enter is not used; a private folder of our own in the temporary folder is.
    ::chmod(QFile::encodeName(runtime.folder.path()).constData(), 0755);
    const QString own = temporary.filePath(QStringLiteral("sorvane-") + QString::number(::geteuid()));
    EXPECT_EQ(SingleInstance::defaultSocketPath(), own + QStringLiteral("/instance"));
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(own).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // Our folder name taken by an open folder: no socket at all.
    ::chmod(QFile::encodeName(own).constData(), 0777);
    EXPECT_EQ(SingleInstance::defaultSocketPath(), std::nullopt);

    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    qputenv("TMPDIR", savedTemporary);
}
