/*
 * Tests the storage path helpers: how the base folder is chosen from USERPROFILE, HOME and
 * HOMEDRIVE with HOMEPATH, how the dated workspace and prompt paths are built, how a session log
 * folder is found under the base folder's projects folder, and how relative times are worded.
 * Tests that change variables first build an EnvGuard, so whatever the process had before is put
 * back when the test returns and no row's values leak into the next row or test.
 */
#include "core/storage/directories.h"
#include "support/test_main.h"

#include <QDir>

class TestDirectories : public QObject {
    Q_OBJECT
private:
    // Captures each named variable at construction and writes every captured value back on
    // destruction.
    struct EnvGuard {
        QList<QPair<QByteArray, QByteArray>> saved;
        explicit EnvGuard(std::initializer_list<const char *> names)
        {
            for (const char *n : names)
                saved.append({n, qgetenv(n)});
        }
        ~EnvGuard()
        {
            for (const auto &p : saved) {
                // qgetenv gives a null array for an absent variable but an empty, non-null one for
                // a variable set to "", so only variables that were absent are unset again.
                if (p.second.isNull())
                    qunsetenv(p.first.constData());
                else
                    qputenv(p.first.constData(), p.second);
            }
        }
    };

private Q_SLOTS:
    void baseFolder_data()
    {
        QTest::addColumn<QString>("userProfile");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("base");
        // The rows fix the order of sources: USERPROFILE, then HOME, then HOMEDRIVE joined to
        // HOMEPATH; a value that is blank after trimming counts as unset, and with no source the
        // base is the relative ".orvanta".
        QTest::newRow("USERPROFILE first") << "/Users/p"
                                           << "/Users/a"
                                           << ""
                                           << ""
                                           << "/Users/p/.orvanta";
        QTest::newRow("blank USERPROFILE falls to HOME") << "   "
                                                         << "/Users/a"
                                                         << ""
                                                         << ""
                                                         << "/Users/a/.orvanta";
        QTest::newRow("HOME trimmed") << ""
                                      << "  /Users/b  "
                                      << ""
                                      << ""
                                      << "/Users/b/.orvanta";
        QTest::newRow("HOMEDRIVE+HOMEPATH") << ""
                                            << ""
                                            << "/mnt"
                                            << "/c/users/x"
                                            << "/mnt/c/users/x/.orvanta";
        // HOMEPATH is used only together with a non-empty HOMEDRIVE, so here the lookup falls
        // through to the relative result.
        QTest::newRow("HOMEPATH alone is not enough") << ""
                                                      << ""
                                                      << ""
                                                      << "/c/users/x"
                                                      << ".orvanta";
        QTest::newRow("nothing: relative") << ""
                                           << ""
                                           << ""
                                           << ""
                                           << ".orvanta";
        // Normalising "/Users/a/./x/../" drops "." and cancels "x/..", leaving "/Users/a" before
        // ".orvanta" is appended.
        QTest::newRow("normalised") << ""
                                    << "/Users/a/./x/../"
                                    << ""
                                    << ""
                                    << "/Users/a/.orvanta";
        QTest::newRow("HOME padded") << ""
                                     << " /home/u "
                                     << ""
                                     << ""
                                     << "/home/u/.orvanta";
        QTest::newRow("trailing slash") << ""
                                        << "/home/u/"
                                        << ""
                                        << ""
                                        << "/home/u/.orvanta";
        QTest::newRow("dot segment") << ""
                                     << "/home/./u"
                                     << ""
                                     << ""
                                     << "/home/u/.orvanta";
        QTest::newRow("dot-dot segment") << ""
                                         << "/home/x/../u"
                                         << ""
                                         << ""
                                         << "/home/u/.orvanta";
        QTest::newRow("USERPROFILE with trailing slash") << "/p/"
                                                         << "/home/u"
                                                         << ""
                                                         << ""
                                                         << "/p/.orvanta";
        // The drive and path are joined with no separator added: "C:" plus "/Users/u" gives
        // "C:/Users/u".
        QTest::newRow("drive and path") << ""
                                        << ""
                                        << "C:"
                                        << "/Users/u"
                                        << "C:/Users/u/.orvanta";
    }
    void baseFolder()
    {
        QFETCH(QString, userProfile);
        QFETCH(QString, home);
        QFETCH(QString, drive);
        QFETCH(QString, path);
        QFETCH(QString, base);
        // The guard must be built before the qputenv calls so it captures the original values; the
        // empty strings set the variables to empty, which these rows expect to be treated like
        // absent ones.
        EnvGuard guard{"USERPROFILE", "HOME", "HOMEDRIVE", "HOMEPATH"};
        qputenv("USERPROFILE", userProfile.toUtf8());
        qputenv("HOME", home.toUtf8());
        qputenv("HOMEDRIVE", drive.toUtf8());
        qputenv("HOMEPATH", path.toUtf8());
        QCOMPARE(resolveGavrinBaseDir(), base);
    }

    void defaultWorkspaceAndPrompt()
    {
        EnvGuard guard{"HOME"};
        qputenv("HOME", "/Users/a");
        // Each date and time field is zero-padded, so 9:07:03 becomes "09-07-03"; the workspace
        // goes under HOME/Orvanta while the prompt sits in the hidden base folder.
        const QDateTime t(QDate(2026, 3, 5), QTime(9, 7, 3));
        QCOMPARE(buildDefaultWorkspaceDirectory(t), QStringLiteral("/Users/a/Orvanta/2026-03-05-09-07-03"));
        QCOMPARE(resolveDefaultExpertPromptPath(), QStringLiteral("/Users/a/.orvanta/legal-expert-prompt.md"));
        // With HOME emptied the workspace path has no home prefix and comes out relative.
        qputenv("HOME", "");
        QCOMPARE(buildDefaultWorkspaceDirectory(QDateTime(QDate(2026, 12, 31), QTime(23, 0, 0))),
                 QStringLiteral("Orvanta/2026-12-31-23-00-00"));
    }

    void sessionLogDir()
    {
        // Uses whatever base folder the current environment gives and creates projects/case-a so
        // the lookup has a real folder to find.
        const QString projects = QDir(resolveGavrinBaseDir()).filePath(QStringLiteral("projects"));
        QVERIFY(QDir().mkpath(projects + QStringLiteral("/case-a")));
        // A trailing slash or surrounding spaces on the working path still lead to the same case-a
        // folder.
        QCOMPARE(findSdkSessionLogDir(QStringLiteral("/work/case-a/")), std::optional<QString>(projects + "/case-a"));
        QCOMPARE(findSdkSessionLogDir(QStringLiteral("  /work/case-a  ")),
                 std::optional<QString>(projects + "/case-a"));
        // No case-b folder was made, so the lookup reports nothing: the folder must exist, not
        // just be nameable.
        QCOMPARE(findSdkSessionLogDir(QStringLiteral("/work/case-b")), std::nullopt);
        QCOMPARE(findSdkSessionLogDir(QStringLiteral("   ")), std::nullopt);
        // These would otherwise name the projects folder itself.
        QCOMPARE(findSdkSessionLogDir(QStringLiteral("/")), std::nullopt);
        QCOMPARE(findSdkSessionLogDir(QStringLiteral(".")), std::nullopt);
        QCOMPARE(findSdkSessionLogDir(QStringLiteral("..")), std::nullopt);
    }

    void relativeTime_data()
    {
        QTest::addColumn<qint64>("agoSeconds");
        QTest::addColumn<QString>("expected");
        // The rows pin each boundary: under 60 s reads as just now, and larger gaps count whole
        // units rounded down, so 3599 s is 59 minutes, 86400 s is 1 day and 400 days stays in
        // days.
        QTest::newRow("59 s") << qint64(59) << "刚刚";
        QTest::newRow("1 min") << qint64(60) << "1分钟前";
        QTest::newRow("59 min 59 s") << qint64(59 * 60 + 59) << "59分钟前";
        QTest::newRow("1 h") << qint64(3600) << "1小时前";
        QTest::newRow("23 h 59 min") << qint64(23 * 3600 + 59 * 60) << "23小时前";
        QTest::newRow("24 h") << qint64(24 * 3600) << "1天前";
        QTest::newRow("400 days") << qint64(400LL * 24 * 3600) << "400天前";
        // A time in the future, here an hour ahead, is worded like a very recent one.
        QTest::newRow("future") << qint64(-3600) << "刚刚";
    }
    void relativeTime()
    {
        QFETCH(qint64, agoSeconds);
        QFETCH(QString, expected);
        const QDateTime now = QDateTime::currentDateTime();
        // Passing the same now that built the timestamp keeps the gap exact, with no drift between
        // two clock reads.
        QCOMPARE(formatRelativePastTime(now.addSecs(-agoSeconds), QString(), now), expected);
    }

    void relativeTimeFallback()
    {
        // With no time, the fallback text is returned as given, and an omitted fallback yields an
        // empty string.
        QCOMPARE(formatRelativePastTime(std::nullopt, QStringLiteral("未知")), QStringLiteral("未知"));
        QCOMPARE(formatRelativePastTime(std::nullopt), QString());
    }
};

ORVANTA_TEST_MAIN(TestDirectories)
#include "test_directories.moc"
