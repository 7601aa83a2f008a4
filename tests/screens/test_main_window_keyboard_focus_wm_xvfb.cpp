// Where the keys go after something laid over the window closed, as the user
// types: keys and clicks are given through the X server (XTEST), and ctest
// runs this test twice, on a bare X server and under a window manager
// (openbox), where the keyboard focus moves differently. The user types into
// the chat page's input or a web page's field, opens and closes a dialog, a
// menu, a picker or the update card the way a user does, and types on: the
// keys land in the same field, with no click to bring them back.
#include "features/embedded_web/engine/embedded_web_screen.h"
#include "features/update/controllers/update_check_controller.h"
#include "features/update/ui/update_check_overlay.h"
#include "main_window_scene.h"
#include "services/update/app_version_provider.h"
#include "services/update/update_notifier.h"
#include "support/x_input.h"
#include "ui/dialogs/dialog.h"
#include "ui/look/motion.h"
#include "ui/shell/app_navigator.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QWindow>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineWidgets/QWebEngineView>
#include <chrono>
#include <memory>

using chatflowtest::waitFor;
using testsupport::XInput;

namespace {

constexpr int kLoadWait = 30000; // a first page starts the web engine's processes

// What the user opens, and how it is closed.
enum class Overlay {
    contactDialogByEscape, // 联系我们 from the user menu, closed with Escape
    feedbackDialogByClose, // 意见反馈 from the user menu, closed with its ×
    userMenu,              // the user menu itself, closed with Escape
    fieldMenu,             // the right-click menu of the field, closed with Escape
    attachmentPicker,      // the chat input's file picker, closed with Escape
    pictureInDialog,       // the feedback dialog's picture picker, then the dialog
    updateCard,            // 检查更新 from the user menu, its card closed with its ×
    updateReminder,        // the card of a found version, put off with 稍后提醒
};

QPoint centreOf(const QWidget *widget) { return widget->mapToGlobal(widget->rect().center()); }

template <typename T = QWidget>
T *shown(const QWidget &in, const QString &name)
{
    T *found = in.findChild<T *>(name);
    return found && found->isVisible() ? found : nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Overlay)

class TestMainWindowKeyboardFocusWmXvfb : public QObject {
    Q_OBJECT

    chatflowtest::Environment m_env;
    mainwindowtest::Scene m_scene;
    XInput m_input;
    std::unique_ptr<MainNavigationScreen> m_frame;
    NavigationItem m_page = NavigationItem::chat;

    EmbeddedWebScreen *web() const { return m_frame->findChild<EmbeddedWebScreen *>(); }
    QPlainTextEdit *chatInput() const
    {
        return m_frame->findChild<QPlainTextEdit *>(QStringLiteral("chat_input_field"));
    }

    // The value of `script` in the page.
    QVariant js(const QString &script)
    {
        QVariant result;
        bool done = false;
        web()->webView()->page()->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        if (!waitFor([&] { return done; }, 10000))
            qWarning("script did not answer: %s", qPrintable(script));
        return result;
    }

    // What the field holds: the chat input's text, or the page's 问题描述.
    QString typed()
    {
        if (m_page == NavigationItem::chat)
            return chatInput()->toPlainText();
        return js(QStringLiteral("document.getElementById('question').value")).toString();
    }

    // The middle of the field on the screen.
    QPoint fieldCentre()
    {
        if (m_page == NavigationItem::chat)
            return centreOf(chatInput());
        const QVariantList box = js(QStringLiteral("(function () { var r = document.getElementById('question')"
                                                   ".getBoundingClientRect(); return [r.left + r.width / 2,"
                                                   " r.top + r.height / 2]; })()"))
                                     .toList();
        if (box.size() != 2)
            return {};
        return web()->webView()->mapToGlobal(QPoint(int(box[0].toDouble()), int(box[1].toDouble())));
    }

    // The frame on `page`, its field empty; the page loaded.
    void showPage(NavigationItem page)
    {
        if (m_frame && m_page == page) {
            if (page == NavigationItem::chat)
                chatInput()->clear();
            else
                js(QStringLiteral("document.getElementById('question').value = ''"));
            return;
        }
        m_frame.reset();
        m_page = page;
        MainNavigationServices services = testsupport::quietNavigationServices();
        services.openUrl = [](const QUrl &) { return false; };
        services.showFeedbackDialog = MainNavigationServices::defaults().showFeedbackDialog;
        services.makeUpdateReminderCard = MainNavigationServices::defaults().makeUpdateReminderCard;
        // The check's card stays until it is closed.
        services.makeUpdateCheckCard = [](std::function<void()> onClose, QWidget *parent) -> QWidget * {
            auto *card = new UpdateCheckOverlay(std::move(onClose), parent);
            card->controller()->setCloseDelayForTesting(std::chrono::hours(1));
            return card;
        };
        m_frame = m_scene.show(page, services);
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
        if (page == NavigationItem::chat) {
            QVERIFY(chatInput());
            return;
        }
        QTRY_VERIFY(web());
        QVERIFY(waitFor([&] { return !web()->isPreparing() && !web()->isLoading(); }, kLoadWait));
        QCOMPARE(web()->webView()->title(), QStringLiteral("法律咨询"));
    }

    // The user's click into the field, which then has the keys. (A key given
    // at once could overtake the click, which a window manager holds back
    // for a moment.)
    void clickIntoTheField()
    {
        m_input.click(fieldCentre());
        if (m_page == NavigationItem::chat) {
            QTRY_VERIFY(chatInput()->hasFocus());
            return;
        }
        QTRY_VERIFY(QGuiApplication::focusWindow() == web()->surface()->windowHandle());
        QTRY_COMPARE(js(QStringLiteral("document.activeElement.id")).toString(), QStringLiteral("question"));
    }

    // A key, and the text it should leave in the field.
    void typeInto(uint32_t key, const QString &expected, const char *when)
    {
        m_input.press(key);
        QVERIFY2(waitFor([&] { return typed() == expected; }, 5000),
                 qPrintable(QStringLiteral("%1: the field holds \"%2\", not \"%3\"").arg(when, typed(), expected)));
    }

    // The entry of the menu open now that reads `text`, clicked.
    void choose(const QString &text)
    {
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        for (QAction *action : menu->actions())
            if (action->text() == text) {
                m_input.click(menu->mapToGlobal(menu->actionGeometry(action).center()));
                return;
            }
        QFAIL(qPrintable(QStringLiteral("no entry ") + text));
    }

    void openUserMenu()
    {
        m_input.click(centreOf(m_frame->findChild<QWidget *>(QStringLiteral("userMenuAnchor"))));
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    }

    // Escape to the menu open now, which then closes.
    void escapeMenu()
    {
        QPointer<QWidget> menu = QApplication::activePopupWidget();
        QVERIFY(menu);
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        m_input.press(XInput::kEscape);
        QTRY_VERIFY(!menu || !menu->isVisible());
    }

    // The feedback dialog, opened from the user menu.
    ui::DialogShell *openFeedback()
    {
        openUserMenu();
        choose(QStringLiteral("意见反馈"));
        ui::DialogShell *dialog = nullptr;
        if (!waitFor([&] { return (dialog = shown<ui::DialogShell>(*m_frame, QStringLiteral("feedbackDialog"))); }))
            return nullptr;
        return dialog;
    }

    // The picker opened by `opener`'s click, closed with Escape once it has the keys.
    void pickAndEscape(QWidget *opener)
    {
        QVERIFY(opener);
        m_input.click(centreOf(opener));
        QPointer<QFileDialog> picker;
        QTRY_VERIFY((picker = m_frame->findChild<QFileDialog *>()) && picker->isVisible());
        QTRY_VERIFY(QGuiApplication::focusWindow() == picker->windowHandle());
        m_input.press(XInput::kEscape);
        QTRY_VERIFY(!picker || !picker->isVisible());
    }

    void open(Overlay overlay)
    {
        switch (overlay) {
        case Overlay::contactDialogByEscape: {
            openUserMenu();
            choose(QStringLiteral("联系我们"));
            QPointer<ui::DialogShell> dialog;
            QTRY_VERIFY((dialog = shown<ui::DialogShell>(*m_frame, QStringLiteral("contactDialog"))));
            m_input.press(XInput::kEscape);
            QTRY_VERIFY(!dialog);
            break;
        }
        case Overlay::feedbackDialogByClose: {
            QPointer<ui::DialogShell> dialog = openFeedback();
            QVERIFY(dialog);
            m_input.click(centreOf(dialog->findChild<QWidget *>(QStringLiteral("dialogClose"))));
            QTRY_VERIFY(!dialog);
            break;
        }
        case Overlay::userMenu:
            openUserMenu();
            escapeMenu();
            break;
        case Overlay::fieldMenu:
            m_input.click(fieldCentre(), XInput::kRightButton);
            QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
            escapeMenu();
            break;
        case Overlay::attachmentPicker:
            pickAndEscape(m_frame->findChild<QWidget *>(QStringLiteral("chat_attach_button")));
            break;
        case Overlay::pictureInDialog: {
            QPointer<ui::DialogShell> dialog = openFeedback();
            QVERIFY(dialog);
            // The keys go back into the dialog after its picker, then out of it after the dialog.
            auto *text = dialog->findChild<QPlainTextEdit *>(QStringLiteral("feedbackContent"));
            m_input.click(centreOf(text));
            QTRY_VERIFY(text->hasFocus());
            m_input.press('x');
            QTRY_COMPARE(text->toPlainText(), QStringLiteral("x"));
            pickAndEscape(dialog->findChild<QWidget *>(QStringLiteral("feedbackAddPicture")));
            m_input.press('y');
            QTRY_COMPARE(text->toPlainText(), QStringLiteral("xy"));
            m_input.click(centreOf(dialog->findChild<QWidget *>(QStringLiteral("dialogClose"))));
            QTRY_VERIFY(!dialog);
            break;
        }
        case Overlay::updateCard: {
            openUserMenu();
            choose(QStringLiteral("检查更新"));
            QPointer<QWidget> card;
            QTRY_VERIFY((card = shown(*m_frame, QStringLiteral("updateCheckCard"))));
            QTRY_VERIFY(!QApplication::activePopupWidget());
            m_input.click(centreOf(card->findChild<QWidget *>(QStringLiteral("updateCardClose"))));
            QTRY_VERIFY(!card || !card->isVisible());
            break;
        }
        case Overlay::updateReminder: {
            m_env.service->setState({{"latestVersion", "1.3.0"}});
            appVersionProvider().setData(QStringLiteral("1.0.0"));
            testsupport::await(updateStateProvider().checkForUpdate());
            QPointer<QWidget> card;
            QTRY_VERIFY((card = shown(*m_frame, QStringLiteral("updateReminderCard"))));
            // The check's last change is drawn by a queued render: the user
            // clicks once the card shows it.
            QTest::qWait(100);
            m_input.click(centreOf(card->findChild<QWidget *>(QStringLiteral("updateLater"))));
            QTRY_VERIFY(!card || !card->isVisible());
            break;
        }
        }
        // A web page shows itself again (a still picture of it showed
        // meanwhile), and its window takes the keys back: a key given at the
        // very moment it closed could go before them.
        if (m_page != NavigationItem::chat) {
            QTRY_VERIFY(!shown(*m_frame, QStringLiteral("embeddedWebPagePicture")));
            QTRY_VERIFY(QGuiApplication::focusWindow() == web()->surface()->windowHandle());
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a real X display (platform xcb); ctest runs this test on an Xvfb of its own");
        QVERIFY(m_input.isReady());
        ui::setAnimationsFrozen(true);
        QVERIFY(m_env.start());
        qputenv("ORVANTA_WEB_HOST", QStringLiteral("http://127.0.0.1:%1/web").arg(m_env.service->port()).toUtf8());
        QVERIFY(m_scene.build());
    }

    void cleanup()
    {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        AppNavigator::instance().popUntilFirst();
    }

    void cleanupTestCase()
    {
        m_frame.reset();
        if (m_env.service)
            m_env.stop();
    }

    void keysComeBackToTheField_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<Overlay>("overlay");
        const struct {
            const char *name;
            NavigationItem page;
        } pages[] = {{"chat", NavigationItem::chat}, {"legal consultation", NavigationItem::legalConsultation}};
        const struct {
            const char *name;
            Overlay overlay;
            bool onWebPage;
        } overlays[] = {
            {"contact dialog, Escape", Overlay::contactDialogByEscape, true},
            {"feedback dialog, close mark", Overlay::feedbackDialogByClose, true},
            {"user menu", Overlay::userMenu, true},
            {"right-click menu", Overlay::fieldMenu, true},
            {"attachment picker", Overlay::attachmentPicker, false},
            {"picker in a dialog", Overlay::pictureInDialog, true},
            {"update card", Overlay::updateCard, true},
            {"update reminder", Overlay::updateReminder, true},
        };
        for (const auto &page : pages)
            for (const auto &overlay : overlays)
                if (page.page == NavigationItem::chat || overlay.onWebPage)
                    QTest::addRow("%s: %s", page.name, overlay.name) << int(page.page) << overlay.overlay;
    }
    void keysComeBackToTheField()
    {
        QFETCH(int, page);
        QFETCH(Overlay, overlay);
        showPage(NavigationItem(page));
        if (QTest::currentTestFailed())
            return;
        clickIntoTheField();
        typeInto('a', QStringLiteral("a"), "before");
        if (QTest::currentTestFailed())
            return;
        open(overlay);
        if (QTest::currentTestFailed())
            return;
        typeInto('b', QStringLiteral("ab"), "after it closed");
        typeInto('c', QStringLiteral("abc"), "after it closed");
    }
};

ORVANTA_TEST_MAIN(TestMainWindowKeyboardFocusWmXvfb)
#include "test_main_window_keyboard_focus_wm_xvfb.moc"
