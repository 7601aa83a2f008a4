/*
 * Keeps each expert's role file as a local Markdown copy under the experts root, one file per
 * version. ensureRoleMarkdown returns the existing file or downloads it once, and
 * refreshRoleMarkdown always downloads again; both go through downloadTo, which fetches through
 * ExpertApi and writes the file whole. readRoleMarkdown builds on ensureRoleMarkdown, while
 * localVersions and hasUpdate only inspect the expert's folder.
 */
#include "features/expert/services/expert_repository.h"

#include "core/logging/app_logger.h"
#include "core/network/plain_downloader.h"
#include "core/util/exception_text.h"
#include "features/expert/services/expert_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <stdexcept>

namespace {

qsizetype characterCount(const QString &text) { return text.toUcs4().size(); }

// Where a role file comes from, as the log may show it: signed storage
// addresses carry credentials in their query.
QString loggableSource(const QString &roleFileUrl)
{
    // Only http(s) addresses pass through loggableUrl; a storage key is logged as given.
    const QString lower = roleFileUrl.trimmed().toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")))
        return PlainDownloader::loggableUrl(roleFileUrl.trimmed());
    return roleFileUrl;
}

// The file's path under the experts root, or none. Sanitised segments cannot
// leave it; the check keeps it that way whatever the sanitising becomes.
std::optional<QString> containedRoleFilePath(const Expert &expert)
{
    const auto path = ExpertPaths::roleFilePath(expert.expertId, expert.version);
    const auto root = ExpertPaths::expertsRootPath();
    if (!path || !root)
        return std::nullopt;
    // The "/" after the root matters: "/h/.orvanta/experts2/x" starts with the root's text but
    // lies outside it.
    if (!QDir::cleanPath(*path).startsWith(QDir::cleanPath(*root) + QLatin1Char('/')))
        return std::nullopt;
    return path;
}

void writeAtomically(const QString &path, const QString &text)
{
    // mkpath also creates missing parent folders and succeeds when they already exist.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw std::runtime_error("cannot create folder " + QFileInfo(path).absolutePath().toStdString());
    // Written beside the target and renamed over it (synced first): a reader
    // never sees half a file, and a failed write keeps the old one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(file.errorString().toStdString());
    const QByteArray bytes = text.toUtf8();
    // A short write or a failed commit leaves the target untouched and throws with the file's
    // error text.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

} // namespace

QCoro::Task<> ExpertRepository::downloadTo(Expert expert, QString path, bool refresh)
{
    const QString source = loggableSource(expert.roleFileUrl);
    AppLogger::info((refresh ? QStringLiteral("[Expert] 强制更新角色文件: %1(%2) v%3 <- %4")
                             : QStringLiteral("[Expert] 开始下载角色文件: %1(%2) v%3 <- %4"))
                        .arg(expert.expertName, expert.expertId, expert.version, source));
    try {
        const QString url = expert.roleFileUrl;
        const QString text = co_await m_api.downloadRoleMarkdown(url);
        writeAtomically(path, text);
        AppLogger::info((refresh ? QStringLiteral("[Expert] 角色文件已更新: %1 (%2 chars)")
                                 : QStringLiteral("[Expert] 角色文件已写入本地: %1 (%2 chars)"))
                            .arg(path, QString::number(characterCount(text))));
    } catch (...) {
        AppLogger::error((refresh ? QStringLiteral("[Expert] 角色文件更新失败: %1 <- %2")
                                  : QStringLiteral("[Expert] 角色文件下载失败: %1 <- %2"))
                             .arg(expert.expertId, source),
                         exceptionText(std::current_exception()));
        // Rethrown after logging, so callers of ensure and refresh see the failure and get no
        // path.
        throw;
    }
}

QCoro::Task<std::optional<QString>> ExpertRepository::ensureRoleMarkdown(Expert expert)
{
    if (!expert.hasRoleFile())
        co_return std::nullopt;
    const auto path = containedRoleFilePath(expert);
    if (!path)
        co_return std::nullopt;
    // Existence is enough; the content is not checked. A new version gives a new file name, so it
    // is not found here and gets downloaded.
    if (QFileInfo::exists(*path)) {
        AppLogger::info(QStringLiteral("[Expert] 角色文件已存在本地，跳过下载: %1 v%2 -> %3")
                            .arg(expert.expertId, expert.version, *path));
        co_return path;
    }
    const bool refresh = false;
    co_await downloadTo(expert, *path, refresh);
    co_return path;
}

QCoro::Task<std::optional<QString>> ExpertRepository::refreshRoleMarkdown(Expert expert)
{
    if (!expert.hasRoleFile())
        co_return std::nullopt;
    const auto path = containedRoleFilePath(expert);
    if (!path)
        co_return std::nullopt;
    const bool refresh = true;
    // Overwrites the current version's file through the atomic write; files of other versions
    // stay.
    co_await downloadTo(expert, *path, refresh);
    co_return path;
}

QCoro::Task<QString> ExpertRepository::readRoleMarkdown(Expert expert)
{
    if (!expert.hasRoleFile())
        co_return QString();
    // A download failure propagates from here; only the local cases below give an empty text.
    const std::optional<QString> path = co_await ensureRoleMarkdown(expert);
    if (!path)
        co_return QString();
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        co_return QString();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(file.readAll());
    // A file that is not UTF-8 counts as unreadable.
    if (decoder.hasError())
        co_return QString();
    co_return text;
}

QStringList ExpertRepository::localVersions(const QString &expertId) const
{
    const auto dir = ExpertPaths::expertDirPath(expertId);
    if (!dir || !QFileInfo(*dir).isDir())
        return {};
    // The version is whatever lies between "role_v" and ".md", e.g. "role_v1.2.md" gives "1.2";
    // "role_v.md" does not match.
    static const QRegularExpression pattern(QStringLiteral("^role_v(.+)\\.md$"));
    QStringList versions;
    const QFileInfoList entries =
        QDir(*dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        // Symbolic links are skipped even when they point to files.
        if (entry.isSymLink() || !entry.isFile())
            continue;
        const auto match = pattern.match(entry.fileName());
        if (match.hasMatch())
            versions << match.captured(1);
    }
    return versions;
}

bool ExpertRepository::hasUpdate(const Expert &expert) const
{
    if (!expert.hasRoleFile())
        return false;
    const QStringList versions = localVersions(expert.expertId);
    if (versions.isEmpty())
        return false;
    // True only when some version exists locally but not the current one, e.g. local "1" and
    // version "2"; a blank version is looked up as "0".
    return !versions.contains(ExpertPaths::fileVersion(expert.version));
}
