// A writer process killed with SIGKILL in the middle of its writes must leave
// a database that opens with every write it had seen committed.
#include "features/cases/services/cases_database.h"
#include "support/async_wait.h"
#include "support/case_test_support.h"
#include "support/test_main.h"

#include <QRandomGenerator>
#include <cstdio>

using testsupport::await;

namespace {

// When set, these variables turn a run of this same test executable into the writer child and give
// it the database path and the round number.
const char *const kWriterDbVar = "ORVANTA_CASES_WRITER_DB";
const char *const kWriterRoundVar = "ORVANTA_CASES_WRITER_ROUND";

// The child side: writes until it is killed, printing each committed write.
[[noreturn]] void runWriter(const QString &path, const QString &round)
{
    // The writer opens the file the parent prepared, and never closes it; only the kill ends the
    // process.
    CasesDatabase store(path);
    const QString anchor = QStringLiteral("anchor");
    // The counter makes ids unique within a round, and the round in the id keeps them unique
    // across the 50 children.
    for (int n = 0;; ++n) {
        CaseInfo c;
        c.id = QStringLiteral("w_%1_%2").arg(round).arg(n);
        c.name = QStringLiteral("写入 %1").arg(n);
        c.workspaceDir = QStringLiteral("/ws/%1").arg(n);
        c.tags = {QStringLiteral("t%1").arg(n)};
        c.createdAt = QDateTime::currentMSecsSinceEpoch();
        c.updatedAt = c.createdAt;
        await(store.upsert(c));
        // A line is printed only after the awaited write has returned, so every reported id was
        // already committed when the parent sees it.
        std::printf("committed case %s\n", qPrintable(c.id));
        const QString session = QStringLiteral("s_%1_%2").arg(round).arg(n);
        // Each step also appends to the one existing anchor case, so an update of a row already on
        // disk is in flight when the kill lands, not just inserts.
        await(store.appendSessionId(anchor, session));
        std::printf("committed session %s\n", qPrintable(session));
        // Flushing after each pair pushes the lines onto the pipe at once; buffered lines would
        // die with the process, and the parent would miss commits or wait.
        std::fflush(stdout);
    }
}

} // namespace

class TestCasesCrashSafety : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // In a child run the writer takes over before any test slot runs and never returns, so the
        // child executes no tests.
        if (qEnvironmentVariableIsSet(kWriterDbVar))
            runWriter(qEnvironmentVariable(kWriterDbVar), qEnvironmentVariable(kWriterRoundVar));
    }

    void killedWriterLosesNoCommittedCase()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("orvanta_cases.db"));
        {
            // The anchor row is written and the store closed before any writer starts, so every
            // child appends to a case already in the file.
            CasesDatabase setup(path);
            CaseInfo anchor;
            anchor.id = QStringLiteral("anchor");
            anchor.createdAt = QDateTime::currentMSecsSinceEpoch();
            anchor.updatedAt = anchor.createdAt;
            await(setup.upsert(anchor));
            await(setup.close());
        }
        QStringList committedCases;
        QStringList committedSessions;
        for (int round = 0; round < 50; ++round) {
            QProcess writer;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kWriterDbVar), path);
            env.insert(QString::fromLatin1(kWriterRoundVar), QString::number(round));
            writer.setProcessEnvironment(env);
            writer.setProcessChannelMode(QProcess::SeparateChannels);
            // "-silent" keeps QtTest's own messages out of stdout, which the parent parses line by
            // line.
            writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-silent")});
            QVERIFY(writer.waitForStarted());
            // Kill after a varying number of writes, while the next ones run.
            const int killAfter = 1 + QRandomGenerator::global()->bounded(12);
            QByteArray out;
            int seen = 0;
            while (seen < killAfter && writer.waitForReadyRead(20000)) {
                out += writer.readAllStandardOutput();
                // Counts every "committed " line received so far, cases and sessions alike.
                seen = static_cast<int>(out.count("committed "));
            }
            QVERIFY2(seen >= killAfter, writer.readAllStandardError().constData());
            writer.kill(); // SIGKILL
            QVERIFY(writer.waitForFinished(20000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            // Lines that arrived after the last read but before the kill are collected too; they
            // were committed all the same.
            out += writer.readAllStandardOutput();
            for (const QByteArray &line : out.split('\n')) {
                if (line.startsWith("committed case "))
                    committedCases << QString::fromUtf8(line.mid(15));
                else if (line.startsWith("committed session "))
                    committedSessions << QString::fromUtf8(line.mid(18));
            }
        }
        // After all 50 kills, the sqlite3 tool must find the file structurally sound before the
        // store even opens it.
        QCOMPARE(casestest::sqlite(path, {QStringLiteral("PRAGMA integrity_check;")}), QStringLiteral("ok"));

        CasesDatabase reopened(path);
        const QList<CaseInfo> cases = await(reopened.loadAll());
        QSet<QString> stored;
        QStringList anchorSessions;
        for (const CaseInfo &c : cases) {
            stored.insert(c.id);
            if (c.id == QLatin1String("anchor"))
                anchorSessions = c.sessionIds;
        }
        for (const QString &id : committedCases)
            QVERIFY2(stored.contains(id), qPrintable(id));
        for (const QString &session : committedSessions)
            QVERIFY2(anchorSessions.contains(session), qPrintable(session));
        // Each round waits for at least one line, and the first line a child prints is a case, so
        // 50 rounds give at least 50 committed cases.
        QVERIFY(committedCases.size() >= 50);
        await(reopened.close());
    }
};

ORVANTA_TEST_MAIN(TestCasesCrashSafety)
#include "test_cases_crash_safety.moc"
