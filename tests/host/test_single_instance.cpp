#include "profile_lock_advice.h"
#include "single_instance.h"
#include "support/test_main.h"
#include "support/test_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <barrier>
#include <csignal>
#include <cstring>
#include <future>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A second launch's notice, from another thread: the instance answers on this one's event loop.
std::future<bool> notifyFromAnotherThread()
{
    return std::async(std::launch::async, [] { return SingleInstance::notifyRunningInstance(5000); });
}

// A second launch, from another thread.
std::future<SingleInstance::Claim> claimFromAnotherThread(int waitMs)
{
    return std::async(std::launch::async, [waitMs] {
        SingleInstance second;
        return second.claim(waitMs);
    });
}

// Another user's uid, for folders made in their name (root only).
constexpr uid_t kOtherUser = 65534;

struct stat statOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        info.st_mode = 0;
    return info;
}

// A folder as deep as it takes for its path to be `length` bytes long.
QString deepFolder(const QString &base, int length)
{
    QString path = base;
    while (path.size() < length)
        path += QLatin1Char('/') + QString(std::min<qsizetype>(40, length - path.size() - 1), QLatin1Char('d'));
    QDir().mkpath(path);
    return path;
}

// One launch on a thread of its own: it claims the profile when every
// launch of its round is ready and, when it holds it, answers notices
// until it is told to stop.
class Launch : public QThread {
public:
    explicit Launch(std::barrier<> *start) : m_start(start) {}
    ~Launch() override
    {
        stop();
        wait();
    }
    // -1 until claim() has returned.
    int result() const { return m_result; }
    int raised() const { return m_raised; }
    void stop() { m_stop = true; }

protected:
    void run() override
    {
        SingleInstance instance;
        connect(&instance, &SingleInstance::activateRequested, &instance, [this] { ++m_raised; });
        m_start->arrive_and_wait();
        const SingleInstance::Claim claim = instance.claim(3000);
        m_result = int(claim);
        if (claim != SingleInstance::Claim::Claimed)
            return;
        QEventLoop loop;
        QTimer poll;
        poll.callOnTimeout(&loop, [this, &loop] {
            if (m_stop)
                loop.quit();
        });
        poll.start(5);
        loop.exec();
    }

private:
    std::barrier<> *m_start;
    std::atomic<int> m_result = -1;
    std::atomic<int> m_raised = 0;
    std::atomic<bool> m_stop = false;
};

// A launch in a process of its own, from the environment `env`: it claims
// the profile once told to go and, when it holds it, answers notices until
// its input closes.
class LaunchProcess {
public:
    explicit LaunchProcess(const QProcessEnvironment &env)
    {
        m_process.setProcessEnvironment(env);
        m_process.start(testsupport::binDir() + QStringLiteral("/single_instance_launch"), {});
    }
    ~LaunchProcess()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }
    void go()
    {
        m_process.write("go\n");
        m_process.waitForBytesWritten();
    }
    // Its `index`th line (0: "ready", 1: how its claim ended, 2: "raised"),
    // waiting up to `ms` for it; empty when it does not come.
    QByteArray line(int index, int ms)
    {
        QElapsedTimer waited;
        waited.start();
        while (m_out.count('\n') <= index && waited.elapsed() < ms && m_process.state() != QProcess::NotRunning)
            if (m_process.waitForReadyRead(100))
                m_out += m_process.readAllStandardOutput();
        m_out += m_process.readAllStandardOutput();
        const QList<QByteArray> lines = m_out.split('\n');
        return index < lines.size() - 1 ? lines[index] : QByteArray();
    }

private:
    QProcess m_process;
    QByteArray m_out;
};

// How rounds of two racing launches ended.
struct RaceTally {
    // One round: `claimed` of its launches hold the profile; when one does,
    // `raised` tells whether the other asked it to raise its window.
    template <typename Raised>
    void count(int claimed, Raised raised)
    {
        ++rounds;
        twoInstances += int(claimed == 2);
        noInstance += int(claimed == 0);
        notRaised += int(claimed == 1 && !raised());
    }
    bool clean() const { return twoInstances == 0 && noInstance == 0 && notRaised == 0; }
    QString summary() const
    {
        return QStringLiteral("of %1 races: %2 with two instances, %3 with none, %4 not raised")
            .arg(rounds)
            .arg(twoInstances)
            .arg(noInstance)
            .arg(notRaised);
    }

    int rounds = 0;
    int twoInstances = 0;
    int noInstance = 0;
    int notRaised = 0;
};

// Waits up to `ms` for `done`, without an event loop of this thread's.
template <typename Done>
bool waitFor(Done done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > ms)
            return false;
        QThread::msleep(1);
    }
    return true;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each test has a home of its own, so a name of its own.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        m_savedHome = qgetenv("HOME");
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        m_savedTemporary = qgetenv("TMPDIR");
        qputenv("HOME", QFile::encodeName(m_home->path()));
        // The last lock's folder, of the test's own, made by the first launch.
        m_sharedLocks = std::make_unique<QTemporaryDir>();
        SingleInstance::setSharedLockFolderForTesting(m_sharedLocks->path() + QStringLiteral("/locks"));
    }
    void cleanup()
    {
        SingleInstance::refuseLocksForTesting({});
        SingleInstance::setSharedLockFolderForTesting({});
        qputenv("HOME", m_savedHome);
        qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
        if (m_savedTemporary.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_savedTemporary);
        m_home.reset();
        m_runtime.reset();
        m_elsewhere.reset();
        m_sharedLocks.reset();
    }

    void aSecondLaunchReachesTheFirst()
    {
        QVERIFY(!SingleInstance::notifyRunningInstance(1000));
        SingleInstance first;
        QVERIFY(first.listen());
        // Only this user may connect.
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(SingleInstance::socketPath()).constData(), &info), 0);
        QVERIFY(S_ISSOCK(info.st_mode));
        QCOMPARE(info.st_mode & 077, 0u);

        QSignalSpy activated(&first, &SingleInstance::activateRequested);
        std::future<bool> notified = notifyFromAnotherThread();
        QVERIFY(activated.wait(5000));
        QVERIFY(notified.get());
        QCOMPARE(activated.size(), 1);
    }

    void aCrashedRunsSocketIsTakenOver()
    {
        // The socket file a killed instance leaves behind: nobody listens on it.
        const QByteArray path = QFile::encodeName(SingleInstance::socketPath());
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        QCOMPARE(::bind(stale, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        ::close(stale);
        QVERIFY(QFileInfo::exists(SingleInstance::socketPath()));

        QVERIFY(!SingleInstance::notifyRunningInstance(1000));
        {
            SingleInstance instance;
            QVERIFY(instance.listen());
            QSignalSpy activated(&instance, &SingleInstance::activateRequested);
            std::future<bool> notified = notifyFromAnotherThread();
            QVERIFY(activated.wait(5000));
            QVERIFY(notified.get());
        }
        // Its own file goes with it.
        QVERIFY(!QFileInfo::exists(SingleInstance::socketPath()));
    }

    // The name lies in the user's runtime folder, where no other user can
    // put anything: a folder another user made at the temporary folder's
    // name (where the socket used to be) keeps no launch from finding the
    // first instance.
    void anotherUsersFolderAtTheOldNameTakesNothing()
    {
        const QByteArray taken = QFile::encodeName(SingleInstance::earlierSocketPath());
        QCOMPARE(::mkdir(taken.constData(), 0755), 0);
        const auto removeFolder = qScopeGuard([taken] { ::rmdir(taken.constData()); });
        if (::geteuid() == 0)
            QCOMPARE(::chown(taken.constData(), 65534, 65534), 0);

        QVERIFY(!SingleInstance::notifyRunningInstance(1000));
        SingleInstance first;
        QVERIFY(first.listen());
        QSignalSpy activated(&first, &SingleInstance::activateRequested);
        std::future<bool> notified = notifyFromAnotherThread();
        QVERIFY(activated.wait(5000));
        QVERIFY(notified.get());

        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        QVERIFY(!runtime.isEmpty());
        QCOMPARE(QFileInfo(SingleInstance::socketPath()).absolutePath(), QDir(runtime).absolutePath());
    }

    // A socket another user listens on, at the name or where an earlier
    // version listened, is no instance of this user's.
    void anotherUsersSocketIsNoInstance()
    {
        if (::geteuid() != 0)
            QSKIP("listening as another user needs root");
        // The other user binds in a folder of its own; the file is then linked
        // to both names (nobody else could bind in the runtime folder).
        QTemporaryDir theirs;
        QVERIFY(theirs.isValid());
        QCOMPARE(::chown(QFile::encodeName(theirs.path()).constData(), 65534, 65534), 0);
        const QByteArray theirPath = QFile::encodeName(theirs.path()) + "/s";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, theirPath.constData(), static_cast<size_t>(theirPath.size()));
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            // Another user listening; only async-signal-safe calls here.
            ::close(ready[0]);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(1);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
                ::_exit(2);
            const char up = 1;
            if (::write(ready[1], &up, 1) != 1)
                ::_exit(3);
            for (;;) {
                const int client = ::accept(fd, nullptr, nullptr);
                char line[64];
                if (client >= 0 && ::read(client, line, sizeof line) >= 0)
                    ::close(client);
            }
        }
        ::close(ready[1]);
        const QByteArray names[] = {QFile::encodeName(SingleInstance::socketPath()),
                                    QFile::encodeName(SingleInstance::earlierSocketPath())};
        const auto stop = qScopeGuard([child, ready, &names] {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            ::close(ready[0]);
            for (const QByteArray &name : names)
                ::unlink(name.constData());
        });
        char up = 0;
        QCOMPARE(::read(ready[0], &up, 1), 1);
        for (const QByteArray &name : names) {
            QCOMPARE(::link(theirPath.constData(), name.constData()), 0);
            QVERIFY2(!SingleInstance::notifyRunningInstance(1000), name.constData());
            ::unlink(name.constData());
        }
    }

    void onlyTheActivateLineIsHeard_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("heard");
        QTest::newRow("the word") << QByteArray("activate\n") << 1;
        QTest::newRow("the word with spaces") << QByteArray("  activate \r\n") << 1;
        QTest::newRow("another word") << QByteArray("quit\n") << 0;
        QTest::newRow("the word, no line end") << QByteArray("activate") << 0;
        QTest::newRow("a long line") << QByteArray(100, 'a') + "\n" << 0;
        QTest::newRow("the word after a long run") << QByteArray(100, ' ') + "activate\n" << 0;
    }
    void onlyTheActivateLineIsHeard()
    {
        QFETCH(QByteArray, message);
        QFETCH(int, heard);
        SingleInstance instance;
        QVERIFY(instance.listen());
        QSignalSpy activated(&instance, &SingleInstance::activateRequested);
        // QtNetwork's local socket, as an earlier version's launch sends it.
        QLocalSocket socket;
        socket.connectToServer(SingleInstance::socketPath());
        QVERIFY(socket.waitForConnected(2000));
        socket.write(message);
        QVERIFY(socket.waitForBytesWritten(2000));
        if (!message.endsWith('\n'))
            socket.disconnectFromServer();
        // The instance closes the connection once it has its answer.
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 5000);
        QTest::qWait(20);
        QCOMPARE(activated.size(), heard);
    }

    // The socket's folder is one only this user owns and nobody else may
    // enter, whatever the environment names: the session's runtime folder
    // when it is such a folder, else a folder of that kind in the temporary
    // folder (shared, like /tmp), else one in the profile.
    void theSocketLandsInAFolderOnlyTheUserOwns_data()
    {
        QTest::addColumn<QString>("runtime");   // "private", "open", "theirs" or "" (unset)
        QTest::addColumn<QString>("temporary"); // what is at <tmp>/runtime-<user> first
        QTest::addColumn<QString>("chosen");    // "runtime", "temporary" or "profile"
        QTest::newRow("the session's") << "private"
                                       << ""
                                       << "runtime";
        QTest::newRow("none, the temporary one made") << ""
                                                      << ""
                                                      << "temporary";
        QTest::newRow("none, the temporary one ours") << ""
                                                      << "ours"
                                                      << "temporary";
        QTest::newRow("none, the temporary one ours but open") << ""
                                                               << "ours, open"
                                                               << "temporary";
        QTest::newRow("none, the temporary one another user's") << ""
                                                                << "theirs"
                                                                << "profile";
        QTest::newRow("none, a link at the temporary one's name") << ""
                                                                  << "link"
                                                                  << "profile";
        QTest::newRow("none, a file at the temporary one's name") << ""
                                                                  << "file"
                                                                  << "profile";
        QTest::newRow("the session's open to others") << "open"
                                                      << ""
                                                      << "temporary";
        QTest::newRow("the session's another user's") << "theirs"
                                                      << ""
                                                      << "temporary";
    }
    void theSocketLandsInAFolderOnlyTheUserOwns()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, temporary);
        QFETCH(QString, chosen);
        const bool root = ::geteuid() == 0;
        if ((runtime == QLatin1String("theirs") || temporary == QLatin1String("theirs")) && !root)
            QSKIP("a folder in another user's name needs root");

        // A temporary folder as shared as /tmp.
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
        qputenv("TMPDIR", QFile::encodeName(shared.path()));
        const QString temporaryFolder =
            shared.path() + QStringLiteral("/runtime-") + QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
        const QByteArray temporaryName = QFile::encodeName(temporaryFolder);
        QTemporaryDir elsewhere;
        if (temporary == QLatin1String("ours"))
            QCOMPARE(::mkdir(temporaryName.constData(), 0700), 0);
        if (temporary == QLatin1String("ours, open"))
            QCOMPARE(::mkdir(temporaryName.constData(), 0700) | ::chmod(temporaryName.constData(), 0755), 0);
        if (temporary == QLatin1String("theirs"))
            QCOMPARE(::mkdir(temporaryName.constData(), 0700) |
                         ::chown(temporaryName.constData(), kOtherUser, kOtherUser),
                     0);
        // A link to a private folder: whoever made it could point it elsewhere later.
        if (temporary == QLatin1String("link"))
            QCOMPARE(::symlink(QFile::encodeName(elsewhere.path()).constData(), temporaryName.constData()), 0);
        if (temporary == QLatin1String("file")) {
            QFile file(temporaryFolder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        QTemporaryDir runtimeDir;
        const QByteArray runtimeName = QFile::encodeName(runtimeDir.path());
        if (runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", runtimeName);
        if (runtime == QLatin1String("open"))
            QCOMPARE(::chmod(runtimeName.constData(), 0755), 0);
        if (runtime == QLatin1String("theirs"))
            QCOMPARE(::chown(runtimeName.constData(), kOtherUser, kOtherUser), 0);

        const QString expected = chosen == QLatin1String("runtime") ? runtimeDir.path()
                                 : chosen == QLatin1String("temporary")
                                     ? temporaryFolder
                                     : m_home->path() + QStringLiteral("/.orvanta/run");
        QCOMPARE(QFileInfo(SingleInstance::socketPath()).absolutePath(), expected);
        const struct stat folder = statOf(expected);
        QVERIFY(S_ISDIR(folder.st_mode));
        QCOMPARE(folder.st_uid, ::geteuid());
        QCOMPARE(folder.st_mode & 077, 0u);
        // What another user made is left as it was.
        if (temporary == QLatin1String("theirs")) {
            QCOMPARE(statOf(temporaryFolder).st_uid, kOtherUser);
            QVERIFY(
                QDir(temporaryFolder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
        }

        SingleInstance first;
        QVERIFY2(first.listen(), qPrintable(first.listenError()));
        QSignalSpy activated(&first, &SingleInstance::activateRequested);
        std::future<bool> notified = notifyFromAnotherThread();
        QVERIFY(activated.wait(5000));
        QVERIFY(notified.get());
    }

    // A launch whose environment names no runtime folder (su, cron) finds
    // the instance a desktop session started, and the reverse; also when the
    // profile's lock file cannot be used.
    void aLaunchFromAnotherEnvironmentReachesTheHolder_data()
    {
        QTest::addColumn<QString>("lockFile");
        QTest::newRow("usable") << "usable";
        QTest::newRow("a folder") << "a folder";
    }
    void aLaunchFromAnotherEnvironmentReachesTheHolder()
    {
        QFETCH(QString, lockFile);
        setUpLockFile(lockFile);
        if (QTest::currentTestFailed())
            return;
        SingleInstance first;
        QCOMPARE(first.claim(0), SingleInstance::Claim::Claimed);
        QVERIFY(first.listenError().isEmpty());
        QCOMPARE(first.lockError().contains(SingleInstance::lockPath()), lockFile != QLatin1String("usable"));
        QCOMPARE(first.lockAdvice().isEmpty(), lockFile == QLatin1String("usable"));
        for (const QString &lock : SingleInstance::lockPaths().mid(lockFile == QLatin1String("usable") ? 0 : 1)) {
            QVERIFY2(S_ISREG(statOf(lock).st_mode), qPrintable(lock));
            QCOMPARE(statOf(lock).st_mode & 077, 0u);
        }

        QTemporaryDir shared;
        qputenv("TMPDIR", QFile::encodeName(shared.path()));
        qunsetenv("XDG_RUNTIME_DIR");
        QVERIFY(QFileInfo(SingleInstance::socketPath()).absolutePath() != m_runtime->path());
        QSignalSpy activated(&first, &SingleInstance::activateRequested);
        std::future<SingleInstance::Claim> second = claimFromAnotherThread(3000);
        QVERIFY(activated.wait(5000));
        QCOMPARE(second.get(), SingleInstance::Claim::Activated);
    }

    // No folder for the socket anywhere (every candidate's path too long to
    // bind): the holder says why it does not listen, and the profile's lock
    // still keeps a second instance out until the first has gone.
    void aFailedListenLeavesNoSecondInstance()
    {
        qunsetenv("XDG_RUNTIME_DIR");
        QTemporaryDir base;
        qputenv("TMPDIR", QFile::encodeName(deepFolder(base.path(), 80)));
        qputenv("HOME", QFile::encodeName(deepFolder(base.path(), 80)));
        QVERIFY(SingleInstance::socketFolder().isEmpty());

        auto first = std::make_unique<SingleInstance>();
        QCOMPARE(first->claim(0), SingleInstance::Claim::Claimed);
        QVERIFY(!first->listenError().isEmpty());
        QVERIFY(first->lockError().isEmpty());
        QCOMPARE(claimFromAnotherThread(300).get(), SingleInstance::Claim::Refused);

        // A crash lets go of the lock as an exit does.
        first.reset();
        SingleInstance next;
        QCOMPARE(next.claim(0), SingleInstance::Claim::Claimed);
    }

    // A launch that can take none of the locks does not start and says why,
    // and neither does one racing it.
    void aLaunchWithoutAnyLockDoesNotStart_data()
    {
        QTest::addColumn<QString>("profileLocks"); // how the two in the profile cannot be used
        QTest::addColumn<QString>("sharedLock");   // how the one in /tmp cannot
        QTest::addColumn<bool>("socketFolder");    // whether there is a folder for the socket
        QTest::newRow("folders at every lock's name") << "folders"
                                                      << "a folder at its name" << true;
        QTest::newRow("a file system without locks, a folder at the last one's name") << "refused"
                                                                                      << "a folder at its name" << true;
        QTest::newRow("links in the profile, a link at the last one's folder, no folder for the socket")
            << "links"
            << "its folder a link" << false;
        QTest::newRow("folders in the profile, a file at the last one's folder") << "folders"
                                                                                 << "its folder a file" << true;
        QTest::newRow("folders in the profile, the last one's folder another user's") << "folders"
                                                                                      << "its folder theirs" << true;
    }
    void aLaunchWithoutAnyLockDoesNotStart()
    {
        QFETCH(QString, profileLocks);
        QFETCH(QString, sharedLock);
        QFETCH(bool, socketFolder);
        if (sharedLock == QLatin1String("its folder theirs") && ::geteuid() != 0)
            QSKIP("a folder in another user's name needs root");
        QTemporaryDir base;
        QTemporaryDir runtimeDir;
        if (socketFolder) {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
        } else {
            // Every candidate's path too long to bind in.
            qunsetenv("XDG_RUNTIME_DIR");
            qputenv("TMPDIR", QFile::encodeName(deepFolder(base.path(), 80)));
            qputenv("HOME", QFile::encodeName(deepFolder(base.path() + QStringLiteral("/home"), 80)));
            QVERIFY(SingleInstance::socketFolder().isEmpty());
        }
        const QStringList locks = SingleInstance::lockPaths();
        QCOMPARE(locks.size(), 3);
        QVERIFY(QDir().mkpath(SingleInstance::profileFolder() + QStringLiteral("/run")));
        if (profileLocks == QLatin1String("refused"))
            SingleInstance::refuseLocksForTesting(locks.mid(0, 2));
        for (qsizetype i = 0; i < 2; ++i) {
            const QByteArray name = QFile::encodeName(locks[i]);
            if (profileLocks == QLatin1String("links"))
                QCOMPARE(::symlink("/dev/null", name.constData()), 0);
            if (profileLocks == QLatin1String("folders"))
                QCOMPARE(::mkdir(name.constData(), 0700), 0);
        }
        const QByteArray sharedFolder = QFile::encodeName(SingleInstance::sharedLockFolder());
        if (sharedLock == QLatin1String("a folder at its name"))
            QVERIFY(QDir().mkpath(locks[2]));
        // A private folder elsewhere: whoever made the link could point it anywhere later.
        if (sharedLock == QLatin1String("its folder a link"))
            QCOMPARE(::symlink(QFile::encodeName(m_sharedLocks->path()).constData(), sharedFolder.constData()), 0);
        if (sharedLock == QLatin1String("its folder a file")) {
            QFile file(SingleInstance::sharedLockFolder());
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        if (sharedLock == QLatin1String("its folder theirs"))
            QCOMPARE(
                ::mkdir(sharedFolder.constData(), 0700) | ::chown(sharedFolder.constData(), kOtherUser, kOtherUser), 0);

        SingleInstance first;
        QCOMPARE(first.claim(0), SingleInstance::Claim::Unlockable);
        for (const QString &lock : locks)
            QVERIFY2(first.lockError().contains(lock + QStringLiteral(": ")), qPrintable(first.lockError()));
        // What to mend lies in the profile: with its lock usable again, the launch starts.
        QVERIFY2(first.lockAdvice().contains(SingleInstance::profileFolder()), qPrintable(first.lockAdvice()));
        QVERIFY(!QFileInfo::exists(SingleInstance::socketPath()));
        QCOMPARE(claimFromAnotherThread(300).get(), SingleInstance::Claim::Unlockable);
        // Nothing was made through the link or in the folder another user owns.
        if (sharedLock == QLatin1String("its folder a link"))
            QVERIFY(!QFileInfo::exists(m_sharedLocks->path() + QLatin1Char('/') + QFileInfo(locks[2]).fileName()));
        if (sharedLock == QLatin1String("its folder theirs"))
            QVERIFY(QDir(SingleInstance::sharedLockFolder())
                        .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    }

    // An instance that runs on a later lock (the profile's could not be
    // used when it started) keeps out a launch that finds the profile's
    // usable again and no answer.
    void aLaterLockKeepsOutALaunchThatCanUseTheProfilesAgain()
    {
        setUpLockFile(QStringLiteral("a folder"));
        if (QTest::currentTestFailed())
            return;
        auto first = std::make_unique<SingleInstance>();
        QCOMPARE(first->claim(0), SingleInstance::Claim::Claimed);
        QVERIFY(QDir().rmdir(SingleInstance::lockPath()));
        // Nobody answers: the socket file is gone.
        QVERIFY(QFile::remove(SingleInstance::socketPath()));
        QCOMPARE(claimFromAnotherThread(300).get(), SingleInstance::Claim::Refused);

        first.reset();
        SingleInstance next;
        QCOMPARE(next.claim(0), SingleInstance::Claim::Claimed);
        QVERIFY(next.lockError().isEmpty());
    }

    // Two launches at the same moment, round after round: one instance
    // holds the profile and the other raises its window, whether the
    // profile's lock file can be used or not.
    void racingLaunchesEndWithOneInstance_data()
    {
        QTest::addColumn<QString>("lockFile");
        for (const char *how :
             {"usable", "a folder", "a dangling link", "a link to a folder", "a link to another user's file",
              "a file nobody may open", "a file system without locks"})
            QTest::newRow(how) << QString::fromLatin1(how);
    }
    void racingLaunchesEndWithOneInstance()
    {
        QFETCH(QString, lockFile);
        setUpLockFile(lockFile);
        if (QTest::currentTestFailed())
            return;

        RaceTally tally;
        for (int round = 0; round < 20; ++round) {
            std::barrier start(2);
            Launch first(&start);
            Launch second(&start);
            first.start();
            second.start();
            QVERIFY(waitFor([&] { return first.result() >= 0 && second.result() >= 0; }, 10000));
            const int claimed = int(first.result() == int(SingleInstance::Claim::Claimed)) +
                                int(second.result() == int(SingleInstance::Claim::Claimed));
            tally.count(claimed, [&] {
                Launch &holder = first.result() == int(SingleInstance::Claim::Claimed) ? first : second;
                Launch &other = &holder == &first ? second : first;
                return other.result() == int(SingleInstance::Claim::Activated) &&
                       waitFor([&] { return holder.raised() == 1; }, 5000);
            });
        }
        QVERIFY2(tally.clean(), qPrintable(tally.summary()));
    }

    // Launches from two environments at the same moment, round after round,
    // with both locks in the profile unusable (what a first run as root
    // leaves, seen from the user): one from a desktop session (its runtime
    // folder set) and one as from su or cron (none, and another temporary
    // folder), so each would put its socket in a folder of its own. One
    // instance holds the profile and the other raises its window.
    void racingLaunchesFromTwoEnvironmentsEndWithOneInstance_data()
    {
        QTest::addColumn<QString>("profileLocks");
        QTest::newRow("folders at both names") << "folders";
        QTest::newRow("dangling links at both names") << "links";
    }
    void racingLaunchesFromTwoEnvironmentsEndWithOneInstance()
    {
        QFETCH(QString, profileLocks);
        // The last lock where every real launch puts it; its file goes at the end.
        SingleInstance::setSharedLockFolderForTesting({});
        const QStringList locks = SingleInstance::lockPaths();
        const auto removeSharedLock = qScopeGuard([&locks] { QFile::remove(locks.last()); });
        QVERIFY(QDir().mkpath(SingleInstance::profileFolder() + QStringLiteral("/run")));
        for (const QString &lock : locks.mid(0, 2)) {
            const QByteArray name = QFile::encodeName(lock);
            if (profileLocks == QLatin1String("folders"))
                QCOMPARE(::mkdir(name.constData(), 0700), 0);
            else
                QCOMPARE(::symlink((name + ".gone").constData(), name.constData()), 0);
        }

        QTemporaryDir runtime;
        QTemporaryDir sessionTemporary;
        QTemporaryDir otherTemporary;
        QProcessEnvironment session = QProcessEnvironment::systemEnvironment();
        session.insert(QStringLiteral("HOME"), m_home->path());
        session.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        session.insert(QStringLiteral("TMPDIR"), sessionTemporary.path());
        QProcessEnvironment other = session;
        other.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        other.insert(QStringLiteral("TMPDIR"), otherTemporary.path());

        RaceTally tally;
        for (int round = 0; round < 20; ++round) {
            LaunchProcess first(session);
            LaunchProcess second(other);
            QCOMPARE(first.line(0, 10000), QByteArray("ready"));
            QCOMPARE(second.line(0, 10000), QByteArray("ready"));
            first.go();
            second.go();
            const QByteArray firstEnded = first.line(1, 10000);
            const QByteArray secondEnded = second.line(1, 10000);
            const int claimed = int(firstEnded == "claimed") + int(secondEnded == "claimed");
            tally.count(claimed, [&] {
                LaunchProcess &holder = firstEnded == "claimed" ? first : second;
                const QByteArray otherEnded = firstEnded == "claimed" ? secondEnded : firstEnded;
                return otherEnded == "activated" && holder.line(2, 5000) == "raised";
            });
        }
        QVERIFY2(tally.clean(), qPrintable(tally.summary()));
    }

    // A launch that cannot use the profile's lock says which file is at
    // fault and how to mend it.
    void aLaunchSaysHowToMendTheProfilesLock_data()
    {
        QTest::addColumn<QString>("lockFile");
        QTest::addColumn<QString>("mend"); // %1: the lock's path, %2: the profile's
        QTest::newRow("a folder") << "a folder"
                                  << "%1 是一个文件夹";
        QTest::newRow("a dangling link") << "a dangling link"
                                         << "rm %1";
        QTest::newRow("a link to a folder") << "a link to a folder"
                                            << "%1 是一个符号链接";
        QTest::newRow("a file nobody may open") << "a file nobody may open"
                                                << "chmod 600 %1";
        QTest::newRow("a file system without locks") << "a file system without locks"
                                                     << "%2 所在的文件系统不支持文件锁";
    }
    void aLaunchSaysHowToMendTheProfilesLock()
    {
        QFETCH(QString, lockFile);
        QFETCH(QString, mend);
        if (lockFile == QLatin1String("a file nobody may open") && ::geteuid() == 0)
            QSKIP("root may open any file");
        setUpLockFile(lockFile);
        if (QTest::currentTestFailed())
            return;
        SingleInstance first;
        QCOMPARE(first.claim(0), SingleInstance::Claim::Claimed);
        mend.replace(QStringLiteral("%1"), SingleInstance::lockPath());
        mend.replace(QStringLiteral("%2"), SingleInstance::profileFolder());
        QVERIFY2(first.lockAdvice().contains(mend), qPrintable(first.lockAdvice()));
    }

    // What a run as another user (sudo with HOME kept) left in the profile:
    // its owner is named, and how to give the profile back.
    void whatAnotherUserLeftIsGivenBack_data()
    {
        QTest::addColumn<bool>("wholeProfile");
        QTest::newRow("the lock file") << false;
        QTest::newRow("the profile") << true;
    }
    void whatAnotherUserLeftIsGivenBack()
    {
        QFETCH(bool, wholeProfile);
        if (::geteuid() != 0)
            QSKIP("files in another user's name need root");
        const QString profile = SingleInstance::profileFolder();
        const QString lock = SingleInstance::lockPath();
        QVERIFY(QDir().mkpath(profile));
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString theirs = wholeProfile ? profile : lock;
        QCOMPARE(::chown(QFile::encodeName(theirs).constData(), kOtherUser, kOtherUser), 0);
        const QString advice = profileLockAdvice(profile, lock, EACCES);
        QVERIFY2(advice.contains(theirs + QStringLiteral(" 属于用户 ") + loginName(kOtherUser)), qPrintable(advice));
        QVERIFY2(advice.contains(QStringLiteral("sudo chown -R %1: %2").arg(loginName(::geteuid()), profile)),
                 qPrintable(advice));
    }

private:
    // A runtime folder of the test's own, and `how` the profile's lock file
    // is (made unusable) before the launches.
    void setUpLockFile(const QString &how)
    {
        m_runtime = std::make_unique<QTemporaryDir>();
        m_elsewhere = std::make_unique<QTemporaryDir>();
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
        const QByteArray lock = QFile::encodeName(SingleInstance::lockPath());
        const QString elsewhere = m_elsewhere->path();
        const QByteArray other = QFile::encodeName(elsewhere);
        QDir().mkpath(SingleInstance::profileFolder());
        if (how == QLatin1String("a folder"))
            QCOMPARE(::mkdir(lock.constData(), 0700), 0);
        if (how == QLatin1String("a dangling link"))
            QCOMPARE(::symlink((other + "/gone").constData(), lock.constData()), 0);
        if (how == QLatin1String("a link to a folder"))
            QCOMPARE(::symlink(other.constData(), lock.constData()), 0);
        if (how == QLatin1String("a link to another user's file")) {
            QFile file(elsewhere + QStringLiteral("/theirs.lock"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (::geteuid() == 0)
                QCOMPARE(::chown(QFile::encodeName(file.fileName()).constData(), kOtherUser, kOtherUser), 0);
            QCOMPARE(::symlink(QFile::encodeName(file.fileName()).constData(), lock.constData()), 0);
        }
        // Refused to this user, though root may open it.
        if (how == QLatin1String("a file nobody may open")) {
            QFile file(SingleInstance::lockPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(::chmod(lock.constData(), 0), 0);
        }
        // The profile's file system: the lock beside the socket lies on another.
        if (how == QLatin1String("a file system without locks"))
            SingleInstance::refuseLocksForTesting(SingleInstance::lockPaths().mid(0, 2));
    }

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<QTemporaryDir> m_elsewhere;
    std::unique_ptr<QTemporaryDir> m_sharedLocks;
    QByteArray m_savedHome;
    QByteArray m_savedRuntime;
    QByteArray m_savedTemporary;
};

ORVANTA_TEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
