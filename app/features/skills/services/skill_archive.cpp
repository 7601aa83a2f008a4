/*
 * Turns free text into folder names and zip entry names into relative paths, then reads a zip's
 * entry list to decide how it installs. analyzeZipArchive runs every entry through
 * normalizeZipEntryPath and throws SkillFormatError on the first one that does not normalize. It
 * then decides whether one shared top folder is dropped, which name the new folder takes, and
 * whether SKILL.md sits at the skill's top.
 */
#include "features/skills/services/skill_archive.h"

#include "core/archive/zip_extract.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace skills {

QString sanitizeDirName(const QString &text)
{
    QString out = text.trimmed().toLower();
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == u'<' || u == u'>' || u == u':' || u == u'"' || u == u'/' || u == u'\\' || u == u'|' ||
            u == u'?' || u == u'*')
            c = QLatin1Char('_');
    }
    static const QRegularExpression underscores(QStringLiteral("_+"));
    // Final dots and blanks together: trimming after removing the dots alone
    // would leave ". ." as "." and ".. ." as "..".
    while (!out.isEmpty() && (out.back() == QLatin1Char('.') || out.back().isSpace()))
        out.chop(1);
    out.replace(underscores, QStringLiteral("_"));
    return out.trimmed();
}

QString basenameWithoutMd(const QString &name)
{
    return name.endsWith(QLatin1String(".md"), Qt::CaseInsensitive) ? name.left(name.size() - 3) : name;
}

QString basenameWithoutZip(const QString &name)
{
    return name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive) ? name.left(name.size() - 4) : name;
}

std::optional<QString> validateFolderName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String("..") ||
        trimmed.contains(QLatin1Char('/')) || trimmed.contains(QLatin1Char('\\')) ||
        ziparchive::hasControlCharacters(trimmed))
        return std::nullopt;
    return trimmed;
}

// Example: "/a/./b/../SKILL.md" loses its leading '/', drops ".", and lets ".." remove "b", giving
// "a/SKILL.md". A leading ".." is kept, so "../x" is refused below, and "./" folds to "." and is
// refused.
std::optional<QString> normalizeZipEntryPath(const QString &name)
{
    // Control characters are refused before trimming: trimming would turn
    // "SKILL.md\t" (or a C1 one such as U+0085) into SKILL.md.
    if (ziparchive::hasControlCharacters(name))
        return std::nullopt;
    QString path = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).trimmed();
    if (path.isEmpty())
        return std::nullopt;
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.isEmpty())
        return std::nullopt;
    QStringList kept;
    for (const QString &segment : path.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..") && !kept.isEmpty() && kept.last() != QLatin1String(".."))
            kept.removeLast();
        else
            kept.append(segment);
    }
    const QString normalized = kept.isEmpty() ? QStringLiteral(".") : kept.join(QLatin1Char('/'));
    if (normalized == QLatin1String(".") || normalized.startsWith(QLatin1String("../")) ||
        normalized.contains(QLatin1String("/../")) || normalized.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return normalized;
}

// "demo/a/b" gives "a/b"; "demo", which has no '/', gives none.
std::optional<QString> stripFirstSegment(const QString &path)
{
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    return path.mid(slash + 1);
}

ZipSkillArchiveAnalysis analyzeZipArchive(const QList<ziparchive::Entry> &entries, const QString &fileName)
{
    if (entries.isEmpty())
        throw SkillFormatError(QStringLiteral("zip 文件为空"));
    ZipSkillArchiveAnalysis analysis;
    QSet<QString> topLevel;
    bool hasRootFile = false;
    bool hasFile = false;
    for (const ziparchive::Entry &entry : entries) {
        const std::optional<QString> path = normalizeZipEntryPath(entry.name);
        if (!path)
            throw SkillFormatError(QStringLiteral("zip 包含非法路径：") + entry.name);
        analysis.entries.append({entry, *path});
        topLevel.insert(path->section(QLatin1Char('/'), 0, 0));
        if (entry.kind != ziparchive::EntryKind::Directory) {
            hasFile = true;
            if (!path->contains(QLatin1Char('/')))
                hasRootFile = true;
        }
    }
    if (!hasFile)
        throw SkillFormatError(QStringLiteral("zip 中未找到可解压文件"));
    // Example: "demo/SKILL.md" with "demo/x.txt" installs from inside "demo" and takes the name
    // "demo". A zip with SKILL.md at its top keeps its paths and takes its name from the file name
    // without ".zip".
    analysis.stripTopFolder = !hasRootFile && topLevel.size() == 1;
    analysis.baseName = sanitizeDirName(analysis.stripTopFolder ? *topLevel.cbegin() : basenameWithoutZip(fileName));
    if (analysis.baseName.isEmpty())
        analysis.baseName = QStringLiteral("skill");
    for (const auto &[entry, path] : analysis.entries) {
        if (entry.kind == ziparchive::EntryKind::Directory)
            continue;
        const std::optional<QString> relative =
            analysis.stripTopFolder ? stripFirstSegment(path) : std::optional<QString>(path);
        // Compared case-sensitively, and only among entries that are not folders.
        if (relative && *relative == QLatin1String("SKILL.md")) {
            analysis.hasRootSkillMd = true;
            break;
        }
    }
    return analysis;
}

} // namespace skills
