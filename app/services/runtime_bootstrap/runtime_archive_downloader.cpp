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

// `text` is what the user reads (what failed and what to do); `cause`, for
// the log, says what happened in the program's or the system's words.
[[noreturn]] void fail(const QString &text, const QString &cause) { throw UserFacingError(text, cause.toStdString()); }

// The advice for an HTTP status the object store answered with: a busy or
// failing server is worth another try later; a refusal or a missing archive
// will not mend itself.
QString forHttpStatus(int status)
{
    if (status >= 500 || status == 429)
        return QStringLiteral("安装包下载失败：") + user_failure::kServiceUnavailable;
    return QStringLiteral("安装包下载失败：服务器上暂时没有可用的安装包，请稍后重试，多次失败请联系客服");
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
        return Digest{QString(), QStringLiteral("无法读取下载的安装包：") + user_failure::forRead(file),
                      QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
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
        fail(QStringLiteral("安装包缺少校验信息，无法安装，请联系客服处理"),
             QStringLiteral("未配置 %1 %2 安装包的 SHA-256 摘要").arg(kind, spec.version));
    co_await download(spec.archiveUrl, filePath, std::move(onProgress));
    QFuture<Digest> hashing = QtConcurrent::run(sha256Of, filePath);
    const Digest digest = co_await hashing;
    if (!digest.error.isEmpty())
        fail(digest.error, digest.cause);
    const QString actual = digest.hex;
    if (actual != spec.expectedSha256)
        fail(QStringLiteral("安装包校验失败，文件可能在下载时损坏，请重试"),
             QStringLiteral("%1 %2 安装包的 SHA-256 摘要不符：应为 %3，实为 %4")
                 .arg(kind, spec.version, spec.expectedSha256, actual));
}

QCoro::Task<> RuntimeArchiveDownloader::download(QString url, QString filePath, Fraction onProgress)
{
    QFile out(filePath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("无法保存安装包：") + user_failure::forWrite(out),
             QStringLiteral("cannot create %1: %2").arg(filePath, out.errorString()));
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

    const QString address = withoutQuery(target);
    if (!writeError.isEmpty())
        fail(QStringLiteral("无法保存安装包：") + user_failure::forWrite(out),
             QStringLiteral("cannot write %1: %2").arg(filePath, writeError));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
        fail(QStringLiteral("安装包下载中断：网络长时间没有响应，请检查网络后重试"),
             QStringLiteral("下载中断：%1 毫秒内未收到数据（%2）").arg(m_inactivityTimeout.count()).arg(address));
    if (status >= 400)
        fail(forHttpStatus(status), QStringLiteral("下载失败（HTTP 状态码 %1）：%2").arg(status).arg(address));
    if (reply->error() != QNetworkReply::NoError)
        fail(QStringLiteral("安装包下载失败：") + user_failure::kNetworkDown,
             reply->errorString().replace(target.toString(), address));
    if (!out.flush())
        fail(QStringLiteral("无法保存安装包：") + user_failure::forWrite(out),
             QStringLiteral("cannot write %1: %2").arg(filePath, out.errorString()));
}
