// The host's window on a real X server (xcb) when the first web page opens in
// it. The web view draws through OpenGL, and a window has to be made for
// that: the host's window must stay the same native window all the same (a
// new one is a window closed and opened again for the desktop, black until it
// is drawn, and no longer maximized), and keep its maximized state.
#include "features/embedded_web/engine/embedded_web_screen.h"
#include "features/embedded_web/services/embedded_web_engine_loader.h"
#include "main_window.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <QtWebEngineWidgets/QWebEngineView>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

constexpr int kLoadWait = 30000; // a first page starts the web engine's processes

struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The states the X window announces to window managers and taskbars
// (_NET_WM_STATE): both maximized states.
bool announcedMaximized(WId window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t horizontal = atom(connection, "_NET_WM_STATE_MAXIMIZED_HORZ");
    const xcb_atom_t vertical = atom(connection, "_NET_WM_STATE_MAXIMIZED_VERT");
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, xcb_window_t(window), state, XCB_ATOM_ATOM, 0, 32);
    std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
    bool h = false;
    bool v = false;
    for (int i = 0; i < count; ++i) {
        h = h || atoms[i] == horizontal;
        v = v || atoms[i] == vertical;
    }
    return h && v;
}

// Counts the native window's destructions (Qt makes a window anew by
// destroying it first).
class SurfaceWatch : public QObject {
public:
    int destroyed = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
            ++destroyed;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class TestWebPageWindowXvfb : public QObject {
    Q_OBJECT

    testsupport::StandinServiceProcess m_service;

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_service.isRunning());
        qputenv("ORVANTA_WEB_HOST", QStringLiteral("http://127.0.0.1:%1/web").arg(m_service.port()).toUtf8());
    }

    void theFirstWebPageKeepsTheWindowAndItsState()
    {
        QVERIFY(!embedded_web::isWebEngineLoaded());
        MainWindow window;
        // A side column beside the page, as the frame has its sidebar.
        auto *frame = new QWidget;
        auto *row = new QHBoxLayout(frame);
        row->setContentsMargins(0, 0, 0, 0);
        auto *side = new QWidget(frame);
        side->setFixedWidth(268);
        row->addWidget(side);
        window.setCentralWidget(frame);
        window.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const WId before = window.winId();
        QVERIFY(announcedMaximized(before));
        SurfaceWatch watch;
        window.windowHandle()->installEventFilter(&watch);

        QWidget *page = embedded_web::createLegalWebPage(embedded_web::LegalWebPage::consultation, frame);
        QVERIFY(page);
        row->addWidget(page, 1);
        page->show();
        auto *web = qobject_cast<EmbeddedWebScreen *>(page);
        QVERIFY(web);
        QVERIFY(QTest::qWaitFor([&] { return !web->isPreparing() && !web->isLoading(); }, kLoadWait));
        QCOMPARE(web->webView()->title(), QStringLiteral("法律咨询"));
        QTest::qWait(300); // the view has drawn

        QCOMPARE(watch.destroyed, 0);
        QCOMPARE(window.winId(), before);
        QVERIFY(window.isMaximized());
        QVERIFY(announcedMaximized(window.winId()));
        // The page is shown within the window, at the page's place.
        QVERIFY(web->surface() && web->surface()->isVisible());
        const QRect inWindow(web->surface()->mapToGlobal(QPoint(0, 0)), web->surface()->size());
        QCOMPARE(inWindow, QRect(page->mapToGlobal(QPoint(0, 0)), page->size()));
        window.windowHandle()->removeEventFilter(&watch);
    }
};

ORVANTA_TEST_MAIN(TestWebPageWindowXvfb)
#include "test_web_page_window_xvfb.moc"
