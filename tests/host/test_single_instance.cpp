#include "single_instance.h"
#include "support/test_main.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <future>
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

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each test has a home of its own, so a name of its own.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        m_savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_home->path()));
    }
    void cleanup()
    {
        qputenv("HOME", m_savedHome);
        m_home.reset();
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

private:
    std::unique_ptr<QTemporaryDir> m_home;
    QByteArray m_savedHome;
};

ORVANTA_TEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
