#include "single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <cerrno>
#include <cstring>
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
    if (m_fd < 0)
        return;
    delete m_notifier;
    ::close(m_fd);
    const QByteArray path = QFile::encodeName(m_path);
    if (inodeOf(path) == m_inode)
        ::unlink(path.constData());
}

QString SingleInstance::serverName()
{
    // Per user and per home folder, so separate test homes never meet.
    const QByteArray home = QDir::homePath().toUtf8();
    const QByteArray digest = QCryptographicHash::hash(home, QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("orvanta-dorvik-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

QString SingleInstance::socketPath()
{
    // The runtime folder is the user's own (Qt takes it only when it belongs
    // to the user and nobody else may enter it), so no other user can put a
    // file or a folder at the name. Without one, the temporary folder, where
    // only the peer check keeps another user's socket out.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir::cleanPath(runtime.isEmpty() ? QDir::tempPath() : runtime) + QLatin1Char('/') + serverName();
}

QString SingleInstance::earlierSocketPath()
{
    return QDir::cleanPath(QDir::tempPath()) + QLatin1Char('/') + serverName();
}

bool SingleInstance::notifyRunningInstance(int timeoutMs)
{
    if (notifyAt(QFile::encodeName(socketPath()), timeoutMs))
        return true;
    // An instance of an earlier version listens in the temporary folder.
    const QString earlier = earlierSocketPath();
    return earlier != socketPath() && notifyAt(QFile::encodeName(earlier), timeoutMs);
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
    const QString path = socketPath();
    const QByteArray finalPath = QFile::encodeName(path);
    sockaddr_un address;
    if (!toAddress(finalPath, &address))
        return false;
    // Bound in a folder only this user can enter, made user-only, then moved
    // into place: nobody else can connect in between, and the file of a
    // crashed run (nobody answered the notice) is replaced in one step.
    QByteArray folder = finalPath + "-XXXXXX";
    if (!::mkdtemp(folder.data()))
        return false;
    const QByteArray boundPath = folder + "/s";
    const auto removeFolder = qScopeGuard([&] {
        ::unlink(boundPath.constData());
        ::rmdir(folder.constData());
    });
    if (!toAddress(boundPath, &address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::chmod(boundPath.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::rename(boundPath.constData(), finalPath.constData()) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_inode = inodeOf(finalPath);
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
