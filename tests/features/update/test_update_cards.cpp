// The update check card and the update reminder card on screen, against the
// stand-in service's version answer and installer: their texts and buttons
// by phase, the clicks, and the pictures.
#include "core/util/async.h"
#include "features/update/controllers/update_check_controller.h"
#include "features/update/controllers/update_reminder_controller.h"
#include "features/update/ui/update_check_overlay.h"
#include "features/update/ui/update_reminder_overlay.h"
#include "screens/main_navigation/update_card_corner.h"
#include "services/update/app_version_provider.h"
#include "services/update/update_notifier.h"
#include "services/update/update_service.h"
#include "support/async_wait.h"
#include "support/screenshot.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"
#include "support/update_test_support.h"
#include "ui/look/motion.h"
#include "ui/widgets/button.h"
#include "ui/widgets/linear_progress.h"

#include <QLabel>
#include <memory>

using namespace std::chrono_literals;
using testsupport::await;

namespace {

// Size of the host page and of every screenshot taken of it.
const QSize kHostSize(340, 260);

// A page with the frame's corner at its bottom-left, as the frame has it.
struct Host {
    QWidget page;
    UpdateCardCorner *corner = nullptr;
    Host()
    {
        page.resize(kHostSize);
        // The corner is parented to the page. Each card is parented to the corner and registered
        // on it, so the corner shows whichever card is set.
        corner = new UpdateCardCorner(&page);
        page.show();
    }
    UpdateCheckOverlay *check(std::function<void()> onClose)
    {
        auto *card = new UpdateCheckOverlay(std::move(onClose), corner);
        corner->setCheckCard(card);
        return card;
    }
    UpdateReminderOverlay *reminder(UpdateReminderOverlay::ExitCallback onExit)
    {
        auto *card = new UpdateReminderOverlay(std::move(onExit), corner);
        corner->setReminderCard(card);
        return card;
    }
};

// Hidden labels count as empty: isVisibleTo(card) is checked, so labels from other phases do not
// leak into comparisons.
QString labelText(QWidget *card, const char *name)
{
    auto *label = card->findChild<QLabel *>(QString::fromLatin1(name));
    return label && label->isVisibleTo(card) ? label->text() : QString();
}

// The visible buttons' texts, left to right.
QStringList buttons(QWidget *card)
{
    QList<ui::Button *> shown;
    for (ui::Button *b : card->findChildren<ui::Button *>())
        if (b->isVisibleTo(card))
            shown << b;
    // findChildren returns creation order, so the buttons are sorted by x to read left to right.
    std::sort(shown.begin(), shown.end(), [](ui::Button *a, ui::Button *b) { return a->x() < b->x(); });
    QStringList texts;
    for (ui::Button *b : shown)
        texts << b->text();
    return texts;
}

bool closeShown(QWidget *card)
{
    return card->findChild<QWidget *>(QStringLiteral("updateCardClose"))->isVisibleTo(card);
}

ui::Button *button(QWidget *card, const char *name) { return card->findChild<ui::Button *>(QString::fromLatin1(name)); }

} // namespace

class TestUpdateCards : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::StandinServiceProcess> m_service;
    // Paths of installers the app tried to start, filled through recordInstallerStarts.
    QStringList m_opened;
    // How many times a reminder card called its exit callback.
    int m_exits = 0;

    UpdateNotifier &notifier() { return updateStateProvider(); }
    UpdateReminderOverlay::ExitCallback exitCallback()
    {
        return [this]() -> QCoro::Task<> {
            ++m_exits;
            co_return;
        };
    }
    // Makes the service answer `version` as the latest release, then waits for a full check;
    // `forced` is passed on to the check.
    void offer(const char *version, bool forced = false)
    {
        m_service->setState({{"latestVersion", version}});
        await(notifier().checkForUpdate(forced));
    }

    // A reminder card offering 1.2.0 whose "立即更新" has been clicked.
    UpdateReminderOverlay *startUpdate(Host &host)
    {
        offer("1.2.0");
        auto *card = host.reminder(exitCallback());
        QTest::mouseClick(button(card, "updateNow"), Qt::LeftButton);
        return card;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // One service process serves all tests, and ORVANTA_API_BASE points the app at its URL.
        m_service = std::make_unique<testsupport::StandinServiceProcess>();
        QVERIFY(m_service->isRunning());
        qputenv("ORVANTA_API_BASE", m_service->baseUrl().toUtf8());
        // Frozen animations keep the screenshots steady and the slide-ins immediate.
        ui::setAnimationsFrozen(true);
        testsupport::recordInstallerStarts(m_opened);
    }

    void init()
    {
        // Runs before each test: service state and providers are reset, and the app reports 1.0.0,
        // so any higher offer counts as an update.
        m_service->reset();
        ProviderScope::current().reset();
        appVersionProvider().setData(QStringLiteral("1.0.0"));
        m_opened.clear();
        m_exits = 0;
    }

    void checkCardPhases_data()
    {
        QTest::addColumn<QString>("offered"); // empty: the service refuses
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("state");
        QTest::newRow("up to date") << "1.0.0"
                                    << "已是最新版本"
                                    << "当前已是最新版本，无需更新。"
                                    << "up_to_date";
        // An empty offer makes the service answer with an error code, which the card shows as a
        // failed check.
        QTest::newRow("failed") << ""
                                << "检测更新失败"
                                << "检查更新失败，请稍后重试"
                                << "error";
    }
    void checkCardPhases()
    {
        QFETCH(QString, offered);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, state);
        // Answered late enough to picture the card while it checks.
        m_service->script({{"path", "/orvanta/version/latestVersion"},
                           {"delayMs", 400},
                           {"body", offered.isEmpty() ? Json{{"code", "50000"}, {"msg", "x"}}
                                                      : Json{{"code", "10000"},
                                                             {"data",
                                                              {{"version", offered.toStdString()},
                                                               {"downloadUrl", "https://cdn.invalid/i.dmg"}}}}}});
        Host host;
        int closes = 0;
        auto *card = host.check([&closes] { ++closes; });
        // The card closes by itself after this delay, so the result can be pictured before it
        // goes.
        card->controller()->setCloseDelayForTesting(1000ms);
        QCOMPARE(labelText(card, "updateCardTitle"), QStringLiteral("正在检测更新..."));
        QCOMPARE(labelText(card, "updateCheckText"), QStringLiteral("请稍候..."));
        // The check begins only after the card has slid in, hence QTRY.
        QTRY_VERIFY(notifier().value().isChecking); // started once it slid in
        ORVANTA_VERIFY_SCREENSHOT(host.page, kHostSize, "update_check_card", "checking");

        QTRY_COMPARE(labelText(card, "updateCardTitle"), title);
        QCOMPARE(labelText(card, "updateCheckText"), text);
        QVERIFY(closeShown(card));
        ORVANTA_VERIFY_SCREENSHOT(host.page, kHostSize, "update_check_card", state);
        QTRY_COMPARE(closes, 1); // by itself after the delay
    }

    void checkCardClosesAtOnceWhenAnUpdateIsFoundOrOnItsButton()
    {
        // 1.5.0 is newer than 1.0.0, so the card closes at once, without showing a result, and the
        // reminder is raised.
        m_service->setState({{"latestVersion", "1.5.0"}});
        Host host;
        int closes = 0;
        auto *card = host.check([&closes] { ++closes; });
        QTRY_COMPARE(closes, 1);
        QVERIFY(notifier().value().showReminder);
        QCOMPARE(labelText(card, "updateCardTitle"), QStringLiteral("正在检测更新..."));

        // The close button while the check still runs; the check itself goes on.
        m_service->script(
            {{"path", "/orvanta/version/latestVersion"},
             {"delayMs", 300},
             {"body", {{"code", "10000"}, {"data", {{"version", "1.0.0"}, {"downloadUrl", "https://h/i"}}}}}});
        // The reminder from the first check is dismissed before the second card opens.
        notifier().dismissReminder();
        closes = 0;
        auto *second = host.check([&closes] { ++closes; });
        QTRY_VERIFY(notifier().value().isChecking);
        QTest::mouseClick(second->findChild<QWidget *>(QStringLiteral("updateCardClose")), Qt::LeftButton);
        QTRY_COMPARE(closes, 1);
        QTRY_VERIFY(!notifier().value().isChecking);
        // A short wait shows that the check finishing later does not call onClose a second time.
        QTest::qWait(50);
        QCOMPARE(closes, 1);
    }

    void reminderOffersThenDownloadsLaunchesAndExits()
    {
        offer("1.2.0");
        Host host;
        auto *card = host.reminder(exitCallback());
        QCOMPARE(labelText(card, "updateCardTitle"), QStringLiteral("发现新版本"));
        QCOMPARE(labelText(card, "updateCardVersion"), QStringLiteral("v1.2.0"));
        QCOMPARE(buttons(card), (QStringList{QStringLiteral("稍后提醒"), QStringLiteral("立即更新")}));
        QVERIFY(closeShown(card));
        ORVANTA_VERIFY_SCREENSHOT(host.page, kHostSize, "update_reminder_card", "offer");
        QTest::qWait(50);
        // Even after 50 ms nothing has started, because an unforced offer waits for a click.
        QVERIFY(!card->controller()->started()); // not forced: waits for the user

        // Held midway: the card shows the status, the bar and the percentage.
        bool release = false;
        // Wraps the real download, then reports a status and 0.4235 progress and holds until
        // `release`, so the midway state can be checked.
        card->controller()->setDownloader([&release](std::function<void(double)> progress,
                                                     std::function<void(QString)> status, QString url,
                                                     QString sha256) -> QCoro::Task<std::optional<QString>> {
            auto real = UpdateService::instance().downloadInstaller({}, {}, url, sha256);
            std::optional<QString> file = co_await std::move(real);
            status(QStringLiteral("正在下载更新..."));
            progress(0.4235);
            while (!release)
                co_await async::delay(10ms);
            co_return file;
        });
        QTest::mouseClick(button(card, "updateNow"), Qt::LeftButton);
        // 0.4235 is shown to one decimal as 42.4%.
        QTRY_COMPARE(labelText(card, "updateReminderPercent"), QStringLiteral("42.4%"));
        QCOMPARE(labelText(card, "updateCardTitle"), QStringLiteral("正在下载更新"));
        QCOMPARE(labelText(card, "updateReminderMessage"), QStringLiteral("正在下载更新..."));
        QCOMPARE(card->findChild<ui::LinearProgress *>()->value(), std::optional<double>(0.4235));
        QVERIFY(buttons(card).isEmpty());
        QVERIFY(!closeShown(card));
        ORVANTA_VERIFY_SCREENSHOT(host.page, kHostSize, "update_reminder_card", "downloading");

        release = true;
        // Once released, the downloaded installer is started and the exit callback runs exactly
        // once.
        QTRY_COMPARE(m_exits, 1);
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(m_opened[0].endsWith(QLatin1String("/Miravel-Setup-1.2.0.sh")));
    }

    void reminderBeforeTheFirstProgressAndWhileLaunching()
    {
        offer("1.2.0");
        Host host;
        auto *card = host.reminder(exitCallback());
        bool release = false;
        card->controller()->setDownloader(
            [&release](auto, auto, QString, QString) -> QCoro::Task<std::optional<QString>> {
                while (!release)
                    co_await async::delay(10ms);
                co_return std::nullopt;
            });
        QTest::mouseClick(button(card, "updateNow"), Qt::LeftButton);
        QCoreApplication::processEvents(); // the card renders on the next turn
        QCOMPARE(labelText(card, "updateReminderMessage"), QStringLiteral("正在下载..."));
        // Before any progress the text reads 0.0% and the bar has no value, which is its
        // indeterminate state.
        QCOMPARE(labelText(card, "updateReminderPercent"), QStringLiteral("0.0%"));
        QCOMPARE(card->findChild<ui::LinearProgress *>()->value(), std::nullopt); // indeterminate
        release = true;
        QTRY_COMPARE(labelText(card, "updateCardTitle"), QStringLiteral("更新失败"));
        QCOMPARE(labelText(card, "updateReminderMessage"), QStringLiteral("下载失败，请稍后重试"));

        // "重试" starts over; the installer start is held to show the launching phase.
        bool opened = false;
        // The opener is held until `opened` turns true, so the launching phase stays on screen.
        UpdateService::instance().setOpenerForTesting([&opened](QString) -> QCoro::Task<bool> {
            while (!opened)
                co_await async::delay(10ms);
            co_return true;
        });
        // The test downloader is cleared, so the retry downloads from the service process.
        card->controller()->setDownloader({});
        QTest::mouseClick(button(card, "updateRetry"), Qt::LeftButton);
        QTRY_COMPARE(labelText(card, "updateCardTitle"), QStringLiteral("准备安装"));
        QCOMPARE(labelText(card, "updateReminderWait"), QStringLiteral("正在启动安装程序..."));
        QVERIFY(buttons(card).isEmpty());
        ORVANTA_VERIFY_SCREENSHOT(host.page, kHostSize, "update_reminder_card", "launching");
        opened = true;
        QTRY_COMPARE(m_exits, 1);
        // The opener was replaced above, so the recorder is installed again for the tests that
        // follow.
        testsupport::recordInstallerStarts(m_opened);
    }

    void mismatchingInstallerFailsAndLaunchesNothing()
    {
        // The service serves an installer that fails the download's check, so nothing is started.
        m_service->setState({{"installerCorrupt", true}});
        Host host;
        auto *card = startUpdate(host);
        QTRY_COMPARE(labelText(card, "updateCardTitle"), QStringLiteral("更新失败"));
        QCOMPARE(labelText(card, "updateReminderMessage"), QStringLiteral("下载失败，请稍后重试"));
        QCOMPARE(buttons(card), (QStringList{QStringLiteral("关闭"), QStringLiteral("重试")}));
        ORVANTA_VERIFY_SCREENSHOT(host.page, kHostSize, "update_reminder_card", "error");
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(m_exits, 0);

        // A failed installer start keeps the application running.
        m_service->setState({{"installerCorrupt", false}});
        // The installer start reports failure, so the app must not exit.
        UpdateService::instance().setOpenerForTesting([](QString) -> QCoro::Task<bool> { co_return false; });
        QTest::mouseClick(button(card, "updateRetry"), Qt::LeftButton);
        QTRY_COMPARE(labelText(card, "updateReminderMessage"), QStringLiteral("启动安装程序失败"));
        QCOMPARE(m_exits, 0);
        // Dismissing hides the reminder but keeps the update information.
        QTest::mouseClick(button(card, "updateDismiss"), Qt::LeftButton);
        QVERIFY(!notifier().value().showReminder);
        QVERIFY(notifier().value().updateInfo);
        QTRY_VERIFY(card->isHidden());
        QTRY_VERIFY(!host.corner->isVisible());

        // A later check that finds it again offers it afresh, not the old failure.
        offer("1.2.0");
        QTRY_VERIFY(card->isVisible());
        QCOMPARE(labelText(card, "updateCardTitle"), QStringLiteral("发现新版本"));
        QCOMPARE(buttons(card), (QStringList{QStringLiteral("稍后提醒"), QStringLiteral("立即更新")}));
        QVERIFY(!card->controller()->started());
        testsupport::recordInstallerStarts(m_opened);
    }

    // The card's download holds the installer to the size of the version answer.
    void installerPastTheAnsweredSizeFailsAndLaunchesNothing()
    {
        // The body is 4096 bytes while the version answer gives 1024, so the download must stop
        // and fail.
        m_service->setState({{"installerBytes", std::string(4096, 'i')}, {"installerSize", 1024}});
        Host host;
        auto *card = startUpdate(host);
        QTRY_COMPARE(labelText(card, "updateCardTitle"), QStringLiteral("更新失败"));
        QCOMPARE(labelText(card, "updateReminderMessage"), QStringLiteral("下载失败，请稍后重试"));
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(m_exits, 0);
    }

    void forcedReminderHasNoWayOutAndStartsByItself()
    {
        // A forced offer: the card has no buttons and no close mark, and the download starts by
        // itself.
        offer("3.0.0", true);
        Host host;
        // Shown at once; the download starts once it has slid in (after this turn of the loop).
        auto *card = host.reminder(exitCallback());
        QVERIFY(card->isVisibleTo(&host.page));
        bool release = false;
        card->controller()->setDownloader(
            [&release](auto, auto, QString, QString) -> QCoro::Task<std::optional<QString>> {
                while (!release)
                    co_await async::delay(10ms);
                co_return std::nullopt;
            });
        QCOMPARE(labelText(card, "updateCardTitle"), QStringLiteral("需要更新"));
        QCOMPARE(labelText(card, "updateReminderWait"), QStringLiteral("即将开始下载更新..."));
        QVERIFY(buttons(card).isEmpty());
        QVERIFY(!closeShown(card));
        QVERIFY(!card->controller()->started());
        // Held before it slides in: the reminder as it stands until the download starts.
        card->controller()->holdAutoStartForTesting(true);
        ORVANTA_VERIFY_SCREENSHOT(host.page, kHostSize, "update_reminder_card", "forced_reminder");
        QCOMPARE(labelText(card, "updateReminderWait"), QStringLiteral("即将开始下载更新..."));
        QVERIFY(!card->controller()->started());
        card->controller()->holdAutoStartForTesting(false);
        QTRY_VERIFY(card->controller()->started());
        // Started, no progress yet: the forced reminder as the user first sees it.
        ORVANTA_VERIFY_SCREENSHOT(host.page, kHostSize, "update_reminder_card", "forced_started");
        release = true;
        QTRY_COMPARE(labelText(card, "updateCardTitle"), QStringLiteral("更新失败"));
        // After a forced failure only 重试 is offered; there is no close mark.
        QCOMPARE(buttons(card), QStringList{QStringLiteral("重试")});
        QVERIFY(!closeShown(card));
        ORVANTA_VERIFY_SCREENSHOT(host.page, kHostSize, "update_reminder_card", "forced_error");
    }

    void reminderShowsNothingWithoutAVersion()
    {
        // Without an offered version the reminder card and the corner stay hidden.
        Host host;
        auto *card = host.reminder(exitCallback());
        QVERIFY(card->isHidden());
        QVERIFY(labelText(card, "updateCardTitle").isEmpty());
        QVERIFY(buttons(card).isEmpty());
        QVERIFY(!host.corner->isVisible());
    }
};

ORVANTA_TEST_MAIN(TestUpdateCards)
#include "test_update_cards.moc"
