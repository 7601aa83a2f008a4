// The main frame's update cards and feedback entry, against the stand-in
// service: a newer minimum client version forces the update at start-up,
// "检查更新" shows the check card and hands over to the reminder, and
// "意见反馈" opens the feedback dialog without a workspace.
#include "core/network/request.h"
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "features/feedback/controllers/feedback_form_controller.h"
#include "features/feedback/ui/feedback_dialog.h"
#include "features/update/controllers/update_check_controller.h"
#include "features/update/ui/update_check_overlay.h"
#include "features/update/ui/update_reminder_overlay.h"
#include "gavrin_sdk/gavrin_client.h"
#include "screens/main_navigation/main_navigation_screen.h"
#include "screens/main_navigation/user_menu_anchor.h"
#include "services/startup/startup_sequence.h"
#include "services/update/app_version_provider.h"
#include "services/update/update_notifier.h"
#include "services/update/update_service.h"
#include "support/async_wait.h"
#include "support/overlay_window.h"
#include "support/screenshot.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"
#include "support/update_test_support.h"
#include "ui/dialogs/popup_menu.h"
#include "ui/look/motion.h"
#include "ui/widgets/button.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Opens the user menu and picks the entry labelled `text`.
void chooseFromUserMenu(QWidget &frame, const QString &text)
{
    // Clicking the anchor opens the menu asynchronously, so the popup is awaited rather than read
    // at once. If none appears, QVERIFY returns early from this void helper and the test is marked
    // failed.
    QTest::mouseClick(frame.findChild<UserMenuAnchor *>(QStringLiteral("userMenuAnchor")), Qt::LeftButton);
    ui::PopupMenu *menu = testsupport::waitForPopupMenu<ui::PopupMenu>();
    QVERIFY(menu);
    // Entries are matched by exact visible text. The click lands at the centre of that action's
    // geometry, so the menu handles it as a real pick. If no entry matches, QFAIL reports the
    // wanted label itself as the failure message.
    for (QAction *action : menu->actions())
        if (action->text() == text) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return;
        }
    QFAIL(qPrintable(text));
}

QString cardTitle(QWidget *card)
{
    // A null card gives an empty string, so QTRY_COMPARE can poll before the card exists. A card
    // without the title label would still be dereferenced.
    return card ? card->findChild<QLabel *>(QStringLiteral("updateCardTitle"))->text() : QString();
}

bool closeShown(QWidget *card)
{
    // isVisibleTo(card) judges the button relative to the card, so the answer does not depend on
    // whether the card itself is on screen. The close button must exist.
    return card->findChild<QWidget *>(QStringLiteral("updateCardClose"))->isVisibleTo(card);
}

// The frame's check card while it exists, and its reminder card while it shows.
UpdateCheckOverlay *checkCard(QWidget *frame)
{
    // This is null once the check card is destroyed, which is how the tests tell that it closed.
    return frame->findChild<UpdateCheckOverlay *>(QStringLiteral("updateCheckCard"));
}
UpdateReminderOverlay *shownReminder(QWidget *frame)
{
    // The reminder card can exist while hidden, so a hidden card counts as not shown.
    auto *card = frame->findChild<UpdateReminderOverlay *>(QStringLiteral("updateReminderCard"));
    return card && card->isVisible() ? card : nullptr;
}

} // namespace

// One service process serves the whole case. init resets the service, update state, app version
// and the recorded counters before each test, so no test sees another's results.
class TestMainNavigationUpdates : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::StandinServiceProcess> m_service;
    // Installer paths recorded in place of real starts; m_exits counts calls of the frame's exit
    // callback.
    QStringList m_opened;
    int m_exits = 0;

    // The frame's own calls, with the account's minimum client version given.
    static MainNavigationServices services(const QString &minimumVersion)
    {
        // Only three calls are replaced. The minimum-version key is added only when non-empty, so
        // an empty argument means the account sets no minimum.
        MainNavigationServices s = MainNavigationServices::defaults();
        s.fetchUserInfo = [minimumVersion]() -> QCoro::Task<Json> {
            Json data = Json::object();
            data["userName"] = "张律师";
            if (!minimumVersion.isEmpty())
                data["orvantaMinClientVersion"] = minimumVersion.toStdString();
            co_return Json{{"code", "10000"}, {"data", data}};
        };
        s.reportVersion = [](QString) -> QCoro::Task<> { co_return; };
        // The client reports 1.0.0, the same as appVersionProvider after init. So a minimum of
        // 1.5.0 or an offer of 1.2.0 or 2.0.0 is newer.
        s.appVersion = [] { return QStringLiteral("1.0.0"); };
        return s;
    }
    std::unique_ptr<MainNavigationScreen> makeFrame(const QString &minimumVersion = QString())
    {
        // The first callback is left empty. The second is the exit path, and each call adds one to
        // m_exits.
        auto frame = std::make_unique<MainNavigationScreen>(
            MainNavigationScreen::Callback{},
            [this]() -> QCoro::Task<> {
                ++m_exits;
                co_return;
            },
            services(minimumVersion));
        // The size matches the 1280x800 screenshots taken in the tests.
        frame->resize(1280, 800);
        frame->show();
        return frame;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_service = std::make_unique<testsupport::StandinServiceProcess>();
        QVERIFY(m_service->isRunning());
        qputenv("ORVANTA_API_BASE", m_service->baseUrl().toUtf8());
        // The token is placed in preferences, the secret store and the request singleton, so
        // authenticated calls carry it.
        Preferences::set(prefs::tokenType, QStringLiteral("Bearer"));
        testsupport::await(SecretStore::write(secrets::token, QStringLiteral("abc")));
        Request::instance().setAuthToken(QStringLiteral("Bearer"), QStringLiteral("abc"));
        const QString base = QDir::homePath() + QStringLiteral("/.orvanta");
        QVERIFY(QDir().mkpath(base));
        // The base directory is created first, because the client is initialised with paths under
        // it.
        QVERIFY(testsupport::await(GavrinClient::initialize(base, gavrinDatabasePath(base))));
        // Frozen animations make cards appear and vanish without transitions, which keeps
        // screenshots and polling stable.
        ui::setAnimationsFrozen(true);
        // Installer starts are appended to m_opened, so a test can count and inspect them.
        testsupport::recordInstallerStarts(m_opened);
    }

    void init()
    {
        m_service->reset();
        updateStateProvider().set(UpdateState{});
        appVersionProvider().setData(QStringLiteral("1.0.0"));
        m_opened.clear();
        m_exits = 0;
    }

    void cleanupTestCase() { testsupport::await(GavrinClient::shutdown()); }

    void newerMinimumVersionForcesTheUpdateAtStartup()
    {
        // The offer is 2.0.0 and the account minimum is 1.5.0, both above the client's 1.0.0. That
        // combination is what marks the update as forced.
        m_service->setState({{"latestVersion", "2.0.0"}});
        auto frame = makeFrame(QStringLiteral("1.5.0"));
        QTRY_VERIFY(shownReminder(frame.get()));
        UpdateReminderOverlay *card = shownReminder(frame.get());
        QVERIFY(updateStateProvider().value().forced);
        // A forced card hides its close button, both before and after the installer starts.
        QVERIFY(!closeShown(card));
        // It downloads, checks and starts the installer by itself, then leaves through the exit path.
        QTRY_COMPARE(m_exits, 1);
        QCOMPARE(m_opened.size(), 1);
        // The installer file name carries the offered version, not the minimum.
        QVERIFY(m_opened[0].endsWith(QLatin1String("/Miravel-Setup-2.0.0.sh")));
        QVERIFY(!closeShown(card));

        // Unforced checks are skipped while it shows.
        const size_t checks = m_service->requestsTo(QStringLiteral("/orvanta/version/latestVersion")).size();
        testsupport::await(updateStateProvider().checkForUpdate());
        QCOMPARE(m_service->requestsTo(QStringLiteral("/orvanta/version/latestVersion")).size(), checks);
    }

    void manualCheckThenTheReminder()
    {
        // The offered version equals the client's, so the check finds nothing newer.
        m_service->setState({{"latestVersion", "1.0.0"}});
        auto frame = makeFrame();
        chooseFromUserMenu(*frame, QStringLiteral("检查更新"));
        QTRY_VERIFY(checkCard(frame.get()));
        QTRY_COMPARE(cardTitle(checkCard(frame.get())), QStringLiteral("已是最新版本"));
        ORVANTA_VERIFY_SCREENSHOT(*frame, QSize(1280, 800), "main_navigation", "update_up_to_date");
        QTest::mouseClick(checkCard(frame.get())->findChild<QWidget *>(QStringLiteral("updateCardClose")),
                          Qt::LeftButton);
        QTRY_VERIFY(!checkCard(frame.get()));
        QVERIFY(!shownReminder(frame.get()));

        // Now 1.2.0 is on offer, newer than 1.0.0, so the same menu pick leads to the reminder.
        m_service->setState({{"latestVersion", "1.2.0"}});
        chooseFromUserMenu(*frame, QStringLiteral("检查更新"));
        QTRY_VERIFY(shownReminder(frame.get()));
        QTRY_VERIFY(!checkCard(frame.get())); // closed at once: the reminder takes over
        UpdateReminderOverlay *card = shownReminder(frame.get());
        QCOMPARE(cardTitle(card), QStringLiteral("发现新版本"));
        QCOMPARE(card->findChild<QLabel *>(QStringLiteral("updateCardVersion"))->text(), QStringLiteral("v1.2.0"));
        ORVANTA_VERIFY_SCREENSHOT(*frame, QSize(1280, 800), "main_navigation", "update_reminder");
        // The user menu's anchor under the card draws nothing, so no edge of it peeks out.
        auto *anchor = frame->findChild<UserMenuAnchor *>();
        QVERIFY(anchor && anchor->isCovered());

        // A page opened while the card shows stays beneath it.
        currentNavigationProvider().set(NavigationItem::appStore);
        QTRY_COMPARE(frame->activePage()->objectName(), QStringLiteral("appStoreScreen"));
        QWidget *hit = frame->childAt(card->mapTo(frame.get(), card->rect().center()));
        QVERIFY(hit && (hit == card || card->isAncestorOf(hit)));
        // Back on the chat page before dismissing the card.
        currentNavigationProvider().set(NavigationItem::chat);

        QTest::mouseClick(card->findChild<ui::Button *>(QStringLiteral("updateLater")), Qt::LeftButton);
        QTRY_VERIFY(!shownReminder(frame.get()));
        // Dismissing the card uncovers the anchor again.
        QVERIFY(!anchor->isCovered());
        // The next periodic check that finds it again shows it again.
        testsupport::await(updateStateProvider().checkForUpdate());
        QTRY_VERIFY(shownReminder(frame.get()));
        // An unforced update never triggers the exit path.
        QCOMPARE(m_exits, 0);
    }

    // The reminder card stays hidden until an update is offered: it is built
    // after the frame's first paint, or at once for an offer made before it;
    // either way the offer shows it.
    void reminderCardIsBuiltAfterTheFirstFrame_data()
    {
        // Each row decides whether the offer is made before the frame is built.
        QTest::addColumn<bool>("offerFirst");
        QTest::newRow("offer after the first frame") << false;
        QTest::newRow("offer before the frame") << true;
    }
    void reminderCardIsBuiltAfterTheFirstFrame()
    {
        QFETCH(bool, offerFirst);
        m_service->setState({{"latestVersion", "1.2.0"}});
        if (offerFirst) {
            testsupport::await(updateStateProvider().checkForUpdate());
            // An offer made before construction already sets showReminder in the shared state.
            QVERIFY(updateStateProvider().value().showReminder);
        }
        // The frame lives on the stack with both callbacks empty and is not shown yet.
        MainNavigationScreen frame(MainNavigationScreen::Callback{}, MainNavigationScreen::Callback{}, services({}));
        const auto reminder = [&frame] {
            return frame.findChild<UpdateReminderOverlay *>(QStringLiteral("updateReminderCard"));
        };
        // Before the first show, the card exists only when the offer came first.
        QCOMPARE(reminder() != nullptr, offerFirst);

        frame.resize(1280, 800);
        frame.show();
        // After showing, the card exists in both rows.
        QTRY_VERIFY(reminder());
        if (!offerFirst) {
            QVERIFY(!shownReminder(&frame));
            testsupport::await(updateStateProvider().checkForUpdate());
        }
        QTRY_VERIFY(shownReminder(&frame));
        // Exactly one card exists, so building it after the first paint does not add a second to
        // the one built early.
        QCOMPARE(frame.findChildren<UpdateReminderOverlay *>().size(), 1);
    }

    void feedbackFromTheMenuHasNoWorkspace()
    {
        auto frame = makeFrame();
        chooseFromUserMenu(*frame, QStringLiteral("意见反馈"));
        FeedbackDialog *dialog = nullptr;
        // The dialog is looked up under the top-level window, not the frame. The assignment sits
        // inside QTRY_VERIFY so each poll refreshes the pointer.
        QTRY_VERIFY((dialog = frame->window()->findChild<FeedbackDialog *>()));
        // Opened from the menu, the form carries no workspace directory.
        QVERIFY(!dialog->form()->workspaceDir());
        QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("dialogClose")), Qt::LeftButton);
        // Closing removes the dialog from the window entirely.
        QTRY_VERIFY(!frame->window()->findChild<FeedbackDialog *>());
    }
};

// The macro supplies main() for this test class.
ORVANTA_TEST_MAIN(TestMainNavigationUpdates)
#include "test_main_navigation_updates.moc"
