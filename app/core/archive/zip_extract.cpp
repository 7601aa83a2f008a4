/*
 * Turns caller-chosen relative paths into folders and files under one extraction folder, never
 * leaving it and never following a link. extractInto first requires the folder to be absent, or
 * empty and not a link, and creates it. For each placement it checks the path with
 * joinableRelativePath and isInside, and builds the parent folders one segment at a time through
 * makeFolders. It then hands the file writing to ZipReader::extractFile. hasControlCharacters is a
 * standalone name check for callers.
 */
#include "core/archive/zip_extract.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>

namespace ziparchive {

namespace {

// Returns true when lstat fails or the path is anything but a directory. lstat does not follow
// links, so a link to a folder counts here as not a folder.
bool isLinkOrMissingFolder(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return true;
    return !S_ISDIR(info.st_mode);
}

// Creates each missing folder from `root` down to `relative`, refusing any
// step that exists as something other than a real folder (a link above all).
void makeFolders(const QString &root, const QString &relative, const Entry &entry)
{
    QString path = root;
    // Empty segments are skipped, so "a//b/" creates "a" and then "b". An EEXIST result is
    // accepted only after lstat confirms a real folder at that step.
    for (const QString &segment : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + segment;
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), 0755) == 0)
            continue;
        // Any other errno, such as a permission error or a missing parent, ends extraction, as
        // does an existing non-folder. Folders made by earlier steps stay.
        if (errno != EEXIST || isLinkOrMissingFolder(path))
            throw Failure(Failure::Kind::WriteFailed, QStringLiteral("cannot create folder for %1").arg(entry.name),
                          entry.name);
    }
}

} // namespace

// Checks each UTF-16 unit on its own, so an empty name returns false and surrogate units are never
// flagged.
bool hasControlCharacters(const QString &name)
{
    // C0, DEL and C1 (U+0080 to U+009F, which trimming also removes).
    for (const QChar c : name)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f))
            return true;
    return false;
}

// The check is purely textual: links inside either path are not resolved. Example: root "/a/b" and
// path "/a/b/../bc" clean to "/a/bc", which fails the "/a/b/" prefix test. An input that is empty
// after cleaning returns false.
bool isInside(const QString &root, const QString &path)
{
    const QString r = QDir::cleanPath(root);
    const QString p = QDir::cleanPath(path);
    if (r.isEmpty() || p.isEmpty())
        return false;
    if (p == r)
        return true;
    // Root "/" already ends with a slash; appending another would make every path fail the prefix
    // test.
    const QString prefix = r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/');
    return p.startsWith(prefix);
}

// Only "/" separates segments, so a backslash stays inside a segment. Example: "docs/a.txt/" gives
// "docs/a.txt", while "a//b", "./a", "a/.." and "/" give none.
std::optional<QString> joinableRelativePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QStringList segments = path.split(QLatin1Char('/'));
    // Only one trailing empty segment is dropped, so "a//" keeps an empty segment and is refused.
    if (segments.last().isEmpty()) // a folder's trailing "/"
        segments.removeLast();
    if (segments.isEmpty())
        return std::nullopt;
    for (const QString &s : segments)
        if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
            return std::nullopt;
    return segments.join(QLatin1Char('/'));
}

void extractInto(ZipReader &reader, const QList<Placement> &placements, const QString &root)
{
    // The root is made absolute and cleaned once, so every target below is built from, and
    // compared against, the same string.
    const QString cleanRoot = QDir::cleanPath(QDir(root).absolutePath());
    // The root is refused when it is a link, even to an empty folder, or when it already holds any
    // entry, hidden and system ones included, so nothing already present can be overwritten.
    if (QFileInfo(cleanRoot).isSymLink() ||
        (QFileInfo::exists(cleanRoot) &&
         !QDir(cleanRoot).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)))
        throw Failure(Failure::Kind::WriteFailed, QStringLiteral("extraction folder is not empty: %1").arg(root));
    // mkpath also succeeds on an existing folder; the lstat check afterwards makes sure the final
    // root is a real folder and not a link.
    if (!QDir().mkpath(cleanRoot) || isLinkOrMissingFolder(cleanRoot))
        throw Failure(Failure::Kind::WriteFailed, QStringLiteral("cannot create %1").arg(root));

    for (const Placement &p : placements) {
        const std::optional<QString> relative = joinableRelativePath(p.relativePath);
        // target is built only from a valid relative path; otherwise it stays empty and the next
        // check refuses the placement.
        const QString target = relative ? QDir::cleanPath(cleanRoot + QLatin1Char('/') + *relative) : QString();
        // A target equal to the root itself is refused as well, so no placement can stand for the
        // root.
        if (!relative || !isInside(cleanRoot, target) || target == cleanRoot)
            throw Failure(Failure::Kind::OutsideRoot, QStringLiteral("entry leaves the folder: %1").arg(p.entry.name),
                          p.entry.name);
        // A Directory placement only creates folders. Symlink entries fall through and are written
        // as regular files.
        if (p.entry.kind == EntryKind::Directory) {
            makeFolders(cleanRoot, *relative, p.entry);
            continue;
        }
        // For "a/b/c.txt" the slash is at 3, so "a/b" is created first; a top-level file has slash
        // -1 and needs no folders.
        const qsizetype slash = relative->lastIndexOf(QLatin1Char('/'));
        if (slash > 0)
            makeFolders(cleanRoot, relative->left(slash), p.entry);
        // extractFile refuses a non-regular target and removes its own partial file. On failure,
        // folders and earlier files stay.
        reader.extractFile(p.entry, target);
    }
}

} // namespace ziparchive
