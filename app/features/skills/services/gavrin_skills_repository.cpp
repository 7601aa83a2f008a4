/*
 * Carries out skill listing, installs and removals under the skills root, and runs the slow
 * archive and copy work on worker threads through QtConcurrent, awaiting it from coroutines. An
 * install resolves the root, picks a free name with allocateUniqueDirName and creates that folder
 * non-recursively. It then fills the folder; on a failure after the folder exists, it removes the
 * folder and returns a text for the user. On success it lists again through loadInstalled, which
 * also rewrites the registry. The archive caps live in one function-local static, and each worker
 * lambda gets its own copy of them. The lstat helpers never follow a link.
 */
#include "features/skills/services/gavrin_skills_repository.h"

#include "core/archive/zip_extract.h"
#include "core/logging/app_logger.h"
#include "core/util/user_failure.h"
#include "features/skills/services/gavrin_skills_paths.h"
#include "features/skills/services/skill_archive.h"
#include "features/skills/services/skill_md.h"
#include "features/skills/services/skills_registry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <qcoro/qcorofuture.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

using skills::SkillFormatError;

namespace {

const QString kNoHome = QStringLiteral("无法解析用户主目录");
// The exact, case-sensitive name that listing, the install checks, the folder install and
// uninstall all look for at a skill folder's top.
const QString kSkillMd = QStringLiteral("SKILL.md");
const QString kRegistryNotWritten = QStringLiteral("技能列表无法写入，请检查磁盘空间和用户目录的读写权限后重试");
// A picked markdown file larger than this is not read.
constexpr qint64 kMaxMarkdownBytes = 16 * 1024 * 1024;

// One store for the archive caps, built on first use. zipLimits returns a copy and
// setZipLimitsForTesting overwrites it, so installs and prechecks started afterwards copy the new
// caps into their worker lambdas.
ziparchive::Limits &limitsStore()
{
    static ziparchive::Limits limits{256LL << 20, 512LL << 20, 10000};
    return limits;
}

// The last system call's failure, its errno kept for the user's text.
[[noreturn]] void throwErrno(const QString &what)
{
    // Raised rather than returned. Callers let it escape their coroutine, and installZipOnWorker
    // catches it into Outcome::error so it can be rethrown on the awaiting side.
    throw std::system_error(errno, std::generic_category(), what.toStdString());
}

bool lstatOf(const QString &path, struct stat &info)
{
    // lstat examines a link itself, so a link to a folder never reports as a folder here. A path
    // that cannot be examined at all counts as absent.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool exists(const QString &path)
{
    struct stat info {};
    // Any kind of entry counts, a dangling link included, so allocateUniqueDirName never hands out
    // a name that something already holds.
    return lstatOf(path, info);
}

bool isRealFolder(const QString &path)
{
    struct stat info {};
    return lstatOf(path, info) && S_ISDIR(info.st_mode);
}

bool isRegularFile(const QString &path)
{
    struct stat info {};
    return lstatOf(path, info) && S_ISREG(info.st_mode);
}

// Plain concatenation with no cleaning: the result stays directly in folder only when name is one
// plain segment.
QString joined(const QString &folder, const QString &name) { return folder + QLatin1Char('/') + name; }

// Creating the root or a skill's folder failing is an error, not a text.
void createRoot(const QString &root) { std::filesystem::create_directories(QFile::encodeName(root).toStdString()); }

// Mode 0755 is still narrowed by the process umask. Failing with EEXIST means the caller never
// treats someone else's folder as its own and never removes it.
void createFolder(const QString &path)
{
    // Not recursive: two installs racing for one name cannot share a folder.
    if (::mkdir(QFile::encodeName(path).constData(), 0755) != 0)
        throwErrno(QStringLiteral("cannot create ") + path);
}

// The result of removeRecursively is dropped. Cleanup after a failure is best effort, and the user
// sees the first failure's text.
void removeFolder(const QString &path) { QDir(path).removeRecursively(); }

// Strict UTF-8: text that is not is a failure, never a guess. `error` gets
// the text for the user; `cause`, when asked, the system's own words.
std::optional<QString> readUtf8(const QString &path, QString *error, QString *cause = nullptr,
                                qint64 maxBytes = kMaxMarkdownBytes)
{
    QFile file(path);
    // On an open failure, error gets the user text and cause gets the QFile text. The size and
    // decode failures below set error only and leave cause untouched.
    if (!file.open(QIODevice::ReadOnly)) {
        *error = user_failure::forRead(file);
        if (cause)
            *cause = file.errorString();
        return std::nullopt;
    }
    // Checked before reading, so an oversized file is never loaded. The text shows maxBytes >> 20,
    // which is 16 for the default cap.
    if (file.size() > maxBytes) {
        *error = QStringLiteral("文件超过 %1 MB").arg(maxBytes >> 20);
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // hasError reports any invalid sequence met while decoding, so one bad byte anywhere rejects
    // the whole file.
    if (decoder.hasError()) {
        *error = QStringLiteral("文件不是 UTF-8 编码的文本");
        return std::nullopt;
    }
    return text;
}

// The worker's answer, carried as a value. Both members empty means installed. A set result means
// a handled failure whose folder is already gone. A set error is rethrown by installZip on the
// awaiting side.
struct Outcome {
    std::optional<QString> result; // the text for the user, none on success
    std::exception_ptr error;      // a failure that is raised, not reported
};

// An archive's failure in the user's words; its own (English) goes to the log.
QString failureText(const ziparchive::Failure &f)
{
    AppLogger::warning(QStringLiteral("[Skills] 技能压缩包处理失败"), f.message);
    using Kind = ziparchive::Failure::Kind;
    // Each Kind has its own case. The return after the switch is reached only for a value outside
    // the listed kinds.
    switch (f.kind) {
    case Kind::OutsideRoot:
        return QStringLiteral("zip 路径越界：") + f.entryName;
    case Kind::EntryUnreadable:
        return QStringLiteral("文件内容读取失败：") + f.entryName;
    case Kind::Unreadable:
        return QStringLiteral("文件已损坏或不是 zip 压缩包");
    case Kind::ArchiveTooLarge:
        return QStringLiteral("压缩包过大");
    case Kind::TooManyEntries:
        return QStringLiteral("压缩包内的文件过多");
    case Kind::NamesTooLong:
        return QStringLiteral("压缩包内的文件名过长");
    case Kind::TooMuchData:
        return QStringLiteral("解压后的内容过大");
    case Kind::WriteFailed:
        return QStringLiteral("无法写入技能目录，请检查磁盘空间和文件夹权限后重试");
    }
    return user_failure::kRetryLater;
}

// A picked file that would not open, in the user's words; the system's to the log.
QString readFailure(const QFile &file)
{
    AppLogger::warning(QStringLiteral("[Skills] 读取文件失败: ") + file.fileName(), file.errorString());
    return user_failure::forRead(file);
}

// The zip install from reading the archive to the checks after extraction;
// runs on a worker thread (nothing in it touches the main thread's objects).
Outcome installZipOnWorker(const QString &root, const QString &fileName, const QString &archivePath,
                           const QByteArray &bytes, const ziparchive::Limits &limits)
{
    // An empty archivePath selects the in-memory bytes. installSkillFromZipBytes passes no path,
    // and installFromPickerFile passes no bytes, so the reader reads from the file.
    std::unique_ptr<ziparchive::ZipReader> reader;
    try {
        reader = archivePath.isEmpty() ? std::make_unique<ziparchive::ZipReader>(bytes, limits)
                                       : std::make_unique<ziparchive::ZipReader>(archivePath, limits);
    } catch (const ziparchive::Failure &f) {
        // Nothing has been created yet, so there is nothing to remove.
        return {QStringLiteral("解压失败：") + failureText(f), nullptr};
    }
    skills::ZipSkillArchiveAnalysis analysis;
    try {
        // Throws SkillFormatError for an empty entry list, any entry path that does not normalize,
        // or an archive with no file entries.
        analysis = skills::analyzeZipArchive(reader->entries(), fileName);
    } catch (const SkillFormatError &e) {
        return {e.message, nullptr};
    }
    QString destination;
    // Failures to make the root or the folder leave as exceptions, not texts. destination is not
    // removed here: if createFolder failed, this install never made the folder.
    try {
        createRoot(root);
        destination = joined(root, GavrinSkillsRepository::allocateUniqueDirName(root, analysis.baseName));
        createFolder(destination);
    } catch (...) {
        return {std::nullopt, std::current_exception()};
    }
    try {
        QList<ziparchive::Placement> placements;
        // With stripTopFolder, "demo/SKILL.md" lands as "SKILL.md". The folder entry, normalized
        // to "demo", has no '/'; stripFirstSegment gives none for it, so it is skipped.
        for (const auto &[entry, path] : analysis.entries) {
            const std::optional<QString> relative = analysis.stripTopFolder ? skills::stripFirstSegment(path) : path;
            if (!relative || relative->isEmpty())
                continue;
            placements.append({entry, *relative});
        }
        ziparchive::extractInto(*reader, placements, destination);
        if (!analysis.hasRootSkillMd) {
            removeFolder(destination);
            return {QStringLiteral("zip 中未找到 SKILL.md（需位于技能目录根路径）"), nullptr};
        }
        // The analysis only saw names. The extracted SKILL.md must also be a regular file on disk,
        // not a link or a folder.
        if (!isRegularFile(joined(destination, kSkillMd))) {
            removeFolder(destination);
            return {QStringLiteral("解压后未找到 SKILL.md（请检查 zip 中文件名大小写）"), nullptr};
        }
    } catch (const ziparchive::Failure &f) {
        removeFolder(destination);
        return {QStringLiteral("解压失败：") + failureText(f), nullptr};
    } catch (...) {
        // Any other exception is turned into a user text here, unlike the folder-creation errors
        // above, which are raised.
        removeFolder(destination);
        return {QStringLiteral("解压失败：") +
                    loggedUserFailureText(QStringLiteral("[Skills] 技能解压失败"), std::current_exception()),
                nullptr};
    }
    // An empty Outcome means the skill is installed.
    return {};
}

// Copies the folder's regular files and folders (links and anything else are
// left out, never followed) into the new destination; the failure text or none.
std::optional<QString> copyFolderOnWorker(const QString &source, const QString &destination)
{
    // Hidden and System make dot files and special entries show up. Subdirectories walks the whole
    // tree, and each entry is sorted by its lstat type below.
    QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir from(source);
    while (it.hasNext()) {
        const QString item = it.next();
        const QString relative = from.relativeFilePath(item);
        if (relative.isEmpty() || relative == QLatin1String("."))
            continue;
        // cleanPath folds any ".." in relative. A target that lands outside destination stops the
        // whole copy before anything is written for it.
        const QString target = QDir::cleanPath(joined(destination, relative));
        if (!ziparchive::isInside(destination, target))
            return QStringLiteral("目录路径越界：") + item;
        // The system's words to the log, the user's text back.
        const auto failed = [&relative](const QString &cause, const QString &shown) {
            AppLogger::warning(QStringLiteral("[Skills] 复制技能目录失败: ") + relative, cause);
            return QStringLiteral("%1：%2").arg(relative, shown);
        };
        struct stat info {};
        if (!lstatOf(item, info)) {
            // Taken straight after lstat, before strerror or any Qt call can change errno.
            const int error = errno;
            return failed(QString::fromLocal8Bit(std::strerror(error)), user_failure::forErrno(error));
        }
        std::error_code made;
        // Folders are made even when empty, so empty folders survive the copy. Entries that are
        // neither folders nor regular files, links among them, fall through with nothing copied.
        if (S_ISDIR(info.st_mode)) {
            std::filesystem::create_directories(QFile::encodeName(target).toStdString(), made);
            if (made)
                return failed(QString::fromStdString(made.message()), user_failure::forErrno(made.value()));
        } else if (S_ISREG(info.st_mode)) {
            // The parent is made first, so a file copies correctly whatever order the iterator
            // gives the folder that holds it.
            std::filesystem::create_directories(QFile::encodeName(QFileInfo(target).absolutePath()).toStdString(),
                                                made);
            if (made)
                return failed(QString::fromStdString(made.message()), user_failure::forErrno(made.value()));
            QFile file(item);
            // QFile::copy refuses to overwrite a target that already exists, so such a target is
            // reported as a failure.
            if (!file.copy(target))
                return failed(file.errorString(), QStringLiteral("无法复制，请检查磁盘空间和文件夹权限后重试"));
        }
    }
    return std::nullopt;
}

// The precheck of a picked archive: only its directory is read, nothing is
// decompressed or created. Runs on a worker thread.
ZipSkillPrecheckResult precheckZipOnWorker(const QString &root, const PickedSkillFile &file,
                                           const ziparchive::Limits &limits)
{
    QFile archive(file.path);
    // Opening first gives a readable-file error in the user's words before the zip reader tries
    // the path.
    if (!archive.open(QIODevice::ReadOnly))
        return {false, QStringLiteral("读取 zip 失败：") + readFailure(archive), std::nullopt};
    if (archive.size() == 0)
        return {false, QStringLiteral("zip 文件为空"), std::nullopt};
    // Closed before ZipReader opens the path on its own.
    archive.close();
    try {
        const ziparchive::ZipReader reader(file.path, limits);
        const skills::ZipSkillArchiveAnalysis analysis =
            skills::analyzeZipArchive(reader.entries(), file.name.trimmed());
        // Only a forecast: nothing is reserved. If the name is taken before the install, the
        // install picks the next free one.
        const QString target = GavrinSkillsRepository::allocateUniqueDirName(root, analysis.baseName);
        if (analysis.hasRootSkillMd)
            return {true, QStringLiteral("检测通过：已检测到 SKILL.md，预计安装到 ") + target, target};
        // A failed check still names the target. Reader and format failures below name none.
        return {false, QStringLiteral("检测未通过：zip 中未检测到 SKILL.md（需在技能目录根路径）"), target};
    } catch (const ziparchive::Failure &f) {
        return {false, QStringLiteral("解压失败：") + failureText(f), std::nullopt};
    } catch (const SkillFormatError &e) {
        return {false, e.message, std::nullopt};
    }
}

} // namespace

ziparchive::Limits GavrinSkillsRepository::zipLimits() { return limitsStore(); }

void GavrinSkillsRepository::setZipLimitsForTesting(const ziparchive::Limits &limits) { limitsStore() = limits; }

// Example: with "demo" and "demo_1" present and base "demo", n = 1 is taken and n = 2 is free,
// giving "demo_2". base is not sanitized here; callers pass names that already are.
QString GavrinSkillsRepository::allocateUniqueDirName(const QString &root, const QString &base)
{
    if (!exists(joined(root, base)))
        return base;
    for (qint64 n = 1;; ++n) {
        const QString candidate = base + QLatin1Char('_') + QString::number(n);
        if (!exists(joined(root, candidate)))
            return candidate;
    }
}

QCoro::Task<QList<InstalledSkillInfo>> GavrinSkillsRepository::loadInstalled()
{
    const std::optional<QString> root = GavrinSkillsPaths::localSkillsDirectoryPath();
    // A missing root, or one that is a link, yields an empty list rather than a failure.
    if (!root || !isRealFolder(*root))
        co_return QList<InstalledSkillInfo>();
    // The registry is read before the folders are listed; it supplies creation times and store ids
    // by folder name.
    const QHash<QString, skills::RegistryRecord> registry = skills::readRegistryByFolderId(*root);

    // Failing to open the root's listing is raised as an error.
    DIR *dir = ::opendir(QFile::encodeName(*root).constData());
    if (!dir)
        throwErrno(QStringLiteral("cannot list ") + *root);
    QStringList names;
    // Every name except "." and ".." is kept; links and plain files are filtered out below by
    // lstat.
    while (const dirent *d = ::readdir(dir)) {
        const QString name = QFile::decodeName(d->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names << name;
    }
    ::closedir(dir);

    QList<InstalledSkillInfo> list;
    for (const QString &name : std::as_const(names)) {
        const QString folder = joined(*root, name);
        const QString skillMd = joined(folder, kSkillMd);
        struct stat info {};
        // Folders only, never through a link; a SKILL.md that is a link is not read either.
        if (!isRealFolder(folder) || !lstatOf(skillMd, info) || !S_ISREG(info.st_mode))
            continue;
        QString error;
        const std::optional<QString> text = readUtf8(skillMd, &error);
        if (!text)
            continue; // unreadable or not UTF-8: this folder only is left out
        const SkillMdMetadata meta = parseSkillMdContent(*text);
        InstalledSkillInfo skill;
        skill.id = name;
        // A SKILL.md without a name shows the folder name instead.
        skill.name = meta.name.isEmpty() ? name : meta.name;
        skill.description = meta.description;
        skill.skillMdPath = skillMd;
        skill.builtin = meta.builtin;
        // Seconds and nanoseconds are turned into milliseconds, then multiplied by 1000. For
        // example, tv_sec 2 with tv_nsec 500123456 gives (2000 + 500) * 1000 = 2500000; anything
        // below a millisecond is dropped.
        skill.modifiedAt = (qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000) * 1000;
        // A folder missing from the registry gets a default-constructed record, so createdAt falls
        // back to modifiedAt when the record holds none.
        const skills::RegistryRecord record = registry.value(name);
        skill.createdAt = record.createdAt.value_or(skill.modifiedAt);
        skill.storeSkillId = record.storeSkillId;
        list.append(std::move(skill));
    }
    // Newest first; stable_sort keeps the directory order among equal times.
    std::stable_sort(list.begin(), list.end(), [](const InstalledSkillInfo &a, const InstalledSkillInfo &b) {
        return a.modifiedAt > b.modifiedAt;
    });
    try {
        skills::writeSkillsListJson(*root, list);
    } catch (const std::exception &) {
        // The registry is derived data; the next listing writes it again.
    }
    co_return list;
}

QCoro::Task<std::optional<QString>>
GavrinSkillsRepository::installSkillFromMarkdown(QString markdown, QString fileName,
                                                 std::optional<QString> storeSkillId)
{
    const std::optional<QString> root = GavrinSkillsPaths::localSkillsDirectoryPath();
    if (!root)
        co_return kNoHome;
    // The folder name comes from the front matter's name, else the file name without ".md", else
    // "skill". For example, the name "My Skill" gives "my skill".
    QString base = skills::sanitizeDirName(parseSkillMdContent(markdown).name);
    if (base.isEmpty())
        base = skills::sanitizeDirName(skills::basenameWithoutMd(fileName));
    if (base.isEmpty())
        base = QStringLiteral("skill");
    // Failures to create the root or the folder are raised, not returned as texts.
    createRoot(*root);
    const QString name = allocateUniqueDirName(*root, base);
    const QString folder = joined(*root, name);
    createFolder(folder);

    // QSaveFile writes to a temporary file and puts SKILL.md in place only on commit, so a failed
    // write leaves no partial SKILL.md.
    QSaveFile file(joined(folder, kSkillMd));
    const QByteArray bytes = markdown.toUtf8();
    // A short write counts as a failure, just as a failed open or commit does.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        AppLogger::warning(QStringLiteral("[Skills] 写入 SKILL.md 失败: ") + folder, file.errorString());
        const QString error = user_failure::forWrite(file);
        removeFolder(folder);
        co_return QStringLiteral("写入失败：") + error;
    }
    // A blank or whitespace-only store id counts as none, and the registry is left alone.
    const QString storeId = storeSkillId.value_or(QString()).trimmed();
    if (!storeId.isEmpty()) {
        try {
            skills::mergeRegistryStoreSkillId(*root, name, storeId);
        } catch (const std::exception &e) {
            // Without its store id the skill would read as not installed from
            // the store, and installing it again would make a second copy.
            AppLogger::warning(QStringLiteral("[Skills] 写入技能列表失败: ") + *root, QString::fromUtf8(e.what()));
            removeFolder(folder);
            co_return kRegistryNotWritten;
        }
    }
    try {
        // The listing refreshes the registry. Its failure does not undo an install that has
        // already succeeded.
        co_await loadInstalled();
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> GavrinSkillsRepository::installFromPickerFile(PickedSkillFile file)
{
    const QString name = file.name.trimmed();
    // Chosen by suffix only, in any case: "Data.ZIP" takes the zip path.
    if (name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
        if (file.path.trimmed().isEmpty())
            co_return QStringLiteral("无法读取 zip 内容");
        QFile archive(file.path);
        // Opened only to report an unreadable file early; the worker's reader opens the path
        // again.
        if (!archive.open(QIODevice::ReadOnly))
            co_return QStringLiteral("读取 zip 失败：") + readFailure(archive);
        archive.close();
        if (!GavrinSkillsPaths::localSkillsDirectoryPath())
            co_return kNoHome;
        // Checked only after the home is known, so a missing home is reported before an empty
        // file.
        if (QFileInfo(file.path).size() == 0)
            co_return QStringLiteral("zip 文件为空");
        // Read from the file as extraction goes, never held whole in memory.
        auto result = co_await installZip(name, file.path, QByteArray());
        co_return result;
    }
    if (name.endsWith(QLatin1String(".md"), Qt::CaseInsensitive)) {
        if (file.path.trimmed().isEmpty())
            co_return QStringLiteral("无法读取文件内容");
        QString error;
        QString cause;
        const std::optional<QString> text = readUtf8(file.path, &error, &cause);
        if (!text) {
            AppLogger::warning(QStringLiteral("[Skills] 读取技能文件失败: ") + file.path, cause);
            co_return QStringLiteral("读取文件失败：") + error;
        }
        // Picked files never carry a store id.
        auto result = co_await installSkillFromMarkdown(*text, name, std::nullopt);
        co_return result;
    }
    co_return QStringLiteral("仅支持 .md 或 .zip 文件");
}

QCoro::Task<std::optional<ZipSkillPrecheckResult>>
GavrinSkillsRepository::precheckZipFromPickerFile(PickedSkillFile file)
{
    if (!file.name.trimmed().endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        co_return std::nullopt;
    const std::optional<QString> root = GavrinSkillsPaths::localSkillsDirectoryPath();
    if (!root)
        co_return ZipSkillPrecheckResult{false, kNoHome, std::nullopt};
    if (file.path.trimmed().isEmpty())
        co_return ZipSkillPrecheckResult{false, QStringLiteral("无法读取 zip 内容"), std::nullopt};
    // Reading a large directory takes a while: off the main thread.
    const QString rootPath = *root;
    const ziparchive::Limits limits = limitsStore();
    QFuture<ZipSkillPrecheckResult> checking =
        QtConcurrent::run([rootPath, file, limits] { return precheckZipOnWorker(rootPath, file, limits); });
    const ZipSkillPrecheckResult result = co_await checking;
    co_return result;
}

QCoro::Task<std::optional<QString>> GavrinSkillsRepository::installSkillFromZipBytes(QString fileName, QByteArray bytes)
{
    if (!GavrinSkillsPaths::localSkillsDirectoryPath())
        co_return kNoHome;
    // Without this check, empty bytes would still be refused later, by the reader or by the
    // analysis.
    if (bytes.isEmpty())
        co_return QStringLiteral("zip 文件为空");
    auto result = co_await installZip(fileName, QString(), bytes);
    co_return result;
}

QCoro::Task<std::optional<QString>> GavrinSkillsRepository::installZip(QString fileName, QString archivePath,
                                                                       QByteArray bytes)
{
    const std::optional<QString> root = GavrinSkillsPaths::localSkillsDirectoryPath();
    if (!root)
        co_return kNoHome;
    const ziparchive::Limits limits = limitsStore();
    const QString rootPath = *root;
    // Decompressing can take a while: off the main thread.
    QFuture<Outcome> running = QtConcurrent::run([rootPath, fileName, archivePath, bytes, limits] {
        return installZipOnWorker(rootPath, fileName, archivePath, bytes, limits);
    });
    const Outcome outcome = co_await running;
    // Errors from making the root or the folder surface here, on the awaiting side, just as they
    // do from installSkillFromMarkdown.
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if (outcome.result)
        co_return outcome.result;
    try {
        co_await loadInstalled();
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> GavrinSkillsRepository::installSkillFromDirectory(QString sourcePath)
{
    const std::optional<QString> root = GavrinSkillsPaths::localSkillsDirectoryPath();
    if (!root)
        co_return kNoHome;
    const QFileInfo source(sourcePath);
    // isDir follows links, so a link to a folder is accepted as the source; the copy then starts
    // from its canonical path.
    if (!source.isDir())
        co_return QStringLiteral("技能目录不存在");
    // lstat-based, so a SKILL.md that is a link does not count.
    if (!isRegularFile(joined(sourcePath, kSkillMd)))
        co_return QStringLiteral("文件夹中未找到 SKILL.md（需位于技能目录根路径）");
    // For example, "/home/u/My Tool/" loses its trailing slash in cleanPath, and its last segment
    // gives "my tool".
    QString base = skills::sanitizeDirName(QDir::cleanPath(source.absoluteFilePath()).section(QLatin1Char('/'), -1));
    if (base.isEmpty())
        base = QStringLiteral("skill");
    // The root is created before the check below, because canonicalFilePath is empty for a path
    // that does not exist.
    createRoot(*root);
    // A source holding the skills root would copy into itself without end.
    const QString canonicalSource = source.canonicalFilePath();
    if (ziparchive::isInside(canonicalSource, QFileInfo(*root).canonicalFilePath()))
        co_return QStringLiteral("复制技能目录失败：所选文件夹包含技能目录");
    const QString destination = joined(*root, allocateUniqueDirName(*root, base));
    // The folder is made before the worker starts, so a name taken in between fails here instead
    // of the copy merging into another folder.
    createFolder(destination);
    QFuture<std::optional<QString>> copying =
        QtConcurrent::run([canonicalSource, destination] { return copyFolderOnWorker(canonicalSource, destination); });
    const std::optional<QString> failure = co_await copying;
    if (failure) {
        removeFolder(destination);
        co_return QStringLiteral("复制技能目录失败：") + *failure;
    }
    try {
        co_await loadInstalled();
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

std::optional<QString> GavrinSkillsRepository::resolveInstalledSkillDirectoryPath(const QString &id) const
{
    const std::optional<QString> root = GavrinSkillsPaths::localSkillsDirectoryPath();
    if (!root)
        return std::nullopt;
    // The id must be one plain segment, so the joined path stays directly under the root. Whether
    // the folder exists is not checked here.
    const std::optional<QString> name = skills::validateFolderName(id);
    if (!name)
        return std::nullopt;
    return joined(*root, *name);
}

QCoro::Task<std::optional<QString>> GavrinSkillsRepository::uninstallInstalledSkill(QString id)
{
    const std::optional<QString> folder = resolveInstalledSkillDirectoryPath(id);
    if (!folder)
        co_return QStringLiteral("无效的技能目录名");
    // A link is never a skill folder: nothing is removed through one.
    if (!isRealFolder(*folder))
        co_return QStringLiteral("技能目录不存在");
    const QString skillMd = joined(*folder, kSkillMd);
    // Only a regular, readable UTF-8 SKILL.md can mark a skill as built in. A folder whose
    // SKILL.md is missing, a link or unreadable is removed like any other.
    if (isRegularFile(skillMd)) {
        QString error;
        if (const std::optional<QString> text = readUtf8(skillMd, &error); text && parseSkillMdContent(*text).builtin)
            co_return QStringLiteral("内置技能不可卸载");
    }
    if (!QDir(*folder).removeRecursively()) {
        AppLogger::warning(QStringLiteral("[Skills] 删除技能目录失败: ") + *folder);
        co_return QStringLiteral("删除失败：技能目录无法删除，请检查文件夹权限后重试");
    }
    try {
        co_await loadInstalled();
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}
