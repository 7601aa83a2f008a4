// What the application lays over a web page, on an X server, as the server
// shows it and as its input goes: the page's view lies in a native window of
// its own over the application's window, yet a dialog on its barrier, a menu
// and a snack bar are seen above it, and the keys go to the dialog while it
// is open and back to the page after it closed. Input is given through the
// X server (XTEST), so it goes where the server sends it; ctest runs it on a
// bare server and under a window manager.
#include "core/util/async.h"
#include "features/embedded_web/engine/embedded_web_screen.h"
#include "support/async_wait.h"
#include "support/screenshot.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"
#include "support/x_input.h"
#include "ui/dialogs/dialog.h"
#include "ui/dialogs/popup_menu.h"
#include "ui/look/theme.h"
#include "ui/look/window_compositing.h"
#include "ui/shell/app_navigator.h"
#include "ui/shell/snack_bar_host.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QWindow>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineWidgets/QWebEngineView>
#include <memory>

namespace {

constexpr int kLoadWait = 30000; // a first page starts the web engine's processes

// A dialog with one text field.
class NoteDialog : public ui::DialogShell {
public:
    NoteDialog() : ui::DialogShell(options())
    {
        field = new QLineEdit;
        field->setObjectName(QStringLiteral("noteField"));
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(20, 8, 20, 24);
        column->addWidget(field);
        setBody(body);
    }
    static ui::DialogOptions options()
    {
        ui::DialogOptions o;
        o.title = QStringLiteral("备注");
        o.width = 360;
        return o;
    }
    QLineEdit *field = nullptr;
};

// How an opened dialog or menu ended; unset while it is open.
using Outcome = std::shared_ptr<std::optional<ui::DialogStatus>>;

QCoro::Task<> showNote(QWidget *parent, NoteDialog *dialog, Outcome outcome)
{
    auto showing = ui::showDialog(parent, static_cast<ui::DialogShell *>(dialog));
    *outcome = co_await std::move(showing);
}

QCoro::Task<> openMenu(ui::PopupMenu *menu, QPoint at, Outcome outcome)
{
    auto opening = ui::openMenu(menu, at);
    const ui::DialogResult<QVariant> result = co_await std::move(opening);
    *outcome = result.status;
}

} // namespace

class TestWebPageOverlaysWmXvfb : public QObject {
    Q_OBJECT

    testsupport::StandinServiceProcess m_service;
    testsupport::XInput m_input;
    std::unique_ptr<QWidget> m_window;
    EmbeddedWebScreen *m_web = nullptr;

    // The value of `script` in the page.
    QVariant js(const QString &script)
    {
        QVariant result;
        bool done = false;
        m_web->webView()->page()->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 10000))
            qWarning("script did not answer: %s", qPrintable(script));
        return result;
    }

    QString field() { return js(QStringLiteral("document.getElementById('editable').value")).toString(); }

    // A point of the page in global coordinates, from the view's.
    QPoint onPage(const QPoint &at) const { return m_web->webView()->mapToGlobal(at); }

    // The page's field with the keyboard focus and empty: a click on it, as the user's.
    void focusTheField()
    {
        const QVariantList box = js(QStringLiteral("(function () { var r = document.getElementById('editable')"
                                                   ".getBoundingClientRect(); return [r.left + r.width / 2,"
                                                   " r.top + r.height / 2]; })()"))
                                     .toList();
        QCOMPARE(box.size(), 2);
        m_input.click(onPage(QPoint(int(box[0].toDouble()), int(box[1].toDouble()))));
        QTRY_VERIFY(QGuiApplication::focusWindow() == m_web->surface()->windowHandle());
        QTRY_COMPARE(js(QStringLiteral("document.activeElement.id")).toString(), QStringLiteral("editable"));
        js(QStringLiteral("document.getElementById('editable').value = ''"));
    }

    // Opens `dialog` over the page; the outcome is set once it closed.
    Outcome open(NoteDialog *dialog)
    {
        auto outcome = std::make_shared<std::optional<ui::DialogStatus>>();
        async::detach(showNote(m_web, dialog, outcome), QStringLiteral("[Test]"));
        return outcome;
    }

    // A point of the page clear of the dialog, the snack bar and the menu.
    QPoint probe() const { return onPage(QPoint(40, m_web->height() / 2)); }
    static QRgb shownAt(const QPoint &global)
    {
        return testsupport::shownOnScreen(QRect(global, QSize(1, 1))).pixel(0, 0) & 0xffffffu;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a real X display (platform xcb); ctest runs this test on an Xvfb of its own");
        QVERIFY(m_service.isRunning());
        QVERIFY(m_input.isReady());
        const QString host = QStringLiteral("http://127.0.0.1:%1/web").arg(m_service.port());
        qputenv("ORVANTA_WEB_HOST", host.toUtf8());

        // The application's window: a sidebar beside the page.
        m_window = std::make_unique<QWidget>();
        m_window->setObjectName(QStringLiteral("window"));
        auto *row = new QHBoxLayout(m_window.get());
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *sidebar = new QWidget;
        sidebar->setFixedWidth(240);
        row->addWidget(sidebar);
        m_web = new EmbeddedWebScreen(host + QStringLiteral("/ai-law?fixture=bridge"));
        row->addWidget(m_web, 1);
        m_window->setGeometry(0, 0, 1280, 800);
        m_window->winId();
        ui::fillUndrawnWindowWith(m_window->windowHandle(), theme::palette::white);
        SnackBarHost::instance().attach(m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(QTest::qWaitFor([&] { return !m_web->isPreparing() && !m_web->isLoading(); }, kLoadWait));
        QCOMPARE(m_web->webView()->title(), QStringLiteral("法律咨询"));
        // The page drawn on the screen, not the blank view.
        QTRY_VERIFY_WITH_TIMEOUT(qRed(shownAt(probe())) < 250, kLoadWait);
    }

    // What a failed check left open.
    void cleanup()
    {
        SnackBarHost::instance().hideCurrent();
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        AppNavigator::instance().popUntilFirst();
        QTest::qWait(200);
    }

    void cleanupTestCase() { m_window.reset(); }

    // A dialog over the page is seen on its barrier, the page dimmed under
    // it; the keys go to the dialog, Escape closes it, and then the keys go
    // to the page again without a click.
    void dialogShowsOverThePageAndTakesTheKeys()
    {
        focusTheField();
        m_input.press('a');
        QTRY_COMPARE(field(), QStringLiteral("a"));
        const QRgb page = shownAt(probe());

        auto *dialog = new NoteDialog;
        QPointer<QLineEdit> note = dialog->field;
        const Outcome outcome = open(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QTRY_COMPARE(
            testsupport::compareWithScreen(*dialog, theme::metrics::kRadiusCard, QStringLiteral("note_dialog")),
            QString());
        // The page under the barrier: as it was, dimmed.
        const QRgb dimmed = shownAt(probe());
        QVERIFY2(qRed(dimmed) < qRed(page) * 0.7 && qRed(dimmed) > qRed(page) * 0.4,
                 qPrintable(QStringLiteral("%1 over %2").arg(dimmed, 0, 16).arg(page, 0, 16)));

        m_input.click(note->mapToGlobal(note->rect().center()));
        QTRY_VERIFY(note->hasFocus());
        m_input.press('x');
        QTRY_COMPARE(note->text(), QStringLiteral("x"));
        QTest::qWait(300);
        QCOMPARE(field(), QStringLiteral("a"));

        m_input.press(testsupport::XInput::kEscape);
        QTRY_VERIFY(outcome->has_value());
        QCOMPARE(**outcome, ui::DialogStatus::closed);
        QTRY_VERIFY(QGuiApplication::focusWindow() == m_web->surface()->windowHandle());
        m_input.press('b');
        QTRY_COMPARE(field(), QStringLiteral("ab"));
        QTRY_COMPARE(shownAt(probe()), page);
    }

    // A click on the dimmed page reaches the dialog's barrier, which closes
    // it; the page then takes clicks and keys again.
    void aClickBesideTheDialogGoesToItsBarrier()
    {
        focusTheField();
        auto *dialog = new NoteDialog;
        const Outcome outcome = open(dialog);
        QTRY_VERIFY(QGuiApplication::focusWindow() == m_window->windowHandle());
        m_input.click(probe());
        QTRY_VERIFY(outcome->has_value());
        QCOMPARE(**outcome, ui::DialogStatus::closed);
        focusTheField();
        m_input.press('c');
        QTRY_COMPARE(field(), QStringLiteral("c"));
    }

    // A menu opened over the page casts its shadow over it (drawn in the
    // application's window); the page takes the keys again once it closed.
    void menuShowsItsShadowOverThePage()
    {
        focusTheField();
        auto *menu = new ui::PopupMenu(m_web);
        menu->addEntry(QStringLiteral("复制"), QStringLiteral("copy"));
        menu->addEntry(QStringLiteral("全选"), QStringLiteral("selectAll"));
        const QPoint at = onPage(QPoint(300, 200));
        // Just below the menu, in its shadow.
        const QPoint underMenu = at + QPoint(menu->sizeHint().width() / 2, menu->sizeHint().height() + 4);
        const QRgb page = shownAt(underMenu);
        auto outcome = std::make_shared<std::optional<ui::DialogStatus>>();
        async::detach(openMenu(menu, at, outcome), QStringLiteral("[Test]"));
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->geometry().topLeft(), at);
        QTRY_COMPARE(testsupport::compareWithScreen(*menu, 10, QStringLiteral("menu")), QString());
        QTRY_VERIFY2(qRed(shownAt(underMenu)) < qRed(page) - 6,
                     qPrintable(QStringLiteral("%1 over %2").arg(shownAt(underMenu), 0, 16).arg(page, 0, 16)));
        menu->hide();
        QTRY_VERIFY(outcome->has_value());
        QTRY_VERIFY(QGuiApplication::focusWindow() == m_web->surface()->windowHandle());
        m_input.press('d');
        QTRY_COMPARE(field(), QStringLiteral("d"));
    }

    // A snack bar shows over the page, which keeps the keys and stays live around it.
    void snackBarShowsOverThePageWhichKeepsTheKeys()
    {
        focusTheField();
        const QRgb page = shownAt(probe());
        SnackBarHost::instance().showMessage(QStringLiteral("无法打开用户协议"), 60000);
        auto *snackBar = m_window->findChild<QLabel *>(QStringLiteral("snackBar"));
        QVERIFY(snackBar && snackBar->isVisible());
        QVERIFY(QRect(m_web->mapToGlobal(QPoint(0, 0)), m_web->size())
                    .contains(QRect(snackBar->mapToGlobal(QPoint(0, 0)), snackBar->size())));
        QTRY_COMPARE(testsupport::compareWithScreen(*snackBar, theme::metrics::kRadius, QStringLiteral("snack_bar")),
                     QString());
        QCOMPARE(shownAt(probe()), page);
        m_input.press('e');
        QTRY_COMPARE(field(), QStringLiteral("e"));
        // Where it lay, the page shows again once it went.
        const QPoint centre = snackBar->mapToGlobal(snackBar->rect().center());
        SnackBarHost::instance().hideCurrent();
        QTRY_VERIFY(qRed(shownAt(centre)) > 200);
    }
};

ORVANTA_TEST_MAIN(TestWebPageOverlaysWmXvfb)
#include "test_web_page_overlays_wm_xvfb.moc"
