// The app store tab's widgets against the stand-in service: the sections and
// their cards, the message states, install folders made by hand, the card
// actions and their snack bars, the uninstall dialog, and their screenshots.
#include "core/navigation/navigation_item.h"
#include "features/app_store/controllers/app_store_controller.h"
#include "features/app_store/ui/app_store_card.h"
#include "features/app_store/ui/app_store_grid.h"
#include "features/app_store/ui/app_store_palette.h"
#include "features/app_store/ui/app_store_screen.h"
#include "features/expert/expert_test_support.h"
#include "support/guarded_text.h"
#include "support/screenshot.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"
#include "ui/look/theme_stores.h"
#include "ui/shell/snack_bar_host.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/own_label.h"

#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace {

// Every window screenshot is taken and compared at this size.
const QSize kWindow(900, 720);

// Same HOME-only root as the controller tests; init() clears it and tests create folders in it.
QString appsRoot() { return qEnvironmentVariable("HOME") + QStringLiteral("/.orvanta/apps"); }

// Lists card ids in the grid's order, so section contents compare as ordered lists.
QStringList idsOf(const AppStoreGrid *grid)
{
    QStringList ids;
    for (const AppStoreCard *card : grid->cards())
        ids << card->app().appId;
    return ids;
}

// Returns null when no card in the grid has the id.
AppStoreCard *cardOf(const AppStoreGrid *grid, const QString &id)
{
    for (AppStoreCard *card : grid->cards())
        if (card->app().appId == id)
            return card;
    return nullptr;
}

} // namespace

// Drives the real screen inside a window, with the shared snack-bar host attached, against the
// service process started once per run.
class TestAppStoreView : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::StandinServiceProcess> m_service;
    // The window owns the screen through Qt parenting; m_screen is only a borrowed pointer, which
    // cleanup() nulls after the window goes.
    std::unique_ptr<QWidget> m_window;
    AppStoreScreen *m_screen = nullptr;

    // Builds a window the screen fills edge to edge and attaches the snack bar to it, so messages
    // paint inside the screenshots. With waitLoaded false it returns before the first load ends,
    // so the loading state can be seen.
    void openTab(bool waitLoaded = true)
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(kWindow);
        auto *column = new QVBoxLayout(m_window.get());
        column->setContentsMargins(0, 0, 0, 0);
        m_screen = new AppStoreScreen(NavigationItem::appStore, m_window.get());
        column->addWidget(m_screen);
        SnackBarHost::instance().attach(m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        if (!waitLoaded)
            return;
        QTRY_VERIFY(!m_screen->controller().state().loading);
        // A short wait lets the freshly built cards paint before a screenshot.
        QTest::qWait(20);
    }

private Q_SLOTS:
    void initTestCase() { experttest::startService(m_service); }

    // Also hides any snack bar left from the previous test, so message counts and screenshots
    // start empty.
    void init()
    {
        m_service->reset();
        QDir(appsRoot()).removeRecursively();
        SnackBarHost::instance().hideCurrent();
    }

    // Destroying the window destroys the screen with it, so the raw pointer must not outlive this.
    void cleanup()
    {
        m_window.reset();
        m_screen = nullptr;
    }

    void sectionsFollowTheFoldersOnDisk()
    {
        // The folder exists before the first load, so contractCompare starts in the installed
        // section.
        QVERIFY(QDir().mkpath(appsRoot() + QStringLiteral("/contractCompare")));
        openTab();
        QCOMPARE(idsOf(m_screen->installedGrid()), QStringList{"contractCompare"});
        QCOMPARE(idsOf(m_screen->availableGrid()), (QStringList{"docSigner", "evidenceCam", "courtCalendar"}));
        // The count chips follow the split: one installed, three available.
        QCOMPARE(m_screen->findChild<ui::Chip *>(QStringLiteral("appInstalledCount"))->text(), QStringLiteral("1"));
        QCOMPARE(m_screen->findChild<ui::Chip *>(QStringLiteral("appAvailableCount"))->text(), QStringLiteral("3"));
        AppStoreCard *installed = cardOf(m_screen->installedGrid(), QStringLiteral("contractCompare"));
        // Installed cards offer open and uninstall but no install, while available cards offer
        // install.
        QVERIFY(installed->openButton() && installed->uninstallButton() && !installed->installButton());
        QVERIFY(cardOf(m_screen->availableGrid(), QStringLiteral("docSigner"))->installButton());
        QVERIFY(!m_screen->findChild<QWidget *>(QStringLiteral("appInstalledEmpty"))->isVisible());
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "app_store", "default");

        // The folder removed: back among the others at the next activation.
        QDir(appsRoot() + QStringLiteral("/contractCompare")).removeRecursively();
        m_screen->setCurrentNavigationItem(NavigationItem::chat);
        m_screen->setCurrentNavigationItem(NavigationItem::appStore);
        // QTRY because the grids are rebuilt after the activation rather than in the same call.
        QTRY_VERIFY(m_screen->installedGrid()->cards().isEmpty());
        QCOMPARE(m_screen->availableGrid()->cards().size(), 4);
        QVERIFY(!m_screen->installedGrid()->isVisible());
        // An empty section says so instead of showing nothing.
        auto *empty = m_screen->findChild<QWidget *>(QStringLiteral("appInstalledEmpty"));
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(empty->findChild<QLabel *>(QStringLiteral("appInstalledEmptyText"))->text(),
                 QStringLiteral("暂无已安装应用。"));
    }

    // While the list is on its way.
    void aListOnItsWay()
    {
        // Delays up to 100 list requests by 2500 ms each and then passes them to the normal
        // answer, so the loading state lasts long enough to capture.
        m_service->script({{"path", "/orvanta/apps/list"}, {"times", 100}, {"delayMs", 2500}, {"passThrough", true}});
        openTab(false);
        QTRY_VERIFY(m_screen->controller().state().loading);
        QTest::qWait(20);
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "app_store", "loading");
        // The timeout is well above the 2500 ms delay, so the load finishes within it.
        QTRY_VERIFY_WITH_TIMEOUT(!m_screen->controller().state().loading, 10000);
        QCOMPARE(m_screen->availableGrid()->cards().size(), 4);
    }

    void messagesInsteadOfSections_data()
    {
        // A null script stands for an empty list set through setState; otherwise the script fails
        // the next list request.
        QTest::addColumn<Json>("script"); // null: an empty list
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("state");
        QTest::newRow("empty list") << Json() << "应用商店当前仅支持 Windows 平台"
                                    << "empty";
        QTest::newRow("failed load") << Json{{"path", "/orvanta/apps/list"},
                                             {"body", {{"code", "50000"}, {"msg", "应用服务维护中"}}}}
                                     << "加载应用列表失败：应用服务维护中"
                                     << "error";
    }

    void messagesInsteadOfSections()
    {
        QFETCH(Json, script);
        QFETCH(QString, message);
        QFETCH(QString, state);
        if (script.is_null())
            m_service->setState({{"apps", Json::array()}});
        else
            m_service->script(script);
        openTab();
        auto *text = m_screen->findChild<QLabel *>(QStringLiteral("appStoreMessage"));
        QTRY_COMPARE(text->text(), message);
        QVERIFY(text->isVisible());
        // While a message shows, the sections container is hidden.
        QVERIFY(!m_screen->findChild<QWidget *>(QStringLiteral("appStoreSections"))->isVisible());
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "app_store", state);
    }

    void cardActionsSayWhatThisPlatformCannotDo()
    {
        // The folder makes evidenceCam installed, so open and uninstall can be clicked on its
        // card.
        QVERIFY(QDir().mkpath(appsRoot() + QStringLiteral("/evidenceCam")));
        openTab();
        QSignalSpy shown(&SnackBarHost::instance(), &SnackBarHost::messageShown);

        // Two quick clicks on "安装": one install, one message.
        AppStoreCard *signer = cardOf(m_screen->availableGrid(), QStringLiteral("docSigner"));
        QTest::mouseClick(signer->installButton(), Qt::LeftButton);
        QTest::mouseClick(signer->installButton(), Qt::LeftButton);
        // First wait for the one message, then wait a little more and check that the second click
        // added none.
        QTRY_COMPARE(shown.size(), 1);
        QTest::qWait(30);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().first().toString(), QStringLiteral("安装应用失败：应用商店安装目前仅支持 Windows"));
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "app_store", "install_snack");

        QTest::mouseClick(cardOf(m_screen->installedGrid(), QStringLiteral("evidenceCam"))->openButton(),
                          Qt::LeftButton);
        QTRY_COMPARE(SnackBarHost::instance().currentMessage(),
                     QStringLiteral("启动应用失败：应用商店启动目前仅支持 Windows"));

        // "取消" leaves the card as it was.
        QTest::mouseClick(cardOf(m_screen->installedGrid(), QStringLiteral("evidenceCam"))->uninstallButton(),
                          Qt::LeftButton);
        // The dialog is searched for again on every try, because the assignment sits inside the
        // QTRY condition.
        QWidget *confirm = nullptr;
        QTRY_VERIFY((confirm = m_window->findChild<QWidget *>(QStringLiteral("confirmDialog"))) &&
                    confirm->isVisible());
        QCOMPARE(confirm->findChild<QLabel *>(QStringLiteral("confirmMessage"))->text(),
                 QStringLiteral("确定卸载「证据拍照」吗？"));
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "app_store", "uninstall_confirm");
        // Records the count, so cancelling can be shown to add no message.
        const int before = int(shown.size());
        QTest::mouseClick(confirm->findChild<QWidget *>(QStringLiteral("confirmCancel")), Qt::LeftButton);
        QTRY_VERIFY(!m_window->findChild<QWidget *>(QStringLiteral("confirmDialog")));
        QTest::qWait(20);
        QCOMPARE(int(shown.size()), before);
        QCOMPARE(idsOf(m_screen->installedGrid()), QStringList{"evidenceCam"});

        QTest::mouseClick(cardOf(m_screen->installedGrid(), QStringLiteral("evidenceCam"))->uninstallButton(),
                          Qt::LeftButton);
        QTRY_VERIFY((confirm = m_window->findChild<QWidget *>(QStringLiteral("confirmDialog"))) &&
                    confirm->isVisible());
        // Accepting tries the uninstall, which is refused, so the card stays in the installed
        // section.
        QTest::mouseClick(confirm->findChild<QWidget *>(QStringLiteral("confirmAccept")), Qt::LeftButton);
        QTRY_COMPARE(SnackBarHost::instance().currentMessage(),
                     QStringLiteral("卸载应用失败：应用商店卸载目前仅支持 Windows"));
        QCOMPARE(idsOf(m_screen->installedGrid()), QStringList{"evidenceCam"});
        QTRY_VERIFY(!m_window->findChild<QWidget *>(QStringLiteral("confirmDialog")));
        QTest::qWait(50);
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "app_store", "uninstall_snack");
    }

    // The busy labels and the hovered card, on their own.
    void cardStates()
    {
        StoreAppItem app;
        app.appId = QStringLiteral("courtCalendar");
        app.toolName = QStringLiteral("开庭日历");
        app.toolDec = QStringLiteral("同步开庭排期，提前提醒，并在开庭前一天发送材料清单。");
        QWidget row;
        // Four slots 136 apart, each holding a 130-wide card with a small gap between them.
        row.resize(4 * 136, 200);
        // Flags follow the order installed, installing, uninstalling: idle available, installing,
        // idle installed, uninstalling.
        const QList<AppStoreCard *> cards = {
            new AppStoreCard(app, false, false, false, &row), new AppStoreCard(app, false, true, false, &row),
            new AppStoreCard(app, true, false, false, &row), new AppStoreCard(app, true, false, true, &row)};
        for (int i = 0; i < cards.size(); ++i)
            cards[i]->setGeometry(i * 136, 4, 130, 186);
        QCOMPARE(cards[1]->installButton()->shownLabel(), QStringLiteral("安装中"));
        QCOMPARE(cards[3]->uninstallButton()->shownLabel(), QStringLiteral("卸载中"));
        QCOMPARE(cards[2]->uninstallButton()->shownLabel(), QStringLiteral("卸载"));
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        // Hovering the first card puts its hover look in the screenshot.
        QTest::mouseMove(cards[0], QPoint(40, 40));
        QTRY_VERIFY(cards[0]->isHovered());
        ORVANTA_VERIFY_SCREENSHOT(row, row.size(), "app_store", "card_states");

        // This card has a name but no description, which has its own screenshot.
        StoreAppItem nameless;
        nameless.appId = QStringLiteral("caseArchive");
        nameless.toolName = QStringLiteral("卷宗归档");
        AppStoreCard plain(nameless, false, false, false);
        plain.resize(130, 186);
        ORVANTA_VERIFY_SCREENSHOT(plain, plain.size(), "app_store", "card_no_description");
    }

    // A description of megabytes shows as the same prose of a few pages does,
    // over the frames of a hover, and only its start is read: the rest of it
    // cannot be.
    void aCardOfAnyLengthReadsItsStart()
    {
        const QString prose = QStringLiteral("同步开庭排期并提前提醒。Syncs hearing dates.");
        const testsupport::GuardedText huge(prose, 64 * 1024, 8 * 1024 * 1024);
        // Grabs each width twice and goes from 130 to 180 and back, so repaints and resizes are
        // covered; both descriptions must give identical images frame by frame.
        const auto pictures = [](const QString &description) {
            StoreAppItem app;
            app.appId = QStringLiteral("courtCalendar");
            app.toolName = QStringLiteral("开庭日历");
            app.toolDec = description;
            AppStoreCard card(app, false, false, false);
            QList<QImage> shown;
            for (const int width : {130, 180, 130}) {
                card.resize(width, 186);
                shown << card.grab().toImage() << card.grab().toImage();
            }
            return shown;
        };
        QCOMPARE(pictures(huge.text()), pictures(testsupport::repeatedText(prose, 40000)));
    }

    // Every text of every card palette reaches the contrast the theme asks
    // (WCAG AA), against the colour actually behind it; the cards keep their
    // colours.
    void cardTextsAreReadable()
    {
        using namespace theme::appStore;
        for (const theme::Color seedColour : kSeeds) {
            // Each seed builds a palette whose base must still be the seed itself.
            const AppStorePalette p = AppStorePalette::fromBase(seedColour);
            QCOMPARE(p.base, QColor(seedColour).toRgb());
            // The pill colour is composited over the backdrop, because the action texts are
            // measured against what actually shows behind them.
            const QColor pill = theme::over(QColor(actionFill), p.textBackdrop);
            const struct {
                const char *what;
                QColor text;
                QColor behind;
            } texts[] = {
                {"name", theme::over(QColor(cardText), p.textBackdrop), p.textBackdrop},
                {"description", theme::over(QColor(cardTextSoft), p.textBackdrop), p.textBackdrop},
                {"install", p.actionText, pill},
                {"uninstall", p.uninstallText, pill},
            };
            // Each text must reach the theme's contrast threshold; the failure message names the
            // text, the seed and the ratio found.
            for (const auto &t : texts)
                QVERIFY2(theme::contrastRatio(t.text, t.behind) >= theme::kTextContrast,
                         qPrintable(QStringLiteral("%1 on %2: %3")
                                        .arg(QString::fromLatin1(t.what), QColor(seedColour).name())
                                        .arg(theme::contrastRatio(t.text, t.behind))));
        }
        // The figure itself: white on black is 21, white on the orange seed about 2.
        QCOMPARE(qRound(theme::contrastRatio(Qt::white, Qt::black)), 21);
        QVERIFY(theme::contrastRatio(Qt::white, QColor(kSeeds[3])) < 2.5);
    }

    // At every card width the grid gives (88 to 124 wide, plus the shadow's
    // margins), a busy or idle pill shows its whole label.
    void pillsFitTheirLabels()
    {
        StoreAppItem app;
        app.appId = QStringLiteral("courtCalendar");
        app.toolName = QStringLiteral("开庭日历");
        // The shadow margin sits around the face on every side, both in the card's size and in the
        // rectangle the pills must stay inside.
        const int margin = theme::appStore::kCardMargin;
        // Covers every face width from 88 to 124, the range the grid gives.
        for (int face = 88; face <= 124; ++face)
            for (const auto &[installed, installing, uninstalling] :
                 {std::tuple{true, false, true}, std::tuple{true, false, false}, std::tuple{false, true, false}}) {
                AppStoreCard card(app, installed, installing, uninstalling);
                // Height follows the grid's 1.5 rule, truncated to whole pixels.
                card.resize(face + 2 * margin, int(face * 1.5) + 2 * margin);
                // The card is shown so its layout runs before the labels and geometry are checked.
                card.show();
                QVERIFY2(
                    ui::labelsCutUnder(&card).isEmpty(),
                    qPrintable(
                        QStringLiteral("%1 at %2").arg(ui::labelsCutUnder(&card).join(QLatin1Char(','))).arg(face)));
                // The pills stay inside the card's face.
                for (auto *pill : card.findChildren<AppStoreActionButton *>())
                    QVERIFY2(card.rect().adjusted(margin, margin, -margin, -margin).contains(pill->geometry()),
                             qPrintable(QStringLiteral("%1 at %2: %3,%4 %5x%6")
                                            .arg(pill->objectName())
                                            .arg(face)
                                            .arg(pill->x())
                                            .arg(pill->y())
                                            .arg(pill->width())
                                            .arg(pill->height())));
            }
    }
};

// The .moc include after this is needed because the Q_OBJECT class is declared in this .cpp file.
ORVANTA_TEST_MAIN(TestAppStoreView)
#include "test_app_store_screen.moc"
