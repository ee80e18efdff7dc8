#include "ui/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane {

namespace {

constexpr int connectMilliseconds = 1000;
constexpr int answerMilliseconds = 5000;
// The length line: at most the digits of the largest request and its line break.
constexpr qsizetype maximumLengthLine = 12;

struct stat statusOf(const QString& path, bool& exists)
{
    struct stat status {};
    exists = ::lstat(QFile::encodeName(path).constData(), &status) == 0;
    return status;
}

// A real folder (not a link to one) of this user that nobody else may enter.
bool isPrivateFolder(const QString& path)
{
    bool exists = false;
    const struct stat status = statusOf(path, exists);
    return exists && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

QByteArray framed(const LaunchRequest& request)
{
    const QByteArray message = encodeLaunchRequest(request);
    return QByteArray::number(message.size()) + '\n' + message;
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
}

SingleInstance::~SingleInstance() = default;

std::optional<QString> SingleInstance::defaultSocketPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
        return runtime + QStringLiteral("/sorvane-instance");
    // Without a runtime folder the temporary folder is shared with every user, so the socket goes into a folder
    // of our own there; one that someone else made first, or made open, is not used.
    const QString folder = QDir::tempPath() + QStringLiteral("/sorvane-") + QString::number(::geteuid());
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!isPrivateFolder(folder))
        return std::nullopt;
    return folder + QStringLiteral("/instance");
}

SingleInstance::Start SingleInstance::start(const LaunchRequest& request)
{
    if (!isPrivateFolder(QFileInfo(m_socketPath).path()))
        return Start::unavailable;
    // Two starts at once may both find nobody; the one that cannot listen then offers its request again to
    // the one that now does. Only a socket that still refuses connections is taken for a leftover and removed,
    // never the socket of an instance that has just begun to listen.
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (handOver(request)) {
        case Handover::taken:
            return Start::handedOver;
        case Handover::failed:
            return Start::unavailable;
        case Handover::nobodyThere:
            break;
        }
        if (listen())
            return Start::listening;
    }
    QLocalServer::removeServer(m_socketPath);
    return listen() ? Start::listening : Start::unavailable;
}

SingleInstance::Handover SingleInstance::handOver(const LaunchRequest& request)
{
    bool exists = false;
    const struct stat status = statusOf(m_socketPath, exists);
    if (!exists)
        return Handover::nobodyThere;
    if (!S_ISSOCK(status.st_mode) || status.st_uid != ::geteuid())
        return Handover::failed;
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(connectMilliseconds)) {
        // The socket of an instance that ended without removing it: nobody listens there any more.
        return socket.error() == QLocalSocket::ConnectionRefusedError ? Handover::nobodyThere : Handover::failed;
    }
    socket.write(framed(request));
    if (!socket.waitForBytesWritten(answerMilliseconds))
        return Handover::failed;
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < 16) {
        if (!socket.waitForReadyRead(answerMilliseconds))
            break;
        answer += socket.readAll();
    }
    return answer == "ok\n" ? Handover::taken : Handover::failed;
}

bool SingleInstance::listen()
{
    auto server = std::make_unique<QLocalServer>(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_socketPath))
        return false;
    m_server = server.release();
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* connection = m_server->nextPendingConnection())
            serve(connection);
    });
    return true;
}

void SingleInstance::serve(QLocalSocket* connection)
{
    connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    // A sender that stalls is dropped rather than held open.
    QTimer::singleShot(answerMilliseconds, connection, [connection] { connection->abort(); });
    auto received = std::make_shared<QByteArray>();
    connect(connection, &QLocalSocket::readyRead, this, [this, connection, received] {
        *received += connection->readAll();
        const qsizetype lineEnd = received->indexOf('\n');
        if (lineEnd < 0) {
            if (received->size() > maximumLengthLine)
                connection->abort();
            return;
        }
        bool isNumber = false;
        const qsizetype length = received->left(lineEnd).toLongLong(&isNumber);
        if (!isNumber || length < 0 || length > maximumEncodedLaunchRequestSize || lineEnd > maximumLengthLine) {
            connection->abort();
            return;
        }
        if (received->size() - lineEnd - 1 < length)
            return;
        const QByteArray message = received->sliced(lineEnd + 1);
        received->clear();
        const std::optional<LaunchRequest> request =
            message.size() == length ? decodeLaunchRequest(message) : std::nullopt;
        connection->write(request ? "ok\n" : "refused\n");
        connection->disconnectFromServer();
        if (request)
            Q_EMIT requestReceived(*request);
    });
}

} // namespace sorvane
