/*
 * Builds the message shown when the profile's lock file cannot be used, by looking at what lies at
 * the profile and lock paths now and stopping at the first problem found. It checks, in order: the
 * profile is missing, is not a folder, or belongs to someone else; then the lock is a link, a
 * folder, some other non-plain file, or someone else's; then a permission errno, an errno for
 * missing lock support, and finally a generic message carrying the errno's text. loginName
 * supplies the user names these messages quote.
 */
#include "profile_lock_advice.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// The lookup answers through `found`; a nonzero return (for instance a 4096-byte buffer too small
// for the entry), no entry or no name all fall back to the number, so uid 1001 with no entry gives
// "1001".
QString loginName(uid_t uid)
{
    passwd entry{};
    passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return QFile::decodeName(found->pw_name);
    return QString::number(uid);
}

QString profileLockAdvice(const QString &profile, const QString &lock, int error)
{
    // The effective uid is the one whose files the process can use, so it names "me" in every
    // message and is what each owner check below compares with.
    const QString me = loginName(::geteuid());
    // What a run as another user (sudo with HOME kept) made is theirs; the
    // profile's other files are then likely theirs too.
    const auto giveBack = [&me, &profile](const QString &path, uid_t owner) {
        return QStringLiteral("%1 属于用户 %2（多半是以 %2 身份运行本程序时留下的），%3 无法使用；"
                              "请执行 sudo chown -R %3: %4 把资料文件夹交还给 %3")
            .arg(path, loginName(owner), me, profile);
    };
    // Filled first by stat on the profile and then reused by lstat on the lock; each branch reads
    // only the latest call's result.
    struct stat info {};
    // A link at the profile's name is the user's choice (another disk): followed.
    if (::stat(QFile::encodeName(profile).constData(), &info) != 0)
        return QStringLiteral("无法创建资料文件夹 %1（%2）；请检查 %3 的权限")
            .arg(profile, qt_error_string(error), QFileInfo(profile).path());
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 不是文件夹；请把它移走").arg(profile);
    if (info.st_uid != ::geteuid())
        return giveBack(profile, info.st_uid);
    // lstat, unlike the stat above, does not follow a link, so a link at the lock's name is
    // reported as a link. When the lock is a plain file of this user's and the errno is not about
    // permissions, control falls through to the lock-support and generic messages.
    if (::lstat(QFile::encodeName(lock).constData(), &info) == 0) {
        if (S_ISLNK(info.st_mode))
            return QStringLiteral("%1 是一个符号链接，不是锁文件；请删除这个链接（rm %1）").arg(lock);
        if (S_ISDIR(info.st_mode))
            return QStringLiteral("%1 是一个文件夹，不是锁文件；请把它移走或删除").arg(lock);
        if (!S_ISREG(info.st_mode))
            return QStringLiteral("%1 不是普通文件；请删除它（rm %1）").arg(lock);
        if (info.st_uid != ::geteuid())
            return giveBack(lock, info.st_uid);
        if (error == EACCES || error == EPERM)
            return QStringLiteral("%1 没有读写权限；请执行 chmod 600 %1").arg(lock);
    } else if (error == EACCES || error == EPERM) {
        // Reached when nothing is at the lock's name and permission was denied: the lock could not
        // be created, so the advice is about the profile folder's mode.
        return QStringLiteral("无法在 %1 中创建 %2；请执行 chmod 700 %1").arg(profile, lock);
    }
    // Reached only after the profile and any lock found there have passed every check above.
    if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS)
        return QStringLiteral("%1 所在的文件系统不支持文件锁；请为它开启文件锁（例如 NFS 的锁服务），"
                              "或把主文件夹放到支持文件锁的文件系统上")
            .arg(profile);
    return QStringLiteral("无法使用锁文件 %1（%2）；请检查它和 %3 的权限").arg(lock, qt_error_string(error), profile);
}
