// The right sidebar as the user meets it: the workspace and case cards, the
// file tree following the folder, previews in tabs, the drag strips, the
// skill-result tab with its history bar.
#include "core/platform/desktop_opener.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/providers/chat_file_tree.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/providers/right_sidebar_state.h"
#include "features/chat/providers/session_workspace_dir.h"
#include "features/chat/ui/cases/case_create_edit_dialog.h"
#include "features/chat/ui/cases/case_info_card.h"
#include "features/chat/ui/files/file_preview_panel.h"
#include "features/chat/ui/files/file_preview_tab_bar.h"
#include "features/chat/ui/files/file_tree_view.h"
#include "features/chat/ui/files/image_preview_view.h"
#include "features/chat/ui/sidebar/chat_right_sidebar.h"
#include "features/chat/ui/sidebar/right_sidebar_drag_strip.h"
#include "features/chat/ui/sidebar/right_sidebar_result_panel.h"
#include "features/chat/ui/sidebar/right_sidebar_tab_bar.h"
#include "features/chat/ui/sidebar/right_sidebar_workspace_panel.h"
#include "features/chat/ui/sidebar/skill_result_history_bar.h"
#include "features/chat/ui/sidebar/workspace_info_card.h"
#include "features/result_cards/public/result_card_detail_panel.h"
#include "features/result_cards/result_card_fixture.h"
#include "features/result_cards/ui/result_card_detail_states.h"
#include "support/async_wait.h"
#include "support/case_test_support.h"
#include "support/screenshot.h"
#include "support/test_files.h"
#include "support/test_main.h"
#include "ui/widgets/button.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/scroll_edge_fade.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QTextEdit>
#include <QThreadPool>

using chattest::resultCard;
using testsupport::await;
using testsupport::writeFile;

namespace {

// The size every sidebar test uses, both for layout and for its screenshots.
const QSize kSidebar(420, 640);

// Two spaces per depth level, then the name, then a slash for folders; a file two levels down
// reads "    2026-03.txt".
QStringList rowTexts(const FileTreeView &tree)
{
    QStringList out;
    for (const FileTreeRow &row : tree.rows())
        out << QString(row.depth * 2, QLatin1Char(' ')) + row.name +
                   (row.isDirectory ? QStringLiteral("/") : QString());
    return out;
}

// Clicks the middle of the row's rectangle in the viewport, so the row must already be laid out;
// the button parameter also serves to open the context menu.
void click(QListView *list, int row, Qt::MouseButton button = Qt::LeftButton)
{
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), button, {}, rect.center());
}

// Presses the strip, moves the pointer by `dx` in steps and lets go.
void drag(QWidget *strip, int dx)
{
    const QPoint start(2, 10);
    const QPoint globalStart = strip->mapToGlobal(start);
    QMouseEvent press(QEvent::MouseButtonPress, start, globalStart, Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(strip, &press);
    // Each move is computed from the global start and mapped back into the strip, so the pointer
    // stays correct while the strip moves with the width it changes; for dx = −30 the integer
    // steps are −7, −15, −22, −30.
    for (int step = 1; step <= 4; ++step) {
        const QPoint global = globalStart + QPoint(dx * step / 4, 0);
        QMouseEvent move(QEvent::MouseMove, strip->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(strip, &move);
    }
    const QPoint end = globalStart + QPoint(dx, 0);
    QMouseEvent release(QEvent::MouseButtonRelease, strip->mapFromGlobal(end), end, Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(strip, &release);
}

} // namespace

class TestRightSidebarView : public QObject {
    Q_OBJECT

    // A fixed place: the cards show the folder's path, and the pictures must
    // come out the same on every run.
    const QDir m_dir{QDir::temp().filePath(QStringLiteral("律所案件"))};
    // The current workspace folder set by useWorkspace; m_opened collects every path the desktop
    // opener was asked to open.
    QString m_root;
    QStringList m_opened;

    // A workspace with a folder holding a subfolder, a hidden file and a few files.
    void useWorkspace(const QString &name)
    {
        // Each call writes a new folder under m_dir and points session s-view at it through the
        // automation map, so the tree and cards pick it up without a session list.
        m_root = m_dir.filePath(name);
        writeFile(m_root + QStringLiteral("/证据/合同扫描.png"));
        writeFile(m_root + QStringLiteral("/证据/聊天记录/2026-03.txt"));
        writeFile(m_root + QStringLiteral("/起诉状.docx"));
        writeFile(m_root + QStringLiteral("/案情摘要.md"), "# 案情摘要\n\n甲公司与乙公司买卖合同纠纷。");
        writeFile(m_root + QStringLiteral("/.notes"));
        writeFile(m_root + QStringLiteral("/data.json"), "{\"a\": 1}");
        chatSessionKeyProvider().set(QStringLiteral("s-view"));
        cronSessionWorkspaceDirProvider().set({{QStringLiteral("s-view"), m_root}});
    }

    static bool treeShowsRows(const FileTreeView &tree) { return tree.shown() == FileTreeView::Shown::rows; }

private Q_SLOTS:
    // Removing the folder before and after keeps leftovers of an earlier run from adding rows and
    // changing the screenshots.
    void initTestCase() { QDir(m_dir).removeRecursively(); }
    void cleanupTestCase() { QDir(m_dir).removeRecursively(); }

    void init()
    {
        casestest::startWithNoCases();
        m_opened.clear();
        // The hook records paths and reports success instead of launching desktop applications;
        // cleanup clears it.
        DesktopOpener::setOpenerForTesting([this](const QString &path) {
            m_opened << path;
            return true;
        });
    }
    void cleanup() { DesktopOpener::setOpenerForTesting({}); }

    void fileTreeRowsAndTaps()
    {
        useWorkspace(QStringLiteral("王某房屋租赁纠纷"));
        QStringList files;
        FileTreeView tree(
            [&files](const QString &path, const QString &name) { files << name + QLatin1Char('@') + path; });
        // The tree's model is checked for consistency on every change it signals during the slot.
        QAbstractItemModelTester modelTester(tree.list()->model(),
                                             QAbstractItemModelTester::FailureReportingMode::QtTest);
        tree.resize(300, 400);
        tree.show();
        QTRY_VERIFY(treeShowsRows(tree));
        // The folder comes first, then files with the hidden .notes leading; rowTexts adds the
        // slash to folders.
        QCOMPARE(rowTexts(tree), (QStringList{"证据/", ".notes", "data.json", "案情摘要.md", "起诉状.docx"}));

        // Clicking a folder row expands it asynchronously; inside it the subfolder again comes
        // before the image.
        click(tree.list(), 0);
        QTRY_COMPARE(rowTexts(tree), (QStringList{"证据/", "  聊天记录/", "  合同扫描.png", ".notes", "data.json",
                                                  "案情摘要.md", "起诉状.docx"}));
        click(tree.list(), 1);
        QTRY_COMPARE(tree.rows().size(), std::size_t(8));
        QCOMPARE(rowTexts(tree).at(2), QStringLiteral("    2026-03.txt"));

        // Row 2 is the file two levels down; clicking it calls the tree's callback with its name
        // and full path instead of expanding anything.
        click(tree.list(), 2);
        QCOMPARE(files,
                 QStringList{QStringLiteral("2026-03.txt@") + m_root + QStringLiteral("/证据/聊天记录/2026-03.txt")});

        // "打开文件夹": a folder row opens itself, a file row its folder.
        tree.revealRow(0);
        // Row 4 is now .notes at the root, so the folder it reveals is the root itself.
        tree.revealRow(4);
        QCOMPARE(m_opened, (QStringList{m_root + QStringLiteral("/证据"), m_root}));

        // The right click's menu carries the one entry.
        click(tree.list(), 4, Qt::RightButton);
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("打开文件夹"));
        // Triggering the menu's single action reveals row 4 again, so the root becomes the third
        // recorded path.
        menu->actions().first()->trigger();
        menu->hide();
        QTRY_COMPARE(m_opened.size(), 3);
        QCOMPARE(m_opened.last(), m_root);

        // Collapsing drops the children's rows.
        click(tree.list(), 0);
        QCOMPARE(rowTexts(tree).first(), QStringLiteral("证据/"));
        QCOMPARE(tree.rows().size(), std::size_t(5));
    }

    // A file made in the workspace from outside shows up; expanded folders stay expanded.
    void theTreeFollowsTheFolder()
    {
        useWorkspace(QStringLiteral("live"));
        FileTreeView tree({});
        tree.resize(300, 400);
        tree.show();
        QTRY_VERIFY(treeShowsRows(tree));
        click(tree.list(), 0);
        QTRY_COMPARE(tree.rows().size(), std::size_t(7));
        // After the expansion there are seven rows; a file written at the root from outside must
        // appear within 1.5 s while the folder keeps its children in the first three rows.
        writeFile(m_root + QStringLiteral("/补充证据.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(rowTexts(tree).contains(QStringLiteral("补充证据.txt")), 1500);
        QCOMPARE(rowTexts(tree).mid(0, 3), (QStringList{"证据/", "  聊天记录/", "  合同扫描.png"}));
    }

    void emptyFolder()
    {
        // A draft without a case: a fresh default path that does not exist yet.
        chatSessionKeyProvider().set(kDraftSessionKey);
        // The draft's default path does not exist yet, so the tree shows its empty state while the
        // card already shows that path in the process home.
        ChatRightSidebar sidebar;
        QTRY_COMPARE(sidebar.workspacePanel()->fileTree()->shown(), FileTreeView::Shown::empty);
        QVERIFY(sidebar.workspacePanel()->workspaceCard()->pathText().startsWith(testsupport::processHome() +
                                                                                 QStringLiteral("/Orvanta/")));
        // An existing empty folder looks the same (at a path that is the same on every run).
        QVERIFY(m_dir.mkpath(QStringLiteral("empty")));
        // Switching session moves both the card's path and the tree to the existing empty folder;
        // both are waited for since the folder is resolved through providers.
        chatSessionKeyProvider().set(QStringLiteral("s-empty"));
        cronSessionWorkspaceDirProvider().set({{QStringLiteral("s-empty"), m_dir.filePath(QStringLiteral("empty"))}});
        QTRY_COMPARE(sidebar.workspacePanel()->workspaceCard()->pathText(), m_dir.filePath(QStringLiteral("empty")));
        QTRY_COMPARE(sidebar.workspacePanel()->fileTree()->shown(), FileTreeView::Shown::empty);
        ORVANTA_VERIFY_SCREENSHOT(sidebar, kSidebar, "right_sidebar", "workspace_empty");
    }

    void workspaceTab()
    {
        useWorkspace(QStringLiteral("李某劳动争议"));
        ChatRightSidebar sidebar;
        sidebar.resize(kSidebar);
        sidebar.show();
        FileTreeView *tree = sidebar.workspacePanel()->fileTree();
        QTRY_VERIFY(treeShowsRows(*tree));
        QCOMPARE(sidebar.width(), 420);
        // Without a case the tab carries the workspace label and only the workspace card shows.
        QCOMPARE(sidebar.tabBar()->workspaceTab()->text(), QStringLiteral("当前工作区"));
        QVERIFY(sidebar.tabBar()->workspaceTab()->isActive());
        QVERIFY(sidebar.workspacePanel()->workspaceCard()->isVisible());
        QVERIFY(!sidebar.workspacePanel()->caseCard()->isVisible());
        QCOMPARE(sidebar.workspacePanel()->workspaceCard()->pathText(), m_root);
        click(tree->list(), 0);
        QTRY_COMPARE(tree->rows().size(), std::size_t(7));
        ORVANTA_VERIFY_SCREENSHOT(sidebar, kSidebar, "right_sidebar", "workspace_tree");

        // The path line shows the folder in the file manager.
        QTest::mouseClick(sidebar.workspacePanel()->workspaceCard()->pathRow(), Qt::LeftButton);
        QCOMPARE(m_opened, QStringList{m_root});
        // A blank folder reads "未设置工作区" and opens nothing.
        WorkspaceInfoCard blank;
        // A folder of only spaces counts as none: the card shows its placeholder text and
        // openFolder sends nothing, so m_opened keeps its single entry.
        blank.setFolder(QStringLiteral("   "));
        QCOMPARE(blank.pathText(), QStringLiteral("未设置工作区"));
        blank.openFolder();
        QCOMPARE(m_opened.size(), 1);
    }

    // The open chat's case: its card and "当前案件"; editing it stores the case.
    void caseCard()
    {
        useWorkspace(QStringLiteral("甲公司诉乙公司买卖合同纠纷"));
        // The case is created with the workspace as its folder, then read back from the list so
        // the id and createdAt compared after the edit are the stored values.
        CaseInfo stored = await(casesProvider().create(QStringLiteral("甲公司诉乙公司买卖合同纠纷"),
                                                       {QStringLiteral("合同"), QStringLiteral("一审")}, m_root));
        stored = await(casesProvider().future()).first();
        // The draft session with this case selected makes the panel show the case card and the tab
        // switch to the case label.
        chatSessionKeyProvider().set(kDraftSessionKey);
        selectedCaseIdProvider().set(stored.id);
        ChatRightSidebar sidebar;
        sidebar.resize(kSidebar);
        sidebar.show();
        QTRY_VERIFY(treeShowsRows(*sidebar.workspacePanel()->fileTree()));
        QCOMPARE(sidebar.tabBar()->workspaceTab()->text(), QStringLiteral("当前案件"));
        CaseInfoCard *card = sidebar.workspacePanel()->caseCard();
        QVERIFY(card->isVisible());
        QVERIFY(!sidebar.workspacePanel()->workspaceCard()->isVisible());
        QCOMPARE(card->nameText(), stored.name);
        ORVANTA_VERIFY_SCREENSHOT(sidebar, kSidebar, "right_sidebar", "case");

        QTest::mouseClick(card->editButton(), Qt::LeftButton);
        CaseCreateEditDialog *dialog = nullptr;
        // The edit dialog opens asynchronously and is found anywhere under the window.
        QTRY_VERIFY((dialog = sidebar.window()->findChild<CaseCreateEditDialog *>()));
        QCOMPARE(dialog->nameField()->text(), stored.name);
        dialog->nameField()->setText(QStringLiteral("甲公司诉乙公司（二审）"));
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(card->nameText(), QStringLiteral("甲公司诉乙公司（二审）"));
        // The edit changes the single case in place: same id, creation time and folder, only the
        // name new.
        const QList<CaseInfo> after = await(casesProvider().future());
        QCOMPARE(after.size(), 1);
        QCOMPARE(after.first().id, stored.id);
        QCOMPARE(after.first().createdAt, stored.createdAt);
        QCOMPARE(after.first().workspaceDir, m_root);
    }

    void previews()
    {
        useWorkspace(QStringLiteral("证据材料"));
        writeFile(m_root + QStringLiteral("/latin1.txt"), "caf\xE9");
        writeFile(m_root + QStringLiteral("/broken.png"), "not a picture");
        // A real 64×40 PNG saved with an uppercase extension, to reach the image view through a
        // case-insensitive check.
        QImage picture(64, 40, QImage::Format_RGB32);
        picture.fill(QColor(0x4D, 0x6B, 0xFE));
        QVERIFY(picture.save(m_root + QStringLiteral("/图.PNG"), "PNG"));
        ChatRightSidebar sidebar;
        sidebar.resize(kSidebar);
        sidebar.show();
        FilePreviewPanel *preview = sidebar.previewPanel();
        QVERIFY(!sidebar.showsPreviews());
        QVERIFY(!preview->isVisible());

        // Documents go to the desktop's opener and add no tab.
        sidebar.openFile(m_root + QStringLiteral("/X.PDF"), QStringLiteral("X.PDF"));
        // X.PDF does not exist on disk; the opener hook only records the path, and no preview tab
        // is added.
        QCOMPARE(m_opened, QStringList{m_root + QStringLiteral("/X.PDF")});
        QVERIFY(openedFilesProvider().value().isEmpty());

        // A small file may be read before the panel awaits it: the signal then
        // arrives inside openFile, so what counts is that it came at all.
        const auto open = [&](const QString &name) {
            QSignalSpy shown(preview, &FilePreviewPanel::previewShown);
            sidebar.openFile(m_root + QLatin1Char('/') + name, name);
            QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 5000);
        };
        open(QStringLiteral("案情摘要.md"));
        QVERIFY(sidebar.showsPreviews());
        QCOMPARE(preview->shown(), FilePreviewPanel::Shown::text);
        QVERIFY(preview->textView()->toPlainText().startsWith(QStringLiteral("# 案情摘要")));
        // Once previews show, the tree column narrows to 180 px beside them.
        QTRY_COMPARE(sidebar.workspacePanel()->width(), 180);
        open(QStringLiteral("data.json"));
        QCOMPARE(preview->tabBar()->tabs().size(), 2);
        QVERIFY(preview->tabBar()->tabs().at(1)->isActive());
        ORVANTA_VERIFY_SCREENSHOT(sidebar, kSidebar, "right_sidebar", "preview_text");

        open(QStringLiteral("latin1.txt"));
        QCOMPARE(preview->shown(), FilePreviewPanel::Shown::unsupported);
        QCOMPARE(preview->noteText(), QStringLiteral("暂不支持预览此文件格式"));
        ORVANTA_VERIFY_SCREENSHOT(sidebar, kSidebar, "right_sidebar", "preview_unsupported");
        open(QStringLiteral("broken.png"));
        QCOMPARE(preview->noteText(), QStringLiteral("图片加载失败"));
        ORVANTA_VERIFY_SCREENSHOT(sidebar, kSidebar, "right_sidebar", "preview_broken_image");
        open(QStringLiteral("gone.txt"));
        QCOMPARE(preview->noteText(), QStringLiteral("文件不存在"));
        ORVANTA_VERIFY_SCREENSHOT(sidebar, kSidebar, "right_sidebar", "preview_missing");
        open(QStringLiteral("图.PNG"));
        QCOMPARE(preview->shown(), FilePreviewPanel::Shown::image);
        // zoomBy(100) stops at kMaxZoom and zoomBy(0.001) at kMinZoom.
        preview->imageView()->zoomBy(100);
        QCOMPARE(preview->imageView()->zoom(), ImagePreviewView::kMaxZoom);
        preview->imageView()->zoomBy(0.001);
        QCOMPARE(preview->imageView()->zoom(), ImagePreviewView::kMinZoom);
        preview->imageView()->zoomBy(2); // back to fitted
        QCOMPARE(preview->imageView()->zoom(), 1.0);
        // Six tabs do not fit: the active one is scrolled into view and the
        // left edge fades, a sign that more tabs lie beyond it.
        {
            FilePreviewTabBar *bar = preview->tabBar();
            FilePreviewTab *active = bar->tabs().last();
            QVERIFY(active->isActive());
            // True when the active tab's whole rectangle lies inside the bar's viewport.
            const auto inView = [bar, active] {
                return bar->viewport()->rect().contains(
                    QRect(active->mapTo(bar->viewport(), QPoint()), active->size()));
            };
            QTRY_VERIFY(inView());
            // Before the bar has laid its tabs out they all sit in view; the
            // scroll that reveals the active one comes with the layout.
            auto *fade = bar->findChild<ui::ScrollEdgeFade *>();
            QVERIFY(fade);
            QTRY_VERIFY(fade->fadesStart());
            QVERIFY(inView());
        }
        ORVANTA_VERIFY_SCREENSHOT(sidebar, kSidebar, "right_sidebar", "preview_image");

        // Tapping a tab shows its file; its close mark closes it and the same file stays active.
        QList<FilePreviewTab *> tabs = preview->tabBar()->tabs();
        // Six tabs: the markdown, JSON, Latin-1, broken image, missing and image files; the PDF
        // added none.
        QCOMPARE(tabs.size(), 6);
        {
            QSignalSpy shown(preview, &FilePreviewPanel::previewShown);
            QTest::mouseClick(tabs.at(1), Qt::LeftButton, {}, QPoint(10, 10));
            QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 5000);
        }
        QCOMPARE(preview->shownPath(), m_root + QStringLiteral("/data.json"));
        // Clicking tab 0's close mark closes the markdown file while data.json at index 1 is
        // active; the index drops to 0 and the same file stays shown.
        QTest::mouseClick(tabs.at(0), Qt::LeftButton, {}, tabs.at(0)->closeRect().center());
        QTRY_COMPARE(preview->tabBar()->tabs().size(), 5);
        QCOMPARE(activePreviewFileIndexProvider().value(), std::optional<int>(0));
        QCOMPARE(preview->shownPath(), m_root + QStringLiteral("/data.json"));

        // Closing every tab returns to the tree alone.
        while (!openedFilesProvider().value().isEmpty()) {
            // Closes the last tab each round and waits until the bar has as many tabs as the
            // provider has files.
            FilePreviewTab *last = preview->tabBar()->tabs().constLast();
            QTest::mouseClick(last, Qt::LeftButton, {}, last->closeRect().center());
            QTRY_COMPARE(preview->tabBar()->tabs().size(), openedFilesProvider().value().size());
        }
        QVERIFY(!sidebar.showsPreviews());
        QVERIFY(!preview->isVisible());
        // With no previews left the workspace panel widens back to the sidebar's width less 1 px.
        QTRY_COMPARE(sidebar.workspacePanel()->width(), sidebar.width() - 1);
    }

    // The preview of a 200 MB file is read off the UI thread and capped.
    void aHugeFileDoesNotStallThePreview()
    {
        useWorkspace(QStringLiteral("huge"));
        const QString path = m_root + QStringLiteral("/huge.log");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Real lines come first so the start of the preview can be checked.
        for (int i = 0; i < 50000; ++i)
            f.write(QStringLiteral("第 %1 行：买受人应当按照约定的期限支付价款。\n").arg(i).toUtf8());
        QVERIFY(f.resize(200LL * 1024 * 1024)); // the rest sparse: nothing more is written
        f.close();
        ChatRightSidebar sidebar;
        sidebar.resize(kSidebar);
        sidebar.show();
        QSignalSpy shown(sidebar.previewPanel(), &FilePreviewPanel::previewShown);
        // Every worker of the pool held: a read off the UI thread cannot have
        // started when openFile returns (unheld, a fast worker may finish the
        // capped read before the UI thread waits for it).
        QThreadPool *pool = QThreadPool::globalInstance();
        QSemaphore holding;
        QSemaphore release;
        // Each task signals holding and then blocks on release, so once maxThreadCount permits are
        // acquired every worker is occupied.
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            pool->start([&holding, &release] {
                holding.release();
                release.acquire();
            });
        holding.acquire(pool->maxThreadCount());
        sidebar.openFile(path, QStringLiteral("huge.log"));
        // With no worker free the read cannot have started, so the panel must still be loading
        // when openFile returns.
        QCOMPARE(sidebar.previewPanel()->shown(), FilePreviewPanel::Shown::loading);
        release.release(pool->maxThreadCount());
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 10000);
        QCOMPARE(sidebar.previewPanel()->shown(), FilePreviewPanel::Shown::text);
        const QString shownText = sidebar.previewPanel()->textView()->toPlainText();
        QVERIFY(shownText.startsWith(QStringLiteral("第 0 行：")));
        // The text is capped in UTF-8 bytes and a character cut by the cap is dropped; a UTF-8
        // character has at most 4 bytes, so at most 3 are lost, hence more than cap − 4.
        QVERIFY(shownText.toUtf8().size() <= FilePreviewLoader::kPreviewTextCap);
        QVERIFY(shownText.toUtf8().size() > FilePreviewLoader::kPreviewTextCap - 4);
    }

    void dragStrips()
    {
        useWorkspace(QStringLiteral("drag"));
        ChatRightSidebar sidebar;
        sidebar.resize(kSidebar);
        sidebar.show();
        // −30 widens 420 to 450, and −2000 and +4000 stop at 900 and 300; the stored width and the
        // actual width move together.
        drag(sidebar.edgeStrip(), -30);
        QCOMPARE(rightSidebarWidthProvider().value(), 450.0);
        QCOMPARE(sidebar.width(), 450);
        drag(sidebar.edgeStrip(), -2000);
        QCOMPARE(rightSidebarWidthProvider().value(), 900.0);
        drag(sidebar.edgeStrip(), 4000);
        QCOMPARE(rightSidebarWidthProvider().value(), 300.0);
        QVERIFY(!sidebar.edgeStrip()->isDragging());

        rightSidebarWidthProvider().set(900);
        // Opening a text file adds a preview tab, which brings up the split strip between the tree
        // column and the previews.
        sidebar.openFile(m_root + QStringLiteral("/data.json"), QStringLiteral("data.json"));
        QVERIFY(sidebar.splitStrip()->isVisible());
        // +500 stops the tree column at 360, −500 at 120; the panel's width follows after layout.
        drag(sidebar.splitStrip(), 500);
        QCOMPARE(sidebar.treeColumnWidth(), 360.0);
        QTRY_COMPARE(sidebar.workspacePanel()->width(), 360);
        drag(sidebar.splitStrip(), -500);
        QCOMPARE(sidebar.treeColumnWidth(), 120.0);
        // A narrow sidebar keeps 200 px for the previews.
        drag(sidebar.splitStrip(), 200);
        // The column asks 120 + 200 = 320 px, but at a width of 300 the previews keep 200, leaving
        // the tree 300 − 1 − 4 − 200 = 95.
        rightSidebarWidthProvider().set(300);
        QTRY_COMPARE(sidebar.workspacePanel()->width(), 300 - 1 - 4 - 200);
    }

    // A page too narrow for the dragged width: the sidebar gives width up down
    // to 300, keeps what was dragged for a wider page, and a drag moves its
    // edge from where it is shown.
    void fitsThePage()
    {
        useWorkspace(QStringLiteral("fit"));
        rightSidebarWidthProvider().set(480);
        ChatRightSidebar sidebar;
        sidebar.resize(kSidebar);
        sidebar.show();
        QCOMPARE(sidebar.width(), 480);
        // With 390 kept for the main column: 716 − 390 = 326, 600 − 390 = 210 rises to 300, and
        // 1012 − 390 = 622 lets the dragged 480 back; the stored width stays 480 throughout.
        sidebar.fitPage(716, 390);
        QCOMPARE(sidebar.width(), 326);
        sidebar.fitPage(600, 390);
        QCOMPARE(sidebar.width(), 300);
        sidebar.fitPage(1012, 390);
        QCOMPARE(sidebar.width(), 480);
        QCOMPARE(rightSidebarWidthProvider().value(), 480.0);

        sidebar.fitPage(716, 390);
        // The drag starts from the shown 326, not the stored 480: moving the edge 10 px right
        // gives 316, which becomes the stored width, so a wide page then shows 316.
        drag(sidebar.edgeStrip(), 10);
        QCOMPARE(sidebar.width(), 316);
        QCOMPARE(rightSidebarWidthProvider().value(), 316.0);
        sidebar.fitPage(1012, 390);
        QCOMPARE(sidebar.width(), 316);
    }

    void skillResultTab()
    {
        useWorkspace(QStringLiteral("合同审查"));
        ChatRightSidebar sidebar;
        sidebar.resize(kSidebar);
        sidebar.show();
        // Clicking the result tab switches the tab provider and shows the result panel.
        QTest::mouseClick(sidebar.tabBar()->resultTab(), Qt::LeftButton);
        QCOMPARE(rightSidebarTabProvider().value(), RightSidebarTab::skillResult);
        RightSidebarResultPanel *panel = sidebar.resultPanel();
        QTRY_VERIFY(panel->isVisible());
        // No supported cards: no history bar, the placeholder.
        sessionResultCardsProvider().set(
            {resultCard(QStringLiteral("u1"), QStringLiteral("weather"), QStringLiteral("天气"))});
        // A weather card has no supported type, so with it alone there is no history bar and the
        // placeholder shows.
        QVERIFY(!panel->historyBar()->isVisible());
        QVERIFY(panel->showsPlaceholder());
        QStringList texts;
        for (QLabel *label :
             panel->findChild<QWidget *>(QStringLiteral("skillResultPlaceholder"))->findChildren<QLabel *>())
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("暂无技能结果")));
        QVERIFY(texts.contains(QStringLiteral("智能体执行技能后的结果卡片会展示在这里")));
        ORVANTA_VERIFY_SCREENSHOT(sidebar, kSidebar, "right_sidebar", "result_empty");

        const ResultCardData consult =
            resultCard(QStringLiteral("c1"), QStringLiteral("legal_consult"), QStringLiteral("劳动合同解除咨询"),
                       QString(), Json{{"content", "## 结论\n\n用人单位单方解除劳动合同，应当提前三十日书面通知。"}});
        const ResultCardData review =
            resultCard(QStringLiteral("c2"), QStringLiteral("contract_review"), QStringLiteral("  "));
        const ResultCardData other =
            resultCard(QStringLiteral("u1"), QStringLiteral("weather"), QStringLiteral("天气"));
        // Only supported cards get chips, in list order, so the weather card between them is left
        // out and the count is 2; the review card's blank title falls back to its type's label.
        sessionResultCardsProvider().set({consult, other, review});
        QVERIFY(panel->historyBar()->isVisible());
        QCOMPARE(panel->historyBar()->countText(), QStringLiteral("历史 2"));
        QList<ui::Chip *> chips = panel->historyBar()->chips();
        QCOMPARE(chips.size(), 2);
        QCOMPARE(chips.at(0)->text(), QStringLiteral("劳动合同解除咨询"));
        QCOMPARE(chips.at(1)->text(), QStringLiteral("合同智审结果")); // blank title: the type's label

        // Clicking a chip selects its card, marks only that chip and shows the card in the detail
        // panel in place of the placeholder.
        QTest::mouseClick(chips.at(0), Qt::LeftButton);
        QCOMPARE(selectedResultCardProvider().value()->id, QStringLiteral("c1"));
        QVERIFY(chips.at(0)->isSelected() && !chips.at(1)->isSelected());
        QVERIFY(panel->detailPanel() && !panel->showsPlaceholder());
        QCOMPARE(panel->detailPanel()->card().id, QStringLiteral("c1"));
        ORVANTA_VERIFY_SCREENSHOT(sidebar, kSidebar, "right_sidebar", "result_selected",
                                  testsupport::definedBy({chips.at(0)}, sidebar));

        // A selected card of a type without a detail view: the panel's notice, no chip selected.
        selectedResultCardProvider().set(other);
        QCOMPARE(panel->detailPanel()->card().id, QStringLiteral("u1"));
        QVERIFY(!chips.at(0)->isSelected() && !chips.at(1)->isSelected());
        auto *notice = qobject_cast<ResultCardDetailEmpty *>(panel->detailPanel()->body());
        QVERIFY(notice);
        QCOMPARE(notice->message(), QStringLiteral("暂不支持该类型的结果详情"));

        // Clearing the selection brings the placeholder back.
        selectedResultCardProvider().set(std::nullopt);
        QVERIFY(panel->showsPlaceholder());
    }

    void historyBarScrolling()
    {
        // Twelve chips in a 360 px bar overflow the strip, giving it a scroll range to test.
        QList<ResultCardData> cards;
        for (int i = 0; i < 12; ++i)
            cards << resultCard(QStringLiteral("k%1").arg(i), QStringLiteral("case_search"),
                                QStringLiteral("类案检索结果 %1").arg(i));
        SkillResultHistoryBar bar;
        bar.resize(360, 42);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QScrollBar *strip = bar.stripScrollBar();

        // Nothing selected: the strip starts at its end.
        bar.setInputs(cards, std::nullopt);
        // With nothing selected the strip shows its end, so only the left arrow can act.
        QTRY_VERIFY(strip->maximum() > 0 && strip->value() == strip->maximum());
        QVERIFY(bar.canScrollLeft() && !bar.canScrollRight());
        ORVANTA_VERIFY_SCREENSHOT(bar, QSize(360, 42), "skill_result_history_bar", "at_end");

        // The selection changes to a card: its chip comes to the middle.
        bar.setInputs(cards, QStringLiteral("k0"));
        QTRY_COMPARE(strip->value(), 0);
        QVERIFY(!bar.canScrollLeft() && bar.canScrollRight());
        bar.setInputs(cards, QStringLiteral("k6"));
        ui::Chip *middle = bar.chips().at(6);
        // The selected k6 is centred: its chip's centre minus the scroll value lies within 2 px of
        // half the page step.
        QTRY_VERIFY(qAbs(middle->geometry().center().x() - strip->value() - strip->pageStep() / 2) <= 2);
        ORVANTA_VERIFY_SCREENSHOT(bar, QSize(360, 42), "skill_result_history_bar", "selected_middle",
                                  testsupport::definedBy({middle}, bar));

        // The arrows move by 70 % of the visible width.
        bar.setInputs(cards, QStringLiteral("k0"));
        QTRY_COMPARE(strip->value(), 0);
        bar.scrollByPage(true);
        // One page right moves 70 % of pageStep, limited to the maximum; one page left returns to
        // 0.
        QTRY_COMPARE(strip->value(), qMin(strip->maximum(), int(strip->pageStep() * 0.7)));
        bar.scrollByPage(false);
        QTRY_COMPARE(strip->value(), 0);

        // The wheel moves at once by its vertical delta, else its horizontal one.
        QWidget *viewport = bar.findChild<QScrollArea *>(QStringLiteral("historyStrip"))->viewport();
        const auto wheel = [viewport](QPoint angle) {
            QWheelEvent event(QPointF(20, 10), viewport->mapToGlobal(QPointF(20, 10)), QPoint(), angle, Qt::NoButton,
                              {}, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &event);
        };
        // The wheel moves by half the delta with its sign turned: −120 vertical gives 0 + 60 = 60,
        // −40 horizontal gives 60 + 20 = 80, a zero delta does nothing, and +4000 would give 80 −
        // 2000, held at 0.
        wheel(QPoint(0, -120));
        QCOMPARE(strip->value(), 60);
        wheel(QPoint(-40, 0));
        QCOMPARE(strip->value(), 80);
        wheel(QPoint(0, 0));
        QCOMPARE(strip->value(), 80);
        wheel(QPoint(0, 4000));
        QCOMPARE(strip->value(), 0);

        // A new card with the selection unchanged: the strip goes to its end.
        cards << resultCard(QStringLiteral("k12"), QStringLiteral("fact_search"), QStringLiteral("法条检索"));
        // k12 is new while k0 stays selected, so the strip jumps to its new end rather than to k0.
        bar.setInputs(cards, QStringLiteral("k0"));
        QTRY_COMPARE(strip->value(), strip->maximum());
        // A selected id that matches no chip scrolls nothing.
        bar.setInputs(cards, QStringLiteral("missing"));
        QTest::qWait(50);
        QCOMPARE(strip->value(), strip->maximum());
        QCOMPARE(bar.chips().size(), 13);
        // Chips of cards that left the list go.
        bar.setInputs(cards.mid(0, 3), std::nullopt);
        // Passing only the first three cards drops the other ten chips and updates the count.
        QCOMPARE(bar.chips().size(), 3);
        QCOMPARE(bar.countText(), QStringLiteral("历史 3"));
    }
};

ORVANTA_TEST_MAIN(TestRightSidebarView)
#include "test_right_sidebar_view.moc"
