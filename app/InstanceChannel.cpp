#include "app/InstanceChannel.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

// A sender that neither writes nor closes is dropped after this long.
constexpr int ReadTimeoutMs = 5000;

} // namespace

TInstanceChannel::TInstanceChannel() = default;

TInstanceChannel::~TInstanceChannel() {
    Close();
}

void TInstanceChannel::Close() {
    OnFile = nullptr;
    if (!FServer)
        return;
    // Connections still being read go with the server, without reporting on their way out.
    for (QLocalSocket* socket : FServer->findChildren<QLocalSocket*>())
        socket->disconnect(this);
    FServer.reset();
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
    if (!FServer->listen(path)) {
        FServer.reset();
        return false;
    }
    connect(FServer.get(), &QLocalServer::newConnection, this, [this] { Accept(); });
    return true;
}

void TInstanceChannel::Accept() {
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        // The server parents the socket; it goes with deleteLater once read or dropped.
        socket->setProperty("request", QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            Read(socket);
            const auto file = socket->property("dropped").toBool()
                                  ? std::nullopt
                                  : ParseRequest(socket->property("request").toByteArray());
            socket->deleteLater();
            if (file && OnFile)
                OnFile(*file);
        });
        QTimer::singleShot(ReadTimeoutMs, socket, [socket] {
            socket->setProperty("dropped", true);
            socket->abort();
        });
        Read(socket);
    }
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

std::optional<QString> TInstanceChannel::ParseRequest(const QByteArray& request) {
    if (request.isEmpty() || request.size() > MaxRequest || request.front() != '/' || request.contains('\0'))
        return std::nullopt;
    return QFile::decodeName(request);
}

bool TInstanceChannel::Send(const QString& folder, const QString& name, const QString& file, int timeoutMs) {
    if (folder.isEmpty() || file.isEmpty())
        return false;
    const QByteArray request = QFile::encodeName(QFileInfo(file).absoluteFilePath());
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
