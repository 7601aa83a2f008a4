// The skill centre's widgets against the stand-in service and a real skills
// folder: the two sections and their states, store installs from a card, the
// detail and preview views, uninstalling through the menu, the upload dialog
// (drops and the picker), and their screenshots.
#include "core/navigation/navigation_item.h"
#include "features/expert/expert_test_support.h"
#include "features/skills/controllers/skill_store_controller.h"
#include "features/skills/ui/skill_card.h"
#include "features/skills/ui/skill_card_grid.h"
#include "features/skills/ui/skill_detail_view.h"
#include "features/skills/ui/skill_store_screen.h"
#include "features/skills/ui/upload_skill_dialog.h"
#include "support/guarded_text.h"
#include "support/screenshot.h"
#include "support/scroll_bar_shown.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"
#include "support/zip_fixture.h"
#include "ui/dialogs/popup_menu.h"
#include "ui/markdown/markdown_view.h"
#include "ui/shell/snack_bar_host.h"
#include "ui/widgets/chip.h"

#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

using testsupport::ZipFixtureEntry;

namespace {

// Size of the test window, and the size of every full-window screenshot.
const QSize kWindow(1100, 760);
// A skill document with a description long enough to wrap on a card.
const QByteArray kSkillMd =
    "---\nname: 文书校对\ndescription: 检查文书中的错别字、标点与格式问题，给出逐条修改建议。\n---\n# 文书校对\n";

// Read from HOME on each call, like the skills folder the screen itself reads.
QString skillsRoot() { return qEnvironmentVariable("HOME") + QStringLiteral("/.orvanta/skills"); }

// Makes missing parent folders, then overwrites the file. A failed or short write stops the run
// with qFatal.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Card titles in the order the grid lays them out.
QStringList titles(const SkillCardGrid *grid)
{
    QStringList all;
    for (const SkillCard *card : grid->cards())
        all << card->title();
    return all;
}

// Returns the first card with this exact title, or nullptr when none matches.
SkillCard *cardTitled(const SkillCardGrid *grid, const QString &title)
{
    for (SkillCard *card : grid->cards())
        if (card->title() == title)
            return card;
    return nullptr;
}

// Polls for the active popup up to 100 times, waiting 10 ms between tries, and returns nullptr if
// no PopupMenu ever appears.
ui::PopupMenu *openPopup()
{
    ui::PopupMenu *menu = nullptr;
    for (int i = 0; i < 100 && !menu; ++i) {
        menu = qobject_cast<ui::PopupMenu *>(QApplication::activePopupWidget());
        if (!menu)
            QTest::qWait(10);
    }
    return menu;
}

// Action texts in the order the menu shows them.
QStringList menuTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << action->text();
    return texts;
}

// Drags `urls` into the zone and, when `drop`, lets go of them there.
void dragInto(SkillDropZone *zone, const QList<QUrl> &urls, bool drop)
{
    // The mime data lives on this stack frame and both events point at it, so both are delivered
    // at once with sendEvent while it still exists.
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = zone->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &enter);
    // Without a drop, only the enter event is sent, which leaves the zone in its dragging state.
    if (!drop)
        return;
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &dropped);
}

} // namespace

// Each test builds the screen in a plain window with the snack bar attached. It works against one
// service started once, and a skills folder emptied before every test.
class TestSkillStoreView : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::StandinServiceProcess> m_service;
    // The window is the screen's parent. Resetting the window destroys the screen, which is why
    // cleanup clears m_screen as well.
    std::unique_ptr<QWidget> m_window;
    SkillStoreScreen *m_screen = nullptr;
    QTemporaryDir m_files;

    // The screen fills a kWindow-sized window, and the snack bar host is attached to that window
    // so messages show there. Waiting for exposure ensures clicks and screenshots hit laid-out
    // widgets.
    void openScreen()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(kWindow);
        auto *column = new QVBoxLayout(m_window.get());
        column->setContentsMargins(0, 0, 0, 0);
        m_screen = new SkillStoreScreen(NavigationItem::skillStore, m_window.get());
        column->addWidget(m_screen);
        SnackBarHost::instance().attach(m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void waitSettled()
    {
        // Both loads are over. The short wait after this lets the widgets catch up with the final
        // state before anything is checked.
        QTRY_VERIFY(!m_screen->controller().state().mainLoading && !m_screen->controller().state().storeLoading);
        QTest::qWait(20);
    }

    // Uses the first QStackedWidget found under the screen. Its current page tells the list,
    // detail and preview views apart.
    QWidget *current() const { return m_screen->findChild<QStackedWidget *>()->currentWidget(); }

    UploadSkillDialog *openUploadDialog()
    {
        // Clicks the add button and waits for a visible upload dialog. The lambda lets QTRY_VERIFY
        // return on failure, in which case this returns whatever was last found.
        QTest::mouseClick(m_screen->findChild<QWidget *>(QStringLiteral("skillStoreAdd")), Qt::LeftButton);
        UploadSkillDialog *dialog = nullptr;
        [&] { QTRY_VERIFY((dialog = m_window->findChild<UploadSkillDialog *>()) && dialog->isVisible()); }();
        return dialog;
    }

private Q_SLOTS:
    void initTestCase() { experttest::startService(m_service); }

    void init()
    {
        // Unlike the controller tests, no catalogue is loaded here. The tests below expect the six
        // skills the service lists on its own.
        m_service->reset();
        QDir(skillsRoot()).removeRecursively();
    }

    void cleanup()
    {
        m_window.reset();
        m_screen = nullptr;
    }

    void bothSectionsAndTheirCounts()
    {
        // One installed skill, so both sections have content and both counts can be checked.
        writeFile(skillsRoot() + QStringLiteral("/proofreading/SKILL.md"), kSkillMd);
        openScreen();
        waitSettled();
        QCOMPARE(titles(m_screen->installedGrid()), QStringList{"文书校对"});
        QCOMPARE(titles(m_screen->storeGrid()),
                 (QStringList{"合同起草", "租赁合同审查", "劳动仲裁申请书", "证据清单整理", "案件时间线", "律师函"}));
        QCOMPARE(m_screen->findChild<ui::Chip *>(QStringLiteral("skillInstalledCount"))->text(), QStringLiteral("1"));
        QCOMPARE(m_screen->findChild<ui::Chip *>(QStringLiteral("skillStoreCount"))->text(), QStringLiteral("6"));
        // A skill that is not installed shows its install button on the card.
        QVERIFY(cardTitled(m_screen->storeGrid(), QStringLiteral("合同起草"))->installButton()->isVisible());
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "skill_store", "default");
    }

    void emptyInstalledAndAFailedStore()
    {
        // The first list request fails with this message. The refresh further down gets the full
        // list.
        m_service->script({{"path", "/orvanta/skills/list"}, {"body", {{"code", "50000"}, {"msg", "技能服务维护中"}}}});
        openScreen();
        waitSettled();
        QVERIFY(m_screen->findChild<QWidget *>(QStringLiteral("skillInstalledEmpty"))->isVisible());
        auto *error = m_screen->findChild<QLabel *>(QStringLiteral("skillStoreErrorText"));
        QCOMPARE(error->text(), QStringLiteral("商店加载失败：技能服务维护中"));
        QVERIFY(error->isVisible());
        // The store count chip is hidden while the store shows an error.
        QVERIFY(!m_screen->findChild<ui::Chip *>(QStringLiteral("skillStoreCount"))->isVisible());
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "skill_store", "empty_store_error");

        // The refresh button retries.
        QTest::mouseClick(m_screen->findChild<QWidget *>(QStringLiteral("skillStoreRefresh")), Qt::LeftButton);
        waitSettled();
        // Cards arrive through the event loop after the reload settles, hence the retrying
        // compare.
        QTRY_COMPARE(m_screen->storeGrid()->cards().size(), 6);
        QVERIFY(!error->isVisible());
    }

    // While the store's list is on its way.
    void aStoreOnItsWay()
    {
        // List requests are held back 2.5 s before being answered normally, for up to 100
        // requests. This keeps the store loading long enough to be captured.
        m_service->script({{"path", "/orvanta/skills/list"}, {"times", 100}, {"delayMs", 2500}, {"passThrough", true}});
        openScreen();
        // Captured once the installed skills are read but the store is still on its way.
        QTRY_VERIFY(m_screen->controller().state().storeLoading && !m_screen->controller().state().mainLoading);
        QTest::qWait(20);
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "skill_store", "store_loading");
        waitSettled();
        QTRY_COMPARE(m_screen->storeGrid()->cards().size(), 6);
    }

    // The first load of the page, before the installed skills are read: one
    // spinner for the whole page, refresh and add not clickable. (Reading the
    // folder takes too little time to catch, so the state is put in place.)
    void theFirstLoadSpinner()
    {
        openScreen();
        waitSettled();
        // Starts from the settled state, so only mainLoading differs from a normal page.
        SkillStoreState loading = m_screen->controller().state();
        loading.mainLoading = true;
        // The controller's state is a settable provider behind its read-only face.
        static_cast<StateProvider<SkillStoreState> &>(m_screen->controller().stateProvider()).set(loading);
        // Widgets react to the new state through the event loop, so the first check retries.
        QTRY_VERIFY(!m_screen->findChild<QWidget *>(QStringLiteral("skillStoreRefresh"))->isEnabled());
        QVERIFY(!m_screen->findChild<QWidget *>(QStringLiteral("skillStoreAdd"))->isEnabled());
        QVERIFY(!m_screen->storeGrid()->isVisible());
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "skill_store", "first_load");
    }

    void anEmptyStoreSaysSo()
    {
        // The service lists no skills at all, so the store section shows its empty state and a
        // count of 0.
        m_service->setState({{"skills", Json::array()}});
        openScreen();
        waitSettled();
        QTRY_VERIFY(m_screen->findChild<QWidget *>(QStringLiteral("skillStoreEmpty"))->isVisible());
        QCOMPARE(m_screen->findChild<ui::Chip *>(QStringLiteral("skillStoreCount"))->text(), QStringLiteral("0"));
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "skill_store", "empty_store");
    }

    void installFromACardThenOpenItsDetail()
    {
        openScreen();
        waitSettled();
        SkillCard *card = cardTitled(m_screen->storeGrid(), QStringLiteral("合同起草"));
        QTest::mouseClick(card->installButton(), Qt::LeftButton);
        // Clicking install marks the store id as downloading at once.
        QVERIFY(m_screen->controller().state().downloadingSkillIds.contains(QStringLiteral("contract-drafting")));
        QTRY_COMPARE(titles(m_screen->installedGrid()), QStringList{"合同起草助手"});
        // The installed skill leaves the store, taking it from six cards to five.
        QTRY_COMPARE(m_screen->storeGrid()->cards().size(), 5);
        QVERIFY(!cardTitled(m_screen->storeGrid(), QStringLiteral("合同起草")));

        QTest::mouseClick(m_screen->installedGrid()->cards().first(), Qt::LeftButton);
        SkillDetailView *detail = m_screen->detailView();
        QTRY_COMPARE(current(), detail);
        // The list header is hidden while the detail view is shown.
        QVERIFY(!m_screen->findChild<QWidget *>(QStringLiteral("skillStoreHeader"))->isVisible());
        QCOMPARE(detail->findChild<QLabel *>(QStringLiteral("skillDetailTitle"))->text(),
                 QStringLiteral("合同起草助手"));
        auto *version = detail->findChild<ui::Chip *>(QStringLiteral("skillVersionChip"));
        QCOMPARE(version->text(), QStringLiteral("1.2.0"));
        // The chip shows the bare version, while its accessible name adds a label in front.
        QCOMPARE(version->accessibleName(), QStringLiteral("版本 1.2.0"));
        QCOMPARE(detail->findChild<ui::Chip *>(QStringLiteral("skillSourceChip"))->accessibleName(),
                 QStringLiteral("来源 Miravel 技能商店"));
        QTRY_VERIFY(detail->findChild<MarkdownView *>()->isVisible());
        QVERIFY(detail->findChild<QWidget *>(QStringLiteral("skillDetailMenu"))->isVisible());
        // A short guide fits the card: no bar.
        QVERIFY(!testsupport::shownVerticalBar(detail->findChild<QScrollArea *>(QStringLiteral("skillDetailScroll"))));
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "skill_store", "installed_detail");

        // The back button returns to the list page.
        QTest::mouseClick(detail->findChild<QWidget *>(QStringLiteral("skillDetailBack")), Qt::LeftButton);
        QTRY_COMPARE(current()->objectName(), QStringLiteral("skillStoreList"));
    }

    void storePreviewAndItsFailure()
    {
        openScreen();
        waitSettled();
        // A skill whose document the service cannot find.
        m_service->script({{"path", "/skills/md/lease-review.md"}, {"status", 404}, {"bodyText", "not found\n"}});
        QTest::mouseClick(cardTitled(m_screen->storeGrid(), QStringLiteral("租赁合同审查")), Qt::LeftButton);
        auto *error = m_screen->findChild<QLabel *>(QStringLiteral("skillPreviewErrorText"));
        QTRY_COMPARE(error->text(), QStringLiteral("加载详情失败：服务暂时不可用，请稍后重试"));
        QTRY_COMPARE(current()->objectName(), QStringLiteral("skillPreviewError"));
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "skill_store", "preview_error");
        // The error page has its own back button to the list.
        QTest::mouseClick(current()->findChild<QWidget *>(QStringLiteral("skillPreviewBack")), Qt::LeftButton);
        QTRY_COMPARE(current()->objectName(), QStringLiteral("skillStoreList"));

        QTest::mouseClick(cardTitled(m_screen->storeGrid(), QStringLiteral("证据清单整理")), Qt::LeftButton);
        QTRY_COMPARE(current(), m_screen->detailView());
        QTRY_VERIFY(m_screen->detailView()->findChild<MarkdownView *>()->isVisible());
        // A document without front matter keeps the store's name.
        QCOMPARE(m_screen->detailView()->findChild<QLabel *>(QStringLiteral("skillDetailTitle"))->text(),
                 QStringLiteral("证据清单整理"));
        // Previews of store skills have no menu. With no version in the document, the version chip
        // is hidden too.
        QVERIFY(!m_screen->detailView()->findChild<QWidget *>(QStringLiteral("skillDetailMenu"))->isVisible());
        QVERIFY(!m_screen->detailView()->findChild<QWidget *>(QStringLiteral("skillVersionChip"))->isVisible());
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "skill_store", "preview");
    }

    // A guide longer than the card scrolls inside it with its bar shown, from
    // the first look, without a hover or a scroll.
    void aLongDetailShowsItsBar()
    {
        // Many sections, a table and a quote, so the guide is much taller than the detail card.
        QByteArray guide =
            "---\nname: 劳动仲裁申请书\nversion: 2.0.1\n"
            "description: 根据当事人陈述与证据，起草劳动争议仲裁申请书。\n---\n"
            "# 劳动仲裁申请书\n\n"
            "依据《中华人民共和国劳动争议调解仲裁法》，为劳动者起草向劳动人事争议仲裁委员会提交的申请书。\n\n"
            "## 适用情形\n\n"
            "- 用人单位拖欠工资、加班费\n- 违法解除或终止劳动合同\n- 未依法缴纳社会保险\n"
            "- 未签订书面劳动合同的二倍工资差额\n\n"
            "## 需要收集的材料\n\n"
            "1. 申请人身份证复印件\n2. 劳动合同或其他劳动关系证明（工牌、考勤记录、工资流水）\n"
            "3. 解除劳动合同通知书\n4. 与用人单位的沟通记录\n\n"
            "## 仲裁请求的写法\n\n"
            "每项请求单列一条，写明金额与计算方式，例如：\n\n"
            "| 请求事项 | 计算方式 |\n|---|---|\n"
            "| 违法解除劳动合同赔偿金 | 月工资 × 工作年限 × 2 |\n"
            "| 未休年休假工资 | 日工资 × 未休天数 × 200% |\n"
            "| 拖欠加班费 | 小时工资 × 加班时数 × 150% |\n\n"
            "## 事实与理由\n\n"
            "按时间顺序写明入职时间、岗位、工资标准、争议发生经过，每一事实后注明对应证据。\n\n"
            "> 仲裁时效为一年，从当事人知道或者应当知道其权利被侵害之日起计算。\n\n"
            "## 提交前检查\n\n"
            "- 被申请人名称与营业执照一致\n- 请求金额合计无误\n- 证据目录页码连续\n";
        writeFile(skillsRoot() + QStringLiteral("/labor-arbitration/SKILL.md"), guide);
        openScreen();
        waitSettled();
        QTest::mouseClick(cardTitled(m_screen->installedGrid(), QStringLiteral("劳动仲裁申请书")), Qt::LeftButton);
        SkillDetailView *detail = m_screen->detailView();
        QTRY_COMPARE(current(), detail);
        QTRY_VERIFY(detail->findChild<MarkdownView *>()->isVisible());
        auto *scroll = detail->findChild<QScrollArea *>(QStringLiteral("skillDetailScroll"));
        // The bar must show on first display, without a hover or a scroll. The view must start at
        // the top.
        QTRY_VERIFY(testsupport::shownVerticalBar(scroll));
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "skill_store", "installed_detail_long");
    }

    void uninstallThroughTheMenu()
    {
        // One removable skill and one built-in skill.
        writeFile(skillsRoot() + QStringLiteral("/proofreading/SKILL.md"), kSkillMd);
        writeFile(skillsRoot() + QStringLiteral("/builtin-helper/SKILL.md"),
                  "---\nname: 内置助手\nbuiltin: true\n---\n");
        openScreen();
        waitSettled();

        // A built-in skill offers only its folder.
        QTest::mouseClick(cardTitled(m_screen->installedGrid(), QStringLiteral("内置助手")), Qt::LeftButton);
        QTRY_COMPARE(current(), m_screen->detailView());
        // The built-in skill's document has no body, so its detail shows the empty state.
        QTRY_VERIFY(m_screen->detailView()->findChild<QWidget *>(QStringLiteral("skillDetailEmpty"))->isVisible());
        QTest::mouseClick(m_screen->detailView()->findChild<QWidget *>(QStringLiteral("skillDetailMenu")),
                          Qt::LeftButton);
        ui::PopupMenu *menu = openPopup();
        QVERIFY(menu);
        // A built-in skill offers only the folder action.
        QCOMPARE(menuTexts(menu), QStringList{"打开文件夹"});
        // The menu is closed before going back, so it does not stay up over the list.
        menu->close();
        QTest::mouseClick(m_screen->detailView()->findChild<QWidget *>(QStringLiteral("skillDetailBack")),
                          Qt::LeftButton);

        QTRY_COMPARE(current()->objectName(), QStringLiteral("skillStoreList"));
        QTest::mouseClick(cardTitled(m_screen->installedGrid(), QStringLiteral("文书校对")), Qt::LeftButton);
        QTRY_COMPARE(current(), m_screen->detailView());
        QTest::mouseClick(m_screen->detailView()->findChild<QWidget *>(QStringLiteral("skillDetailMenu")),
                          Qt::LeftButton);
        menu = openPopup();
        QVERIFY(menu);
        // A removable skill offers both actions, with uninstall last.
        QCOMPARE(menuTexts(menu), (QStringList{"打开文件夹", "卸载"}));
        ORVANTA_VERIFY_SCREENSHOT(*menu, menu->size(), "skill_store", "detail_menu");
        QAction *uninstall = menu->actions().last();
        // Clicks the centre of the uninstall action's area inside the menu.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(uninstall).center());

        QWidget *confirm = nullptr;
        // The confirmation appears as a child of the window and names the skill in its message.
        QTRY_VERIFY((confirm = m_window->findChild<QWidget *>(QStringLiteral("confirmDialog"))) &&
                    confirm->isVisible());
        QCOMPARE(confirm->findChild<QLabel *>(QStringLiteral("confirmMessage"))->text(),
                 QStringLiteral("确定卸载技能「文书校对」吗？此操作将删除本地技能目录。"));
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "skill_store", "uninstall_confirm");
        // Accepting removes the folder and returns to the list, where only the built-in skill is
        // left.
        QTest::mouseClick(confirm->findChild<QWidget *>(QStringLiteral("confirmAccept")), Qt::LeftButton);
        QTRY_COMPARE(current()->objectName(), QStringLiteral("skillStoreList"));
        QTRY_COMPARE(titles(m_screen->installedGrid()), QStringList{"内置助手"});
        QVERIFY(!QFileInfo::exists(skillsRoot() + QStringLiteral("/proofreading")));
    }

    void uploadDialogDrops()
    {
        // Three sources: a folder with SKILL.md, a lone upper-case SKILL.MD file, and a zip whose
        // SKILL.md sits one folder deep.
        const QString folder = m_files.filePath(QStringLiteral("contract-kit"));
        writeFile(folder + QStringLiteral("/SKILL.md"), kSkillMd);
        const QString upper = m_files.filePath(QStringLiteral("upper/SKILL.MD"));
        writeFile(upper, "---\nname: 大写文件名技能\n---\n");
        const QString zip = m_files.filePath(QStringLiteral("PACK.ZIP"));
        QVERIFY(testsupport::writeZipFixture(zip,
                                             {ZipFixtureEntry::file("pack/SKILL.md", "---\nname: 压缩包技能\n---\n")}));

        openScreen();
        waitSettled();
        UploadSkillDialog *dialog = openUploadDialog();
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("上传技能"));
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "skill_upload_dialog", "default");

        // Something dragged over the zone lights it; a drop without items leaves the dialog open.
        dragInto(dialog->dropZone(), {}, false);
        QVERIFY(dialog->dropZone()->isDragging());
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "skill_upload_dialog", "dragging",
                                  testsupport::definedBy({dialog->dropZone()}, *m_window));
        // Dropping nothing clears the highlight and leaves the dialog open.
        dragInto(dialog->dropZone(), {}, true);
        QVERIFY(!dialog->dropZone()->isDragging());
        QTest::qWait(20);
        QVERIFY(m_window->findChild<UploadSkillDialog *>());

        // Several items: the first is installed.
        dragInto(dialog->dropZone(), {QUrl::fromLocalFile(folder), QUrl::fromLocalFile(upper)}, true);
        QTRY_COMPARE(titles(m_screen->installedGrid()), QStringList{"文书校对"});

        // Each later drop goes to an upload dialog opened afresh through the add button.
        dragInto(openUploadDialog()->dropZone(), {QUrl::fromLocalFile(upper)}, true);
        QTRY_COMPARE(m_screen->installedGrid()->cards().size(), 2);
        dragInto(openUploadDialog()->dropZone(), {QUrl::fromLocalFile(zip)}, true);
        QTRY_COMPARE(m_screen->installedGrid()->cards().size(), 3);
        QStringList names = titles(m_screen->installedGrid());
        // Sorted because the order of the installed cards is not asserted here.
        names.sort();
        QCOMPARE(names, (QStringList{"压缩包技能", "大写文件名技能", "文书校对"}));

        // Closing the dialog installs nothing.
        dialog = openUploadDialog();
        // The close button dismisses the dialog without installing anything.
        QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("dialogClose")), Qt::LeftButton);
        QTRY_VERIFY(!m_window->findChild<UploadSkillDialog *>());
        QTest::qWait(20);
        QCOMPARE(m_screen->installedGrid()->cards().size(), 3);
    }

    void uploadDialogPicker()
    {
        const QString upper = m_files.filePath(QStringLiteral("picked/SKILL.MD"));
        writeFile(upper, "---\nname: 选择的技能\n---\n");
        openScreen();
        waitSettled();
        UploadSkillDialog *dialog = openUploadDialog();
        // Clicking the drop zone opens the file picker.
        QTest::mouseClick(dialog->dropZone(), Qt::LeftButton);
        QFileDialog *picker = nullptr;
        QTRY_VERIFY((picker = m_window->findChild<QFileDialog *>()) && picker->isVisible());
        // The filter matches the .md extension in any mix of cases.
        QVERIFY(picker->nameFilters().join(u' ').contains(QStringLiteral("*.[mM][dD]")));
        picker->selectFile(upper);
        static_cast<QDialog *>(picker)->accept();
        QTRY_COMPARE(titles(m_screen->installedGrid()), QStringList{"选择的技能"});
        // A successful pick also closes the upload dialog.
        QVERIFY(!m_window->findChild<UploadSkillDialog *>());
    }

    // A skill's description of megabytes (from the store or a skill file)
    // shows as the same prose of a few pages does, on every repaint of a
    // hover, and only its start is read: the rest of it cannot be.
    void aCardOfAnyLengthReadsItsStart()
    {
        // The huge text is built by GuardedText from this prose. The card's pictures must equal
        // those for the same prose repeated 40000 times.
        const QString prose = QStringLiteral("起草并审查买卖合同条款。Drafts and reviews sale contracts.");
        const testsupport::GuardedText huge(prose, 64 * 1024, 8 * 1024 * 1024);
        const auto pictures = [](const QString &description) {
            SkillCard card(QStringLiteral("合同起草"), description, QStringLiteral("合"), QStringLiteral("draft"),
                           StoreCardState::installed);
            QList<QImage> shown;
            // Each width is grabbed twice, and the card returns to 260 after widening, so repeated
            // repaints and a narrowing resize are compared too.
            for (const int width : {260, 340, 260}) {
                card.resize(width, 88);
                shown << card.grab().toImage() << card.grab().toImage();
            }
            return shown;
        };
        QCOMPARE(pictures(huge.text()), pictures(testsupport::repeatedText(prose, 40000)));
    }

    void aFailedInstallReachesTheSnackBar()
    {
        // A folder with a document but no SKILL.md, so the install fails.
        const QString loose = m_files.filePath(QStringLiteral("loose"));
        writeFile(loose + QStringLiteral("/README.md"), "# 说明\n");
        openScreen();
        waitSettled();
        dragInto(openUploadDialog()->dropZone(), {QUrl::fromLocalFile(loose)}, true);
        // The failure reaches the snack bar attached to the window in openScreen, and nothing is
        // installed.
        QTRY_COMPARE(SnackBarHost::instance().currentMessage(),
                     QStringLiteral("安装技能失败：文件夹中未找到 SKILL.md（需位于技能目录根路径）"));
        QVERIFY(m_screen->installedGrid()->cards().isEmpty());
    }
};

ORVANTA_TEST_MAIN(TestSkillStoreView)
#include "test_skill_store_screen.moc"
