// The skill centre's logic against the stand-in service and a real skills
// folder: the first load and reload, store installs (and their failures), the
// store preview, uninstalling, opening a folder, and installs from a picked
// or dropped file or folder.
#include "core/util/json.h"
#include "features/expert/expert_test_support.h"
#include "features/skills/controllers/skill_store_controller.h"
#include "features/skills/services/skills_registry.h"
#include "features/skills/skill_store_fixture.h"
#include "support/file_reads.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"
#include "support/zip_fixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using testsupport::await;
using testsupport::ZipFixtureEntry;

namespace {

QString skillsRoot() { return qEnvironmentVariable("HOME") + QStringLiteral("/.orvanta/skills"); }

// Creates any missing parent folders first and then overwrites the file. A failed open or a short
// write stops the whole run with qFatal, so no test goes on with a half-written fixture.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Lists the ids in the order the controller's state holds them, so a comparison against a list
// literal also checks the order of the store.
QStringList storeIds(const SkillStoreController &c)
{
    QStringList ids;
    for (const StoreSkillItem &item : c.state().storeItems)
        ids << item.skillId;
    return ids;
}

// Lists the installed entries' display names in state order. These are names read from each
// skill's document, not folder names.
QStringList installedNames(const SkillStoreController &c)
{
    QStringList names;
    for (const SkillEntry &entry : c.state().installedEntries)
        names << entry.name;
    return names;
}

// Returns a copy of the first item with this id. An unknown id stops the run through qFatal, so
// callers never need to handle a missing item.
StoreSkillItem storeItem(const SkillStoreController &c, const QString &id)
{
    for (const StoreSkillItem &item : c.state().storeItems)
        if (item.skillId == id)
            return item;
    qFatal("no store item %s", qPrintable(id));
}

// A page counts as settled only when both the whole-page load and the store-list load are over. A
// store that is still loading keeps this false even after the installed skills are read.
bool settled(const SkillStoreController &c) { return !c.state().mainLoading && !c.state().storeLoading; }

// Collects the first argument of each captured messageRequested emission as text, in the order
// they were emitted.
QStringList messages(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &args : spy)
        texts << args.at(0).toString();
    return texts;
}

// A skill document whose front matter gives a name that differs from any folder name used below.
// Tests that install it expect this name to be listed, which shows the name comes from the front
// matter.
const QByteArray kSkillMd = "---\nname: 文书校对\ndescription: 检查错别字与格式。\n---\n# 文书校对\n";

} // namespace

// Each test slot runs against one service process, started once for the class. init resets that
// service and deletes the skills folder under HOME, so no test sees another's installs or request
// log.
class TestSkillStoreController : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::StandinServiceProcess> m_service;
    // Held by pointer so a test can destroy the page while its tasks are still running, and so a
    // restart can be simulated by resetting and reopening.
    std::unique_ptr<SkillStoreController> m_controller;
    // Holds the files and folders offered for installation from outside the skills folder. Each
    // data row writes into its own subfolder.
    QTemporaryDir m_files;

    // Replaces any earlier controller with a new one for the skill-store tab and waits until both
    // of its loads have finished.
    SkillStoreController &open()
    {
        m_controller = std::make_unique<SkillStoreController>(NavigationItem::skillStore);
        // QVERIFY and QTRY_VERIFY return from the enclosing function when they fail, which needs a
        // void function, so they run inside a lambda. A failure is still recorded, but open() then
        // hands back the controller anyway.
        [&] {
            // Checked before any event processing, so the constructor itself must already have set
            // mainLoading when it is built on the active tab.
            QVERIFY2(m_controller->state().mainLoading, "a new page starts loading");
            QTRY_VERIFY(settled(*m_controller));
        }();
        return *m_controller;
    }

    QString fixture(const QString &name) const { return m_files.filePath(name); }

private Q_SLOTS:
    void initTestCase() { experttest::startService(m_service); }

    void init()
    {
        // Each test starts with a freshly reset service holding the same catalogue, and with no
        // installed skills on disk.
        m_service->reset();
        skilltest::useOddCatalogue(*m_service);
        QDir(skillsRoot()).removeRecursively();
    }

    // Drops the controller after each test so no page carries over into the next one.
    void cleanup() { m_controller.reset(); }

    void firstLoadListsTheStoreWithoutInstalledSkills()
    {
        SkillStoreController &c = open();
        QVERIFY(c.state().installedEntries.isEmpty());
        QCOMPARE(storeIds(c),
                 (QStringList{"contract-drafting", "evidence-list", "case-timeline", "local-file", "missing-doc"}));
        QCOMPARE(storeItem(c, QStringLiteral("evidence-list")).skillName, QStringLiteral("evidence-list"));
        QVERIFY(!c.state().storeError);
        // The first load sends exactly one list request.
        QCOMPARE(m_service->requestsTo(QStringLiteral("/orvanta/skills/list")).size(), size_t(1));

        // Going to another tab and back does not load a second time.
        c.setCurrentNavigationItem(NavigationItem::chat);
        c.setCurrentNavigationItem(NavigationItem::skillStore);
        // The short wait gives any extra list request time to be sent before the count is checked
        // again.
        QTest::qWait(50);
        QCOMPARE(m_service->requestsTo(QStringLiteral("/orvanta/skills/list")).size(), size_t(1));
    }

    void aPageBuiltForAnotherTabLoadsWhenItBecomesActive()
    {
        SkillStoreController c(NavigationItem::chat);
        // Built on another tab, the page must not start loading by itself: after a short wait it
        // has never synced.
        QTest::qWait(20);
        QVERIFY(!c.state().syncedOnce);
        c.setCurrentNavigationItem(NavigationItem::skillStore);
        QTRY_VERIFY(settled(c) && !c.state().storeItems.isEmpty());
    }

    void aStoreInstallMovesTheSkillAndSurvivesARestart()
    {
        SkillStoreController &c = open();
        // Records the length of the request log before the install, so the later lookups count
        // only the requests made by this install.
        const size_t logStart = m_service->requests().size();
        auto installing = c.downloadStoreSkill(storeItem(c, QStringLiteral("contract-drafting")));
        // The id is marked as downloading at once, before the task is awaited.
        QVERIFY(c.state().downloadingSkillIds.contains(QStringLiteral("contract-drafting")));
        // A second click meanwhile is ignored.
        auto again = c.downloadStoreSkill(storeItem(c, QStringLiteral("contract-drafting")));
        // Both tasks are awaited. The request count of one below shows the second click sent no
        // download of its own.
        await(std::move(installing));
        await(std::move(again));

        QVERIFY(c.state().downloadingSkillIds.isEmpty());
        QCOMPARE(installedNames(c), QStringList{"合同起草助手"});
        QVERIFY(c.state().installedStoreSkillIds.contains(QStringLiteral("contract-drafting")));
        // A store skill, once installed, leaves the store list.
        QVERIFY(!storeIds(c).contains(QStringLiteral("contract-drafting")));
        // Downloaded once, from the description address.
        QCOMPARE(m_service->requestsTo(QStringLiteral("/skills/md/contract-drafting.md"), logStart).size(), size_t(1));
        QVERIFY(m_service->requestsTo(QStringLiteral("/skills/files/contract-drafting.zip"), logStart).empty());

        // The registry file in the skills folder records which store id each install came from. A
        // restart relies on it to keep the skill out of the store.
        const std::optional<Json> registry =
            json::parse(testsupport::readFile(skillsRoot() + QLatin1Char('/') + skills::kRegistryFileName));
        QVERIFY(registry && registry->contains("skills") && (*registry)["skills"].size() == 1);
        QCOMPARE(json::textAt((*registry)["skills"][0], "skillId"), QStringLiteral("contract-drafting"));

        // Destroying and rebuilding the page reads everything back from disk. The skill stays
        // installed and stays out of the store, leaving 4 of the catalogue's 5 items.
        m_controller.reset();
        SkillStoreController &restarted = open();
        QCOMPARE(installedNames(restarted), QStringList{"合同起草助手"});
        QVERIFY(!storeIds(restarted).contains(QStringLiteral("contract-drafting")));
        QCOMPARE(storeIds(restarted).size(), 4);
    }

    void failedStoreInstallsInstallNothingAndSaySo_data()
    {
        // Each row gives a store id from the catalogue and the single message the user must see
        // when installing it.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("failure");
        QTest::newRow("file address") << "local-file"
                                      << "安装技能失败：不支持的下载地址: file:///etc/passwd";
        // The service's status is for the log; the user reads what to do.
        QTest::newRow("missing markdown") << "missing-doc"
                                          << "安装技能失败：服务暂时不可用，请稍后重试";
    }

    void failedStoreInstallsInstallNothingAndSaySo()
    {
        QFETCH(QString, id);
        QFETCH(QString, failure);
        SkillStoreController &c = open();
        // Created after open(), so the spy sees only messages from the install.
        QSignalSpy said(&c, &SkillStoreController::messageRequested);
        await(c.downloadStoreSkill(storeItem(c, id)));
        QCOMPARE(messages(said), QStringList{failure});
        QVERIFY(c.state().downloadingSkillIds.isEmpty());
        // After a failed install the item is still offered in the store, no id is left spinning,
        // and no folder is created under the skills root.
        QVERIFY(storeIds(c).contains(id));
        QVERIFY(c.state().installedEntries.isEmpty());
        QVERIFY(QDir(skillsRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    }

    void previewShowsTheDownloadedMarkdown()
    {
        SkillStoreController &c = open();
        auto opening = c.openStoreSkillPreview(storeItem(c, QStringLiteral("contract-drafting")));
        // The preview spinner starts at once, before the download is awaited.
        QVERIFY(c.state().previewLoading);
        await(std::move(opening));
        QVERIFY(!c.state().previewLoading);
        const SkillEntry &entry = *c.state().previewEntry;
        // Store previews take the id "store:" plus the store id. Name and version come from the
        // downloaded document's front matter.
        QCOMPARE(entry.id, QStringLiteral("store:contract-drafting"));
        QCOMPARE(entry.name, QStringLiteral("合同起草助手"));
        QCOMPARE(entry.version, QStringLiteral("1.2.0"));
        QCOMPARE(entry.source, QStringLiteral("Miravel 技能商店"));
        QVERIFY(entry.body.startsWith(QStringLiteral("# 合同起草")));
        QVERIFY(!entry.builtin);
        // The entry is set before its detail is ready; previewDetailReady turns true only later,
        // through the event loop.
        QVERIFY(!c.state().previewDetailReady);
        QTRY_VERIFY(c.state().previewDetailReady);

        // Without front matter the store's name stands in.
        await(c.openStoreSkillPreview(storeItem(c, QStringLiteral("evidence-list"))));
        QCOMPARE(c.state().previewEntry->name, QStringLiteral("evidence-list"));
        QVERIFY(c.state().previewEntry->body.startsWith(QStringLiteral("# 证据清单整理")));

        // A failed download clears the entry and records the same user-facing text as a failed
        // install, without its prefix.
        await(c.openStoreSkillPreview(storeItem(c, QStringLiteral("missing-doc"))));
        QVERIFY(!c.state().previewEntry);
        QCOMPARE(*c.state().previewError, QStringLiteral("服务暂时不可用，请稍后重试"));

        c.closeStorePreview();
        // Closing clears the item, the error and the spinner together.
        QVERIFY(!c.state().previewItem && !c.state().previewError && !c.state().previewLoading);
    }

    void aPreviewClosedWhileDownloadingStaysClosed()
    {
        SkillStoreController &c = open();
        auto opening = c.openStoreSkillPreview(storeItem(c, QStringLiteral("contract-drafting")));
        // Closed before the download finishes. The finished task must not bring back the item, the
        // entry or the spinner.
        c.closeStorePreview();
        await(std::move(opening));
        QVERIFY(!c.state().previewItem && !c.state().previewEntry && !c.state().previewLoading);
    }

    void aFailedStoreListShowsItsErrorAndEndsTheSpinner()
    {
        // An installed skill is written first, to show that a failing store list does not stop the
        // installed section from loading.
        writeFile(skillsRoot() + QStringLiteral("/proofreading/SKILL.md"), kSkillMd);
        // Only the first list request gets this error body. The retry further down receives the
        // full list of five.
        m_service->script({{"path", "/orvanta/skills/list"}, {"body", {{"code", "50000"}, {"msg", "技能服务维护中"}}}});
        SkillStoreController &c = open();
        QCOMPARE(*c.state().storeError, QStringLiteral("技能服务维护中"));
        QVERIFY(c.state().storeItems.isEmpty());
        QCOMPARE(installedNames(c), QStringList{"文书校对"});

        // The refresh retries; the page stays visible meanwhile when asked to.
        auto reloading = c.syncSkillListsWithDiskAndRemote(true);
        // With true, the whole-page spinner stays off. Only the store spinner runs, and the old
        // error is cleared as soon as the reload starts.
        QVERIFY(!c.state().mainLoading && c.state().storeLoading && !c.state().storeError);
        await(std::move(reloading));
        QVERIFY(!c.state().storeError);
        QCOMPARE(storeIds(c).size(), 5);
    }

    void withoutAHomeTheStoreStillLoads()
    {
        const QByteArray home = qgetenv("HOME");
        // HOME is unset only while the page loads. It is restored before any assertion that could
        // return early and leave it unset.
        qunsetenv("HOME");
        SkillStoreController &c = open();
        qputenv("HOME", home);
        QVERIFY(c.state().installedEntries.isEmpty());
        QCOMPARE(storeIds(c).size(), 5);
    }

    void installedEntriesUseTheDisplayReading()
    {
        writeFile(skillsRoot() + QStringLiteral("/proofreading/SKILL.md"), kSkillMd);
        // Three skills: one with a name in its front matter, one marked builtin with its own
        // version and source, and one with no front matter at all.
        writeFile(skillsRoot() + QStringLiteral("/builtin-helper/SKILL.md"),
                  "---\nname: 内置助手\nbuiltin: true\nversion: 2.0\nsource: 随应用提供\n---\n正文\n");
        writeFile(skillsRoot() + QStringLiteral("/plain/SKILL.md"), "# 纯文本技能\n\n没有前置信息。\n");
        SkillStoreController &c = open();
        QCOMPARE(c.state().installedEntries.size(), 3);
        for (const SkillEntry &entry : c.state().installedEntries) {
            // Entries are matched by id, which is the folder name. The order of installedEntries
            // is not assumed.
            if (entry.id == QLatin1String("builtin-helper")) {
                QVERIFY(entry.builtin);
                QCOMPARE(entry.version, QStringLiteral("2.0"));
                QCOMPARE(entry.source, QStringLiteral("随应用提供"));
            } else if (entry.id == QLatin1String("plain")) {
                // With no front matter, the name comes from the document's first heading.
                QCOMPARE(entry.name, QStringLiteral("纯文本技能"));
                QVERIFY(!entry.builtin);
            }
        }
        // Installed from a file, a skill has no store id: the store still lists it all.
        QCOMPARE(storeIds(c).size(), 5);
    }

    void detailFollowsReloadsAndUninstallAsksFirst()
    {
        writeFile(skillsRoot() + QStringLiteral("/proofreading/SKILL.md"), kSkillMd);
        SkillStoreController &c = open();
        QList<QString> asked;
        bool answer = false;
        // The confirm prompt records the name it was asked about and answers with `answer` as it
        // stands at each call. The file-picker prompt is left empty.
        c.setPrompts({[&](QString name) -> QCoro::Task<bool> {
                          asked << name;
                          co_return answer;
                      },
                      {}});
        const SkillEntry entry = c.state().installedEntries.first();
        c.openInstalledDetail(entry);
        // The detail is not ready right after opening; it becomes ready through the event loop.
        QVERIFY(!c.state().selectedDetailReady);
        QTRY_VERIFY(c.state().selectedDetailReady);

        // A reload keeps the open detail while its folder exists, with the new reading.
        writeFile(skillsRoot() + QStringLiteral("/proofreading/SKILL.md"), "---\nname: 文书校对（新）\n---\n");
        await(c.syncSkillListsWithDiskAndRemote(true));
        QCOMPARE(c.state().selectedInstalled->name, QStringLiteral("文书校对（新）"));

        // The prompt says no: it is asked with the new name, and both the folder and the open
        // detail are kept.
        await(c.confirmAndUninstallSkill(*c.state().selectedInstalled));
        QCOMPARE(asked, QList<QString>{"文书校对（新）"});
        QVERIFY(QFileInfo(skillsRoot() + QStringLiteral("/proofreading")).isDir());
        QVERIFY(c.state().selectedInstalled);

        answer = true;
        // The prompt says yes: the folder is removed, the detail closes and the installed list is
        // empty.
        await(c.confirmAndUninstallSkill(*c.state().selectedInstalled));
        QVERIFY(!QFileInfo::exists(skillsRoot() + QStringLiteral("/proofreading")));
        QVERIFY(!c.state().selectedInstalled && !c.state().selectedDetailReady);
        QVERIFY(c.state().installedEntries.isEmpty());
    }

    void aDetailWhoseFolderWentClosesOnReload()
    {
        writeFile(skillsRoot() + QStringLiteral("/proofreading/SKILL.md"), kSkillMd);
        SkillStoreController &c = open();
        c.openInstalledDetail(c.state().installedEntries.first());
        // The folder is removed behind the page's back, so only the reload finds out it is gone.
        QDir(skillsRoot() + QStringLiteral("/proofreading")).removeRecursively();
        await(c.syncSkillListsWithDiskAndRemote(true));
        QVERIFY(!c.state().selectedInstalled && !c.state().selectedDetailReady);
    }

    void aBuiltinSkillRefusesToGo()
    {
        writeFile(skillsRoot() + QStringLiteral("/builtin-helper/SKILL.md"),
                  "---\nname: 内置助手\nbuiltin: true\n---\n");
        SkillStoreController &c = open();
        // The prompt always agrees, so the refusal below comes from the builtin flag, not from the
        // user.
        c.setPrompts({[](QString) -> QCoro::Task<bool> { co_return true; }, {}});
        QSignalSpy said(&c, &SkillStoreController::messageRequested);
        await(c.confirmAndUninstallSkill(c.state().installedEntries.first()));
        QCOMPARE(messages(said), QStringList{"卸载技能失败：内置技能不可卸载"});
        // The built-in skill is still listed after the refusal.
        QCOMPARE(c.state().installedEntries.size(), 1);
    }

    // A folder that is gone, or a file browser that does not start, is
    // "无法打开文件夹" for the user, as on the result cards.
    void openFolderOpensAnExistingFolderOnly()
    {
        writeFile(skillsRoot() + QStringLiteral("/proofreading/SKILL.md"), kSkillMd);
        SkillStoreController &c = open();
        QList<QUrl> opened;
        bool browserStarts = true;
        // Replaces the file browser. Each call records the URL and reports success or failure as
        // browserStarts says at that moment.
        c.setFolderOpenerForTesting([&](const QUrl &url) {
            opened << url;
            return browserStarts;
        });
        QSignalSpy said(&c, &SkillStoreController::messageRequested);
        const SkillEntry entry = c.state().installedEntries.first();
        // The URL handed over is the skill's own folder: the skills root joined with the entry's
        // id.
        QVERIFY(c.openInstalledSkillFolder(entry));
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(skillsRoot() + QStringLiteral("/proofreading"))});
        QVERIFY(said.isEmpty());
        browserStarts = false;
        // A browser that fails to start makes the call return false and tells the user.
        QVERIFY(!c.openInstalledSkillFolder(entry));
        QCOMPARE(messages(said), QStringList{"无法打开文件夹"});
        browserStarts = true;
        QDir(skillsRoot() + QStringLiteral("/proofreading")).removeRecursively();
        // A folder that no longer exists is refused before the browser is asked.
        QVERIFY(!c.openInstalledSkillFolder(entry));
        SkillEntry climbing = entry;
        // An id of ".." would point above the skills root, and it must be refused too.
        climbing.id = QStringLiteral("..");
        QVERIFY(!c.openInstalledSkillFolder(climbing));
        // Only the first two calls reached the browser. The missing folder and the ".." id were
        // turned away before it.
        QCOMPARE(opened.size(), 2);
        // One message per failed call: the browser that did not start, the missing folder and the
        // ".." id.
        QCOMPARE(messages(said), (QStringList{"无法打开文件夹", "无法打开文件夹", "无法打开文件夹"}));
    }

    void addingFilesAndFolders_data()
    {
        // The item is "kind:file name", where the kind picks which fixture addingFilesAndFolders
        // builds.
        QTest::addColumn<QString>("item");      // created under the fixtures folder
        QTest::addColumn<QString>("name");      // as the dialog hands it over
        QTest::addColumn<QString>("installed"); // the name listed afterwards; empty: nothing
        QTest::addColumn<QString>("message");   // what the user is told; empty: nothing

        QTest::newRow("folder with SKILL.md") << "dir:contract-kit"
                                              << "contract-kit"
                                              << "文书校对"
                                              << "";
        // Upper-case spellings of the document name are accepted.
        QTest::newRow("SKILL.MD in capitals") << "md:SKILL.MD"
                                              << "SKILL.MD"
                                              << "文书校对"
                                              << "";
        // A zip whose SKILL.md sits inside one top-level folder is accepted, unlike the deeper
        // layout below.
        QTest::newRow("PACK.ZIP in capitals") << "zip:PACK.ZIP"
                                              << "PACK.ZIP"
                                              << "文书校对"
                                              << "";
        QTest::newRow("folder without SKILL.md") << "emptydir:loose"
                                                 << "loose"
                                                 << ""
                                                 << "安装技能失败：文件夹中未找到 SKILL.md（需位于技能目录根路径）";
        QTest::newRow("zip without SKILL.md at its root")
            << "deepzip:deep.zip"
            << "deep.zip"
            << ""
            << "检测未通过：zip 中未检测到 SKILL.md（需在技能目录根路径）";
        // Any other extension is ignored quietly: nothing is installed and nothing is said.
        QTest::newRow("another extension") << "md:notes.txt"
                                           << "notes.txt"
                                           << ""
                                           << "";
        // The file is never written. The message is matched only on this prefix, because the
        // reading error that follows may vary.
        QTest::newRow("missing .md file") << "none:gone.md"
                                          << "gone.md"
                                          << ""
                                          << "安装技能失败：读取文件失败：";
    }

    void addingFilesAndFolders()
    {
        QFETCH(QString, item);
        QFETCH(QString, name);
        QFETCH(QString, installed);
        QFETCH(QString, message);
        // The kind is the text before the first colon, the name the text after it. For
        // "zip:PACK.ZIP" the kind is "zip" and the path is "PACK.ZIP in capitals/PACK.ZIP" under
        // the fixtures folder, because each row works in a folder named after its data tag.
        const QString kind = item.section(QLatin1Char(':'), 0, 0);
        const QString path =
            fixture(QStringLiteral("%1/%2").arg(QTest::currentDataTag(), item.section(QLatin1Char(':'), 1)));
        // The parent folder is made for every kind, so the "none" row has a real folder but no
        // file.
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (kind == QLatin1String("dir"))
            writeFile(path + QStringLiteral("/SKILL.md"), kSkillMd);
        else if (kind == QLatin1String("emptydir"))
            writeFile(path + QStringLiteral("/README.md"), "# 说明\n");
        else if (kind == QLatin1String("md"))
            writeFile(path, kSkillMd);
        else if (kind == QLatin1String("zip"))
            QVERIFY(testsupport::writeZipFixture(path, {ZipFixtureEntry::file("pack/SKILL.md", kSkillMd)}));
        else if (kind == QLatin1String("deepzip"))
            QVERIFY(testsupport::writeZipFixture(
                path, {ZipFixtureEntry::file("a/b/SKILL.md", kSkillMd), ZipFixtureEntry::file("c/x.md", "x")}));

        SkillStoreController &c = open();
        // Counts list requests before the add, so the difference shows whether the install
        // reloaded the page.
        const int listsBefore = int(m_service->requestsTo(QStringLiteral("/orvanta/skills/list")).size());
        QSignalSpy said(&c, &SkillStoreController::messageRequested);
        // Through the upload dialog's answer, as the page does it.
        c.setPrompts({{}, [path, name]() -> QCoro::Task<std::optional<SkillFileSelection>> {
                          co_return SkillFileSelection{path, name};
                      }});
        await(c.onAddSkill());

        const QStringList got = messages(said);
        if (message.isEmpty())
            QCOMPARE(got, QStringList());
        else
            QVERIFY2(got.size() == 1 && got.first().startsWith(message), qPrintable(got.join(u'|')));
        QCOMPARE(installedNames(c), installed.isEmpty() ? QStringList() : QStringList{installed});
        const int listsAfter = int(m_service->requestsTo(QStringLiteral("/orvanta/skills/list")).size());
        // Only a successful install reloads the page.
        QCOMPARE(listsAfter - listsBefore, installed.isEmpty() ? 0 : 1);
        QVERIFY(!c.state().mainLoading);
    }

    void aClosedDialogInstallsNothing()
    {
        SkillStoreController &c = open();
        // The picker answers nullopt, as when the dialog is closed without choosing.
        c.setPrompts({{}, []() -> QCoro::Task<std::optional<SkillFileSelection>> { co_return std::nullopt; }});
        await(c.onAddSkill());
        QVERIFY(c.state().installedEntries.isEmpty());
        // The skills root may not exist at all here, or may exist with no skill folders in it.
        QVERIFY(!QFileInfo::exists(skillsRoot()) ||
                QDir(skillsRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    }

    void aPageGoneMeanwhileIsLeftAlone()
    {
        SkillStoreController &c = open();
        auto installing = c.downloadStoreSkill(storeItem(c, QStringLiteral("evidence-list")));
        auto previewing = c.openStoreSkillPreview(storeItem(c, QStringLiteral("case-timeline")));
        // The page is destroyed while an install and a preview are still running. Awaiting both
        // afterwards must finish without the tasks touching the destroyed controller.
        m_controller.reset();
        await(std::move(installing));
        await(std::move(previewing));
    }
};

ORVANTA_TEST_MAIN(TestSkillStoreController)
#include "test_skill_store_controller.moc"
