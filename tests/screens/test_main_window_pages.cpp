// The whole window at 1280×800 on each main page after signing in, against
// the stand-in service and engine: a lawyer's chats in the sidebar, a labour
// dispute open in the chat, a case with its session, the three stores, the
// workflow editor and the scheduled tasks.
#include "core/navigation/navigation_item.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/chat_flow_test_support.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/providers/right_sidebar_state.h"
#include "screens/main_navigation/main_navigation_screen.h"
#include "support/main_navigation_test_support.h"
#include "support/screenshot.h"
#include "ui/motion.h"
#include "ui/network_image.h"
#include "ui/spinner.h"

#include <QDir>

using chatflowtest::waitFor;
using testsupport::await;

namespace {

const QSize kWindow(1280, 800);
const QString kModel = QStringLiteral("openai-compatible/orvanta-chat");

// Nothing on the page is still on its way: no spinner turning, no picture loading.
bool settled(QWidget &frame)
{
    for (ui::Spinner *spinner : frame.findChildren<ui::Spinner *>())
        if (spinner->isVisible())
            return false;
    for (ui::NetworkImage *image : frame.findChildren<ui::NetworkImage *>())
        if (image->isVisible() && image->state() == ui::NetworkImage::State::loading)
            return false;
    return true;
}

} // namespace

class TestMainWindowPages : public QObject {
    Q_OBJECT

    chatflowtest::Environment m_env;
    QString m_labour;
    QString m_caseSession;
    QString m_caseId;

    QString session(const QString &name, const QString &message = QString())
    {
        const QString folder = testsupport::processHome() + QStringLiteral("/cases/") + name;
        QDir().mkpath(folder);
        const QString id = await(GavrinClient::instance().sessionCreate(name, folder));
        if (!message.isEmpty())
            await(GavrinClient::instance().sessionProcessMessage(message, kModel, id));
        return id;
    }

private Q_SLOTS:
    void initTestCase()
    {
        ui::setAnimationsFrozen(true);
        QVERIFY(m_env.start());
        chatflowtest::prepareForPictures();

        session(QStringLiteral("股权转让尽职调查清单"));
        session(QStringLiteral("房屋租赁合同审阅"));
        m_labour = session(QStringLiteral("违法解除劳动合同咨询"),
                           QStringLiteral("公司以“不能胜任工作”为由解除了我的劳动合同，没有培训也没有调岗，我能主张哪些权利？"));
        m_caseSession = session(QStringLiteral("仲裁申请书要点"), QStringLiteral("请帮我整理一份劳动仲裁申请书的要点。"));
        const CaseInfo labourCase = await(casesProvider().create(QStringLiteral("王某诉晨光科技劳动争议仲裁"),
                                                                 {QStringLiteral("劳动争议")},
                                                                 testsupport::processHome() + QStringLiteral("/cases/wang")));
        await(casesProvider().appendSession(labourCase.id, m_caseSession));
        m_caseId = labourCase.id;
        const QString jobFolder = testsupport::processHome() + QStringLiteral("/cases/reports");
        QDir().mkpath(jobFolder);
        const QString job = await(GavrinClient::instance().automationAdd(
            QStringLiteral("租赁合同到期提醒"), QStringLiteral("0 9 * * 1"), QStringLiteral("列出三十日内到期的租赁合同"),
            kModel, jobFolder));
        QVERIFY(!job.isEmpty());
        // Paused: its card reads "已暂停" instead of a countdown from the real clock.
        QVERIFY(await(GavrinClient::instance().automationUpdate(job, QStringLiteral("租赁合同到期提醒"),
                                                                QStringLiteral("0 9 * * 1"),
                                                                QStringLiteral("列出三十日内到期的租赁合同"), kModel,
                                                                jobFolder, false)));
    }

    void cleanupTestCase() { m_env.stop(); }

    void pages_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("state");
        QTest::newRow("chat") << int(NavigationItem::chat) << "chat";
        QTest::newRow("case chat") << int(NavigationItem::caseChat) << "case_chat";
        QTest::newRow("experts") << int(NavigationItem::expert) << "expert_store";
        QTest::newRow("skills") << int(NavigationItem::skillStore) << "skill_store";
        QTest::newRow("apps") << int(NavigationItem::appStore) << "app_store";
        QTest::newRow("workflow") << int(NavigationItem::workflow) << "workflow";
        QTest::newRow("tasks") << int(NavigationItem::tasks) << "tasks";
    }
    void pages()
    {
        QFETCH(int, item);
        QFETCH(QString, state);
        ProviderScope::current().reset();
        rightSidebarVisibleProvider().set(false);
        sidebarVisibleProvider().set(true);
        const auto page = NavigationItem(item);
        if (page == NavigationItem::chat) {
            chatSessionKeyProvider().set(m_labour);
        } else if (page == NavigationItem::caseChat) {
            selectedCaseIdProvider().set(m_caseId);
            expandedCaseIdsProvider().set({m_caseId});
            chatSessionKeyProvider().set(m_caseSession);
        } else {
            chatSessionKeyProvider().set(QStringLiteral("__draft__"));
        }
        currentNavigationProvider().set(page);

        MainNavigationScreen frame(MainNavigationScreen::Callback{}, MainNavigationScreen::Callback{},
                                   testsupport::quietNavigationServices());
        frame.resize(kWindow);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QTRY_VERIFY(frame.activePage());
        QTest::qWait(300);
        QVERIFY(waitFor([&] { return settled(frame); }, 20000));
        QTest::qWait(200);
        QVERIFY(waitFor([&] { return settled(frame); }, 20000));
        ORVANTA_VERIFY_SCREENSHOT(frame, kWindow, "main_window", state);
    }
};

ORVANTA_TEST_MAIN(TestMainWindowPages)
#include "test_main_window_pages.moc"
