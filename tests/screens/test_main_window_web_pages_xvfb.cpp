// The whole window at 1280×800 on each of the five legal web pages after
// signing in, with the page loaded from the stand-in's web host in a real web
// view. The web engine draws only on a real X server: run elsewhere (the
// offscreen platform), the test skips.
#include "features/embedded_web/engine/embedded_web_screen.h"
#include "main_window_scene.h"
#include "support/screenshot.h"
#include "ui/look/motion.h"

#include <QCursor>
#include <QGuiApplication>
#include <QtWebEngineWidgets/QWebEngineView>

using chatflowtest::waitFor;
using mainwindowtest::kWindow;
using mainwindowtest::settled;

namespace {

constexpr int kLoadWait = 30000; // a first page starts the web engine's processes

} // namespace

class TestMainWindowWebPagesXvfb : public QObject {
    Q_OBJECT

    chatflowtest::Environment m_env;
    mainwindowtest::Scene m_scene;

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("the web pages need a real X display (platform xcb); ctest runs this test on an Xvfb of its own");
        ui::setAnimationsFrozen(true);
        QVERIFY(m_env.start());
        qputenv("ORVANTA_WEB_HOST", QStringLiteral("http://127.0.0.1:%1/web").arg(m_env.service->port()).toUtf8());
        chatflowtest::prepareForPictures();
        QVERIFY(m_scene.build());
        // Away from the window: nothing in it is lit by the pointer.
        QCursor::setPos(1900, 1060);
    }

    void cleanupTestCase()
    {
        if (m_env.service)
            m_env.stop();
    }

    void pages_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("state");
        QTest::newRow("legal consultation") << int(NavigationItem::legalConsultation) << "法律咨询"
                                            << "legal_consultation";
        QTest::newRow("similar cases") << int(NavigationItem::similarCaseSearch) << "类案检索"
                                       << "similar_case_search";
        QTest::newRow("legal search") << int(NavigationItem::legalSearch) << "法条检索"
                                      << "legal_search";
        QTest::newRow("contract review") << int(NavigationItem::contractReview) << "合同智审"
                                         << "contract_review";
        QTest::newRow("intelligent documents") << int(NavigationItem::intelligentDocument) << "智能文书"
                                               << "intelligent_document";
    }
    void pages()
    {
        QFETCH(int, item);
        QFETCH(QString, title);
        QFETCH(QString, state);
        const auto shown = m_scene.show(NavigationItem(item));
        MainNavigationScreen &frame = *shown;
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        EmbeddedWebScreen *web = nullptr;
        QTRY_VERIFY((web = frame.findChild<EmbeddedWebScreen *>()));
        QVERIFY(waitFor([&] { return !web->isPreparing() && !web->isLoading(); }, kLoadWait));
        // The stand-in's page itself, not an error page.
        QCOMPARE(web->webView()->title(), title);
        QVERIFY(waitFor([&] { return settled(frame); }, 20000));
        // The web engine paints its frames on its own schedule: the picture
        // is taken once two renders a moment apart are the same.
        QImage last;
        QVERIFY(waitFor(
            [&] {
                QImage now = testsupport::renderWidget(frame, kWindow);
                const bool still = now == last;
                last = std::move(now);
                return still;
            },
            kLoadWait));
        ORVANTA_VERIFY_SCREENSHOT(frame, kWindow, "main_window", state);
    }
};

ORVANTA_TEST_MAIN(TestMainWindowWebPagesXvfb)
#include "test_main_window_web_pages_xvfb.moc"
