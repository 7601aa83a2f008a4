#include "core/logging/app_logger.h"
#include "core/storage/directories.h"
#include "core/storage/preferences.h"
#include "core/storage/private_files.h"
#include "core/storage/secret_store.h"
#include "features/cases/services/cases_database.h"
#include "support/async_wait.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThreadPool>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The permission bits of `path` itself (a link's own, not its target's); -1 when it is not there.
int modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

QString octal(int mode) { return QString::number(mode, 8); }

void makeFile(const QString &path, int mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("x");
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

} // namespace

// The program's own files (the base folder, its databases and logs, the
// settings with the phone number) are the user's alone under a umask that
// lets others read: folders 0700, files 0600.
class TestPrivateFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { m_umask = ::umask(022); }
    void cleanup() { ::umask(m_umask); }

    // Made as the program runs: each is private from its first byte.
    void filesMadeWhileRunning()
    {
        Preferences::setValue(QStringLiteral("phone"), QStringLiteral("13800138000"));
        testsupport::await(SecretStore::write(QStringLiteral("private_files_check"), QStringLiteral("secret")));
        const auto removeSecret =
            qScopeGuard([] { testsupport::await(SecretStore::remove(QStringLiteral("private_files_check"))); });
        const QString databasePath = CasesDatabase::defaultDatabasePath();
        {
            CasesDatabase cases(databasePath);
            testsupport::await(cases.loadAll());
            testsupport::await(cases.close());
        }
        AppLogger::info(QStringLiteral("[Test] private files"));
        logger::flush();

        const QString settings = QFileInfo(Preferences::filePath()).absolutePath();
        const QString base = resolveGavrinBaseDir();
        const QList<QPair<QString, int>> expected = {
            {settings, 0700},
            {Preferences::filePath(), 0600},
            {settings + QStringLiteral("/Miravel-credentials.ini"), 0600},
            {base, 0700},
            {databasePath, 0600},
            {AppLogger::clientLogDirectory(), 0700},
            {AppLogger::clientLogFilePath(), 0600},
        };
        for (const auto &[path, mode] : expected)
            QVERIFY2(modeOf(path) == mode, qPrintable(path + QStringLiteral(": ") + octal(modeOf(path))));
        // The database's journals, where SQLite left any, take its mode.
        for (const QFileInfo &file : QDir(base).entryInfoList({QStringLiteral("orvanta_cases.db-*")}, QDir::Files))
            QCOMPARE(octal(modeOf(file.filePath())), octal(0600));
    }

    // What an earlier version left open to others is closed on start: the
    // base folder at once, what is in it and the settings soon after. Files
    // the user may run stay runnable; links, what another user owns and the
    // workspaces outside the base folder (the user's documents) are left.
    void whatWasLeftOpenIsClosedOnStart()
    {
        QTemporaryDir home;
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        const auto restoreHome = qScopeGuard([&] { qputenv("HOME", savedHome); });
        const QString base = resolveGavrinBaseDir();
        QVERIFY(base.startsWith(home.path()));
        const QString workspace = home.path() + QStringLiteral("/Orvanta/2026-01-01-10-00-00");
        makeFile(workspace + QStringLiteral("/合同.docx"), 0644);
        ::chmod(QFile::encodeName(workspace).constData(), 0755);
        makeFile(base + QStringLiteral("/orvanta.db"), 0644);
        makeFile(base + QStringLiteral("/client_logs/current.log"), 0664);
        makeFile(base + QStringLiteral("/binaries/node/versions/20/bin/node"), 0755);
        makeFile(base + QStringLiteral("/projects/p/session.jsonl"), 0666);
        for (const char *folder : {"", "/client_logs", "/binaries", "/binaries/node/versions/20/bin", "/projects/p"})
            ::chmod(QFile::encodeName(base + QLatin1String(folder)).constData(), 0755);
        QVERIFY(QFile::link(workspace + QStringLiteral("/合同.docx"), base + QStringLiteral("/link-to-document")));
        // A pipe nobody writes to: opening it to read would wait for a writer.
        QCOMPARE(::mkfifo(QFile::encodeName(base + QStringLiteral("/pipe")).constData(), 0644), 0);
        const bool root = ::geteuid() == 0;
        if (root) {
            makeFile(base + QStringLiteral("/theirs.txt"), 0644);
            QCOMPARE(::chown(QFile::encodeName(base + QStringLiteral("/theirs.txt")).constData(), 65534, 65534), 0);
        }
        const QString settingsFile = Preferences::filePath();
        const QString settings = QFileInfo(settingsFile).absolutePath();
        makeFile(settings + QStringLiteral("/Miravel-credentials.ini"), 0644);
        ::chmod(QFile::encodeName(settingsFile).constData(), 0644);
        ::chmod(QFile::encodeName(settings).constData(), 0755);

        private_files::closeBaseFolder();
        QCOMPARE(octal(modeOf(base)), octal(0700));
        private_files::closeEverythingInBackground();
        QThreadPool::globalInstance()->waitForDone();

        const QList<QPair<QString, int>> expected = {
            {base + QStringLiteral("/orvanta.db"), 0600},
            {base + QStringLiteral("/client_logs"), 0700},
            {base + QStringLiteral("/client_logs/current.log"), 0600},
            {base + QStringLiteral("/binaries"), 0700},
            {base + QStringLiteral("/binaries/node/versions/20/bin"), 0700},
            {base + QStringLiteral("/binaries/node/versions/20/bin/node"), 0700},
            {base + QStringLiteral("/projects/p/session.jsonl"), 0600},
            {settings, 0700},
            {settingsFile, 0600},
            {settings + QStringLiteral("/Miravel-credentials.ini"), 0600},
            {workspace, 0755},
            {workspace + QStringLiteral("/合同.docx"), 0644},
        };
        for (const auto &[path, mode] : expected)
            QVERIFY2(modeOf(path) == mode, qPrintable(path + QStringLiteral(": ") + octal(modeOf(path))));
        QVERIFY(QFileInfo(base + QStringLiteral("/link-to-document")).isSymLink());
        QCOMPARE(octal(modeOf(base + QStringLiteral("/pipe"))), octal(0644));
        if (root)
            QCOMPARE(octal(modeOf(base + QStringLiteral("/theirs.txt"))), octal(0644));
    }

    // An entry swapped for a link between the look at it and the change of
    // its mode: the change goes to the entry that was looked at, never to
    // what the link points to.
    void anEntrySwappedForALinkIsNotFollowed_data()
    {
        QTest::addColumn<QString>("entry"); // under the folder closed
        QTest::addColumn<bool>("folder");
        QTest::newRow("a file in it") << "notes.txt" << false;
        QTest::newRow("a folder in it") << "logs" << true;
        QTest::newRow("a folder deeper") << "logs/old" << true;
        QTest::newRow("the folder itself") << "" << true;
    }
    void anEntrySwappedForALinkIsNotFollowed()
    {
        QFETCH(QString, entry);
        QFETCH(bool, folder);
        QTemporaryDir base;
        const QString root = base.path() + QStringLiteral("/tree");
        makeFile(root + QStringLiteral("/notes.txt"), 0644);
        makeFile(root + QStringLiteral("/logs/old/a.log"), 0644);
        for (const char *each : {"", "/logs", "/logs/old"})
            ::chmod(QFile::encodeName(root + QLatin1String(each)).constData(), 0755);
        // What the link points to: another file or folder of the user's, left open on purpose.
        QTemporaryDir outside;
        const QString target = outside.path() + (folder ? QStringLiteral("/shared") : QStringLiteral("/shared.txt"));
        makeFile(folder ? target + QStringLiteral("/inside.txt") : target, 0644);
        ::chmod(QFile::encodeName(target).constData(), folder ? 0755 : 0644);

        const QString swapped = entry.isEmpty() ? root : root + QLatin1Char('/') + entry;
        bool done = false;
        private_files::setBeforeChangeForTesting([&](int at, const char *seen) {
            if (done || QFileInfo(QFile::decodeName(seen)).fileName() != QFileInfo(swapped).fileName())
                return;
            done = true;
            QVERIFY(::renameat(at, seen, at, (QByteArray(seen) + ".moved").constData()) == 0);
            QVERIFY(::symlinkat(QFile::encodeName(target).constData(), at, seen) == 0);
        });
        const auto noHook = qScopeGuard([] { private_files::setBeforeChangeForTesting({}); });
        private_files::closeTree(root);
        QVERIFY(done);

        QCOMPARE(octal(modeOf(target)), octal(folder ? 0755 : 0644));
        if (folder)
            QCOMPARE(octal(modeOf(target + QStringLiteral("/inside.txt"))), octal(0644));
        QVERIFY(QFileInfo(swapped).isSymLink());
        // The entry looked at is closed where it went.
        QCOMPARE(octal(modeOf(swapped + QStringLiteral(".moved"))), octal(folder ? 0700 : 0600));
    }

private:
    mode_t m_umask = 022;
};

ORVANTA_TEST_MAIN(TestPrivateFiles)
#include "test_private_files.moc"
