// The whole window at 1280×800 on each of the five legal web pages after
// signing in, with the page loaded from the stand-in's web host in a real web
// view. The web engine draws only on a real X server: run elsewhere (the
// offscreen platform), the test skips.
#include "features/embedded_web/engine/embedded_web_screen.h"
#include "main_window_scene.h"
#include "support/overlay_window.h"
#include "support/screenshot.h"
#include "ui/dialogs/dialog.h"
#include "ui/dialogs/popup_menu.h"
#include "ui/look/motion.h"
#include "ui/shell/snack_bar_host.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QtWebEngineWidgets/QWebEngineView>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <xcb/xcb.h>

using chatflowtest::waitFor;
using mainwindowtest::kWindow;
using mainwindowtest::settled;

namespace {

constexpr int kLoadWait = 30000; // a first page starts the web engine's processes

// Watches what the X server shows in a part of the screen, from a thread with
// a connection of its own (so also while the window's thread is busy), for a
// black band: a row of 32 or more black pixels in a capture that is not all
// black (the screen where the window is not shown yet).
class BlackBandWatch {
public:
    explicit BlackBandWatch(const QRect &area) : m_area(area)
    {
        m_thread = std::thread([this] { watch(); });
    }
    ~BlackBandWatch() { stop(); }

    // The first band seen ("" when none), once the watch has stopped.
    QString stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_found;
    }
    int captures() const { return m_captures; }

private:
    void watch()
    {
        xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) {
            m_found = QStringLiteral("no connection to the X server");
            xcb_disconnect(connection);
            return;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        while (!m_stop && m_found.isEmpty()) {
            const xcb_get_image_cookie_t cookie =
                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(m_area.x()), int16_t(m_area.y()),
                              uint16_t(m_area.width()), uint16_t(m_area.height()), ~0u);
            std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
                xcb_get_image_reply(connection, cookie, nullptr), &std::free);
            if (!image || image->depth != 24)
                continue;
            ++m_captures;
            const auto *pixels = reinterpret_cast<const uint32_t *>(xcb_get_image_data(image.get()));
            qsizetype black = 0;
            QPoint band(-1, -1);
            for (int y = 0; y < m_area.height(); ++y) {
                int run = 0;
                for (int x = 0; x < m_area.width(); ++x) {
                    const bool dark = (pixels[y * m_area.width() + x] & 0xffffffu) == 0;
                    black += dark;
                    run = dark ? run + 1 : 0;
                    if (run == 32 && band.x() < 0)
                        band = QPoint(x - 31, y);
                }
            }
            if (band.x() >= 0 && black < qsizetype(m_area.width()) * m_area.height() * 9 / 10)
                m_found = QStringLiteral("black from (%1, %2) in capture %3, %4 black pixels")
                              .arg(band.x())
                              .arg(band.y())
                              .arg(int(m_captures))
                              .arg(black);
        }
        xcb_disconnect(connection);
    }

    const QRect m_area;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_captures{0};
    QString m_found;
};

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
        // From its showing until the page is drawn, the window never shows
        // black (a window the view draws in, grown after its first frame,
        // showed a band of its old frame).
        BlackBandWatch watch(QRect(frame.mapToGlobal(QPoint(0, 0)), frame.size()));
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        EmbeddedWebScreen *web = nullptr;
        QTRY_VERIFY((web = frame.findChild<EmbeddedWebScreen *>()));
        QVERIFY(waitFor([&] { return !web->isPreparing() && !web->isLoading(); }, kLoadWait));
        // The stand-in's page itself, not an error page.
        QCOMPARE(web->webView()->title(), title);
        QVERIFY(waitFor([&] { return settled(frame); }, 20000));
        QTest::qWait(300);
        const QString band = watch.stop();
        QVERIFY2(band.isEmpty(), qPrintable(band));
        QVERIFY(watch.captures() > 10);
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

        // What opens over the page is seen above it, as the X server shows it
        // (the page lies in a window of its own over the frame's): the user
        // menu's contact dialog, the new case dialog of the "+" beside the
        // cases, and the snack bar of the user agreement that cannot open.
        SnackBarHost::instance().attach(&frame);
        QTest::mouseClick(frame.findChild<QWidget *>(QStringLiteral("userMenuAnchor")), Qt::LeftButton);
        ui::PopupMenu *menu = testsupport::waitForPopupMenu<ui::PopupMenu>();
        QVERIFY(menu);
        QTRY_COMPARE(testsupport::compareWithScreen(*menu, 10, state + QStringLiteral("_user_menu")), QString());
        testsupport::chooseEntry(menu, QStringLiteral("联系我们"));
        expectDialogOver(frame, QStringLiteral("contactDialog"), state);
        if (QTest::currentTestFailed())
            return;

        QTest::mouseClick(frame.findChild<QWidget *>(QStringLiteral("caseGroupAdd")), Qt::LeftButton);
        expectDialogOver(frame, QStringLiteral("caseCreateEditDialog"), state);
        if (QTest::currentTestFailed())
            return;

        QTest::mouseClick(frame.findChild<QWidget *>(QStringLiteral("userMenuAnchor")), Qt::LeftButton);
        QVERIFY((menu = testsupport::waitForPopupMenu<ui::PopupMenu>()));
        testsupport::chooseEntry(menu, QStringLiteral("用户协议"));
        QCOMPARE(SnackBarHost::instance().currentMessage(), QStringLiteral("无法打开用户协议"));
        menu->close();
        auto *snackBar = frame.findChild<QLabel *>(QStringLiteral("snackBar"));
        QVERIFY(snackBar);
        QTRY_COMPARE(
            testsupport::compareWithScreen(*snackBar, theme::metrics::kRadius, state + QStringLiteral("_snack_bar")),
            QString());
        SnackBarHost::instance().hideCurrent();
        SnackBarHost::instance().attach(nullptr);
    }

private:
    // The dialog `name` opens and is seen over the page, then Escape closes it.
    static void expectDialogOver(MainNavigationScreen &frame, const QString &name, const QString &state)
    {
        ui::DialogShell *dialog = nullptr;
        QTRY_VERIFY((dialog = frame.findChild<ui::DialogShell *>(name)) && dialog->isVisible());
        QTRY_COMPARE(
            testsupport::compareWithScreen(*dialog, theme::metrics::kRadiusCard, state + QLatin1Char('_') + name),
            QString());
        QPointer<ui::DialogShell> open(dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!open);
    }
};

ORVANTA_TEST_MAIN(TestMainWindowWebPagesXvfb)
#include "test_main_window_web_pages_xvfb.moc"
