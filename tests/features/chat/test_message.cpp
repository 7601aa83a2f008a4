/*
 * Checks the chat message model and the local time value it carries: ISO and display text with
 * three or six fraction digits in a fixed UTC+8 zone, the accepted epoch range, JSON key order and
 * nulls, the text form, value equality with a matching hash, and generated ids. Every expected
 * time text assumes initTestCase has set the zone first.
 */
#include "features/chat/models/message.h"
#include "support/test_main.h"

#include <QRegularExpression>
#include <QSet>
#include <ctime>
#include <stdexcept>

class TestMessage : public QObject {
    Q_OBJECT

    static Message sample()
    {
        // 1741050902123 ms is 01:15:02.123 UTC on 2025-03-04, which reads 09:15:02.123 in UTC+8;
        // the non-ASCII content shows that JSON and the text form keep it unescaped.
        Message m;
        m.id = QStringLiteral("m1");
        m.sessionKey = QStringLiteral("s1");
        m.role = QStringLiteral("user");
        m.content = QStringLiteral("你好");
        m.timestamp = LocalDateTime::fromMSecsSinceEpoch(1741050902123);
        return m;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A fixed zone (UTC+8, no daylight saving) so the local-time texts are known.
        qputenv("TZ", "CST-8");
        // tzset makes the C library re-read TZ after the change; without it local-time conversion
        // could keep the zone the process started with.
        tzset();
    }

    // Six digits appear only when the sub-millisecond part is nonzero: 1741050902000007 µs has 0
    // ms but 7 µs. The last row, −1 µs, is 23:59:59.999999 UTC on the last day of 1969, hence
    // 07:59:59.999999 local on the first day of 1970.
    void isoTextHasThreeOrSixFractionDigits_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("text");
        QTest::newRow("milliseconds only") << qint64(1741050902123000) << "2025-03-04T09:15:02.123"
                                           << "2025-03-04 09:15:02.123";
        QTest::newRow("microseconds") << qint64(1741050902123456) << "2025-03-04T09:15:02.123456"
                                      << "2025-03-04 09:15:02.123456";
        QTest::newRow("zero fraction") << qint64(1741050902000000) << "2025-03-04T09:15:02.000"
                                       << "2025-03-04 09:15:02.000";
        QTest::newRow("sub-millisecond only") << qint64(1741050902000007) << "2025-03-04T09:15:02.000007"
                                              << "2025-03-04 09:15:02.000007";
        QTest::newRow("before the epoch") << qint64(-1) << "1970-01-01T07:59:59.999999"
                                          << "1970-01-01 07:59:59.999999";
    }
    void isoTextHasThreeOrSixFractionDigits()
    {
        QFETCH(qint64, micros);
        QFETCH(QString, iso);
        QFETCH(QString, text);
        const LocalDateTime time = LocalDateTime::fromMicrosecondsSinceEpoch(micros);
        QCOMPARE(time.toIsoString(), iso);
        QCOMPARE(time.toString(), text);
    }

    // Either fraction width is accepted, since the current time may fall on a whole millisecond.
    void nowCarriesMicroseconds()
    {
        const LocalDateTime before = LocalDateTime::now();
        const LocalDateTime after = LocalDateTime::now();
        QVERIFY(before <= after);
        QVERIFY(qAbs(before.msecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch()) < 60'000);
        static const QRegularExpression form(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.(\\d{3}|\\d{6})$"));
        QVERIFY(form.match(before.toIsoString()).hasMatch());
    }

    // One millisecond past either end of the range throws rather than wrapping or clamping.
    void rangeOfDateTimes()
    {
        const qint64 limit = LocalDateTime::kMaxMillisecondsFromEpoch;
        QCOMPARE(LocalDateTime::fromMSecsSinceEpoch(limit).msecsSinceEpoch(), limit);
        QCOMPARE(LocalDateTime::fromMSecsSinceEpoch(-limit).msecsSinceEpoch(), -limit);
        QVERIFY_THROWS_EXCEPTION(std::range_error, LocalDateTime::fromMSecsSinceEpoch(limit + 1));
        QVERIFY_THROWS_EXCEPTION(std::range_error, LocalDateTime::fromMSecsSinceEpoch(-limit - 1));
    }

    // attachments holds JSON text and dumps as an escaped string, while toolCall is a JSON value
    // and dumps as an object; unset, both dump as null.
    void toJsonKeyOrderAndNulls()
    {
        Message m = sample();
        const QByteArray plain = "{\"id\":\"m1\",\"sessionKey\":\"s1\",\"role\":\"user\",\"content\":\"你好\","
                                 "\"timestamp\":\"2025-03-04T09:15:02.123\",\"toolCall\":null,\"attachments\":null}";
        QCOMPARE(json::dump(m.toJson()), plain);
        m.attachments = QStringLiteral("[\"/a/x.pdf\"]");
        m.toolCall = Json{{"name", "bash"}};
        m.timestamp = LocalDateTime::fromMicrosecondsSinceEpoch(1741050902123456);
        const QByteArray full = "{\"id\":\"m1\",\"sessionKey\":\"s1\",\"role\":\"user\",\"content\":\"你好\","
                                "\"timestamp\":\"2025-03-04T09:15:02.123456\",\"toolCall\":{\"name\":\"bash\"},"
                                "\"attachments\":\"[\\\"/a/x.pdf\\\"]\"}";
        QCOMPARE(json::dump(m.toJson()), full);
    }

    void textForm()
    {
        QCOMPARE(sample().toString(),
                 QStringLiteral("Message(id: m1, sessionKey: s1, role: user, content: 你好, "
                                "timestamp: 2025-03-04 09:15:02.123, toolCall: null, attachments: null)"));
    }

    // Equality reaches the microsecond of the timestamp, and equal messages hash alike, so the set
    // built from two equal samples keeps one.
    void valueEqualityAndHash()
    {
        const Message a = sample();
        Message b = sample();
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.timestamp = LocalDateTime::fromMicrosecondsSinceEpoch(a.timestamp.microsecondsSinceEpoch() + 1);
        QVERIFY(a != b);
        b = sample();
        b.attachments = QString();
        QVERIFY(a != b); // an empty attachments text is not the same as none
        QSet<Message> set{a, sample()};
        QCOMPARE(set.size(), 1);
    }

    // Lowercase 8-4-4-4-12 hex without braces, version digit 4 and variant digit 8, 9, a or b.
    void newIdsAreVersion4Uuids()
    {
        static const QRegularExpression form(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        const QString a = Message::newId();
        QVERIFY2(form.match(a).hasMatch(), qPrintable(a));
        QVERIFY(a != Message::newId());
    }
};

ORVANTA_TEST_MAIN(TestMessage)
#include "test_message.moc"
