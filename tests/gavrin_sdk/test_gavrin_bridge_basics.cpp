// The pieces of the engine bridge that need no engine: status and error
// texts, the library loader's failures, and the client before initialise.
#include "gavrin_sdk/gavrin_client.h"
#include "gavrin_sdk/gavrin_ffi.h"
#include "gavrin_sdk/gavrin_inbox.h"
#include "gavrin_sdk/gavrin_test_await.h"
#include "support/test_main.h"

#include <QUtf8StringView>
#include <cstring>
#include <stdexcept>

class TestGavrinBridgeBasics : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs an engine status with the exact text statusPart gives for it. Codes 0 to -6
    // each have their own name. Any other value, whether positive or below -6, falls to "unknown
    // error", and the number is still shown in the "(code: N)" suffix.
    void statusTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "success (code: 0)";
        QTest::newRow("-1") << -1 << "generic error (code: -1)";
        QTest::newRow("-2") << -2 << "invalid parameter (code: -2)";
        QTest::newRow("-3") << -3 << "not initialized (code: -3)";
        QTest::newRow("-4") << -4 << "agent error (code: -4)";
        QTest::newRow("-5") << -5 << "timeout (code: -5)";
        QTest::newRow("-6") << -6 << "configuration error (code: -6)";
        QTest::newRow("positive") << 7 << "unknown error (code: 7)";
        QTest::newRow("below -6") << -9 << "unknown error (code: -9)";
    }
    void statusTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        // The comparison is exact, so the wording, the spacing and the code suffix all count.
        QCOMPARE(gavrin::statusPart(status), text);
    }

    // Rows cover how compactError strips "Exception:" prefixes and surrounding white space. They
    // also cover how it joins an optional context. With an empty context, the output is just the
    // trimmed message.
    void compactError_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("output");
        // Only the leading prefix goes. The rest of the message, including its status text, stays
        // as it was.
        QTest::newRow("leading Exception removed") << "Exception: Failed to set Python binary: generic error (code: -1)"
                                                   << ""
                                                   << "Failed to set Python binary: generic error (code: -1)";
        // The second "Exception:" sits inside the message after the rename wrapper, so it is kept
        // word for word.
        QTest::newRow("inner Exception kept")
            << "Exception: Rename session failed: Exception: Failed to rename session: invalid parameter (code: -2)"
            << ""
            << "Rename session failed: Exception: Failed to rename session: invalid parameter (code: -2)";
        // Here the expected output drops the outer "Message processing failed:" wrapper and both
        // "Exception:" prefixes. It also trims the leading spaces, the doubled space and the
        // trailing space and newline, leaving only the innermost message.
        QTest::newRow("repeated prefixes and white space")
            << "  Exception:  Message processing failed: Exception: Agent processing failed: agent error (code: -4) \n"
            << ""
            << "Agent processing failed: agent error (code: -4)";
        // A message that does not start with "Exception:" passes through unchanged.
        QTest::newRow("state error kept") << "Bad state: Worker not initialized"
                                          << ""
                                          << "Bad state: Worker not initialized";
        // With a context given, the output is the context, a colon and a space, then the message
        // with its prefix removed.
        QTest::newRow("context added") << "Exception: Unexpected processing response type"
                                       << "Message processing failed"
                                       << "Message processing failed: Unexpected processing response type";
        // When the message already begins with the context, the context is not put in front a
        // second time.
        QTest::newRow("context not doubled") << "Message processing failed: unknown error"
                                             << "Message processing failed"
                                             << "Message processing failed: unknown error";
    }
    void compactError()
    {
        QFETCH(QString, input);
        QFETCH(QString, context);
        QFETCH(QString, output);
        QCOMPARE(gavrin::compactError(input, context), output);
    }

    // A request's type() comes from which variant alternative it holds. GavrinTypedRequest is
    // templated on the enum value, so its number is the operation's place in the table:
    // sessionRename is 7 and setNodeBinary is 22.
    void requestTypes()
    {
        // A request's operation is the table entry it was built for, numbered by its place there.
        using T = GavrinWorkerMessageType;
        const GavrinWorkerRequest rename{
            12, GavrinTypedRequest<T::sessionRename>{{QStringLiteral("s"), QStringLiteral("n")}}};
        QCOMPARE(rename.type(), T::sessionRename);
        QCOMPARE(static_cast<int>(rename.type()), 7);
        // The request id given at construction is kept as is, apart from the operation.
        QCOMPARE(rename.requestId, qint64(12));
        // Operations sharing a request struct stay apart.
        const GavrinWorkerRequest node{1, GavrinTypedRequest<T::setNodeBinary>{}};
        const GavrinWorkerRequest python{2, GavrinTypedRequest<T::setPythonBinary>{}};
        QCOMPARE(node.type(), T::setNodeBinary);
        QCOMPARE(python.type(), T::setPythonBinary);
        // There is exactly one variant alternative per operation. Adding an operation means
        // growing both the enum table and the variant, or this check fails.
        QCOMPARE(int(std::variant_size_v<GavrinCallRequest>), kGavrinWorkerMessageTypeCount);
        QCOMPARE(gavrinWorkerMessageTypeName(GavrinWorkerMessageType::sessionSetToolUserResponse),
                 QStringLiteral("sessionSetToolUserResponse"));
        // A value past the table's last entry has no name, so the lookup returns a null QString
        // instead of failing.
        QCOMPARE(gavrinWorkerMessageTypeName(static_cast<GavrinWorkerMessageType>(23)), QString());
        QCOMPARE(static_cast<int>(GavrinWorkerMessageType::setNodeBinary), 22);
    }

    // Loading a file that cannot be found throws GavrinFailure. Its text starts with the load
    // failure message naming that file.
    void missingLibraryIsAnError()
    {
        GavrinFFI::setLibraryFileNameForTesting(QStringLiteral("libgavrin_c_does_not_exist.so"));
        GavrinFFI ffi;
        try {
            ffi.loadLibrary();
            QFAIL("loading a missing library succeeded");
        } catch (const GavrinFailure &failure) {
            QVERIFY2(failure.text().startsWith(
                         QStringLiteral("Exception: Failed to load Gavrin library: libgavrin_c_does_not_exist.so")),
                     qPrintable(failure.text()));
        }
        // The library file name is process-wide, so it is set back to the default for the tests
        // that follow.
        GavrinFFI::setLibraryFileNameForTesting(QString::fromLatin1(GavrinFFI::defaultLibraryFileName()));
    }

    // libc.so.6 loads, but it lacks the engine's symbols. loadLibrary therefore succeeds, and only
    // the lookup of a missing name throws. Other names in the same library still resolve.
    void missingSymbolFailsOnlyItsLookup()
    {
        // Any loadable library without the engine's symbols shows lazy resolution.
        GavrinFFI::setLibraryFileNameForTesting(QStringLiteral("libc.so.6"));
        GavrinFFI ffi;
        ffi.loadLibrary();
        QVERIFY_THROWS_EXCEPTION(GavrinFailure, ffi.resolve<gavrin_c::InitFn>("gavrin_init"));
        using StrlenFn = size_t (*)(const char *);
        // Calling the resolved strlen shows that the returned pointer is usable with the requested
        // type: "four" gives 4.
        QCOMPARE(ffi.resolve<StrlenFn>("strlen")("four"), size_t(4));
        GavrinFFI::setLibraryFileNameForTesting(QString::fromLatin1(GavrinFFI::defaultLibraryFileName()));
    }

    // An engine text taken as bytes (its JSON replies) reads as the same
    // text taken as a string: invalid UTF-8 replaced, the engine's copy given back.
    void engineTextsAsBytes_data()
    {
        // Each row is the raw byte text as the engine would hand it out, including an empty text.
        QTest::addColumn<QByteArray>("engine");
        QTest::newRow("plain") << QByteArray("[{\"text\":\"案件 a\"}]");
        QTest::newRow("invalid UTF-8") << QByteArray("[\"a\xff\xe4\xb8\"]");
        QTest::newRow("empty") << QByteArray("");
    }
    void engineTextsAsBytes()
    {
        QFETCH(QByteArray, engine);
        // takeBytes needs a loaded ffi to give back the engine's copy, so the library is loaded
        // here even though the slot is filled by strdup.
        GavrinFFI ffi;
        ffi.loadLibrary();
        GavrinFFI::OutSlot slot;
        *slot.get() = strdup(engine.constData());
        // "[]" is the fallback that takeBytes returns only when the slot holds nothing.
        const QByteArray bytes = slot.takeBytes(ffi, QByteArrayLiteral("[]"));
        // takeBytes clears the slot, so a second take cannot release the same copy again.
        QVERIFY(*slot.get() == nullptr);
        // The expected bytes are a UTF-8 round trip through QString, so invalid sequences come
        // back as replacement characters rather than raw bytes.
        QCOMPARE(bytes, QString::fromUtf8(engine).toUtf8());
        QVERIFY(QUtf8StringView(bytes).isValidUtf8());
        // The slot is now empty, so the fallback comes back unchanged.
        QCOMPARE(slot.takeBytes(ffi, QByteArrayLiteral("[]")), QByteArrayLiteral("[]"));
    }

    void textArguments()
    {
        // optional gives a null pointer for both a null and an empty QString. of always gives a
        // valid pointer, an empty C string for a null QString. Non-ASCII text is passed as UTF-8
        // bytes.
        QVERIFY(CText::optional(QString()).get() == nullptr);
        QVERIFY(CText::optional(QStringLiteral("")).get() == nullptr);
        const CText empty = CText::of(QString());
        QVERIFY(empty.get() != nullptr);
        QCOMPARE(empty.get()[0], '\0');
        const CText text = CText::of(QStringLiteral("案件 a"));
        QCOMPARE(QByteArray(text.get()), QStringLiteral("案件 a").toUtf8());
    }

    void clientBeforeInitialise()
    {
        // The test relies on no earlier test in this process having initialised the shared
        // instance.
        GavrinClient &client = GavrinClient::instance();
        QVERIFY(!GavrinClient::isInitialized());
        const QString expected = QStringLiteral("Gavrin not initialized. Call GavrinClient.initialize() first");
        // The generic lambda takes both value-returning and void tasks. await rethrows the task's
        // failure, so reaching QFAIL means no exception was thrown.
        auto expectNotInitialised = [&](auto task) {
            try {
                gavrintest::await(std::move(task));
                QFAIL("an operation on an uninitialised client succeeded");
            } catch (const std::logic_error &e) {
                QCOMPARE(QString::fromUtf8(e.what()), expected);
            }
        };
        // Every engine operation, listed here one by one, fails with the same logic_error message.
        expectNotInitialised(client.setModelConfig(Json::object()));
        expectNotInitialised(client.registerMcpService(Json::object()));
        expectNotInitialised(client.setPythonBinary(0, QStringLiteral("3.12"), QStringLiteral("/p")));
        expectNotInitialised(client.setNodeBinary(0, QStringLiteral("20"), QStringLiteral("/n"), QStringLiteral("/w")));
        expectNotInitialised(client.sessionCreate(QStringLiteral("n"), QString()));
        expectNotInitialised(client.sessionSetApproval(QStringLiteral("s"), QStringLiteral("t"), 0));
        expectNotInitialised(
            client.sessionSetToolUserResponse(QStringLiteral("s"), QStringLiteral("t"), QStringLiteral("r")));
        expectNotInitialised(client.sessionGetHistory(QStringLiteral("s"), -1));
        expectNotInitialised(client.sessionList());
        expectNotInitialised(client.sessionRename(QStringLiteral("s"), QStringLiteral("n")));
        expectNotInitialised(client.sessionDestroy(QStringLiteral("s")));
        expectNotInitialised(
            client.sessionProcessMessage(QStringLiteral("hi"), QStringLiteral("m"), QStringLiteral("s")));
        expectNotInitialised(client.automationStart());
        expectNotInitialised(client.automationStop());
        expectNotInitialised(client.automationAdd(QStringLiteral("n"), QStringLiteral("* * * * *"), QStringLiteral("m"),
                                                  QString(), QStringLiteral("/w")));
        expectNotInitialised(client.automationUpdate(QStringLiteral("j"), {}, {}, {}, {}, {}, true));
        expectNotInitialised(client.automationRemove(QStringLiteral("j")));
        expectNotInitialised(client.automationList());
        expectNotInitialised(client.automationSessionList());
        // Stopping never fails: nothing runs.
        QCOMPARE(gavrintest::await(client.sessionStop(QStringLiteral("s"))), false);
        QCOMPARE(gavrintest::await(client.sessionStopAll()), false);
        // Shutting down a client that never started is harmless.
        gavrintest::await(GavrinClient::shutdown());
    }

    // A failed library load makes initialize return false rather than throw. The client stays
    // uninitialised, so later calls still throw logic_error.
    void initialiseWithMissingLibraryReturnsFalse()
    {
        GavrinFFI::setLibraryFileNameForTesting(QStringLiteral("libgavrin_c_does_not_exist.so"));
        const QString base = QDir::temp().filePath(QStringLiteral("gavrin-missing"));
        QCOMPARE(gavrintest::await(GavrinClient::initialize(base, base + QStringLiteral("/orvanta.db"))), false);
        QVERIFY(!GavrinClient::isInitialized());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, gavrintest::await(GavrinClient::instance().sessionList()));
        // The library file name is process-wide, so it is set back for any later test.
        GavrinFFI::setLibraryFileNameForTesting(QString::fromLatin1(GavrinFFI::defaultLibraryFileName()));
    }

    // The defaults are 5000 ms for replies and for sub-worker start, and 300000 ms for sub-worker
    // idle. The client's active reply timeout equals the default here because this process sets no
    // override.
    void timeoutDefaults()
    {
        const GavrinTimeouts defaults;
        QCOMPARE(defaults.reply, std::chrono::milliseconds(5000));
        QCOMPARE(defaults.subworkerStart, std::chrono::milliseconds(5000));
        QCOMPARE(defaults.subworkerIdle, std::chrono::milliseconds(300000));
        QCOMPARE(GavrinClient::timeouts().reply, std::chrono::milliseconds(5000));
    }
};

ORVANTA_TEST_MAIN(TestGavrinBridgeBasics)
#include "test_gavrin_bridge_basics.moc"
