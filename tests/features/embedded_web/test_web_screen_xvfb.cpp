// The embedded legal web pages in a real web view on an X server, against
// the stand-in's web host: the login in local storage, the bridge's handlers
// (login expired, downloads, context menu, page restored), the load
// watchdog, pop-ups, zoom and the frame's pages.
#include "core/config/env_config.h"
#include "core/network/request.h"
#include "core/storage/preference_keys.h"
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "core/util/async.h"
#include "features/embedded_web/engine/embedded_web_view_registry.h"
#include "features/embedded_web/engine/legal_web_page_screen.h"
#include "screens/main_navigation/navigation_pages.h"
#include "support/async_wait.h"
#include "support/screenshot.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"
#include "ui/dialogs/popup_menu.h"
#include "ui/look/motion.h"
#include "ui/shell/snack_bar_host.h"

#include <QApplication>
#include <QClipboard>
#include <QScreen>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QWindow>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineWidgets/QWebEngineView>

using namespace std::chrono_literals;

namespace {

// Used as a timeout in milliseconds, so each wait for a load gives up after 30 s.
constexpr int kLoadWait = 30000; // a first page starts the web engine's processes

// The count goes up before the delay, so it records each logout that was started, even while an
// earlier one is still waiting. The 300 ms that each call then spends pending is the window that
// loginExpiredTwiceLogsOutOnce uses to send its second report.
QCoro::Task<> slowLogout(int *count)
{
    ++*count;
    // A real logout takes a while; a second report meanwhile must not start another.
    co_await async::delay(300ms);
}

// Counts the repaint requests a widget's window receives.
class UpdateCounter : public QObject {
public:
    // The number of UpdateRequest events seen since the filter was installed. It is never reset,
    // so each counter measures one stretch of time.
    int count = 0;

protected:
    // Counts the event and then defers to QObject's default filter, which returns false. The
    // request still reaches the window, so counting does not suppress any repaint.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// Each test builds its own EmbeddedWebScreen through open or openUrl, drives it with runJavaScript
// and synthetic Qt events, and reads the results back. m_logouts and the save-picker fields are
// shared across tests, so init resets them before each test.
class TestWebScreenXvfb : public QObject {
    Q_OBJECT

    testsupport::StandinServiceProcess m_service;
    // Holds the files written by the download tests. It is removed when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    // The number of logouts started by the unauthorized handler installed in initTestCase.
    int m_logouts = 0;
    // The save dialog: how often it was asked, what it proposed and what it answers.
    int m_picks = 0;
    QString m_pickTitle;
    QString m_proposed;
    // When empty, the picker answers with no path, which the screen takes as a cancelled dialog.
    // When set, it is the path the file is saved to.
    std::optional<QString> m_answer;

    QString page(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("http://%1:%2/web%3").arg(host).arg(m_service.port()).arg(path);
    }

    // The same page with the fields, links and hooks the bridge tests drive.
    QString fixture(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        // The query is appended as is, so the path must not already carry one.
        return page(path, host) + QStringLiteral("?fixture=bridge");
    }

    // What the page finds in its local storage, read by the test itself: the
    // plain tool pages carry no test hooks.
    static constexpr const char *kStorage =
        "({token: localStorage.getItem('token'), user: localStorage.getItem('user'),"
        " source: localStorage.getItem('source')})";

    // Records the call and answers at once, with no user interaction, so a save proceeds
    // immediately with m_answer's value.
    QCoro::Task<std::optional<QString>> pick(QString title, QString proposed)
    {
        ++m_picks;
        m_pickTitle = title;
        m_proposed = proposed;
        co_return std::optional<QString>(m_answer);
    }

    // Takes ownership of the screen and hands it back. The picker is installed before show, so a
    // download that starts during loading already reaches pick. A window that is never exposed or
    // a page that never loads only logs a warning; the later checks then fail on their own.
    std::unique_ptr<EmbeddedWebScreen> open(std::unique_ptr<EmbeddedWebScreen> screen, bool waitForLoad = true)
    {
        screen->setSaveFilePicker(
            [this](QWidget *, QString title, QString proposed) { return pick(std::move(title), std::move(proposed)); });
        screen->resize(1000, 700);
        screen->show();
        if (!QTest::qWaitForWindowExposed(screen.get()))
            qWarning("window not exposed");
        // With waitForLoad false the caller can observe the preparing and loading states, which
        // the tests of the /slow page need.
        if (waitForLoad && !QTest::qWaitFor([&] { return !screen->isPreparing() && !screen->isLoading(); }, kLoadWait))
            qWarning("page did not load: %s", qPrintable(screen->url()));
        return screen;
    }

    std::unique_ptr<EmbeddedWebScreen> openUrl(const QString &url, bool waitForLoad = true)
    {
        return open(std::make_unique<EmbeddedWebScreen>(url), waitForLoad);
    }

    // The value of `script` in the page (a plain value, not a promise).
    static QVariant js(EmbeddedWebScreen &screen, const QString &script)
    {
        // Runs in the main world, so the script sees the page's own globals such as orvantaTest.
        // If no answer arrives within 10 s, result stays an invalid QVariant, which converts to an
        // empty string, 0 or false.
        QVariant result;
        bool done = false;
        screen.webView()->page()->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 10000))
            qWarning("script did not answer: %s", qPrintable(script));
        return result;
    }

    // A promise's settled value, as JSON text.
    static QString settled(EmbeddedWebScreen &screen, const QString &promise)
    {
        // The argument is spliced into the script as an expression; Promise.resolve also accepts a
        // plain value. window.__settled is reset first so that a value left by an earlier call is
        // not read back.
        js(screen, QStringLiteral("window.__settled = undefined; Promise.resolve(%1).then("
                                  "function (v) { window.__settled = JSON.stringify(v); });")
                       .arg(promise));
        QString value;
        (void)QTest::qWaitFor(
            [&] {
                // Polls until the page has stored something. A promise that settles to undefined
                // never stores anything, because JSON.stringify returns undefined for it, so such
                // a call returns an empty string after 10 s.
                value = js(screen, QStringLiteral("window.__settled === undefined ? '' : window.__settled")).toString();
                return !value.isEmpty();
            },
            10000);
        return value;
    }

    // The centre of the element `id` in the view's coordinates.
    static QPoint centreOf(EmbeddedWebScreen &screen, const QString &id)
    {
        // The coordinates are truncated to int. For example, left 10 and width 25 give 22.5, which
        // becomes 22.
        const QVariantList box = js(screen, QStringLiteral("(function () { var r = document.getElementById('%1')"
                                                           ".getBoundingClientRect(); return [r.left + r.width / 2,"
                                                           " r.top + r.height / 2]; })()")
                                                .arg(id))
                                     .toList();
        // A missing element makes the script throw, so no two-element list comes back and the
        // result is the point (0, 0).
        return box.size() == 2 ? QPoint(int(box[0].toDouble()), int(box[1].toDouble())) : QPoint();
    }

    static QWidget *pageWidget(EmbeddedWebScreen &screen)
    {
        // Input goes to the view's focus proxy when it has one, and otherwise to the view itself.
        return screen.webView()->focusProxy() ? screen.webView()->focusProxy() : screen.webView();
    }

    // Null when no popup is active or when the active popup is not a PopupMenu.
    static ui::PopupMenu *openMenu() { return qobject_cast<ui::PopupMenu *>(QApplication::activePopupWidget()); }

    ui::PopupMenu *rightClick(EmbeddedWebScreen &screen, const QString &id)
    {
        // The click lands at the element's centre. The loop then waits up to 10 s for a menu and
        // returns null if none opened, which is why callers check the result with QVERIFY.
        QTest::mouseClick(pageWidget(screen), Qt::RightButton, {}, centreOf(screen, id));
        ui::PopupMenu *menu = nullptr;
        (void)QTest::qWaitFor([&] { return (menu = openMenu()) != nullptr; }, 10000);
        return menu;
    }

    static QStringList entries(QMenu *menu)
    {
        // Each entry reads as its text plus its state; a disabled copy action gives "复制 off".
        QStringList states;
        for (QAction *action : menu->actions())
            states << action->text() + (action->isEnabled() ? QStringLiteral(" on") : QStringLiteral(" off"));
        return states;
    }

    static void choose(QMenu *menu, const QString &text)
    {
        // Clicks every action whose text matches. An unknown text clicks nothing.
        for (QAction *action : menu->actions())
            if (action->text() == text)
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }

    static QString storedBytes(const QString &path)
    {
        QFile file(path);
        // "<missing>" marks a file that could not be opened, so it cannot be confused with an
        // empty file.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
    }

    // The token is awaited so that it is stored before any page opens. hostPageGetsTheLogin
    // expects the stored type and token to appear joined, as "Bearer abc".
    void storeLogin()
    {
        // Together with the secret below, this forms the page's token.
        Preferences::set(prefs::tokenType, QStringLiteral("Bearer"));
        testsupport::await(SecretStore::write(secrets::token, QStringLiteral("abc")));
        Preferences::set(
            prefs::userInfo,
            QStringLiteral(R"({"code":"10000","data":{"account":"13800000000","userName":"张三","userId":42}})"));
    }

private Q_SLOTS:
    // Runs once before all tests, so the web host and the logout handler hold for every screen
    // built afterwards.
    void initTestCase()
    {
        QVERIFY(m_service.isRunning());
        QVERIFY(m_dir.isValid());
        // The exported value is the web host root, ending in "/web", with no page path.
        qputenv("ORVANTA_WEB_HOST", page(QString()).toUtf8());
        Request::instance().setOnUnauthorized([this] { return slowLogout(&m_logouts); });
    }

    // Runs before each test. It restores the login, which signedOutPageGetsOnlyTheSource removes.
    // It also clears the counters and the picker's answer, and hides any snack bar so that
    // currentMessage checks see only this test's message.
    void init()
    {
        storeLogin();
        m_logouts = 0;
        m_picks = 0;
        m_proposed.clear();
        m_answer.reset();
        SnackBarHost::instance().hideCurrent();
    }

    // The host's page opens signed in: what it reads from its local storage.
    void hostPageGetsTheLogin()
    {
        auto screen = open(std::make_unique<LegalConsultationScreen>());
        QCOMPARE(screen->url(), page(QStringLiteral("/ai-law")));
        // kStorage is an object expression, so settled returns its JSON text.
        const QString storage = settled(*screen, QLatin1String(kStorage));
        const std::optional<Json> stored = json::parse(storage);
        // Exactly three keys, matching the three properties that kStorage reads.
        QVERIFY(stored && stored->is_object() && stored->size() == 3);
        QCOMPARE(json::textAt(*stored, "token"), QStringLiteral("Bearer abc"));
        QCOMPARE(
            json::textAt(*stored, "user"),
            QStringLiteral(R"({"accessToken":"Bearer abc","userId":"42","userName":"张三","account":"13800000000"})"));
        QCOMPARE(json::textAt(*stored, "source"), QStringLiteral("orvanta"));
        QCOMPARE(
            js(*screen, QStringLiteral("document.querySelector('meta[name=viewport]').content")).toString(),
            QStringLiteral("width=device-width, initial-scale=1, maximum-scale=1, minimum-scale=1, user-scalable=no"));
        testsupport::saveScreenshot(*screen, QSize(1000, 700), QStringLiteral("embedded_web"),
                                    QStringLiteral("loaded"));
    }

    // Removes the token and clears the user info. The next test's init stores them again.
    void signedOutPageGetsOnlyTheSource()
    {
        testsupport::await(SecretStore::remove(secrets::token));
        Preferences::set(prefs::userInfo, QString());
        auto screen = openUrl(page(QStringLiteral("/ai-case")));
        QCOMPARE(settled(*screen, QLatin1String(kStorage)),
                 QStringLiteral(R"({"token":null,"user":null,"source":"orvanta"})"));
    }

    // Another site in the view: no login, no bridge, and a channel it opens
    // by itself is not listened to.
    void otherOriginGetsNothing()
    {
        auto screen = openUrl(fixture(QStringLiteral("/ai-law"), QStringLiteral("localhost")));
        QCOMPARE(settled(*screen, QLatin1String(kStorage)),
                 QStringLiteral(R"({"token":null,"user":null,"source":null})"));
        QCOMPARE(js(*screen, QStringLiteral("orvantaTest.bridged()")).toBool(), false);

        // Loads Qt's web channel script from the resources and builds a promise that opens a
        // channel on its own and calls the logout handler. The promise resolves with the handler's
        // answer.
        QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        QVERIFY(library.open(QIODevice::ReadOnly));
        const QString direct = QStringLiteral("new Promise(function (resolve) {") +
                               QString::fromUtf8(library.readAll()) +
                               QStringLiteral("\nnew QWebChannel(qt.webChannelTransport, function (c) {"
                                              " c.objects.orvantaBridge.callHandler('orvantaAuthExpired', [], resolve);"
                                              " }); })");
        QCOMPARE(settled(*screen, direct), QStringLiteral("false"));
        // Waits long enough for a logout started by that call to have been counted.
        QTest::qWait(500);
        QCOMPARE(m_logouts, 0);
    }

    void loginExpiredTwiceLogsOutOnce()
    {
        auto screen = openUrl(fixture(QStringLiteral("/legal-home")));
        // authExpired(2) sends two reports, and both are answered true.
        QCOMPARE(settled(*screen, QStringLiteral("orvantaTest.authExpired(2)")), QStringLiteral("[true,true]"));
        QTRY_COMPARE(m_logouts, 1);
        // 600 ms is longer than slowLogout's 300 ms delay, so a second logout started after the
        // first one finished would show up here.
        QTest::qWait(600);
        QCOMPARE(m_logouts, 1);
    }

    // Two clicks on a blob link within 2 s: one save dialog, and the file has the page's bytes.
    void blobDownloadSavesOnce_data()
    {
        // "mouse" sends two real clicks to the link; the other row calls click() twice from
        // script.
        QTest::addColumn<bool>("mouse");
        QTest::newRow("mouse clicks") << true;
        QTest::newRow("script clicks") << false;
    }
    void blobDownloadSavesOnce()
    {
        QFETCH(bool, mouse);
        auto screen = openUrl(fixture(QStringLiteral("/contract-review")));
        const QString text =
            QStringLiteral("合同第一条\n甲方：%1").arg(mouse ? QStringLiteral("鼠标") : QStringLiteral("脚本"));
        // Dispatching the input event lets the page's listener pick up the new value. jsString
        // quotes the text, including its newline and non-ASCII characters.
        js(*screen, QStringLiteral("var t = document.getElementById('download-text'); t.value = %1;"
                                   " t.dispatchEvent(new Event('input'));")
                        .arg(embedded_web::jsString(text)));
        const QString target = m_dir.filePath(mouse ? QStringLiteral("mouse.txt") : QStringLiteral("script.txt"));
        // The answer is set before the clicks so that the one expected pick returns this path.
        m_answer = target;
        QSignalSpy finished(screen.get(), &EmbeddedWebScreen::downloadFinished);
        if (mouse) {
            const QPoint link = centreOf(*screen, QStringLiteral("download"));
            QTest::mouseClick(pageWidget(*screen), Qt::LeftButton, {}, link);
            QTest::mouseClick(pageWidget(*screen), Qt::LeftButton, {}, link);
        } else {
            js(*screen, QStringLiteral("var a = document.getElementById('download'); a.click(); a.click();"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        // Extra time in which a second save would still be counted before the pick total is
        // checked.
        QTest::qWait(500);
        QCOMPARE(m_picks, 1);
        QCOMPARE(m_pickTitle, QStringLiteral("保存文件"));
        QCOMPARE(m_proposed, QStringLiteral("报告.txt"));
        QCOMPARE(storedBytes(target), text);
        QCOMPARE(SnackBarHost::instance().currentMessage(), QStringLiteral("文件已保存至 ") + target);
        // The download did not navigate the view away from its page.
        QCOMPARE(screen->webView()->url().path(), QStringLiteral("/web/contract-review"));
    }

    // A navigation to a blob address is handed to the bridge; a cancelled
    // dialog writes nothing, a target that cannot be written says so.
    void blobNavigationAndSaveOutcomes()
    {
        auto screen = openUrl(fixture(QStringLiteral("/intelligent-document")));
        QSignalSpy finished(screen.get(), &EmbeddedWebScreen::downloadFinished);
        // The argument sits inside single quotes, so it must contain none. Each run creates a new
        // blob address.
        const QString navigate = QStringLiteral("location.href = URL.createObjectURL(new Blob(['%1']));");

        // No answer means a cancelled dialog. The picker is asked, but no file is written and
        // downloadFinished stays silent.
        m_answer.reset();
        js(*screen, navigate.arg(QStringLiteral("cancelled")));
        QTRY_COMPARE(m_picks, 1);
        QCOMPARE(m_proposed, QStringLiteral("download"));
        QTest::qWait(300);
        QCOMPARE(finished.size(), 0);

        // missing-folder does not exist inside m_dir, so the write fails. downloadFinished still
        // fires, with an empty path.
        m_answer = m_dir.filePath(QStringLiteral("missing-folder/x.bin"));
        js(*screen, navigate.arg(QStringLiteral("unwritable")));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.last().first().toString(), QString());
        QCOMPARE(SnackBarHost::instance().currentMessage(), QStringLiteral("保存文件失败"));

        m_answer = m_dir.filePath(QStringLiteral("navigated.bin"));
        js(*screen, navigate.arg(QStringLiteral("navigated")));
        // The count is cumulative, so 2 covers the failed save and this one.
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(storedBytes(*m_answer), QStringLiteral("navigated"));
        QCOMPARE(screen->webView()->url().path(), QStringLiteral("/web/intelligent-document"));
    }

    // A read-only field without a selection: only "全选".
    void contextMenuOnAReadOnlyField()
    {
        auto screen = openUrl(fixture(QStringLiteral("/ai-law")));
        // Records each change of the menu's open state.
        QSignalSpy menuState(screen.get(), &EmbeddedWebScreen::contextMenuOpenChanged);
        ui::PopupMenu *menu = rightClick(*screen, QStringLiteral("readonly"));
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), QStringLiteral("embeddedWebContextMenu"));
        QCOMPARE(entries(menu), (QStringList{"复制 off", "粘贴 off", "全选 on"}));
        QVERIFY(screen->isContextMenuOpen());
        for (QAction *action : menu->actions())
            QCOMPARE(menu->actionGeometry(action).height(), 48);
        ORVANTA_VERIFY_SCREENSHOT(*menu, menu->size(), "embedded_web", "context_menu_read_only");
        menu->hide();
        QTRY_VERIFY(!screen->isContextMenuOpen());
        // Two changes: one when the menu opened and one when it closed.
        QCOMPARE(menuState.size(), 2);
    }

    // Paste puts the clipboard's text into the field as text (never as
    // script), select all and copy take the field's value.
    void contextMenuPasteSelectAllAndCopy()
    {
        auto screen = openUrl(fixture(QStringLiteral("/ai-law")));
        // __inputs counts the input events, so one paste must produce exactly one.
        js(*screen, QStringLiteral("var f = document.getElementById('editable'); f.value = '';"
                                   " window.__inputs = 0; f.addEventListener('input', function () { __inputs++; });"));
        // The text closes a string literal and sets __pwned. If paste built script text from it
        // without quoting, __pwned would become defined.
        const QString hostile = QStringLiteral("\"); window.__pwned = 1; (\"");
        QGuiApplication::clipboard()->setText(hostile);

        ui::PopupMenu *menu = rightClick(*screen, QStringLiteral("editable"));
        QVERIFY(menu);
        QCOMPARE(entries(menu), (QStringList{"复制 off", "粘贴 on", "全选 on"}));
        choose(menu, QStringLiteral("粘贴"));
        QTRY_COMPARE(js(*screen, QStringLiteral("document.getElementById('editable').value")).toString(), hostile);
        QCOMPARE(js(*screen, QStringLiteral("window.__inputs")).toInt(), 1);
        QCOMPARE(js(*screen, QStringLiteral("typeof window.__pwned")).toString(), QStringLiteral("undefined"));
        QTRY_VERIFY(!screen->isContextMenuOpen());

        menu = rightClick(*screen, QStringLiteral("editable"));
        QVERIFY(menu);
        choose(menu, QStringLiteral("全选"));
        QTRY_COMPARE(js(*screen, QStringLiteral("(function (f) { return f.value.substring(f.selectionStart,"
                                                " f.selectionEnd); })(document.getElementById('editable'))"))
                         .toString(),
                     hostile);
        QTRY_VERIFY(!screen->isContextMenuOpen());

        // The selection made by select all remains, so copy is enabled. Clearing the clipboard
        // first makes copy's effect visible.
        QGuiApplication::clipboard()->clear();
        menu = rightClick(*screen, QStringLiteral("editable"));
        QVERIFY(menu);
        QCOMPARE(entries(menu), (QStringList{"复制 on", "粘贴 on", "全选 on"}));
        choose(menu, QStringLiteral("复制"));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), hostile);
    }

    // A page that never finishes: the overlay stays until the watchdog, or
    // until the page says it was restored.
    void overlayEndsByWatchdogOrRestore()
    {
        // The page never finishes, and the watchdog is shortened to 1.5 s.
        auto screen = openUrl(page(QStringLiteral("/slow")), false);
        screen->setLoadTimeoutForTesting(1500ms);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isPreparing(), kLoadWait);
        // Loading is still under way once preparation ends, and it stops only when the watchdog
        // fires.
        QVERIFY(screen->isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), kLoadWait);

        // Reassigning destroys the first screen before the second one loads.
        screen = openUrl(page(QStringLiteral("/slow")), false);
        // Ten minutes puts the watchdog well past the test's waits, so only the restore report can
        // end the loading state.
        screen->setLoadTimeoutForTesting(std::chrono::minutes(10));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isPreparing(), kLoadWait);
        // The page's script has run even though the load has not finished.
        QTRY_COMPARE_WITH_TIMEOUT(js(*screen, QStringLiteral("typeof orvantaTest")).toString(),
                                  QStringLiteral("object"), kLoadWait);
        QVERIFY(screen->isLoading());
        QTest::qWait(300);
        testsupport::saveScreenshot(*screen, QSize(1000, 700), QStringLiteral("embedded_web"),
                                    QStringLiteral("loading"));
        // The restore report ends loading at once, which is why the check below is immediate and
        // does not retry.
        QCOMPARE(settled(*screen, QStringLiteral("orvantaTest.restored()")), QStringLiteral("true"));
        QVERIFY(!screen->isLoading());
    }

    // While a page loads, the indicator turns over it on the screen, and its
    // frames leave the view's window alone: each redraw of that window is
    // composed through the graphics card, which took most of the processor
    // where the card is emulated and held the page back by seconds.
    void theTurningIndicatorShowsWithoutRedrawingTheView()
    {
        // Animations are unfrozen for this test and set back to their earlier state before the
        // last check.
        const bool frozen = ui::animationsFrozen();
        ui::setAnimationsFrozen(false);
        auto screen = openUrl(page(QStringLiteral("/slow")), false);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isPreparing(), kLoadWait);
        QTRY_COMPARE_WITH_TIMEOUT(js(*screen, QStringLiteral("document.title")).toString(), QStringLiteral("法律咨询"),
                                  kLoadWait);
        QVERIFY(screen->isLoading());
        // Counting starts after the page's first frames so that they do not count against the
        // bound.
        QTest::qWait(500); // the page's first frames
        UpdateCounter redraws;
        screen->surface()->installEventFilter(&redraws);
        QTest::qWait(1000);
        screen->surface()->removeEventFilter(&redraws);
        // The indicator turns at 60 frames a second.
        QVERIFY2(redraws.count < 10, qPrintable(QString::number(redraws.count)));

        // What the X server shows at the view's centre: the indicator's blue.
        QWindow *window = screen->surface()->windowHandle();
        // The view window's centre in global coordinates.
        const QPoint centre = window->mapToGlobal(QPoint(window->width() / 2, window->height() / 2));
        // Grabbing window 0 takes a 48 by 48 square, centred on the view, from what the screen
        // shows, not from the widget's own rendering.
        const QImage shown = window->screen()->grabWindow(0, centre.x() - 24, centre.y() - 24, 48, 48).toImage();
        int blue = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                // A pixel counts as blue when its blue is above 200 while its red and green stay
                // low. More than 20 of the 2304 pixels must pass.
                blue += c.blue() > 200 && c.red() < 120 && c.green() < 140;
            }
        ui::setAnimationsFrozen(frozen);
        QVERIFY2(blue > 20, qPrintable(QString::number(blue)));
    }

    // A link that opens a window opens it in the same view.
    void popupOpensInTheSameView()
    {
        auto screen = openUrl(fixture(QStringLiteral("/ai-law")));
        QTest::mouseClick(pageWidget(*screen), Qt::LeftButton, {}, centreOf(*screen, QStringLiteral("popup")));
        // The window the link opens replaces the page in this view, so its path changes.
        QTRY_COMPARE_WITH_TIMEOUT(screen->webView()->url().path(), QStringLiteral("/web/ai-case"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), kLoadWait);
        // The new page still reads the stored token.
        QCOMPARE(settled(*screen, QLatin1String(kStorage) + QStringLiteral(".token")),
                 QStringLiteral("\"Bearer abc\""));
    }

    // Wheel scrolls; with Control it neither scrolls nor zooms.
    void wheelScrollsAndControlWheelDoesNothing()
    {
        auto screen = openUrl(fixture(QStringLiteral("/ai-law")));
        QWidget *target = pageWidget(*screen);
        const QPoint at(500, 400);
        auto wheel = [&](Qt::KeyboardModifiers modifiers) {
            // An angle delta of -360 is three notches scrolling down. The event is sent straight
            // to the page widget, not routed through the X server.
            QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, -360), Qt::NoButton, modifiers,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &event);
        };
        // The Control wheel comes first, so a scrollY of 0 shows that it neither scrolled the page
        // nor changed the page's scale or the view's zoom.
        wheel(Qt::ControlModifier);
        QTest::qWait(800);
        QCOMPARE(js(*screen, QStringLiteral("window.scrollY")).toInt(), 0);
        QCOMPARE(js(*screen, QStringLiteral("window.visualViewport.scale")).toDouble(), 1.0);
        QCOMPARE(screen->webView()->zoomFactor(), 1.0);
        wheel(Qt::NoModifier);
        QTRY_VERIFY_WITH_TIMEOUT(js(*screen, QStringLiteral("window.scrollY")).toInt() > 0, 10000);
    }

    // The frame's five pages, each at its address; the registry holds live views only.
    void framePagesAndRegistry_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("legal consultation") << int(NavigationItem::legalConsultation) << "/ai-law"
                                            << "法律咨询";
        QTest::newRow("similar cases") << int(NavigationItem::similarCaseSearch) << "/ai-case"
                                       << "类案检索";
        QTest::newRow("legal search") << int(NavigationItem::legalSearch) << "/legal-home"
                                      << "法条检索";
        QTest::newRow("contract review") << int(NavigationItem::contractReview) << "/contract-review"
                                         << "合同智审";
        QTest::newRow("intelligent documents") << int(NavigationItem::intelligentDocument) << "/intelligent-document"
                                               << "智能文书";
    }
    void framePagesAndRegistry()
    {
        QFETCH(int, item);
        QFETCH(QString, path);
        // The count is taken before building, because screens from earlier tests may still be
        // registered.
        const int before = EmbeddedWebViewRegistry::instance().pages().size();
        // Built without a parent and owned from here on by the unique_ptr.
        auto *built = qobject_cast<EmbeddedWebScreen *>(buildNavigationPage(NavigationItem(item), nullptr));
        QVERIFY(built);
        auto screen = open(std::unique_ptr<EmbeddedWebScreen>(built));
        QCOMPARE(screen->url(), page(path));
        QCOMPARE(EmbeddedWebViewRegistry::instance().pages().size(), before + 1);
        QCOMPARE(screen->webView()->url().path(), QStringLiteral("/web") + path);
        // A page of its tool, signed in, that shows none of the stored login.
        QTEST(js(*screen, QStringLiteral("document.querySelector('h1').textContent")).toString(), "title");
        QCOMPARE(js(*screen, QStringLiteral("document.querySelectorAll('form').length")).toInt(), 1);
        QCOMPARE(settled(*screen, QLatin1String(kStorage) + QStringLiteral(".token")),
                 QStringLiteral("\"Bearer abc\""));
        // The visible text must contain none of the stored login values, nor the key name.
        const QString shown = js(*screen, QStringLiteral("document.body.innerText")).toString();
        for (const char *secret : {"abc", "Bearer", "13800000000", "张三", "accessToken"})
            QVERIFY2(!shown.contains(QLatin1String(secret)), secret);
        // A plain page without the fixture query carries no test hooks.
        QCOMPARE(js(*screen, QStringLiteral("typeof window.orvantaTest")).toString(), QStringLiteral("undefined"));
        testsupport::saveScreenshot(*screen, QSize(1000, 700), QStringLiteral("embedded_web"),
                                    QStringLiteral("page") + QString(path).replace(QLatin1Char('/'), QLatin1Char('_')));
        screen.reset();
        // Destroying the screen removes its view from the registry.
        QCOMPARE(EmbeddedWebViewRegistry::instance().pages().size(), before);
    }
};

ORVANTA_TEST_MAIN(TestWebScreenXvfb)
#include "test_web_screen_xvfb.moc"
