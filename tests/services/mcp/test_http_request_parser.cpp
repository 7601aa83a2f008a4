#include "services/mcp/http_request_parser.h"
#include "support/test_main.h"

// The tool server's request reader on its own: where a head's lines begin
// and end, which of them it reads as headers, and which heads it refuses.
class TestHttpRequestParser : public QObject {
    Q_OBJECT

    // The head's headers as "name=value" lines, or the refusal's status.
    static QString read(const QByteArray &head)
    {
        HttpRequestParser parser;
        QByteArray buffer = head;
        switch (parser.step(buffer)) {
        case HttpRequestParser::Step::Head: {
            QStringList fields;
            for (const auto &h : parser.request().headers)
                fields << QString::fromLatin1(h.first + '=' + h.second);
            return fields.join(QLatin1Char('|'));
        }
        case HttpRequestParser::Step::Error:
            return QString::number(parser.errorStatus());
        default:
            return QStringLiteral("unfinished");
        }
    }

private Q_SLOTS:
    void headerLines_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("read");
        const QByteArray start = "POST /mcp HTTP/1.1\r\nHost: h\r\n";
        QTest::newRow("plain") << QByteArray(start + "Content-Length: 2\r\n\r\n")
                               << QStringLiteral("host=h|content-length=2");
        QTest::newRow("white space around values")
            << QByteArray(start + "X-Note:\t a b \t\r\nContent-Length:2 \r\n\r\n")
            << QStringLiteral("host=h|x-note=a b|content-length=2");
        // Lines led by white space (obs-fold, RFC 9112 5.2), and white space
        // before the first header (RFC 9112 2.2): refused, never read as
        // headers of their own or as part of the line before.
        QTest::newRow("length folded") << QByteArray(start + "X-Note: a\r\n Content-Length: 0\r\n\r\n")
                                       << QStringLiteral("400");
        QTest::newRow("coding folded by a tab")
            << QByteArray(start + "X-Note: a\r\n\tTransfer-Encoding: chunked\r\n\r\n") << QStringLiteral("400");
        QTest::newRow("a value's continuation")
            << QByteArray(start + "X-Note: a\r\n  b\r\nContent-Length: 2\r\n\r\n") << QStringLiteral("400");
        QTest::newRow("a line of spaces")
            << QByteArray(start + "X-Note: a\r\n  \r\nContent-Length: 2\r\n\r\n") << QStringLiteral("400");
        QTest::newRow("first header led by a space")
            << QByteArray("POST /mcp HTTP/1.1\r\n Content-Length: 2\r\nHost: h\r\n\r\n") << QStringLiteral("400");
        QTest::newRow("first header led by a tab")
            << QByteArray("POST /mcp HTTP/1.1\r\n\tHost: h\r\n\r\n") << QStringLiteral("400");
    }
    void headerLines()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, read);
        QCOMPARE(TestHttpRequestParser::read(head), read);
    }
};

ORVANTA_TEST_MAIN(TestHttpRequestParser)
#include "test_http_request_parser.moc"
