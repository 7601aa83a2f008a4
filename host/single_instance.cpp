#include "single_instance.h"

#include "profile_lock_advice.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray kActivate = "activate";
// The one word and its line end fit; a longer message is dropped.
constexpr int kMaxLine = 64;

bool toAddress(const QByteArray &path, sockaddr_un *address)
{
    std::memset(address, 0, sizeof *address);
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof address->sun_path)
        return false;
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

quint64 inodeOf(const QByteArray &path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 ? static_cast<quint64>(info.st_ino) : 0;
}

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Whether `path` is a folder this user owns and nobody else may enter.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 077) == 0;
}

// A folder of our own at `path`: made user-only when missing, closed to
// others when it is ours but open to them. A folder another user made there
// (or a link, or a file) is refused: whoever owns it could take the name.
bool ownPrivateFolder(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    return (info.st_mode & 077) == 0 || ::chmod(path.constData(), 0700) == 0;
}

// Replaces the lock file's record (the path of the holder's socket).
bool record(int lockFd, const QByteArray &text)
{
    return ::ftruncate(lockFd, 0) == 0 && ::pwrite(lockFd, text.constData(), size_t(text.size()), 0) == text.size();
}

// The locks whose taking fails as on a file system without locks (tests).
QStringList &refusedLocks()
{
    static QStringList paths;
    return paths;
}

// Where the shared lock folder is put instead (tests).
QString &sharedLockFolderOverride()
{
    static QString folder;
    return folder;
}

// One connection: its first line is read (at most kMaxLine bytes), then it is closed.
class Connection : public QObject {
public:
    Connection(int fd, SingleInstance *owner) : QObject(owner), m_fd(fd), m_notifier(fd, QSocketNotifier::Read, this)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this, owner] { read(owner); });
    }
    ~Connection() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    void read(SingleInstance *owner)
    {
        char buffer[kMaxLine + 1];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0)
            return finish();
        m_line.append(buffer, n);
        const qsizetype end = m_line.indexOf('\n');
        if (end < 0) {
            if (m_line.size() > kMaxLine)
                finish();
            return;
        }
        // Only the one word is understood; anything else is dropped.
        if (end <= kMaxLine && m_line.left(end).trimmed() == kActivate)
            Q_EMIT owner->activateRequested();
        finish();
    }

    // Closed now, not when deleted: the launch that sent the line waits for it.
    void finish()
    {
        m_notifier.setEnabled(false);
        ::close(m_fd);
        m_fd = -1;
        deleteLater();
    }

    int m_fd;
    QSocketNotifier m_notifier;
    QByteArray m_line;
};

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {}

SingleInstance::~SingleInstance()
{
    if (m_fd >= 0) {
        delete m_notifier;
        ::close(m_fd);
        const QByteArray path = QFile::encodeName(m_path);
        if (inodeOf(path) == m_inode)
            ::unlink(path.constData());
    }
    // The files stay (removing a lock file races with the next taker); the records go.
    for (const int fd : std::as_const(m_lockFds)) {
        record(fd, QByteArray());
        ::close(fd);
    }
}

QString SingleInstance::serverName()
{
    // Per user and per home folder, so separate test homes never meet.
    const QByteArray home = QDir::homePath().toUtf8();
    const QByteArray digest = QCryptographicHash::hash(home, QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("orvanta-dorvik-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

QString SingleInstance::socketFolder()
{
    // Room for "/<name>" and the end of the address (the folder it is bound
    // in first, "/.bind-XXXXXX/s", is shorter).
    const qsizetype room = qsizetype(sizeof(sockaddr_un::sun_path)) - serverName().size() - 2;
    const auto fits = [room](const QByteArray &folder) { return !folder.isEmpty() && folder.size() <= room; };
    // The session's runtime folder, when it is what it should be: another
    // user's, or one others may enter, is not used.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime)) {
        const QByteArray folder = QFile::encodeName(QDir::cleanPath(runtime));
        if (fits(folder) && isPrivateFolder(folder))
            return QFile::decodeName(folder);
    }
    // Without one (su, cron, some remote sessions), the folder of that kind
    // in the temporary folder, where an earlier version listened then; but
    // any user may make that name first.
    const QByteArray temporary =
        QFile::encodeName(QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/runtime-") + loginName(::geteuid()));
    if (fits(temporary) && ownPrivateFolder(temporary))
        return QFile::decodeName(temporary);
    // Else one in the profile, where no other user can make anything.
    const QByteArray profile = QFile::encodeName(profileFolder());
    const QByteArray run = profile + "/run";
    if (fits(run) && (::mkdir(profile.constData(), 0700) == 0 || errno == EEXIST) && ownPrivateFolder(run))
        return QFile::decodeName(run);
    return QString();
}

QString SingleInstance::socketPath()
{
    const QString folder = socketFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + serverName();
}

QString SingleInstance::earlierSocketPath()
{
    return QDir::cleanPath(QDir::tempPath()) + QLatin1Char('/') + serverName();
}

QString SingleInstance::profileFolder() { return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.orvanta")); }

QString SingleInstance::lockPath() { return profileFolder() + QStringLiteral("/dorvik.lock"); }

QStringList SingleInstance::lockPaths()
{
    const QString name = QLatin1Char('/') + serverName() + QStringLiteral(".lock");
    return {lockPath(), profileFolder() + QStringLiteral("/run") + name, sharedLockFolder() + name};
}

QString SingleInstance::sharedLockFolder()
{
    // Not the temporary folder the environment names, nor the runtime
    // folder: launches from a session, su and cron would each lock a file
    // of their own there.
    if (!sharedLockFolderOverride().isEmpty())
        return sharedLockFolderOverride();
    return QStringLiteral("/tmp/orvanta-dorvik-%1").arg(::getuid());
}

void SingleInstance::setSharedLockFolderForTesting(const QString &folder) { sharedLockFolderOverride() = folder; }

void SingleInstance::refuseLocksForTesting(const QStringList &paths) { refusedLocks() = paths; }

QString SingleInstance::lockAdvice() const
{
    return m_profileLockError < 0 ? QString() : profileLockAdvice(profileFolder(), lockPath(), m_profileLockError);
}

QByteArray SingleInstance::recordedSocketPath(const QString &lock)
{
    const int fd = ::open(QFile::encodeName(lock).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    char buffer[sizeof(sockaddr_un::sun_path)];
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return QByteArray();
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    const QByteArray path = n > 0 ? QByteArray(buffer, n) : QByteArray();
    return path.startsWith('/') ? path : QByteArray();
}

bool SingleInstance::notifyRunningInstance(int timeoutMs)
{
    QList<QByteArray> asked;
    const auto ask = [&asked, timeoutMs](const QByteArray &path) {
        if (path.isEmpty() || asked.contains(path))
            return false;
        asked << path;
        return notifyAt(path, timeoutMs);
    };
    // Where the holder of the profile listens, wherever its environment put
    // it; then where this launch would listen; then where an earlier version
    // listened (the temporary folder).
    for (const QString &lock : lockPaths())
        if (ask(recordedSocketPath(lock)))
            return true;
    return ask(QFile::encodeName(socketPath())) || ask(QFile::encodeName(earlierSocketPath()));
}

SingleInstance::Lock SingleInstance::takeLock(const QString &path, int *error)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = errno;
        noteLockError(path, errorText(*error));
        return Lock::Unavailable;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *error = 0;
        noteLockError(path, QStringLiteral("not a plain file"));
        return Lock::Unavailable;
    }
    *error = ENOLCK; // as a file system without locks answers (tests)
    if (!refusedLocks().contains(path))
        *error = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    if (*error == 0) {
        // A record a crashed holder left names a socket nobody listens on.
        record(fd, QByteArray());
        m_lockFds << fd;
        return Lock::Held;
    }
    ::close(fd);
    if (*error == EWOULDBLOCK)
        return Lock::HeldElsewhere;
    noteLockError(path, errorText(*error));
    return Lock::Unavailable;
}

void SingleInstance::noteLockError(const QString &path, const QString &why)
{
    m_lockError += (m_lockError.isEmpty() ? QString() : QStringLiteral("; ")) + path + QStringLiteral(": ") + why;
}

SingleInstance::Lock SingleInstance::lockProfile()
{
    // Every launch takes the same locks in the same order and stops at the
    // first another process holds. Where each lies depends on the user and
    // home alone, never on the launch's environment, so a launch from a
    // desktop session and one from su or cron always meet at one of them:
    // the profile's; one in the profile's own run folder, which decides when
    // the profile's cannot be used (a file a run as root left there, a link
    // or a folder at its name); and one in the user's folder in /tmp, which
    // decides when neither can (a profile on a file system without locks,
    // a run folder a run as root made). Holding them all also keeps out a
    // launch that finds an earlier one usable again while an instance runs
    // on a later one.
    m_lockError.clear();
    m_profileLockError = -1;
    const QString profileFolder = SingleInstance::profileFolder();
    const QByteArray profile = QFile::encodeName(profileFolder);
    const int profileError = ::mkdir(profile.constData(), 0700) == 0 || errno == EEXIST ? 0 : errno;
    for (const QString &path : lockPaths()) {
        const QString folder = QFileInfo(path).path();
        int error = 0;
        Lock lock = Lock::Unavailable;
        if (profileError != 0 && (folder == profileFolder || folder == profileFolder + QStringLiteral("/run"))) {
            error = profileError;
            noteLockError(path, errorText(error));
        } else if (folder != profileFolder && !ownPrivateFolder(QFile::encodeName(folder))) {
            noteLockError(path, QStringLiteral("its folder cannot be made this user's alone"));
        } else {
            lock = takeLock(path, &error);
        }
        if (lock == Lock::HeldElsewhere) {
            for (const int fd : std::as_const(m_lockFds))
                ::close(fd);
            m_lockFds.clear();
            m_lockError.clear();
            m_profileLockError = -1;
            return Lock::HeldElsewhere;
        }
        if (path == lockPath() && lock == Lock::Unavailable)
            m_profileLockError = error;
    }
    // What the profile's lock guards needs no word on the others.
    if (m_profileLockError < 0)
        m_lockError.clear();
    return m_lockFds.isEmpty() ? Lock::Unavailable : Lock::Held;
}

SingleInstance::Claim SingleInstance::claim(int waitMs)
{
    if (notifyRunningInstance())
        return Claim::Activated;
    switch (lockProfile()) {
    case Lock::HeldElsewhere: {
        // The holder may be starting and not listen yet.
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            if (notifyRunningInstance())
                return Claim::Activated;
            if (waited.elapsed() >= waitMs)
                return Claim::Refused;
            QThread::msleep(100);
        }
    }
    case Lock::Unavailable:
        // Nothing would keep a launch racing this one off the profile: the
        // socket's name goes to whichever moves its socket there last.
        return Claim::Unlockable;
    case Lock::Held:
        break;
    }
    listen();
    return Claim::Claimed;
}

bool SingleInstance::notifyAt(const QByteArray &path, int timeoutMs)
{
    sockaddr_un address;
    if (!toAddress(path, &address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    // Connecting waits only while the running instance's queue is full.
    const timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // No file, or a file nobody listens on (a crashed run's): no instance is running.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return false;
    // Only this user's instance counts: a socket another user left at the
    // name (a shared temporary folder) must not keep this launch from
    // starting.
    ucred peer{};
    socklen_t peerSize = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != ::getuid())
        return false;
    const QByteArray line = kActivate + '\n';
    if (::send(fd, line.constData(), static_cast<size_t>(line.size()), MSG_NOSIGNAL) != line.size())
        return false;
    ::shutdown(fd, SHUT_WR);
    // The running instance closes its end once it has read the line.
    char byte;
    while (::recv(fd, &byte, 1, 0) > 0) {
    }
    return true;
}

bool SingleInstance::listen()
{
    const QString socketFolder = SingleInstance::socketFolder();
    if (socketFolder.isEmpty()) {
        m_listenError = QStringLiteral("no folder of this user's own for the socket");
        return false;
    }
    const QString path = socketFolder + QLatin1Char('/') + serverName();
    const QByteArray finalPath = QFile::encodeName(path);
    sockaddr_un address;
    if (!toAddress(finalPath, &address)) {
        m_listenError = path + QStringLiteral(": the path is too long");
        return false;
    }
    // Bound in a folder only this user can enter, made user-only, then moved
    // into place: nobody else can connect in between, and the file of a
    // crashed run (nobody answered the notice) is replaced in one step.
    QByteArray folder = QFile::encodeName(socketFolder) + "/.bind-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        m_listenError = path + QStringLiteral(": ") + errorText(errno);
        return false;
    }
    const QByteArray boundPath = folder + "/s";
    const auto removeFolder = qScopeGuard([&] {
        ::unlink(boundPath.constData());
        ::rmdir(folder.constData());
    });
    if (!toAddress(boundPath, &address)) {
        m_listenError = path + QStringLiteral(": the path is too long");
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::chmod(boundPath.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::rename(boundPath.constData(), finalPath.constData()) != 0) {
        m_listenError = path + QStringLiteral(": ") + errorText(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_inode = inodeOf(finalPath);
    m_listenError.clear();
    // A launch whose environment would look elsewhere finds the socket through the locks.
    for (const int fd : std::as_const(m_lockFds))
        record(fd, finalPath);
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SingleInstance::acceptPending);
    return true;
}

void SingleInstance::acceptPending()
{
    for (;;) {
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client >= 0) {
            new Connection(client, this);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // No descriptor left: the waiting connection stays queued, so the
            // notifier would fire at once again. Pause instead of spinning.
            m_notifier->setEnabled(false);
            QTimer::singleShot(1000, m_notifier, [notifier = m_notifier] { notifier->setEnabled(true); });
        }
        return;
    }
}
