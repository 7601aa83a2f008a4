// The main frame and its sidebar on screen, with the stand-in engine's
// sessions in "你的聊天": the layout by width, collapsing, the rows and the
// rename dialog.
#include "services/startup/startup_sequence.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "gavrin_sdk/gavrin_client.h"
#include "screens/main_navigation/main_navigation_screen.h"
#include "screens/sidebar/rename_dialog.h"
#include "screens/sidebar/sidebar.h"
#include "support/async_wait.h"
#include "support/screenshot.h"
#include "support/test_main.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>

namespace {

// The frame's calls without a service: nothing is checked or reported here.
MainNavigationServices quietServices()
{
    MainNavigationServices s;
    s.fetchUserInfo = []() -> QCoro::Task<Json> { co_return Json::object(); };
    s.isNewerVersion = [](QString, QString) { return false; };
    s.checkForUpdate = [](bool) -> QCoro::Task<> { co_return; };
    s.reportVersion = [](QString) -> QCoro::Task<> { co_return; };
    s.appVersion = [] { return QStringLiteral("1.0.0"); };
    s.logOut = []() -> QCoro::Task<> { co_return; };
    return s;
}

QStringList visibleSessionLabels(QWidget &frame)
{
    QStringList labels;
    for (QLabel *label : frame.findChildren<QLabel *>(QStringLiteral("sessionLabel")))
        if (label->isVisible())
            labels.append(label->text());
    return labels;
}

} // namespace

class TestMainNavigationScreen : public QObject {
    Q_OBJECT
private:
    QString m_base;
    QString m_streaming;

    std::unique_ptr<MainNavigationScreen> makeFrame()
    {
        auto frame = std::make_unique<MainNavigationScreen>(MainNavigationScreen::Callback{},
                                                            MainNavigationScreen::Callback{}, quietServices());
        frame->resize(1280, 800);
        return frame;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_base = QDir::homePath() + QStringLiteral("/.orvanta");
        QVERIFY(QDir().mkpath(m_base));
        QVERIFY(testsupport::await(GavrinClient::initialize(m_base, gavrinDatabasePath(m_base))));
        for (const QString &name : {QStringLiteral("租赁合同审阅"), QString(), QStringLiteral("劳动争议咨询")})
            QVERIFY(!testsupport::await(GavrinClient::instance().sessionCreate(name, m_base)).isEmpty());
        m_streaming = testsupport::await(GavrinClient::instance().sessionCreate(QStringLiteral("正在回答的对话"), m_base));
        (void)testsupport::await(chatHistorySessionsProvider().future());
    }

    void init()
    {
        currentNavigationProvider().set(NavigationItem::chat);
        chatSessionKeyProvider().set(QStringLiteral("__draft__"));
        sidebarVisibleProvider().set(true);
        chatStreamingSessionsProvider().set({m_streaming});
    }

    void cleanupTestCase() { testsupport::await(GavrinClient::shutdown()); }

    void expandedCollapsedAndNarrow()
    {
        auto frame = makeFrame();
        frame->show();
        // The four sessions of the stand-in engine, the blank one under its fallback label.
        QTRY_COMPARE(visibleSessionLabels(*frame).size(), 4);
        QVERIFY(visibleSessionLabels(*frame).contains(QStringLiteral("未命名对话")));
        QCOMPARE(frame->sidebar()->findChild<QWidget *>(QStringLiteral("navRow_0"))->height(), 36);
        ORVANTA_VERIFY_SCREENSHOT(*frame, QSize(1280, 800), "main_navigation", "expanded");
        QCOMPARE(frame->sidebar()->width(), 268);
        QPointer<QWidget> anchor = frame->findChild<QWidget *>(QStringLiteral("userMenuAnchor"));
        QVERIFY(anchor && anchor->isVisible());

        auto *toggle = frame->sidebar()->findChild<QAbstractButton *>(QStringLiteral("sidebarToggle"));
        QCOMPARE(toggle->toolTip(), QStringLiteral("收起菜单"));
        toggle->click();
        QCOMPARE(sidebarVisibleProvider().value(), false);
        QTRY_COMPARE(frame->sidebar()->width(), 76);
        ORVANTA_VERIFY_SCREENSHOT(*frame, QSize(1280, 800), "main_navigation", "collapsed");

        // Narrow: no sidebar; the stored choice applies again when the window widens.
        sidebarVisibleProvider().set(true);
        frame->resize(900, 800);
        QTRY_VERIFY(!frame->sidebar()->isVisible());
        QVERIFY(anchor && !anchor->isVisible());
        ORVANTA_VERIFY_SCREENSHOT(*frame, QSize(900, 800), "main_navigation", "narrow_900");
        frame->resize(920, 800);
        QTRY_VERIFY(frame->sidebar()->isVisible());
        QCOMPARE(frame->sidebar()->width(), 268);
    }

    // Chat and case chat share one page; other items get their own.
    void onlyTheActivePageExists()
    {
        auto frame = makeFrame();
        QWidget *host = frame->activePage();
        QCOMPARE(host->objectName(), QStringLiteral("chatWorkspaceHost"));
        currentNavigationProvider().set(NavigationItem::caseChat);
        QTest::qWait(10);
        QCOMPARE(frame->activePage(), host);
        currentNavigationProvider().set(NavigationItem::skillStore);
        QTRY_COMPARE(frame->activePage()->objectName(), QStringLiteral("page_8"));
    }

    void renameDialog()
    {
        QWidget window;
        window.resize(800, 600);
        window.show();
        auto *dialog = new RenameDialog(QStringLiteral("租赁合同审阅"));
        auto shown = ui::showDialog(&window, dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->field()->selectedText(), QStringLiteral("租赁合同审阅"));
        ORVANTA_VERIFY_SCREENSHOT(window, QSize(800, 600), "rename_dialog", "initial");
        // Only spaces: "保存" keeps the dialog open.
        dialog->field()->setText(QStringLiteral("   "));
        dialog->submit();
        QVERIFY(dialog->isVisible());
        // At most 64 characters.
        dialog->field()->setText(QString(70, QChar(0x4E00)));
        QCOMPARE(dialog->field()->text().size(), 64);
        dialog->field()->setText(QStringLiteral("  新的名字 "));
        dialog->submit();
        const ui::DialogResult<QString> result = testsupport::await(std::move(shown));
        QVERIFY(result.answered());
        QCOMPARE(*result.value, QStringLiteral("新的名字"));
    }
};

ORVANTA_TEST_MAIN(TestMainNavigationScreen)
#include "test_main_navigation_screen.moc"
