/*
 * Talks to the version service and handles the installer file. checkForUpdate posts the platform,
 * reads the answer's data into LatestVersionInfo and compares versions. It turns every failure
 * into an UpdateCheckFailed message instead of an exception. downloadInstaller streams an allowed
 * address into a ".part" file, hashing and size-checking each chunk, and renames it only after the
 * digest matches. launchInstaller checks the digest again and hands the file to an opener.
 * reportVersion posts the running version and only logs the outcome.
 */
#include "services/update/update_service.h"

#include "core/config/deployment_platform.h"
#include "core/config/env_config.h"
#include "core/logging/app_logger.h"
#include "core/network/reply_watch.h"
#include "core/network/request.h"
#include "core/storage/directories.h"
#include "core/util/exception_text.h"
#include "core/util/user_failure.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <memory>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcoroprocess.h>
#include <stdexcept>

namespace {

// Used as the transfer timeout: the download fails after a minute without data, however long it
// runs in total.
constexpr int kDownloadInactivityMs = 60000;
// What the network layer may hold for the download before the file takes it:
// past this it stops reading from the connection.
constexpr qint64 kReadBufferBytes = 1 << 20;
// Size of the reusable buffer each read drains into.
constexpr qint64 kWriteChunkBytes = 64 * 1024;
constexpr int kOpenerTimeoutMs = 30000;

// The numbers of a version text, or none: cut at "+" then "-", trim, split at
// "."; each piece digits only; padded with zeros to three numbers.
std::optional<std::vector<qulonglong>> tryParseSemver(const QString &text)
{
    // Example: "1.2.3-beta+7" becomes 1.2.3, and "2.0" becomes [2, 0, 0]. "1.x" or an empty text
    // gives none, because a piece fails the digits test.
    QString core = text.section(QLatin1Char('+'), 0, 0).section(QLatin1Char('-'), 0, 0).trimmed();
    std::vector<qulonglong> numbers;
    for (const QString &piece : core.split(QLatin1Char('.'))) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        if (!digits.match(piece).hasMatch())
            return std::nullopt;
        bool ok = false;
        // Digits beyond the unsigned 64-bit range fail the conversion and give none.
        const qulonglong n = piece.toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        numbers.push_back(n);
    }
    // More than three pieces are kept; isNewerVersion compares the extra ones.
    while (numbers.size() < 3)
        numbers.push_back(0);
    return numbers;
}

QByteArray fileSha256(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty digest, which never equals the non-empty expected one in
    // launchInstaller.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

QCoro::Task<bool> openWithSystem(QString path)
{
    // Never a shell: the absolute path is the one argument, so it cannot read as an option.
    QProcess process;
    process.setProgram(QStringLiteral("xdg-open"));
    process.setArguments({path});
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    auto running = qCoro(process);
    const bool started = co_await running.start();
    if (!started)
        throw std::runtime_error(process.errorString().toStdString());
    co_await running.waitForFinished(kOpenerTimeoutMs);
    // waitForFinished returns at the timeout even if the opener still runs. A process that is
    // still running is killed and reported as a failure.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        throw std::runtime_error("opener did not finish");
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error("opener exit code " + std::to_string(process.exitCode()));
    co_return true;
}

} // namespace

UpdateService &UpdateService::instance()
{
    static UpdateService service;
    return service;
}

QCoro::Task<UpdateCheckResult> UpdateService::checkForUpdate(QString currentVersion)
{
    try {
        QString path = QStringLiteral("/orvanta/version/latestVersion");
        Json body = Json::object();
        body["platform"] = json::toStd(deployment::platform());
        const RequestConfig config{false};
        const Json reply = co_await Request::instance().post(std::move(path), std::move(body), config);
        const Json *data = json::find(reply, "data");
        // A missing or non-object data member is a failed check, not an exception.
        if (!data || !data->is_object())
            co_return UpdateCheckFailed{QStringLiteral("获取版本信息失败")};
        // fromJson may throw std::invalid_argument; the catch-all below logs it and shows its
        // user-facing text.
        const LatestVersionInfo info = LatestVersionInfo::fromJson(*data);
        if (!info.isValid())
            co_return UpdateCheckFailed{QStringLiteral("版本信息不完整")};
        AppLogger::info(QStringLiteral("检查更新: 当前版本=") + currentVersion + QStringLiteral(", 最新版本=") +
                        info.version);
        if (isNewerVersion(currentVersion, info.version))
            co_return UpdateAvailable{info};
        co_return UpToDate{};
    } catch (const RequestException &) {
        co_return UpdateCheckFailed{QStringLiteral("检查更新失败，请稍后重试")};
    } catch (const HttpClientException &) {
        co_return UpdateCheckFailed{QStringLiteral("网络连接失败，请检查网络")};
    } catch (...) {
        const QString failure = exceptionText(std::current_exception());
        AppLogger::error(QStringLiteral("检查更新异常: ") + failure);
        co_return UpdateCheckFailed{QStringLiteral("检查更新失败: ") + userFailureText(std::current_exception())};
    }
}

bool UpdateService::isNewerVersion(const QString &current, const QString &candidate)
{
    const auto cur = tryParseSemver(current);
    const auto cand = tryParseSemver(candidate);
    // When either text is not numeric, plain text comparison decides. Example: current "dev"
    // against candidate "1.0.0" gives false, since '1' sorts below 'd'.
    if (!cur || !cand)
        return QString::compare(candidate, current, Qt::CaseSensitive) > 0;
    // The first differing of the first three numbers decides, e.g. 1.10.0 is newer than 1.9.5.
    for (size_t i = 0; i < 3; ++i)
        if ((*cand)[i] != (*cur)[i])
            return (*cand)[i] > (*cur)[i];
    if (cand->size() > 3 && cur->size() == 3)
        return true;
    if (cand->size() == 3)
        return false;
    const size_t shorter = std::min(cand->size(), cur->size());
    for (size_t i = 3; i < shorter; ++i)
        if ((*cand)[i] != (*cur)[i])
            return (*cand)[i] > (*cur)[i];
    return false;
}

QString UpdateService::downloadFolder() { return QDir(resolveGavrinBaseDir()).filePath(QStringLiteral("updates")); }

QString UpdateService::installerFileName(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString name = parsed.isValid() ? parsed.fileName() : QString();
    // Only a plain name: no folder parts, no hidden file, nothing that reads as an option.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._()-]{0,199}$"));
    if (safe.match(name).hasMatch() && name != QLatin1String(".."))
        return name;
    return QStringLiteral("Miravel-Setup.exe");
}

bool UpdateService::isAllowedDownloadUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

QCoro::Task<std::optional<QString>> UpdateService::downloadInstaller(std::function<void(double)> onProgress,
                                                                     std::function<void(QString)> onStatus, QString url,
                                                                     QString sha256, std::optional<qint64> size)
{
    const QString folder = downloadFolder();
    const QString target = QDir(folder).filePath(installerFileName(url));
    const QString partial = target + QStringLiteral(".part");
    try {
        const QUrl address(url);
        if (!isAllowedDownloadUrl(address))
            throw std::runtime_error("installer address is not https");
        const QString expected = sha256.trimmed().toLower();
        if (expected.isEmpty())
            throw std::runtime_error("version answer carries no installer digest");
        // Without a size in the answer, the configured maximum caps the download.
        const qint64 cap = size.value_or(EnvConfig::maxInstallerBytes());
        // The folder is restricted to its owner each time, also when it already existed.
        if (!QDir().mkpath(folder) ||
            !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            throw std::runtime_error("cannot prepare the update folder");
        if (QFile::exists(target) && !QFile::remove(target))
            throw std::runtime_error("cannot replace the older installer");
        // A leftover partial file is removed so the NewOnly open below can succeed.
        QFile::remove(partial);

        if (onStatus)
            onStatus(QStringLiteral("正在下载更新..."));
        auto file = std::make_unique<QFile>(partial);
        if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw std::runtime_error("cannot create the installer file");

        // Its own client: no service base, no login, no sealing. An abort
        // resumes this coroutine from inside the reply, so the reply (a child
        // of the client) goes only once the event loop runs again.
        const std::unique_ptr<QNetworkAccessManager, network::DeleteLater> client(new QNetworkAccessManager);
        QNetworkRequest request(address);
        request.setTransferTimeout(kDownloadInactivityMs);
        // Each redirect waits for redirectAllowed, which the handler below emits only for an
        // allowed address.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        QNetworkReply *reply = client->get(request);
        // Parented to the client so the client's deferred deletion also removes the reply.
        reply->setParent(client.get());
        // The network layer holds at most this much before the file takes it
        // and stops reading from the connection meanwhile.
        reply->setReadBufferSize(kReadBufferBytes);

        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray chunk(kWriteChunkBytes, Qt::Uninitialized);
        qint64 received = 0;
        QString stopped; // why the transfer was cut off
        // Only the first reason is kept; later calls return without aborting again.
        const auto stop = [&stopped, reply](QString why) {
            if (!stopped.isEmpty())
                return;
            stopped = std::move(why);
            // Aborted from the event loop, never from inside one of these handlers.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        };
        const auto tooLarge = [cap] { return QStringLiteral("安装包超过大小上限 %1 字节，已停止下载").arg(cap); };
        // Drains every available byte in chunks. The count is checked before hashing, so a chunk
        // crossing the cap is neither hashed nor written. Example: cap 100 with 90 bytes taken, a
        // 20-byte chunk makes received 110 and stops.
        const auto take = [&] {
            while (stopped.isEmpty() && reply->bytesAvailable() > 0) {
                const qint64 n = reply->read(chunk.data(), chunk.size());
                if (n <= 0)
                    break;
                received += n;
                if (received > cap)
                    return stop(tooLarge());
                hash.addData(QByteArrayView(chunk.constData(), n));
                if (file->write(chunk.constData(), n) != n)
                    return stop(QStringLiteral("cannot write the installer file"));
            }
        };
        QObject scope; // ends the connections below before the locals they use
        // A refused redirect aborts without setting stopped, so it surfaces as the reply's own
        // error below.
        QObject::connect(reply, &QNetworkReply::redirected, &scope, [reply](const QUrl &next) {
            if (isAllowedDownloadUrl(next))
                Q_EMIT reply->redirectAllowed();
            else
                QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        });
        // A reply that announces more than the cap is refused before its body.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &scope, [&] {
            const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
            if (announced.isValid() && announced.toLongLong() > cap)
                stop(tooLarge());
        });
        QObject::connect(reply, &QNetworkReply::readyRead, &scope, take);
        // Progress is reported only when the total length is known.
        QObject::connect(reply, &QNetworkReply::downloadProgress, &scope, [&onProgress](qint64 done, qint64 total) {
            if (total > 0 && onProgress)
                onProgress(static_cast<double>(done) / static_cast<double>(total));
        });
        // Resumes when the reply finishes, including after an abort.
        co_await reply;
        // Takes what arrived after the last readyRead, so the digest covers the whole body.
        take();
        // A stop reason is reported ahead of the abort error it caused.
        if (!stopped.isEmpty())
            throw std::runtime_error(stopped.toStdString());
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError)
            throw std::runtime_error(reply->errorString().toStdString());
        if (status < 200 || status > 299)
            throw std::runtime_error("HTTP status " + std::to_string(status));
        if (!file->flush())
            throw std::runtime_error("cannot write the installer file");
        file->close();
        // The digest of every byte that reached the file.
        if (QString::fromLatin1(hash.result().toHex()) != expected)
            throw std::runtime_error("installer digest does not match the version answer");
        // The target appears only after the digest matched; any failure above leaves only the
        // partial file, which the catch removes.
        if (!QFile::rename(partial, target))
            throw std::runtime_error("cannot move the installer into place");

        if (onStatus)
            onStatus(QStringLiteral("下载完成"));
        AppLogger::info(QStringLiteral("更新包下载完成: ") + target);
        co_return target;
    } catch (...) {
        // Callers see only nullopt; the reason goes to the log.
        QFile::remove(partial);
        AppLogger::error(QStringLiteral("更新包下载失败: ") + exceptionText(std::current_exception()));
        co_return std::nullopt;
    }
}

QCoro::Task<bool> UpdateService::launchInstaller(QString path, QString sha256)
{
    try {
        const QString expected = sha256.trimmed().toLower();
        // The digest is recomputed from the file on disk just before opening, so a file changed
        // since the download is refused.
        if (expected.isEmpty() || QString::fromLatin1(fileSha256(path)) != expected)
            throw std::runtime_error("installer digest does not match");
        // A set m_opener replaces openWithSystem.
        const Opener opener = m_opener ? m_opener : Opener(openWithSystem);
        auto opening = opener(path);
        // An opener that returns false or throws both end in false.
        if (!co_await std::move(opening))
            throw std::runtime_error("opener reported failure");
        AppLogger::info(QStringLiteral("已启动 macOS 安装程序: ") + path);
        co_return true;
    } catch (...) {
        AppLogger::error(QStringLiteral("启动安装程序失败: ") + exceptionText(std::current_exception()));
        co_return false;
    }
}

QCoro::Task<> UpdateService::reportVersion(QString version)
{
    try {
        QString path = QStringLiteral("/orvanta/clientVersion/report");
        Json body = Json::object();
        body["platform"] = json::toStd(deployment::platform());
        body["version"] = json::toStd(version);
        // Sent with the default request configuration, unlike the version check.
        co_await Request::instance().post(std::move(path), std::move(body));
        AppLogger::info(QStringLiteral("客户端版本上报成功: platform=") + deployment::platform() +
                        QStringLiteral(", version=") + version);
    } catch (...) {
        // Failures are only logged and never reach the caller.
        AppLogger::warning(QStringLiteral("客户端版本上报失败: ") + exceptionText(std::current_exception()));
    }
}
