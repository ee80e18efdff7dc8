#pragma once

#include "ui/LaunchRequest.h"

#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace sorvane {

// One running instance of the program per user. A start first offers its launch request to the instance
// already running, over a local socket in a folder only the user can enter; when nobody answers there it
// becomes the running instance and receives the requests of later starts.
//
// On the wire a request is its decimal length, a line break, and the encoded request; the running instance
// answers "ok" or "refused" on one line and closes. It reads no more than a request can be long, and drops a
// sender that stalls.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Start {
        // This is the running instance now; later starts arrive through `requestReceived`.
        listening,
        // The running instance took the request; this start should exit.
        handedOver,
        // Neither: the socket's folder is not private, or the running instance did not take the request. The
        // start should go on as an instance of its own.
        unavailable,
    };

    // `socketPath` is the socket's full path; its folder must belong to the user alone.
    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/sorvane-instance when that folder is the user's own and private, otherwise a private
    // folder sorvane-<uid> made in the temporary folder; none when neither can be had.
    static std::optional<QString> defaultSocketPath();

    // Hands `request` over or starts listening. Blocks for at most a few seconds when the running instance
    // does not answer.
    Start start(const LaunchRequest& request);

Q_SIGNALS:
    void requestReceived(const sorvane::LaunchRequest& request);

private:
    enum class Handover { taken, nobodyThere, failed };

    Handover handOver(const LaunchRequest& request);
    bool listen();
    void serve(QLocalSocket* connection);

    QString m_socketPath;
    QLocalServer* m_server = nullptr;
};

} // namespace sorvane
