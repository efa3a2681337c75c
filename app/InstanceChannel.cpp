#include "app/InstanceChannel.h"

#include "app/FilePaths.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <algorithm>

namespace {

// A sender that neither writes nor closes is dropped after this long. A real one is a local start
// that writes its path at once; idle ones only hold up the real hand-offs queued behind them
// (16 at a time, so 85 idle connections delayed a real one by 25 s at 5 s each).
constexpr int ReadTimeoutMs = 1000;
// How often a closed server is noticed and reopened.
constexpr int WatchIntervalMs = 1000;

} // namespace

TInstanceChannel::TInstanceChannel() = default;

TInstanceChannel::~TInstanceChannel() {
    Close();
}

void TInstanceChannel::Close() {
    OnFile = nullptr;
    if (FWatch)
        FWatch->stop();
    if (!FServer)
        return;
    // Connections still being read go with the server, without reporting on their way out.
    for (QLocalSocket* socket : FServer->findChildren<QLocalSocket*>())
        socket->disconnect(this);
    FServer.reset();
    FReading = 0;
}

QString TInstanceChannel::SocketPath(const QString& folder, const QString& name) {
    return folder + QLatin1Char('/') + name + QStringLiteral(".socket");
}

bool TInstanceChannel::Listen(const QString& folder, const QString& name) {
    if (folder.isEmpty())
        return false;
    const QString path = SocketPath(folder, name);
    // Only the holder of the lock listens, so a socket file found here is a dead copy's.
    QLocalServer::removeServer(path);
    FServer = std::make_unique<QLocalServer>();
    // Qt stops accepting once this many wait for us, so a flood waits in the system's queue.
    FServer->setMaxPendingConnections(MaxConnections);
    if (!FServer->listen(path)) {
        FServer.reset();
        return false;
    }
    FPath = path;
    connect(FServer.get(), &QLocalServer::newConnection, this, [this] { Accept(); });
    if (!FWatch) {
        FWatch = new QTimer(this);
        connect(FWatch, &QTimer::timeout, this, [this] { KeepListening(); });
    }
    FWatch->start(WatchIntervalMs);
    return true;
}

void TInstanceChannel::KeepListening() {
    if (!FServer || FServer->isListening())
        return;
    // Connections being read stay with it and go on.
    QLocalServer::removeServer(FPath);
    if (FServer->listen(FPath))
        Accept();
}

void TInstanceChannel::Accept() {
    while (FReading < MaxConnections) {
        QLocalSocket* socket = FServer->nextPendingConnection();
        if (!socket)
            return;
        ++FReading;
        // The server parents the socket; it goes with deleteLater once read or dropped, and makes
        // room for the next waiting one.
        socket->setProperty("request", QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { Finish(socket); });
        QTimer::singleShot(ReadTimeoutMs, socket, [this, socket] {
            socket->setProperty("dropped", true);
            socket->abort();
            Finish(socket);
        });
        Read(socket);
        // A sender that wrote and closed before the connection was taken: it is over already, and
        // no disconnected signal will come.
        if (socket->state() == QLocalSocket::UnconnectedState)
            Finish(socket);
    }
}

void TInstanceChannel::Finish(QLocalSocket* socket) {
    if (socket->property("finished").toBool())
        return;
    socket->setProperty("finished", true);
    Read(socket);
    const auto file = socket->property("dropped").toBool()
                          ? std::nullopt
                          : ParseRequest(socket->property("request").toByteArray());
    socket->disconnect(this);
    socket->deleteLater();
    --FReading;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (FServer)
                Accept();
        },
        Qt::QueuedConnection);
    if (file && OnFile)
        OnFile(*file);
}

void TInstanceChannel::Read(QLocalSocket* socket) {
    QByteArray request = socket->property("request").toByteArray();
    if (request.size() > MaxRequest)
        return;
    request += socket->read(MaxRequest + 1 - request.size());
    socket->setProperty("request", request);
    // Too long: dropped without reading the rest.
    if (request.size() > MaxRequest) {
        socket->setProperty("dropped", true);
        socket->abort();
    }
}

std::optional<std::string> TInstanceChannel::ParseRequest(const QByteArray& request) {
    if (request.isEmpty() || request.size() > MaxRequest || request.front() != '/' || request.contains('\0'))
        return std::nullopt;
    return request.toStdString();
}

bool TInstanceChannel::Send(const QString& folder, const QString& name, const std::string& file,
                            int timeoutMs) {
    if (folder.isEmpty() || file.empty())
        return false;
    const QByteArray request = QByteArray::fromStdString(AbsolutePath(file));
    if (request.size() > MaxRequest)
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(SocketPath(folder, name));
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0))))
            break;
        // The running copy may still be building its window before it listens.
        if (deadline.hasExpired())
            return false;
        socket.abort();
        QThread::msleep(100);
    }
    socket.write(request);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0))))
            return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return true;
}
