/*
 * Exercises the rotation of the client log file and the AppLogger front end that writes into it. A
 * LogFileOutput keeps one current file in its folder. Once that file passes 2 MiB, checkSize()
 * renames it to a timestamped .log, starts an empty current file and prunes the rotated files to
 * the five newest by modification time. AppLogger is checked from several threads and by level:
 * the file keeps only warnings and errors, while the console gets every line. Each read of the
 * file comes after logger::flush(), so queued lines have been written.
 */
#include "core/logging/app_logger.h"
#include "core/logging/log_file_output.h"
#include "support/console_log.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

class TestLogRotation : public QObject {
    Q_OBJECT
private:
    static void writeBytes(const QString &path, qint64 size)
    {
        // resize() grows the empty file to the wanted size without a write loop, so a 2 MiB
        // fixture is cheap.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(f.resize(size));
    }
    static QStringList rotated(const QString &folder)
    {
        // Every file in the folder except the current client.log counts as rotated, so the count
        // is rotations plus any seeded files.
        QStringList names = QDir(folder).entryList(QDir::Files);
        names.removeAll(QStringLiteral("client.log"));
        return names;
    }

private Q_SLOTS:
    void rotatesOnlyPastTheLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("rotates");
        // The limit is inclusive: 2097152 bytes is exactly 2 MiB and stays, and 2097153 is the
        // first size that rotates.
        QTest::newRow("exactly 2 MiB stays") << qint64(2097152) << false;
        QTest::newRow("one byte more rotates") << qint64(2097153) << true;
    }
    void rotatesOnlyPastTheLimit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, rotates);
        QTemporaryDir dir;
        LogFileOutput out(dir.path());
        writeBytes(out.currentFilePath(), size);
        // The oversized file is already in place before start(), so checkSize() measures it as the
        // current file.
        out.start();
        out.checkSize();
        const QStringList names = rotated(dir.path());
        QCOMPARE(names.size(), rotates ? 1 : 0);
        if (rotates) {
            static const QRegularExpression pattern(
                QStringLiteral("^\\d{4}-\\d{2}-\\d{2}-\\d{2}-\\d{2}-\\d{2}-\\d{3}\\.log$"));
            QVERIFY2(pattern.match(names.first()).hasMatch(), qPrintable(names.first()));
            // The rotated file is the old current file with all its bytes, and a new empty file
            // takes the current path.
            QCOMPARE(QFileInfo(dir.filePath(names.first())).size(), size);
            QVERIFY(QFileInfo::exists(out.currentFilePath()));
            QCOMPARE(QFileInfo(out.currentFilePath()).size(), 0);
        }
        // Logging goes on in the (new) current file.
        out.append(QStringLiteral("after"));
        out.flush();
        QVERIFY(QFileInfo(out.currentFilePath()).size() > 0);
    }

    void keepsOnlyTheFiveNewest()
    {
        QTemporaryDir dir;
        // Six older rotated files, oldest first by modification time.
        QStringList olds;
        for (int i = 0; i < 6; ++i) {
            const QString name = QStringLiteral("2026-01-0%1-00-00-00-000.log").arg(i + 1);
            writeBytes(dir.filePath(name), 10);
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Modification times step ten seconds apart from about 1000 seconds ago, index 0
            // oldest, so pruning by time has a clear order.
            QVERIFY(
                f.setFileTime(QDateTime::currentDateTime().addSecs(-1000 + i * 10), QFileDevice::FileModificationTime));
            olds << name;
        }
        LogFileOutput out(dir.path());
        writeBytes(out.currentFilePath(), 2097153);
        out.start();
        out.checkSize();
        const QStringList left = rotated(dir.path());
        QCOMPARE(left.size(), 5);
        // Seven rotated files: the two oldest go.
        QVERIFY(!left.contains(olds[0]));
        QVERIFY(!left.contains(olds[1]));
        // The four seeded files kept here plus the new rotation make up the five left.
        for (int i = 2; i < 6; ++i)
            QVERIFY(left.contains(olds[i]));
    }

    void rotatedNameFormat()
    {
        const QDateTime t(QDate(2026, 3, 5), QTime(9, 7, 3, 45));
        // Each field is zero-padded, milliseconds to three digits: 45 ms becomes 045.
        QCOMPARE(LogFileOutput::rotatedFileName(t), QStringLiteral("2026-03-05-09-07-03-045.log"));
    }

    void appLoggerReachesClientLogFromAnyThread()
    {
        QList<QThread *> threads;
        for (int i = 0; i < 4; ++i) {
            // Four threads of fifty lines each give the 200 counted below, so no line may be lost
            // or written twice under concurrent calls.
            threads << QThread::create([i] {
                for (int k = 0; k < 50; ++k)
                    AppLogger::warning(QStringLiteral("[Test] 线程 %1 行 %2").arg(i).arg(k));
            });
            threads.last()->start();
        }
        for (QThread *t : threads) {
            QVERIFY(t->wait(10000));
            delete t;
        }
        AppLogger::warning(QStringLiteral("[Test] 警告"), QStringLiteral("原因"));
        logger::flush();
        QFile f(AppLogger::clientLogFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QCOMPARE(text.count(QStringLiteral("[Test] 线程")), 200);
        QVERIFY(text.contains(QStringLiteral("[Test] 警告")));
        QVERIFY(text.contains(QStringLiteral("原因")));
        const auto uploadable = QCoro::waitFor(AppLogger::getUploadableClientLogFile());
        QVERIFY(uploadable.has_value());
        // The uploadable file is the client log itself, given as an absolute path.
        QCOMPARE(*uploadable, QFileInfo(AppLogger::clientLogFilePath()).absoluteFilePath());
    }

    // The file goes out with feedback: it takes warnings and errors only. The
    // trace lines (every request and poll, every engine event, the token
    // service's reply) are printed on the console and nowhere else.
    void onlyWarningsAndErrorsReachTheFile()
    {
        const QString lines[] = {
            QStringLiteral("[Test] 调试 [HTTP] RESPONSE POST http://localhost/digitalUser/wechat/qrCodeStatus"),
            QStringLiteral("[Test] 信息 [evt-probe] type=agent.tool_call session=s processing=true keys=[a] stop=-"),
            QStringLiteral("[Test] 警告 保留"),
            QStringLiteral("[Test] 错误 保留"),
        };
        AppLogger::debug(lines[0]);
        AppLogger::info(lines[1]);
        AppLogger::warning(lines[2]);
        AppLogger::error(lines[3]);
        logger::flush();
        QFile f(AppLogger::clientLogFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString file = QString::fromUtf8(f.readAll());
        const QString console = QString::fromUtf8(testsupport::consoleLog());
        QVERIFY(!file.contains(lines[0]));
        QVERIFY(!file.contains(lines[1]));
        // Kept lines carry their level tag in brackets before the message.
        QVERIFY(file.contains(QStringLiteral("[WARNING] ") + lines[2]));
        QVERIFY(file.contains(QStringLiteral("[ERROR] ") + lines[3]));
        // Every level, including those left out of the file, reaches the console capture.
        for (const QString &line : lines)
            QVERIFY2(console.contains(line), qPrintable(line));
    }
};

ORVANTA_TEST_MAIN(TestLogRotation)
#include "test_log_rotation.moc"
