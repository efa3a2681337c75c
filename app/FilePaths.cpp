#include "app/FilePaths.h"

#include <QByteArray>

#include <filesystem>
#include <system_error>

std::string LocalFileBytes(const QUrl& url) {
    if (!url.isLocalFile())
        return {};
    // The fully encoded form keeps a byte that is no UTF-8 as its %XX, which the decoded forms
    // would turn into U+FFFD; a host other than this one is kept as the network path Qt makes of it.
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const QString host = url.host();
    if (!host.isEmpty() && host != QLatin1String("localhost"))
        return "//" + host.toStdString() + path.toStdString();
    return path.toStdString();
}

QUrl LocalFileUrl(const std::string& path) {
    const QByteArray bytes = QByteArray::fromStdString(path).toPercentEncoding("/");
    return QUrl::fromEncoded("file://" + bytes, QUrl::StrictMode);
}

std::string AbsolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

std::string FolderOf(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

QString ShownPath(const std::string& path) {
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

QString ShownName(const std::string& path) {
    return ShownPath(std::filesystem::path(path).filename().string());
}
