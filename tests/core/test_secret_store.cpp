#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "support/async_wait.h"
#include "support/test_main.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

// Runs against the real keyring of the test session.
class TestSecretStore : public QObject {
    Q_OBJECT
private:
    static bool filesUnderContain(const QString &root, const QByteArray &needle)
    {
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
                return true;
        }
        return false;
    }

    // Where the application records which entries it may have stored.
    static QString records()
    {
        return QFileInfo(Preferences::filePath()).dir().filePath(QStringLiteral("Miravel-credentials.ini"));
    }

private Q_SLOTS:
    void roundTrip()
    {
        const QString key = QStringLiteral("test_secret_%1").arg(QCoreApplication::applicationPid());
        const QString secret = QStringLiteral("s3cr3t-值-%1").arg(QDateTime::currentMSecsSinceEpoch());
        testsupport::await(SecretStore::write(key, secret));
        QCOMPARE(testsupport::await(SecretStore::read(key)), std::optional<QString>(secret));
        testsupport::await(SecretStore::remove(key));
        QCOMPARE(testsupport::await(SecretStore::read(key)), std::nullopt);
        // Removing again is fine.
        testsupport::await(SecretStore::remove(key));
        QVERIFY(!filesUnderContain(testsupport::processHome(), secret.toUtf8()));
    }

    // What this process wrote or read is answered without asking the store
    // again; a remove, a write racing a read, or another service name never
    // leaves an old answer behind.
    void knownEntriesAreAnsweredFromMemoryAndNeverGoStale()
    {
        const QString key = QStringLiteral("test_cached_%1").arg(QCoreApplication::applicationPid());
        testsupport::await(SecretStore::write(key, QStringLiteral("first")));
        const quint64 afterWrite = SecretStore::roundTripsForTesting();
        QCOMPARE(testsupport::await(SecretStore::read(key)), std::optional<QString>(QStringLiteral("first")));
        QCOMPARE(SecretStore::roundTripsForTesting(), afterWrite);

        // A read and a write of one entry under way together: the write's value is what stays.
        QCoro::Task<std::optional<QString>> racingRead = SecretStore::read(key);
        QCoro::Task<void> racingWrite = SecretStore::write(key, QStringLiteral("second"));
        const std::optional<QString> raced = testsupport::await(std::move(racingRead));
        QVERIFY(raced == QStringLiteral("first") || raced == QStringLiteral("second"));
        testsupport::await(std::move(racingWrite));
        QCOMPARE(testsupport::await(SecretStore::read(key)), std::optional<QString>(QStringLiteral("second")));

        const QString service = SecretStore::serviceName();
        SecretStore::setServiceNameForTesting(service + QStringLiteral("-other"));
        QCOMPARE(testsupport::await(SecretStore::read(key)), std::nullopt);
        SecretStore::setServiceNameForTesting(service);

        testsupport::await(SecretStore::remove(key));
        const quint64 afterRemove = SecretStore::roundTripsForTesting();
        QCOMPARE(testsupport::await(SecretStore::read(key)), std::nullopt);
        QCOMPARE(SecretStore::roundTripsForTesting(), afterRemove);
    }

    // An entry removed or found absent by an earlier run is answered without
    // asking the store until it is written again; one the application has no
    // record of is asked for.
    void anEntryAnEarlierRunRemovedIsKnownAbsent()
    {
        if (const QString removed = qEnvironmentVariable("SECRET_STORE_REMOVE_KEY"); !removed.isEmpty()) {
            // Child: an earlier run that stored the entry and removed it again,
            // and found another one absent.
            testsupport::await(SecretStore::write(removed, QStringLiteral("gone")));
            testsupport::await(SecretStore::remove(removed));
            QCOMPARE(testsupport::await(SecretStore::read(removed + QStringLiteral("-never"))), std::nullopt);
            // Its home is its own: its record goes where the parent keeps its.
            const QString parents = qEnvironmentVariable("SECRET_STORE_RECORDS");
            QFile::remove(parents);
            QVERIFY(QFile::copy(records(), parents));
            return;
        }
        const QString key = QStringLiteral("test_removed_%1").arg(QCoreApplication::applicationPid());
        const QString never = key + QStringLiteral("-never");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SECRET_STORE_REMOVE_KEY"), key);
        env.insert(QStringLiteral("SECRET_STORE_RECORDS"), records());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("anEntryAnEarlierRunRemovedIsKnownAbsent")});
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());

        const quint64 before = SecretStore::roundTripsForTesting();
        const QByteArray name = key.toLatin1();
        SecretStore::prefetch(SecretKey{name.constData()});
        QCOMPARE(testsupport::await(SecretStore::read(key)), std::nullopt);
        QCOMPARE(testsupport::await(SecretStore::read(never)), std::nullopt);
        testsupport::await(SecretStore::remove(key));
        QCOMPARE(SecretStore::roundTripsForTesting(), before);

        // Written again: read from the store, not taken for absent.
        testsupport::await(SecretStore::write(key, QStringLiteral("back")));
        QCOMPARE(testsupport::await(SecretStore::read(key)), std::optional<QString>(QStringLiteral("back")));
        testsupport::await(SecretStore::remove(key));

        // Without the application's record (a home from before it kept one) the store is asked.
        QVERIFY(QFile::remove(records()));
        const quint64 unrecorded = SecretStore::roundTripsForTesting();
        QCOMPARE(testsupport::await(SecretStore::read(never)), std::nullopt);
        QCOMPARE(SecretStore::roundTripsForTesting(), unrecorded + 1);
    }

    // An entry asked for ahead is answered from memory by the later read, and
    // a read made while that answer is on its way waits for it.
    void aPrefetchedEntryIsKnownToTheLaterRead()
    {
        if (const QString stored = qEnvironmentVariable("SECRET_STORE_WRITE_KEY"); !stored.isEmpty()) {
            // Child: stores the entry as an earlier run of the application left it.
            testsupport::await(SecretStore::write(stored, QStringLiteral("stored-before")));
            testsupport::await(SecretStore::write(stored + QStringLiteral("-racing"), QStringLiteral("raced")));
            return;
        }
        const QString key = QStringLiteral("test_prefetched_%1").arg(QCoreApplication::applicationPid());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SECRET_STORE_WRITE_KEY"), key);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("aPrefetchedEntryIsKnownToTheLaterRead")});
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
        const QByteArray name = key.toLatin1();
        QVERIFY(!SecretStore::knowsForTesting(key));
        SecretStore::prefetch(SecretKey{name.constData()});
        QTRY_VERIFY(SecretStore::knowsForTesting(key));
        const quint64 before = SecretStore::roundTripsForTesting();
        QCOMPARE(testsupport::await(SecretStore::read(key)), std::optional<QString>(QStringLiteral("stored-before")));
        QCOMPARE(SecretStore::roundTripsForTesting(), before);
        testsupport::await(SecretStore::remove(key));

        // A read of an entry whose read is still under way takes that answer:
        // the store is asked once for both.
        const QString racing = key + QStringLiteral("-racing");
        const quint64 beforeRace = SecretStore::roundTripsForTesting();
        QCoro::Task<std::optional<QString>> first = SecretStore::read(racing);
        QCoro::Task<std::optional<QString>> second = SecretStore::read(racing);
        QCOMPARE(testsupport::await(std::move(second)), std::optional<QString>(QStringLiteral("raced")));
        QCOMPARE(testsupport::await(std::move(first)), std::optional<QString>(QStringLiteral("raced")));
        QCOMPARE(SecretStore::roundTripsForTesting(), beforeRace + 1);
        testsupport::await(SecretStore::remove(racing));
    }

    void unreachableStoreFailsWithNothingInTheClear()
    {
        if (qEnvironmentVariableIsSet("SECRET_STORE_CHILD")) {
            // Child: no session bus at all, so no credential store.
            SecretStore::setTimeoutForTesting(std::chrono::milliseconds(3000));
            bool failed = false;
            try {
                testsupport::await(SecretStore::write(secrets::token, QStringLiteral("child-plain-secret")));
            } catch (const SecretStoreException &) {
                failed = true;
            }
            QVERIFY(failed);
            return;
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SECRET_STORE_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        env.insert(QStringLiteral("HOME"), testsupport::processHome());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("unreachableStoreFailsWithNothingInTheClear")});
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
        QVERIFY(!filesUnderContain(testsupport::processHome(), "child-plain-secret"));
        QVERIFY(!Preferences::contains(QStringLiteral("token")));
    }

    // Without a session bus, or with an address nobody listens on, every
    // call fails as an error, run after run; the process never aborts.
    void noSessionBusIsAnErrorEveryTime()
    {
        if (qEnvironmentVariableIsSet("SECRET_STORE_NO_BUS_CHILD")) {
            SecretStore::setTimeoutForTesting(std::chrono::milliseconds(3000));
            // As a start does: entries asked for ahead and several calls
            // under way at once.
            SecretStore::prefetch(secrets::token);
            SecretStore::prefetch(secrets::vantryAuthToken);
            int failures = 0;
            const auto failsCleanly = [&failures](auto task) -> QCoro::Task<> {
                try {
                    (void)co_await std::move(task);
                } catch (const SecretStoreException &) {
                    ++failures;
                }
            };
            QCoro::Task<> calls[] = {
                failsCleanly(SecretStore::read(secrets::token)),
                failsCleanly(SecretStore::read(secrets::vantryAuthToken)),
                failsCleanly(SecretStore::remove(secrets::token)),
                failsCleanly(SecretStore::remove(secrets::vantryAuthToken)),
            };
            for (QCoro::Task<> &call : calls)
                testsupport::await(std::move(call));
            QCOMPARE(failures, 4);
            return;
        }
        constexpr int kRuns = 40;
        for (int run = 0; run < kRuns; ++run) {
            QTemporaryDir home;
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("SECRET_STORE_NO_BUS_CHILD"), QStringLiteral("1"));
            env.insert(QStringLiteral("HOME"), home.path());
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
            if (run % 2 == 0)
                env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            else
                env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + home.path() + QStringLiteral("/no-bus"));
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("noSessionBusIsAnErrorEveryTime")});
            QVERIFY(child.waitForFinished(60000));
            const QByteArray output = child.readAll();
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     qPrintable(QStringLiteral("run %1: ").arg(run) + QString::fromUtf8(output.right(2000))));
        }
    }
};

ORVANTA_TEST_MAIN(TestSecretStore)
#include "test_secret_store.moc"
