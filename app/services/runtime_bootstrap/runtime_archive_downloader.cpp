#include "services/runtime_bootstrap/runtime_archive_downloader.h"

#include "core/util/next_signal.h"
#include "core/util/user_failure.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <stdexcept>

namespace {

// The texts here are written for the user; `cause` keeps the system's words.
[[noreturn]] void fail(const QString &text, const QString &cause = QString())
{
    throw UserFacingError(
        text, (cause.isEmpty() ? text : text + QStringLiteral(" (") + cause + QLatin1Char(')')).toStdString());
}

// The URL as it may appear in an error: without its query string.
QString withoutQuery(const QUrl &url) { return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString(); }

struct Digest {
    QString hex;
    QString error; // for the user
    QString cause; // the system's words
};

Digest sha256Of(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return Digest{QString(), QStringLiteral("无法读取安装包：") + user_failure::forRead(file), file.errorString()};
    return Digest{QString::fromLatin1(hash.result().toHex()), QString(), QString()};
}

} // namespace

RuntimeArchiveDownloader::RuntimeArchiveDownloader() = default;
RuntimeArchiveDownloader::~RuntimeArchiveDownloader() = default;

QCoro::Task<> RuntimeArchiveDownloader::downloadVerified(RuntimeBinarySpec spec, QString filePath, Fraction onProgress)
{
    const QString kind = runtimeKindName(spec.kind);
    // An archive that cannot be checked is never unpacked.
    if (spec.expectedSha256.isEmpty())
        fail(QStringLiteral("未配置 %1 %2 安装包的 SHA-256 摘要").arg(kind, spec.version));
    co_await download(spec.archiveUrl, filePath, std::move(onProgress));
    QFuture<Digest> hashing = QtConcurrent::run(sha256Of, filePath);
    const Digest digest = co_await hashing;
    if (!digest.error.isEmpty())
        fail(digest.error, digest.cause);
    const QString actual = digest.hex;
    if (actual != spec.expectedSha256)
        fail(QStringLiteral("%1 %2 安装包的 SHA-256 摘要不符：应为 %3，实为 %4")
                 .arg(kind, spec.version, spec.expectedSha256, actual));
}

QCoro::Task<> RuntimeArchiveDownloader::download(QString url, QString filePath, Fraction onProgress)
{
    QFile out(filePath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("无法创建 %1：%2").arg(filePath, user_failure::forWrite(out)), out.errorString());
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();

    const QUrl target(url);
    QNetworkRequest request(target);
    // No data for this long ends the download instead of leaving the screen spinning.
    request.setTransferTimeout(static_cast<int>(m_inactivityTimeout.count()));
    QNetworkReply *reply = m_network->get(request);
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> replyOwner(
        reply, [](QNetworkReply *r) { r->deleteLater(); });

    QString writeError;
    QObject scope; // ends the connections below before the locals they use
    auto drain = [&] {
        if (!reply->isOpen())
            return;
        const QByteArray chunk = reply->readAll();
        if (writeError.isEmpty() && !chunk.isEmpty() && out.write(chunk) != chunk.size()) {
            writeError = out.errorString();
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &scope, drain);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &scope, [&](qint64 received, qint64 total) {
        if (!onProgress)
            return;
        // Without a length from the server Qt still reports (n, n) once at the
        // end; the total is unknown then, so the fraction stays 0.
        const bool lengthKnown = reply->header(QNetworkRequest::ContentLengthHeader).isValid();
        onProgress(lengthKnown && total > 0 ? static_cast<double>(received) / static_cast<double>(total) : 0.0);
    });
    // QCoro's wait for the reply never resumed when the connection was refused
    // (its start-up stayed at the spinner): the one signal wait of this code base.
    if (!reply->isFinished())
        co_await nextSignal(reply, &QNetworkReply::finished);
    drain();

    if (!writeError.isEmpty())
        fail(QStringLiteral("无法写入安装包：") + user_failure::forWrite(out), writeError);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
        fail(QStringLiteral("下载中断：%1 毫秒内未收到数据").arg(m_inactivityTimeout.count()));
    if (status >= 400)
        fail(QStringLiteral("下载失败（HTTP 状态码 %1）").arg(status));
    if (reply->error() != QNetworkReply::NoError)
        fail(QStringLiteral("下载失败：") + user_failure::kNetworkDown,
             reply->errorString().replace(target.toString(), withoutQuery(target)));
    if (!out.flush())
        fail(QStringLiteral("无法写入安装包：") + user_failure::forWrite(out), out.errorString());
}
