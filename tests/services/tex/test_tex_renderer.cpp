// The formula renderer against the real Node helper, and what happens when
// the helper is missing, dies or hangs.
#include "services/tex/tex_renderer.h"
#include "support/test_main.h"
#include "support/test_paths.h"

#include <QSignalSpy>
#include <QStandardPaths>

namespace {

bool waitSettled(TexRenderer &renderer, int timeoutMs = 20000)
{
    return QTest::qWaitFor([&] { return renderer.pendingCount() == 0; }, timeoutMs);
}

// A helper folder whose "tex_helper.js" is a shell script.
QString fakeHelper(QTemporaryDir &dir, const QByteArray &script)
{
    QFile f(dir.filePath(QStringLiteral("tex_helper.js")));
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(script);
    return dir.path();
}

} // namespace

class TestTexRenderer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rendersAndCachesFormulas()
    {
        TexRenderer renderer;
        QSignalSpy changed(&renderer, &TexRenderer::formulaChanged);
        QCOMPARE(renderer.request(QStringLiteral("\\frac{a}{b}"), false).state, TexFormula::State::Pending);
        QCOMPARE(renderer.request(QStringLiteral("\\sum_{i=1}^n i"), true).state, TexFormula::State::Pending);
        QCOMPARE(renderer.request(QStringLiteral("\\frac{a"), false).state, TexFormula::State::Pending);
        QVERIFY(waitSettled(renderer));
        QCOMPARE(changed.count(), 3);

        const TexFormula &fraction = renderer.request(QStringLiteral("\\frac{a}{b}"), false);
        QCOMPARE(fraction.state, TexFormula::State::Ready);
        QVERIFY(fraction.svg.startsWith("<svg"));
        QVERIFY(fraction.svg.contains("currentColor"));
        // A fraction stands above and below the baseline.
        QVERIFY(fraction.ascent(15.4) > 8);
        QVERIFY(fraction.descent(15.4) > 3);
        QVERIFY(fraction.width(15.4) > 5);

        // Display and inline forms are different formulas.
        QCOMPARE(renderer.request(QStringLiteral("\\sum_{i=1}^n i"), true).state, TexFormula::State::Ready);
        QCOMPARE(renderer.request(QStringLiteral("\\sum_{i=1}^n i"), false).state, TexFormula::State::Pending);
        QVERIFY(waitSettled(renderer));

        // Malformed TeX fails instead of drawing an error box.
        const TexFormula &broken = renderer.request(QStringLiteral("\\frac{a"), false);
        QCOMPARE(broken.state, TexFormula::State::Failed);
        QVERIFY(!broken.error.isEmpty());

        // Known formulas are answered from the cache.
        changed.clear();
        renderer.request(QStringLiteral("\\frac{a}{b}"), false);
        QCOMPARE(renderer.pendingCount(), 0);
        QCOMPARE(changed.count(), 0);
    }

    void drawsPicturesOffTheUiThread()
    {
        TexRenderer renderer;
        renderer.request(QStringLiteral("x^2"), false);
        QVERIFY(waitSettled(renderer));
        const QString key = TexRenderer::keyOf(QStringLiteral("x^2"), false);
        QSignalSpy ready(&renderer, &TexRenderer::imageReady);
        QVERIFY(renderer.image(key, QColor(0xE5, 0x39, 0x35), 15.4, 2.0).isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty(), 5000); // it may come before a wait would start
        const QImage image = renderer.image(key, QColor(0xE5, 0x39, 0x35), 15.4, 2.0);
        QVERIFY(!image.isNull());
        QCOMPARE(image.devicePixelRatio(), 2.0);
        const TexFormula *formula = renderer.find(key);
        QCOMPARE(image.width(), int(std::ceil(formula->width(15.4) * 2)));
        // Drawn in the asked colour, not black.
        bool red = false;
        for (int y = 0; y < image.height() && !red; ++y)
            for (int x = 0; x < image.width() && !red; ++x) {
                const QColor c = image.pixelColor(x, y);
                red = c.alpha() == 255 && c.red() > 200 && c.green() < 80;
            }
        QVERIFY(red);
    }

    void failsWithoutAHelper()
    {
        TexRenderer renderer(TexRenderer::Config{{}, QStringLiteral("/nonexistent/tex"), 15000, 4000});
        QCOMPARE(renderer.request(QStringLiteral("x"), false).state, TexFormula::State::Failed);
        QCOMPARE(renderer.request(QStringLiteral("y"), false).state, TexFormula::State::Failed);
        QCOMPARE(renderer.pendingCount(), 0);
    }

    // Without a Node on the PATH formulas show their TeX until the managed
    // runtime's Node is known; from then on they render with it. A Node on the
    // PATH is preferred to the managed one.
    void usesTheManagedNodeWhenTheSystemHasNone()
    {
        const QString systemNode = QStandardPaths::findExecutable(QStringLiteral("node"));
        QVERIFY(!systemNode.isEmpty());
        QTemporaryDir managed;
        const QString managedNode = managed.filePath(QStringLiteral("node"));
        QVERIFY(QFile::link(systemNode, managedNode));

        const QByteArray path = qgetenv("PATH");
        QTemporaryDir emptyPath;
        qputenv("PATH", QFile::encodeName(emptyPath.path()));
        TexRenderer renderer;
        const TexFormula &before = renderer.request(QStringLiteral("a^2"), false);
        QCOMPARE(before.state, TexFormula::State::Failed);
        renderer.setManagedNode(managedNode);
        QCOMPARE(renderer.request(QStringLiteral("b^2"), false).state, TexFormula::State::Pending);
        QVERIFY(waitSettled(renderer));
        QCOMPARE(renderer.request(QStringLiteral("b^2"), false).state, TexFormula::State::Ready);
        qputenv("PATH", path);

        // With a system Node a broken managed one is never started.
        TexRenderer withSystemNode;
        withSystemNode.setManagedNode(managed.filePath(QStringLiteral("missing-node")));
        withSystemNode.request(QStringLiteral("c^2"), false);
        QVERIFY(waitSettled(withSystemNode));
        QCOMPARE(withSystemNode.request(QStringLiteral("c^2"), false).state, TexFormula::State::Ready);
    }

    void helperThatDiesFailsItsFormulasAndIsGivenUpAfterThreeTries()
    {
        QTemporaryDir dir;
        const QString helper = fakeHelper(dir, "exit 3\n");
        TexRenderer renderer(TexRenderer::Config{QStringLiteral("/bin/sh"), helper, 15000, 4000});
        for (int round = 0; round < 3; ++round) {
            const QString tex = QStringLiteral("a%1").arg(round);
            QCOMPARE(renderer.request(tex, false).state, TexFormula::State::Pending);
            QVERIFY(waitSettled(renderer));
            QCOMPARE(renderer.request(tex, false).state, TexFormula::State::Failed);
        }
        // No fourth start.
        QCOMPARE(renderer.request(QStringLiteral("b"), false).state, TexFormula::State::Failed);
    }

    void helperThatHangsTimesOut()
    {
        QTemporaryDir dir;
        const QString helper = fakeHelper(dir, "sleep 30\n");
        TexRenderer renderer(TexRenderer::Config{QStringLiteral("/bin/sh"), helper, 300, 4000});
        renderer.request(QStringLiteral("x"), false);
        QVERIFY(waitSettled(renderer, 5000));
        QCOMPARE(renderer.request(QStringLiteral("x"), false).state, TexFormula::State::Failed);
    }

    // Answers are read through the JSON entry point: one nested past its depth
    // cap is malformed (100,000 levels do not take the process down), and the
    // helper's next answer is still read.
    void answersNestedTooDeeplyAreRefused()
    {
        QTemporaryDir dir;
        // The script lives in a file: its quoting is more than the meta-object
        // compiler reads inside a raw string.
        QFile script(testsupport::testDataDir() + QStringLiteral("/tex/deep_answers.sh"));
        QVERIFY(script.open(QIODevice::ReadOnly));
        const QString helper = fakeHelper(dir, script.readAll());
        TexRenderer renderer(TexRenderer::Config{QStringLiteral("/bin/sh"), helper, 1500, 4000});
        renderer.request(QStringLiteral("deep"), false);
        renderer.request(QStringLiteral("past"), false);
        renderer.request(QStringLiteral("plain"), false);
        QTRY_COMPARE_WITH_TIMEOUT(renderer.request(QStringLiteral("plain"), false).state, TexFormula::State::Ready,
                                  10000);
        QVERIFY(waitSettled(renderer, 10000));
        QCOMPARE(renderer.request(QStringLiteral("deep"), false).state, TexFormula::State::Failed);
        QCOMPARE(renderer.request(QStringLiteral("past"), false).state, TexFormula::State::Failed);
    }

    void keepsABoundedNumberOfFormulas()
    {
        TexRenderer renderer(TexRenderer::Config{{}, QStringLiteral("/nonexistent/tex"), 15000, 10});
        for (int i = 0; i < 50; ++i)
            renderer.request(QStringLiteral("f%1").arg(i), false);
        QVERIFY(!renderer.find(TexRenderer::keyOf(QStringLiteral("f0"), false)));
        QVERIFY(renderer.find(TexRenderer::keyOf(QStringLiteral("f49"), false)));
    }
};

ORVANTA_TEST_MAIN(TestTexRenderer)
#include "test_tex_renderer.moc"
