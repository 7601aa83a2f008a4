/*
 * Resolves the user's home folder from environment variables and builds the application's paths
 * from it: the base folder, the expert prompt file, a timestamped workspace folder and a
 * workspace's session-log folder. Paths are joined and normalised through one helper, so an empty
 * home still yields a relative path. It also turns a past time into a short relative label.
 */
#include "core/storage/directories.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString envTrimmed(const char *name) { return qEnvironmentVariable(name).trimmed(); }

QString joinNormalised(const QString &base, const QString &child)
{
    // An empty base gives the cleaned child alone: base "" and child "Orvanta" give "Orvanta".
    return QDir::cleanPath(base.isEmpty() ? child : base + QLatin1Char('/') + child);
}

QString formatTimestamp(const QDateTime &t)
{
    const QDate d = t.date();
    const QTime tm = t.time();
    // Each field after the year is zero-padded to two digits, so 9:05:03 ends in "-09-05-03".
    return QStringLiteral("%1-%2-%3-%4-%5-%6")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(tm.hour(), 2, 10, QLatin1Char('0'))
        .arg(tm.minute(), 2, 10, QLatin1Char('0'))
        .arg(tm.second(), 2, 10, QLatin1Char('0'));
}

} // namespace

QString resolveUserHomeDirectory()
{
    // USERPROFILE wins over HOME when both are set.
    for (const char *name : {"USERPROFILE", "HOME"}) {
        const QString v = envTrimmed(name);
        if (!v.isEmpty())
            return v;
    }
    const QString drive = envTrimmed("HOMEDRIVE");
    const QString path = envTrimmed("HOMEPATH");
    if (!drive.isEmpty() && !path.isEmpty())
        return drive + path;
    return QString();
}

QString resolveGavrinBaseDir()
{
    const QString home = resolveUserHomeDirectory();
    if (home.isEmpty())
        return QStringLiteral(".orvanta");
    return joinNormalised(home, QStringLiteral(".orvanta"));
}

QString resolveDefaultExpertPromptPath()
{
    return joinNormalised(resolveGavrinBaseDir(), QStringLiteral("legal-expert-prompt.md"));
}

QString buildDefaultWorkspaceDirectory(const QDateTime &now)
{
    const QString home = resolveUserHomeDirectory();
    // With no home found, this is the relative "Orvanta/<timestamp>".
    return joinNormalised(joinNormalised(home, QStringLiteral("Orvanta")), formatTimestamp(now));
}

std::optional<QString> findSdkSessionLogDir(const QString &workspaceDir)
{
    const QString trimmed = workspaceDir.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString normalised = QDir::cleanPath(trimmed);
    // cleanPath has already dropped a trailing slash, so "/a/b/" yields "b".
    const QString segment = normalised.section(QLatin1Char('/'), -1);
    // "." or ".." would name the projects folder itself or its parent.
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
        return std::nullopt;
    const QString candidate =
        joinNormalised(joinNormalised(resolveGavrinBaseDir(), QStringLiteral("projects")), segment);
    if (QFileInfo(candidate).isDir())
        return candidate;
    return std::nullopt;
}

QString formatRelativePastTime(const std::optional<QDateTime> &time, const QString &fallbackText, const QDateTime &now)
{
    if (!time || !time->isValid())
        return fallbackText;
    // A time in the future gives a negative span, which falls below a minute and reads "刚刚".
    const qint64 micros = (now.toMSecsSinceEpoch() - time->toLocalTime().toMSecsSinceEpoch()) * 1000;
    constexpr qint64 minute = 60LL * 1000 * 1000;
    constexpr qint64 hour = 60 * minute;
    constexpr qint64 day = 24 * hour;
    if (micros < minute)
        return QStringLiteral("刚刚");
    if (micros < hour)
        return QStringLiteral("%1分钟前").arg(micros / minute);
    // The span is truncated by integer division: 90 minutes is 5,400,000,000 µs, below a day, so
    // it reads "1小时前".
    if (micros >= day)
        return QStringLiteral("%1天前").arg(micros / day);
    return QStringLiteral("%1小时前").arg(micros / hour);
}
