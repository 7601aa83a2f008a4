/*
 * Builds where expert role files live on disk, starting from the HOME variable: the experts root,
 * then a folder named by the cleaned id, then a role_v<version>.md file inside it. Each function
 * returns none when the path it builds on is none, so a missing home folder surfaces as none in
 * the final path.
 */
#include "features/expert/data/expert_paths.h"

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

QString ExpertPaths::sanitizeId(const QString &value)
{
    // Reserved punctuation, both slash kinds and control characters become "_", so the id cannot
    // add a folder level; e.g. "a/b:c" gives "a_b_c".
    static const QRegularExpression reserved(QStringLiteral("[<>:\"/\\\\|?*\\x{0000}-\\x{001F}]"));
    static const QRegularExpression trailingDots(QStringLiteral("\\.+$"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    QString s = value.trimmed();
    s.replace(reserved, QStringLiteral("_"));
    s.remove(trailingDots);
    s.replace(underscores, QStringLiteral("_"));
    s = s.trimmed();
    // Removing trailing dots already turns "." and ".." into "".
    return s.isEmpty() ? QStringLiteral("expert") : s;
}

std::optional<QString> ExpertPaths::expertDirPath(const QString &expertId)
{
    const auto root = expertsRootPath();
    if (!root)
        return std::nullopt;
    return QDir(*root).filePath(sanitizeId(expertId));
}

QString ExpertPaths::fileVersion(const QString &version)
{
    // A blank version is filed as "0", so an expert without a version still gets role_v0.md.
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
