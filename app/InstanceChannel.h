#pragma once
// TInstanceChannel: how a second start hands a video to the copy that runs. The running copy
// listens on a local socket in the same private folder as its instance lock; a later start
// connects, writes one absolute path and closes. Each connection carries one path of at most
// MaxRequest bytes, ended by the sender's close; anything else is dropped unread. Paths go as the
// bytes the file system knows, UTF-8 or not.
// Ownership: owns the server and the connections being read. Threading: GUI thread (the server
// needs an event loop); Send blocks and may run without one.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLocalServer;
class QLocalSocket;
class QTimer;

class TInstanceChannel : public QObject {
    Q_OBJECT
public:
    // A path longer than this is no file name (PATH_MAX) and is refused.
    static constexpr qsizetype MaxRequest = 4096;
    // Connections read at once; more wait in the system's queue. Taking every one at once would
    // let idle senders use up the window's file descriptors.
    static constexpr int MaxConnections = 16;

    TInstanceChannel();
    ~TInstanceChannel() override;

    // Starts listening at SocketPath(folder, name), replacing what a copy that ended left there;
    // call it only while holding the instance lock. False when the folder is empty or listening fails.
    bool Listen(const QString& folder, const QString& name);
    // Stops listening and removes the socket; before the lock is given back, so that the socket
    // of a copy started after it is left alone.
    void Close();
    // Each path received, once its sender has closed.
    std::function<void(const std::string& file)> OnFile;

    // Hands file, made absolute against the current folder, to the copy listening there. Retries
    // for up to timeoutMs while that copy is still starting; false when nobody took it.
    static bool Send(const QString& folder, const QString& name, const std::string& file,
                     int timeoutMs = 10000);

    static QString SocketPath(const QString& folder, const QString& name);
    // The path a request carries: an absolute file name of at most MaxRequest bytes without NUL.
    static std::optional<std::string> ParseRequest(const QByteArray& request);

private:
    void Accept();
    void Read(QLocalSocket* socket);
    // The connection is over: its path, if whole, is handed on, and the next waiting one is taken.
    void Finish(QLocalSocket* socket);
    // Listens again should the server have closed (Qt closes it when an accept fails).
    void KeepListening();

    std::unique_ptr<QLocalServer> FServer;
    QString FPath;
    int FReading = 0; // connections taken and not yet gone
    QTimer* FWatch = nullptr;
};
