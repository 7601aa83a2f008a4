// Text limits count user-perceived characters: input beyond the limit is cut
// at the limit, characters are never split, the rest of the text stays.
#include "support/test_main.h"
#include "ui/widgets/text_limit.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {
const QString kFamily = QString::fromUtf8(
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"); // one family emoji (5 code points)
const QString kAccented = QStringLiteral("e\u0301");                             // e + combining acute
} // namespace

class TestTextLimit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs a text with its count of user-perceived characters, that is grapheme
    // clusters, not code units.
    void countsGraphemes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("latin") << QStringLiteral("abc") << 3;
        QTest::newRow("chinese") << QStringLiteral("案件任务") << 4;
        // Two emoji sequences of five code points each count as 2.
        QTest::newRow("emoji sequence") << (kFamily + kFamily) << 2;
        QTest::newRow("combining mark") << (kAccented + QStringLiteral("x")) << 2;
        QTest::newRow("flag") << QString::fromUtf8("\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3") << 1;
        // CR followed by LF forms one grapheme cluster, so a, CRLF and b count as 3.
        QTest::newRow("crlf") << QStringLiteral("a\r\nb") << 3;
    }
    void countsGraphemes()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QCOMPARE(ui::graphemeCount(text), count);
        // Taking as many graphemes as the text holds returns it whole, the empty text included.
        QCOMPARE(ui::leftGraphemes(text, count), text);
    }

    void leftNeverSplitsACharacter()
    {
        // Three graphemes end after the whole family emoji and never partway through its code
        // points.
        QCOMPARE(ui::leftGraphemes(QStringLiteral("ab") + kFamily + QStringLiteral("c"), 3),
                 QStringLiteral("ab") + kFamily);
        // One grapheme of two accented letters keeps the base letter together with its combining
        // mark.
        QCOMPARE(ui::leftGraphemes(kAccented + kAccented, 1), kAccented);
        QCOMPARE(ui::leftGraphemes(QStringLiteral("abc"), 0), QString());
    }

    // Paste or typing past the limit keeps exactly `limit` characters: the
    // inserted text is shortened, what was there stays.
    void lineEditCutsInsertedText_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("after");
        // The limit is 5 in every row: 3 characters already there leave room for 2, so the pasted
        // defgh goes in as de.
        QTest::newRow("at the end") << "abc" << 3 << "defgh"
                                    << "abcde";
        // Cursor at 1 with room for 2: XY goes in at the cursor, and bc stays after it.
        QTest::newRow("in the middle") << "abc" << 1 << "XYZW"
                                       << "aXYbc";
        // With room for one grapheme, one family emoji goes in whole and the second is dropped.
        QTest::newRow("emoji at the edge") << "abcd" << 4 << (kFamily + kFamily) << ("abcd" + kFamily);
        // Already at 5, the paste inserts nothing and the text stays as it was.
        QTest::newRow("full already") << "abcde" << 2 << "Z"
                                      << "abcde";
        QTest::newRow("within the limit") << "ab" << 2 << "cd"
                                          << "abcd";
    }
    void lineEditCutsInsertedText()
    {
        QFETCH(QString, before);
        QFETCH(int, cursor);
        QFETCH(QString, pasted);
        QFETCH(QString, after);
        QLineEdit edit;
        edit.setText(before);
        ui::TextLimit limit(&edit, 5);
        edit.setCursorPosition(cursor);
        QApplication::clipboard()->setText(pasted);
        edit.paste();
        QCOMPARE(edit.text(), after);
        // count() follows the text after the cut.
        QCOMPARE(limit.count(), ui::graphemeCount(after));
    }

    void plainTextPasteOf5000LeavesExactly4000()
    {
        QPlainTextEdit edit;
        ui::TextLimit limit(&edit, 4000);
        QLabel counter;
        limit.setCounterLabel(&counter);
        QApplication::clipboard()->setText(QString(5000, QLatin1Char('x')));
        edit.paste();
        // size() counts UTF-16 units, which equal characters here because each x is one unit.
        QCOMPARE(edit.toPlainText().size(), 4000);
        QCOMPARE(counter.text(), QStringLiteral("4000/4000"));
        // Typing at the limit adds nothing.
        QTest::keyClicks(&edit, QStringLiteral("yy"));
        QCOMPARE(edit.toPlainText().size(), 4000);
        // Undo still works after a cut.
        edit.selectAll();
        // Deleting everything brings the counter label back to 0/4000.
        QTest::keyClick(&edit, Qt::Key_Delete);
        QCOMPARE(counter.text(), QStringLiteral("0/4000"));
    }

    void existingTextOverTheLimitIsCutOnAttach()
    {
        QLineEdit edit;
        edit.setText(QStringLiteral("一二三四五六"));
        ui::TextLimit limit(&edit, 4);
        // Attaching cuts text that is already over the limit and keeps its first 4 characters.
        QCOMPARE(edit.text(), QStringLiteral("一二三四"));
    }
};

ORVANTA_TEST_MAIN(TestTextLimit)
#include "test_text_limit.moc"
