#include "features/expert/services/expert_paths.h"

#include <QDir>
#include <QRegularExpression>

std::optional<QString> ExpertPaths::userHomeDirectory()
{
    const QString home = qEnvironmentVariable("HOME").trimmed();
    if (home.isEmpty())
        return std::nullopt;
    return home;
}

std::optional<QString> ExpertPaths::expertsRootPath()
{
    const auto home = userHomeDirectory();
    if (!home)
        return std::nullopt;
    return QDir(*home).filePath(QStringLiteral(".orvanta/experts"));
}

std::optional<QString> ExpertPaths::segmentOf(const QString &value)
{
    static const QRegularExpression reserved(QStringLiteral("[<>:\"/\\\\|?*\\x{0000}-\\x{001F}]"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    QString s = value.trimmed();
    s.replace(reserved, QStringLiteral("_"));
    // Dots and blanks together: trimming after removing the dots alone would
    // leave ". ." as "." and ".. ." as "..".
    while (!s.isEmpty() && (s.back() == QLatin1Char('.') || s.back().isSpace()))
        s.chop(1);
    s.replace(underscores, QStringLiteral("_"));
    s = s.trimmed();
    // A name cannot end in a dot, so "." and ".." (and "...") are left as "".
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

QString ExpertPaths::sanitizeId(const QString &value) { return segmentOf(value).value_or(QStringLiteral("expert")); }

std::optional<QString> ExpertPaths::expertDirPath(const QString &expertId)
{
    const auto root = expertsRootPath();
    const std::optional<QString> segment = segmentOf(expertId);
    // An id with no name of its own gets no folder: sharing "expert" would
    // give every such id (and the expert really called so) one role file.
    if (!root || !segment)
        return std::nullopt;
    return QDir(*root).filePath(*segment);
}

QString ExpertPaths::fileVersion(const QString &version)
{
    return version.trimmed().isEmpty() ? QStringLiteral("0") : sanitizeId(version);
}

QString ExpertPaths::roleFileName(const QString &version)
{
    return QStringLiteral("role_v") + fileVersion(version) + QStringLiteral(".md");
}

std::optional<QString> ExpertPaths::roleFilePath(const QString &expertId, const QString &version)
{
    const auto dir = expertDirPath(expertId);
    if (!dir)
        return std::nullopt;
    return QDir(*dir).filePath(roleFileName(version));
}
