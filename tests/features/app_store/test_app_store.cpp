// The app store's logic: reading the service's list, install folders, the
// grid and card rules, and the tab's controller against the stand-in service
// (the split by folders on disk, every activation syncing, the actions this
// platform refuses and their busy guards).
#include "features/app_store/controllers/app_store_controller.h"
#include "features/app_store/models/app_store_rules.h"
#include "features/app_store/services/app_package_installer.h"
#include "features/app_store/services/app_store_api.h"
#include "features/expert/expert_test_support.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"

#include <QSignalSpy>

using testsupport::await;

// Registers Json with Qt's meta-type system, so QTest::addColumn<Json> and QFETCH can carry raw
// service elements through data rows.
Q_DECLARE_METATYPE(Json)

namespace {

// Collects each item's appId in list order, so one comparison checks both which apps were kept and
// the order they were kept in.
QStringList idsOf(const QList<StoreAppItem> &apps)
{
    QStringList ids;
    for (const StoreAppItem &app : apps)
        ids << app.appId;
    return ids;
}

// Builds the install root from HOME alone. It matches findAppsRoot only while USERPROFILE is
// unset, and appsRootFromTheEnvironment unsets it again after every row. init() wipes this folder,
// and tests create folders in it to mark apps as installed.
QString appsRoot() { return qEnvironmentVariable("HOME") + QStringLiteral("/.orvanta/apps"); }

// Builds an item whose name equals its id, which is all installDirName needs from the rows that
// feed it.
StoreAppItem app(const QString &id)
{
    StoreAppItem item;
    item.appId = id;
    item.toolName = id;
    return item;
}

// Takes the first argument of each emission as a string, so the snack-bar messages compare as one
// list in the order they were emitted.
QStringList texts(const QSignalSpy &spy)
{
    QStringList all;
    for (const QList<QVariant> &args : spy)
        all << args.at(0).toString();
    return all;
}

} // namespace

// Covers parsing, install folders, layout rules and the controller, against a service process
// started once for the whole run and reset before each test.
class TestAppStore : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::StandinServiceProcess> m_service;

    // Builds a controller for the app store item and waits until its first load ends. The
    // QTRY_VERIFY sits in a void lambda because QTest's failure macros return without a value,
    // which a function returning a pointer cannot do.
    std::unique_ptr<AppStoreController> openTab()
    {
        auto controller = std::make_unique<AppStoreController>(NavigationItem::appStore);
        [&] { QTRY_VERIFY(!controller->state().loading); }();
        return controller;
    }

private Q_SLOTS:
    // Starts the service once; every test then shares it through m_service.
    void initTestCase() { experttest::startService(m_service); }

    // Resets the service's state and scripts and removes the apps root, so no folder or scripted
    // answer from one test reaches the next.
    void init()
    {
        m_service->reset();
        QDir(appsRoot()).removeRecursively();
    }

    // Each row is a raw element and the expected id, name and description; an empty expected id
    // means tryParse must reject it. Ids are trimmed, a numeric id becomes text and also serves as
    // the missing name, 64 characters pass but 65 do not, and a dash, a non-ASCII letter, a blank
    // or missing download address, or a non-object are all refused.
    void elements_data()
    {
        QTest::addColumn<Json>("element");
        QTest::addColumn<QString>("id"); // empty: dropped
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        // Every row carries a valid download address, so only the field under test decides whether
        // the element is kept.
        const std::string down = "https://d/x.zip";
        QTest::newRow("full") << Json{{"appId", " docSigner "},
                                      {"toolName", " 签章 "},
                                      {"toolDec", " 盖章 "},
                                      {"downUrl", down}}
                              << "docSigner"
                              << "签章"
                              << "盖章";
        QTest::newRow("numeric id, no name") << Json{{"appId", 12345}, {"downUrl", down}} << "12345"
                                             << "12345"
                                             << "";
        QTest::newRow("64 characters") << Json{{"appId", std::string(64, 'b')}, {"downUrl", down}} << QString(64, u'b')
                                       << QString(64, u'b') << "";
        QTest::newRow("65 characters") << Json{{"appId", std::string(65, 'a')}, {"downUrl", down}} << ""
                                       << ""
                                       << "";
        QTest::newRow("dash") << Json{{"appId", "my-app"}, {"downUrl", down}} << ""
                              << ""
                              << "";
        QTest::newRow("non-ASCII letter") << Json{{"appId", "应用1"}, {"downUrl", down}} << ""
                                          << ""
                                          << "";
        QTest::newRow("empty id") << Json{{"appId", ""}, {"downUrl", down}} << ""
                                  << ""
                                  << "";
        QTest::newRow("empty download address") << Json{{"appId", "a1"}, {"downUrl", "  "}} << ""
                                                << ""
                                                << "";
        QTest::newRow("no download address") << Json{{"appId", "a1"}} << ""
                                             << ""
                                             << "";
        QTest::newRow("not an object") << Json::array({"a1"}) << ""
                                       << ""
                                       << "";
    }

    // The has_value check ties rejection to an empty expected id; name and description are
    // compared only for kept items.
    void elements()
    {
        QFETCH(Json, element);
        QFETCH(QString, id);
        const std::optional<StoreAppItem> item = StoreAppItem::tryParse(element);
        QCOMPARE(item.has_value(), !id.isEmpty());
        if (!item)
            return;
        QCOMPARE(item->appId, id);
        QTEST(item->toolName, "name");
        QTEST(item->toolDec, "description");
    }

    void theServiceListKeepsOnlyValidApps()
    {
        // The elements a client must drop among ones it keeps (a numeric id is kept).
        const std::string down = "https://downloads.example.test/apps/";
        // Builds one service element. An empty name leaves toolName out altogether rather than
        // setting it empty, as the numeric-id entry needs.
        auto entry = [&](Json id, const char *name, const std::string &address) {
            Json e = {{"appId", std::move(id)}, {"toolDec", ""}, {"downUrl", address}};
            if (*name)
                e["toolName"] = name;
            return e;
        };
        // Mixes four valid entries with a dashed id, a 65-character id, an empty download address
        // and a non-object, so the kept list shows dropping happens per element.
        m_service->setState({{"apps", Json::array({entry("docSigner", "文书签章", down + "docSigner.zip"),
                                                   entry("evidenceCam", "证据拍照", down + "evidenceCam.zip"),
                                                   entry(12345, "", down + "12345.zip"),
                                                   entry("my-app", "带横线的编号", down + "my-app.zip"),
                                                   entry(std::string(65, 'a'), "超长编号", down + "long.zip"),
                                                   entry("noDownload", "没有下载地址", ""),
                                                   entry("courtCalendar", "开庭日历", down + "courtCalendar.zip"),
                                                   Json::array({"not", "an", "object"})})}});
        const QList<StoreAppItem> apps = await(AppStoreApi::instance().fetchStoreApps());
        // Survivors keep the service's order, with the numeric id turned into "12345".
        QCOMPARE(idsOf(apps), (QStringList{"docSigner", "evidenceCam", "12345", "courtCalendar"}));
        // An apps value that is not an array of elements yields an empty list rather than an
        // error.
        m_service->setState({{"apps", {{"appId", "x"}}}});
        QVERIFY(await(AppStoreApi::instance().fetchStoreApps()).isEmpty());
    }

    // Each reserved path character becomes an underscore, and a blank id falls back to the folder
    // name "app".
    void installFolders_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << "docSigner"
                               << "docSigner";
        QTest::newRow("reserved characters") << "a<b>c:d\"e/f\\g|h?i*j"
                                             << "a_b_c_d_e_f_g_h_i_j";
        QTest::newRow("blank") << "   "
                               << "app";
    }

    void installFolders()
    {
        QFETCH(QString, id);
        QTEST(AppPackageInstaller::installDirName(app(id)), "folder");
    }

    // "-" unsets USERPROFILE. HOME is trimmed (" /home/u " gives "/home/u/.orvanta/apps"), and
    // USERPROFILE wins whenever it is set. If it is set but empty there is no root at all rather
    // than a fall back to HOME, and a blank HOME also gives none.
    void appsRootFromTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("userProfile"); // "-": not set
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<QString>("root"); // empty: none
        QTest::newRow("HOME") << QByteArray("-") << QByteArray(" /home/u ") << "/home/u/.orvanta/apps";
        QTest::newRow("USERPROFILE wins")
            << QByteArray("/profiles/u") << QByteArray("/home/u") << "/profiles/u/.orvanta/apps";
        QTest::newRow("USERPROFILE set but empty") << QByteArray("") << QByteArray("/home/u") << "";
        QTest::newRow("no home") << QByteArray("-") << QByteArray("  ") << "";
    }

    void appsRootFromTheEnvironment()
    {
        QFETCH(QByteArray, userProfile);
        QFETCH(QByteArray, home);
        QFETCH(QString, root);
        // The real HOME is saved so appsRoot() and later tests see it again.
        const QByteArray realHome = qgetenv("HOME");
        if (userProfile == "-")
            qunsetenv("USERPROFILE");
        else
            qputenv("USERPROFILE", userProfile);
        qputenv("HOME", home);
        const std::optional<QString> found = AppPackageInstaller::findAppsRoot();
        // The environment is restored before the comparison because a failing QCOMPARE returns at
        // once and would otherwise leave the altered variables behind.
        qunsetenv("USERPROFILE");
        qputenv("HOME", realHome);
        QCOMPARE(found.value_or(QString()), root);
    }

    // Rows give a window width and the expected columns and card width; cards stay between 88 and
    // 124 wide, which is why 1000 stops at 124 and 60 still gets 88.
    void grid_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("cardWidth");
        QTest::newRow("105") << 105.0 << 1 << 105.0;
        QTest::newRow("200") << 200.0 << 2 << 91.0;
        QTest::newRow("300") << 300.0 << 3 << 88.0;
        QTest::newRow("1000: both limits") << 1000.0 << 6 << 124.0;
        QTest::newRow("60: at least 88 wide") << 60.0 << 1 << 88.0;
    }

    void grid()
    {
        QFETCH(double, width);
        QFETCH(double, cardWidth);
        const appstore::GridLayout layout = appstore::gridLayout(width);
        QTEST(layout.columns, "columns");
        QCOMPARE(layout.cardWidth, cardWidth);
        // Height is always one and a half times the width, e.g. a 200-wide grid gives 91-wide
        // cards that are 136.5 high.
        QCOMPARE(layout.cardHeight, cardWidth * 1.5);
    }

    void cardLettersAndPalette()
    {
        // The letter is the first non-blank character, upper-cased; digits and CJK characters
        // stand as they are, and a blank name gives "A".
        QCOMPARE(appstore::iconLetter(QStringLiteral("  evidence")), QStringLiteral("E"));
        QCOMPARE(appstore::iconLetter(QStringLiteral("12345")), QStringLiteral("1"));
        QCOMPARE(appstore::iconLetter(QStringLiteral("开庭日历")), QStringLiteral("开"));
        QCOMPARE(appstore::iconLetter(QStringLiteral(" ")), QStringLiteral("A"));
        // Palette slots are fixed per id, and an empty id maps to slot 0.
        QCOMPARE(appstore::paletteIndex(QStringLiteral("a")), 6);
        QCOMPARE(appstore::paletteIndex(QStringLiteral("12345")), 2);
        QCOMPARE(appstore::paletteIndex(QStringLiteral("docSigner")), 3);
        QCOMPARE(appstore::paletteIndex(QString()), 0);
    }

    void theTabSplitsTheListByFoldersOnDisk()
    {
        // The service's default list holds these four apps, and none is installed on a clean disk.
        auto tab = openTab();
        QCOMPARE(idsOf(tab->state().availableApps),
                 (QStringList{"docSigner", "evidenceCam", "contractCompare", "courtCalendar"}));
        QVERIFY(tab->state().installedApps.isEmpty());
        QVERIFY(!tab->state().message);

        // A folder made by hand shows at the next activation, before the service answers.
        QVERIFY(QDir().mkpath(appsRoot() + QStringLiteral("/contractCompare")));
        // Counts list requests before the switch, so exactly one new request per activation can be
        // checked.
        const size_t listsBefore = m_service->requestsTo(AppStoreApi::listPath()).size();
        // Leaving and coming back counts as an activation. The split is checked right away without
        // waiting, so it is rebuilt from disk before the service answers.
        tab->setCurrentNavigationItem(NavigationItem::chat);
        tab->setCurrentNavigationItem(NavigationItem::appStore);
        QCOMPARE(idsOf(tab->state().installedApps), QStringList{"contractCompare"});
        QCOMPARE(idsOf(tab->state().availableApps), (QStringList{"docSigner", "evidenceCam", "courtCalendar"}));
        // The request still goes out once; QTRY waits for it because it completes later.
        QTRY_COMPARE(m_service->requestsTo(AppStoreApi::listPath()).size(), listsBefore + 1);

        // A file of that name is no install folder.
        QDir(appsRoot() + QStringLiteral("/contractCompare")).removeRecursively();
        // A plain file named docSigner sits where a folder would be and must not count as
        // installed.
        QFile file(appsRoot() + QStringLiteral("/docSigner"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        tab->setCurrentNavigationItem(NavigationItem::chat);
        tab->setCurrentNavigationItem(NavigationItem::appStore);
        QVERIFY(tab->state().installedApps.isEmpty());
    }

    void anEmptyListExplainsThePlatform()
    {
        // An empty service list gives the platform message instead of empty sections.
        m_service->setState({{"apps", Json::array()}});
        auto tab = openTab();
        QCOMPARE(tab->state().message.value_or(QString()), QStringLiteral("应用商店当前仅支持 Windows 平台"));
    }

    void aFailedFirstLoadSaysSoALaterOneKeepsTheSplit()
    {
        // A scripted failure for the next list request carries the service's msg into the message.
        m_service->script({{"path", "/orvanta/apps/list"}, {"body", {{"code", "50000"}, {"msg", "应用服务维护中"}}}});
        auto tab = openTab();
        QCOMPARE(tab->state().message.value_or(QString()), QStringLiteral("加载应用列表失败：应用服务维护中"));

        // The next sync gets the default answer and clears the message.
        await(tab->syncAppsWithRemoteAndDisk());
        QVERIFY(!tab->state().message);
        QCOMPARE(tab->state().availableApps.size(), 4);

        // After the first load, a failed sync leaves no message; the split is rebuilt from disk
        // against the last good list, so evidenceCam moves to installed and three stay available.
        QVERIFY(QDir().mkpath(appsRoot() + QStringLiteral("/evidenceCam")));
        m_service->script({{"path", "/orvanta/apps/list"}, {"body", {{"code", "50000"}, {"msg", "应用服务维护中"}}}});
        await(tab->syncAppsWithRemoteAndDisk());
        QVERIFY(!tab->state().message);
        QCOMPARE(idsOf(tab->state().installedApps), QStringList{"evidenceCam"});
        QCOMPARE(tab->state().availableApps.size(), 3);
    }

    void actionsThisPlatformRefuses()
    {
        auto tab = openTab();
        QSignalSpy said(tab.get(), &AppStoreController::snackBarRequested);
        // The first available app is docSigner, from the default list order.
        const StoreAppItem signer = tab->state().availableApps.first();

        // Two quick taps: one install, one message.
        auto first = tab->installApp(signer);
        // The id is marked busy as soon as installApp is called, before anything is awaited; that
        // is what turns the second tap into a silent return.
        QVERIFY(tab->state().installingIds.contains(signer.appId));
        auto second = tab->installApp(signer);
        await(std::move(first));
        await(std::move(second));
        QCOMPARE(texts(said), QStringList{"安装应用失败：应用商店安装目前仅支持 Windows"});
        // The busy mark is dropped again after the refusal.
        QVERIFY(tab->state().installingIds.isEmpty());

        said.clear();
        await(tab->openApp(signer));
        QCOMPARE(texts(said), QStringList{"启动应用失败：应用商店启动目前仅支持 Windows"});

        said.clear();
        QList<QString> asked;
        bool answer = false;
        // Replaces the confirmation dialog with a coroutine that records the asked name and
        // returns answer, so both replies can be tried without widgets.
        tab->setConfirmUninstall([&](StoreAppItem item) -> QCoro::Task<bool> {
            asked << item.toolName;
            co_return answer;
        });
        await(tab->confirmAndUninstallApp(signer));
        QCOMPARE(asked, QList<QString>{"文书签章"});
        // A declined confirmation attempts nothing and says nothing.
        QVERIFY(said.isEmpty());
        answer = true;
        auto uninstalling = tab->confirmAndUninstallApp(signer);
        await(std::move(uninstalling));
        QCOMPARE(texts(said), QStringList{"卸载应用失败：应用商店卸载目前仅支持 Windows"});
        // The uninstall busy mark is cleared after the refusal as well.
        QVERIFY(tab->state().uninstallingIds.isEmpty());

        // An app whose folder exists is not installed again.
        said.clear();
        // With the folder present, installApp returns without trying, so no message is shown.
        QVERIFY(QDir().mkpath(appsRoot() + QStringLiteral("/docSigner")));
        await(tab->installApp(signer));
        QVERIFY(said.isEmpty());
    }

    void aTabGoneMeanwhileIsLeftAlone()
    {
        auto tab = openTab();
        // Both tasks are started, then the controller is destroyed before either finishes;
        // awaiting them afterwards must not reach the destroyed controller.
        auto installing = tab->installApp(tab->state().availableApps.first());
        auto syncing = tab->syncAppsWithRemoteAndDisk();
        tab.reset();
        await(std::move(installing));
        await(std::move(syncing));
    }
};

// The .moc include after this is needed because the Q_OBJECT class is declared in this .cpp file.
ORVANTA_TEST_MAIN(TestAppStore)
#include "test_app_store.moc"
