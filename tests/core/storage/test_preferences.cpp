#include "core/storage/preferences.h"
#include "support/test_main.h"

#include <QFile>
#include <thread>

class TestPreferences : public QObject {
    Q_OBJECT
private:
    // What the preferences file holds on the disk, read past every cache.
    static QByteArray onDisk()
    {
        QFile file(Preferences::filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init() { Preferences::clear(); }

    void eachWriteReachesTheDiskAtOnce()
    {
        Preferences::setValue(QStringLiteral("alpha"), QStringLiteral("one"));
        QVERIFY(onDisk().contains("alpha=one"));
        Preferences::remove(QStringLiteral("alpha"));
        QVERIFY(!onDisk().contains("alpha"));
    }

    // Writes in a batch are read at once and reach the disk together when the
    // outermost batch ends.
    void batchWritesReachTheDiskTogether()
    {
        Preferences::setValue(QStringLiteral("gone"), QStringLiteral("x"));
        {
            const Preferences::Batch outer;
            Preferences::setValue(QStringLiteral("alpha"), QStringLiteral("one"));
            {
                const Preferences::Batch inner;
                Preferences::setValue(QStringLiteral("beta"), 2);
                Preferences::remove(QStringLiteral("gone"));
            }
            QCOMPARE(Preferences::string(QStringLiteral("alpha")), QStringLiteral("one"));
            QCOMPARE(Preferences::value(QStringLiteral("beta")).toInt(), 2);
            QVERIFY(!Preferences::contains(QStringLiteral("gone")));
            const QByteArray during = onDisk();
            QVERIFY(during.contains("gone=x"));
            QVERIFY(!during.contains("alpha"));
            QVERIFY(!during.contains("beta"));
        }
        const QByteArray after = onDisk();
        QVERIFY(after.contains("alpha=one"));
        QVERIFY(after.contains("beta=2"));
        QVERIFY(!after.contains("gone"));
        // Writes after the batch are written one by one again.
        Preferences::setValue(QStringLiteral("gamma"), true);
        QVERIFY(onDisk().contains("gamma=true"));
    }

    // Another thread's writes (the cases' worker) are not gathered into this
    // thread's batch: they reach the disk at once.
    void aBatchHoldsOnlyItsOwnThreadsWrites()
    {
        const Preferences::Batch batch;
        std::thread([] { Preferences::setValue(QStringLiteral("worker"), QStringLiteral("done")); }).join();
        QVERIFY(onDisk().contains("worker=done"));
    }
};

ORVANTA_TEST_MAIN(TestPreferences)
#include "test_preferences.moc"
