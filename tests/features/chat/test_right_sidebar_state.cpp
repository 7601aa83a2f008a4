// The right sidebar's state: the open session's folder, preview tabs and the
// workspace file tree with its watch.
#include "core/platform/desktop_opener.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/controllers/right_sidebar_actions.h"
#include "features/chat/providers/chat_file_tree.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/providers/right_sidebar_state.h"
#include "features/chat/providers/session_workspace_dir.h"
#include "features/chat/services/file_preview_loader.h"
#include "features/chat/ui/files/file_tree_rows.h"
#include "support/async_wait.h"
#include "support/test_files.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>

using testsupport::await;

namespace {

// One byte by default so no file is empty; paths such as A/inner.txt are passed before their
// folders exist, and the listings below expect those folders to be there.
void touch(const QString &path, const QByteArray &bytes = "x") { testsupport::writeFile(path, bytes); }

// An expanded folder becomes name/[children joined by commas] and anything else just its name, so
// a collapsed folder reads like a file. Example: docs expanded over an expanded sub holding
// deep.txt, then a.md, gives docs/[sub/[deep.txt],a.md].
QStringList names(const QList<FileTreeNode> &nodes)
{
    QStringList out;
    for (const FileTreeNode &n : nodes)
        out << n.name + (n.isExpanded
                             ? QStringLiteral("/[") + names(n.children).join(QLatin1Char(',')) + QLatin1Char(']')
                             : QString());
    return out;
}

// A history entry with only its key and own folder set; the rules test pads the folder with spaces
// to check that it is trimmed.
ChatHistorySession session(const QString &key, const QString &folder)
{
    ChatHistorySession s;
    s.sessionKey = key;
    s.workspaceDir = folder;
    return s;
}

} // namespace

class TestRightSidebarState : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // An empty list stands in while there is no data, so treeNames alone cannot tell loading from
    // an empty folder; treeLoaded checks both the loading flag and the data.
    QStringList treeNames() { return names(chatFileTreeProvider().state().data.value_or(QList<FileTreeNode>{})); }
    bool treeLoaded() { return !chatFileTreeProvider().state().loading && chatFileTreeProvider().state().data; }

private Q_SLOTS:
    // Every provider starts fresh, so the session key, open tabs and widths set by one slot do not
    // carry into the next.
    void init() { ProviderScope::current().reset(); }

    // Precedence, as the rows show: the case's folder, then the automation folder mapped to the
    // key, then the session's own folder from the loaded list, else the default. Blank values fall
    // through and keys and folders are trimmed (" s1 " finds s1, " /cron/x " gives /cron/x); a
    // blank key, the draft key, an unloaded list or an unknown key lead to the default.
    void workspaceFolderRules_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("caseFolder");
        QTest::addColumn<QString>("cronFolder");
        QTest::addColumn<bool>("listLoaded");
        QTest::addColumn<QString>("expected");
        QTest::newRow("case folder wins") << "s1"
                                          << "/cases/a"
                                          << "/cron/x" << true << "/cases/a";
        QTest::newRow("blank case folder falls through") << "s1"
                                                         << "  "
                                                         << "" << true << "/own/s1";
        QTest::newRow("automation folder over the session's own") << "s1"
                                                                  << ""
                                                                  << " /cron/x " << true << "/cron/x";
        QTest::newRow("draft gets a default path") << "__draft__"
                                                   << ""
                                                   << "" << true << "DEFAULT";
        QTest::newRow("blank key is a draft") << "  "
                                              << ""
                                              << "" << true << "DEFAULT";
        QTest::newRow("session's own folder") << " s1 "
                                              << ""
                                              << "" << true << "/own/s1";
        QTest::newRow("list still loading") << "s1"
                                            << ""
                                            << "" << false << "DEFAULT";
        QTest::newRow("unknown session") << "s9"
                                         << ""
                                         << "" << true << "DEFAULT";
    }
    void workspaceFolderRules()
    {
        QFETCH(QString, key);
        QFETCH(QString, caseFolder);
        QFETCH(QString, cronFolder);
        QFETCH(bool, listLoaded);
        QFETCH(QString, expected);
        // A case whose folder is only spaces is still passed, so the blank row shows that the
        // case's folder, not the case's presence, decides.
        std::optional<CaseInfo> sessionCase;
        if (!caseFolder.isEmpty()) {
            sessionCase = CaseInfo{};
            sessionCase->workspaceDir = caseFolder;
        }
        CronSessionWorkspaceDirs cron;
        if (!cronFolder.isEmpty())
            cron.insert(QStringLiteral("s1"), cronFolder);
        // No list at all models the session history still loading; s1's own folder is stored
        // padded with spaces.
        std::optional<ChatHistorySessionList> list;
        if (listLoaded)
            list = ChatHistorySessionList{session(QStringLiteral("s0"), QString()),
                                          session(QStringLiteral("s1"), QStringLiteral(" /own/s1 "))};
        // The default comes from a function; the marker DEFAULT appears in the result whenever no
        // other source gave a folder.
        QCOMPARE(resolveSessionWorkspaceDir(key, sessionCase, cron, list, [] { return QStringLiteral("DEFAULT"); }),
                 expected);
    }

    // The current-folder provider recomputes when the session key changes; for the draft it yields
    // a path in the process home without creating the folder.
    void theProviderFollowsTheKey()
    {
        chatSessionKeyProvider().set(QStringLiteral("run-1"));
        cronSessionWorkspaceDirProvider().set({{QStringLiteral("run-1"), QStringLiteral("/cron/run-1")}});
        QCOMPARE(currentSessionWorkspaceDirProvider().value(), QStringLiteral("/cron/run-1"));
        chatSessionKeyProvider().set(kDraftSessionKey);
        QVERIFY(currentSessionWorkspaceDirProvider().value().startsWith(testsupport::processHome() +
                                                                        QStringLiteral("/Orvanta/")));
        QVERIFY(!QFileInfo::exists(currentSessionWorkspaceDirProvider().value())); // only a path
    }

    // Opening the same path twice keeps one entry, entries stay in opening order, and closing goes
    // by path.
    void openedFiles()
    {
        auto &files = openedFilesProvider();
        files.openFile(QStringLiteral("/a.txt"), QStringLiteral("a.txt"));
        files.openFile(QStringLiteral("/a.txt"), QStringLiteral("a.txt"));
        files.openFile(QStringLiteral("/b.txt"), QStringLiteral("b.txt"));
        QCOMPARE(files.value().size(), 2);
        files.closeFile(QStringLiteral("/a.txt"));
        QCOMPARE(files.value(), (QList<OpenedFilePreview>{{QStringLiteral("/b.txt"), QStringLiteral("b.txt")}}));
        files.closeAll();
        QVERIFY(files.value().isEmpty());
    }

    // Closing before the active tab shifts it down one; closing the active tab keeps its index
    // unless it was last, when the one before becomes active; closing after it changes nothing;
    // closing the only tab, or having none active, gives none. Example: three tabs with the third
    // active, closing it leaves index 1.
    void closingTabs_data()
    {
        QTest::addColumn<int>("closed");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("active"); // -1: none
        QTest::addColumn<int>("expected");
        QTest::newRow("first of three, second active") << 0 << 3 << 1 << 0;
        QTest::newRow("second of three, second active") << 1 << 3 << 1 << 1;
        QTest::newRow("third of three, third active") << 2 << 3 << 2 << 1;
        QTest::newRow("after the active one") << 2 << 3 << 0 << 0;
        QTest::newRow("the only tab") << 0 << 1 << 0 << -1;
        QTest::newRow("none active stays none") << 1 << 3 << -1 << -1;
    }
    void closingTabs()
    {
        QFETCH(int, closed);
        QFETCH(int, count);
        QFETCH(int, active);
        QFETCH(int, expected);
        const auto toOptional = [](int i) { return i < 0 ? std::nullopt : std::optional<int>(i); };
        QCOMPARE(activePreviewIndexAfterClosing(closed, count, toOptional(active)), toOptional(expected));
    }

    // Folders come before files and each group is sorted ignoring case, so A, link-to-A, Z precede
    // .hidden, a.md, b.txt; hidden entries are listed, a link to a folder counts as a folder, and
    // a missing folder lists as empty instead of failing.
    void listingOrder()
    {
        const QString root = m_dir.filePath(QStringLiteral("order"));
        touch(root + QStringLiteral("/b.txt"));
        touch(root + QStringLiteral("/.hidden"));
        touch(root + QStringLiteral("/a.md"));
        touch(root + QStringLiteral("/A/inner.txt"));
        touch(root + QStringLiteral("/Z/inner.txt"));
        QFile::link(root + QStringLiteral("/A"), root + QStringLiteral("/link-to-A"));
        const QList<FileTreeNode> nodes = filetree::listFolder(root);
        QStringList seen;
        for (const FileTreeNode &n : nodes)
            seen << n.name + (n.isDirectory ? QStringLiteral("/") : QString());
        QCOMPARE(seen, (QStringList{"A/", "link-to-A/", "Z/", ".hidden", "a.md", "b.txt"}));
        QVERIFY(filetree::listFolder(root + QStringLiteral("/missing")).isEmpty());
    }

    // A file made in the workspace from outside shows up; expanded folders stay expanded.
    void theTreeFollowsTheFolder()
    {
        const QString root = m_dir.filePath(QStringLiteral("ws"));
        touch(root + QStringLiteral("/docs/a.md"));
        touch(root + QStringLiteral("/docs/sub/deep.txt"));
        touch(root + QStringLiteral("/readme.txt"));
        chatSessionKeyProvider().set(QStringLiteral("s-tree"));
        cronSessionWorkspaceDirProvider().set({{QStringLiteral("s-tree"), root}});
        // The folder comes through the automation map, so the tree loads from root without any
        // session list.
        QVERIFY(QTest::qWaitFor([&] { return treeLoaded(); }, 5000));
        QCOMPARE(treeNames(), (QStringList{"docs", "readme.txt"}));

        // Expanding loads a folder's children asynchronously; sub is only toggled once docs shows
        // its children, since before that sub has no row to expand.
        chatFileTreeProvider().toggleExpand(root + QStringLiteral("/docs"));
        QVERIFY(QTest::qWaitFor([&] { return treeNames().first().startsWith(QStringLiteral("docs/[")); }, 5000));
        chatFileTreeProvider().toggleExpand(root + QStringLiteral("/docs/sub"));
        QVERIFY(
            QTest::qWaitFor([&] { return treeNames().first() == QStringLiteral("docs/[sub/[deep.txt],a.md]"); }, 5000));

        // A file added at the root appears within 1.5 s, and the refresh keeps docs and sub
        // expanded.
        touch(root + QStringLiteral("/new.txt"));
        QVERIFY(QTest::qWaitFor([&] { return treeNames().contains(QStringLiteral("new.txt")); }, 1500));
        QCOMPARE(treeNames().first(), QStringLiteral("docs/[sub/[deep.txt],a.md]"));

        // Inside a subfolder nothing is watched.
        touch(root + QStringLiteral("/docs/unseen.txt"));
        QTest::qWait(300);
        QVERIFY(!treeNames().first().contains(QStringLiteral("unseen")));

        // Collapsing and expanding again shows the subfolders collapsed; a refresh expands them again.
        chatFileTreeProvider().toggleExpand(root + QStringLiteral("/docs"));
        // Collapsing takes effect at once with no wait; expanding again reads docs anew, which is
        // why unseen.txt now appears.
        QCOMPARE(treeNames().first(), QStringLiteral("docs"));
        chatFileTreeProvider().toggleExpand(root + QStringLiteral("/docs"));
        QVERIFY(
            QTest::qWaitFor([&] { return treeNames().first() == QStringLiteral("docs/[sub,a.md,unseen.txt]"); }, 5000));
        // Touching the root serves only to trigger the watch's refresh, and that refresh restores
        // sub's remembered expansion.
        touch(root + QStringLiteral("/another.txt"));
        QVERIFY(QTest::qWaitFor(
            [&] { return treeNames().first() == QStringLiteral("docs/[sub/[deep.txt],a.md,unseen.txt]"); }, 1500));
    }

    // The listing of a folder the session has left is never shown.
    void aStaleListingIsDropped()
    {
        const QString first = m_dir.filePath(QStringLiteral("first"));
        const QString second = m_dir.filePath(QStringLiteral("second"));
        touch(first + QStringLiteral("/only-first.txt"));
        touch(second + QStringLiteral("/only-second.txt"));
        chatSessionKeyProvider().set(QStringLiteral("s-a"));
        cronSessionWorkspaceDirProvider().set({{QStringLiteral("s-a"), first}, {QStringLiteral("s-b"), second}});
        // Records every tree the provider publishes once it holds data and is not loading, to
        // catch a late listing of the first folder.
        QStringList published;
        connect(&chatFileTreeProvider(), &ProviderBase::changed, this, [&] {
            if (chatFileTreeProvider().state().data && !chatFileTreeProvider().state().loading)
                published << treeNames();
        });
        (void)chatFileTreeProvider().state();                // the first folder's listing starts
        chatSessionKeyProvider().set(QStringLiteral("s-b")); // and the folder changes at once
        // A listing of a tiny folder can end before state() returns; it was current then.
        // What must never show is one that ends after the change.
        published.removeAll(QStringLiteral("only-first.txt"));
        QVERIFY(QTest::qWaitFor([&] { return treeNames() == QStringList{"only-second.txt"} && treeLoaded(); }, 5000));
        // A short extra wait gives a late listing of the first folder time to arrive before
        // checking it was never published.
        QTest::qWait(100);
        QVERIFY(!published.contains(QStringLiteral("only-first.txt")));
    }

    // The draft's default folder does not exist, yet the tree still finishes loading with an empty
    // list instead of staying in the loading state.
    void aDraftShowsAnEmptyTree()
    {
        chatSessionKeyProvider().set(kDraftSessionKey);
        QVERIFY(QTest::qWaitFor([&] { return treeLoaded(); }, 5000));
        QVERIFY(chatFileTreeProvider().state().data->isEmpty());
    }

    // Invalid UTF-8 (a lone Latin-1 byte) is not shown as text; the image check ignores case, so
    // c.PNG is decoded as an image and fails; an empty file is empty text.
    void previews_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kind");
        QTest::newRow("text") << "a.txt" << QByteArray("合同第一条") << int(FilePreview::Kind::Text);
        QTest::newRow("invalid UTF-8") << "b.txt" << QByteArray("caf\xE9") << int(FilePreview::Kind::Unsupported);
        QTest::newRow("broken image") << "c.PNG" << QByteArray("not a png") << int(FilePreview::Kind::ImageFailed);
        QTest::newRow("empty text") << "d.log" << QByteArray() << int(FilePreview::Kind::Text);
    }
    void previews()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        const QString path = m_dir.filePath(QStringLiteral("preview/") + name);
        touch(path, bytes);
        // load runs asynchronously and is awaited, while read returns at once; a path that does
        // not exist reads as Missing.
        QCOMPARE(int(await(FilePreviewLoader::load(path, name)).kind), kind);
        QCOMPARE(int(FilePreviewLoader::read(path + QStringLiteral(".gone"), name).kind),
                 int(FilePreview::Kind::Missing));
    }

    // A huge file is read only up to the cap, and a character the cap cuts
    // in two is left out rather than shown as broken.
    void largeTextIsCapped()
    {
        const QString path = m_dir.filePath(QStringLiteral("preview/big.txt"));
        QByteArray bytes;
        for (int i = 0; i < 100; ++i)
            bytes += "合同条款"; // 12 bytes each
        touch(path, bytes);
        // A cap of 100 bytes ends one byte into the 34th character, since 100 = 33 × 3 + 1; that
        // lone byte is dropped.
        const FilePreview preview = FilePreviewLoader::read(path, QStringLiteral("big.txt"), 100);
        QCOMPARE(int(preview.kind), int(FilePreview::Kind::Text));
        QVERIFY(preview.truncated);
        QCOMPARE(preview.text.size(), 33); // 99 bytes = 33 whole characters
    }

    // A relative path reaches the opener made absolute against the current directory; a blank path
    // returns false without calling the opener, so only one path is recorded.
    void openingGoesThroughTheDesktopOpener()
    {
        QStringList opened;
        DesktopOpener::setOpenerForTesting([&](const QString &p) {
            opened << p;
            return true;
        });
        QVERIFY(DesktopOpener::openPath(QStringLiteral("rel/X.PDF")));
        QVERIFY(!DesktopOpener::openPath(QStringLiteral("  ")));
        QCOMPARE(opened, QStringList{QDir::current().absoluteFilePath(QStringLiteral("rel/X.PDF"))});
        // Clearing the hook stops later calls from reaching a lambda that captures this slot's
        // local list.
        DesktopOpener::setOpenerForTesting({});
    }

    // A file tapped in the tree: documents and media go to the desktop's
    // opener (no tab), anything else becomes the active preview tab.
    void openingFromTheTree_data()
    {
        // Whether a name opens externally depends on its extension regardless of case (X.PDF,
        // v.MkV, p.HTM); x.tar.gz goes out as an archive and a name without an extension becomes a
        // preview. Reopening a file that already has a tab adds none and makes it active again,
        // and a failing opener still adds no tab.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("openerStarts");
        QTest::addColumn<QStringList>("opened"); // what the opener received (file names)
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<int>("active"); // -1: none
        QTest::newRow("pdf in capitals") << QStringList{"X.PDF"} << true << QStringList{"X.PDF"} << QStringList{} << -1;
        QTest::newRow("text twice, one tab")
            << QStringList{"a.txt", "a.txt"} << true << QStringList{} << QStringList{"a.txt"} << 0;
        QTest::newRow("second file, then the first again")
            << QStringList{"a.txt", "b.md", "a.txt"} << true << QStringList{} << QStringList{"a.txt", "b.md"} << 0;
        QTest::newRow("media and archives") << QStringList{"v.MkV", "s.m4a", "x.tar.gz", "notes"} << true
                                            << QStringList{"v.MkV", "s.m4a", "x.tar.gz"} << QStringList{"notes"} << 0;
        QTest::newRow("svg and html are not previewed")
            << QStringList{"p.svg", "p.HTM"} << true << QStringList{"p.svg", "p.HTM"} << QStringList{} << -1;
        QTest::newRow("the opener cannot start")
            << QStringList{"x.docx"} << false << QStringList{"x.docx"} << QStringList{} << -1;
    }
    void openingFromTheTree()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, openerStarts);
        QFETCH(QStringList, opened);
        QFETCH(QStringList, tabs);
        QFETCH(int, active);
        QStringList received;
        DesktopOpener::setOpenerForTesting([&](const QString &p) {
            received << QFileInfo(p).fileName();
            // Not QVERIFY: it would return void from this bool lambda.
            if (!QFileInfo(p).isAbsolute())
                QTest::qFail("the opener got a relative path", __FILE__, __LINE__);
            return openerStarts;
        });
        for (const QString &name : names) {
            const WorkspaceFileOpening result = openWorkspaceFile(QStringLiteral("/ws/") + name, name);
            // The expected outcome follows opensWithDefaultApplication, so the table states only
            // what the opener received and which tabs remain.
            if (opensWithDefaultApplication(name))
                QCOMPARE(result, openerStarts ? WorkspaceFileOpening::external : WorkspaceFileOpening::externalFailed);
            else
                QCOMPARE(result, WorkspaceFileOpening::preview);
        }
        // Cleared before the comparisons, because a failing QCOMPARE returns from the slot and
        // would leave the hook holding this slot's locals.
        DesktopOpener::setOpenerForTesting({});
        QCOMPARE(received, opened);
        QStringList tabNames;
        for (const OpenedFilePreview &file : openedFilesProvider().value())
            tabNames << file.name;
        QCOMPARE(tabNames, tabs);
        QCOMPARE(activePreviewFileIndexProvider().value().value_or(-1), active);
    }

    // Closing through the sidebar's action: the same file stays active where it can.
    void closingThroughTheAction()
    {
        // Tabs a, b, c with b active; closing a must leave b active at its new index 0, with the
        // tab list and the index each published once.
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            openWorkspaceFile(QStringLiteral("/ws/") + QLatin1String(name), QLatin1String(name));
        activatePreviewTab(1);
        QSignalSpy files(&openedFilesProvider(), &ProviderBase::changed);
        QSignalSpy active(&activePreviewFileIndexProvider(), &ProviderBase::changed);
        closePreviewTab(0);
        QCOMPARE(files.size(), 1); // one step: both published together
        QCOMPARE(active.size(), 1);
        QCOMPARE(activePreviewFileIndexProvider().value(), std::optional<int>(0));
        QCOMPARE(openedFilesProvider().value().at(0).name, QStringLiteral("b.txt"));
        closePreviewTab(7); // no such tab
        QCOMPARE(openedFilesProvider().value().size(), 2);
        // An active index out of range counts as none.
        activePreviewFileIndexProvider().set(5);
        closePreviewTab(1);
        QCOMPARE(activePreviewFileIndexProvider().value(), std::nullopt);
        closePreviewTab(0);
        QVERIFY(openedFilesProvider().value().isEmpty());
    }

    // The sidebar sits on the right, so dragging its edge left widens it: 420 − (−30) = 450, held
    // between 300 and 900. The tree divider adds dx to the column: 180 + 20 = 200, held between
    // 120 and 360.
    void dragLimits_data()
    {
        QTest::addColumn<bool>("sidebar");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("expected");
        QTest::newRow("edge left widens") << true << 420.0 << -30.0 << 450.0;
        QTest::newRow("edge far left stops at 900") << true << 420.0 << -2000.0 << 900.0;
        QTest::newRow("edge far right stops at 300") << true << 420.0 << 2000.0 << 300.0;
        QTest::newRow("divider right widens the tree") << false << 180.0 << 20.0 << 200.0;
        QTest::newRow("divider stops at 360") << false << 180.0 << 500.0 << 360.0;
        QTest::newRow("divider stops at 120") << false << 180.0 << -500.0 << 120.0;
    }
    void dragLimits()
    {
        QFETCH(bool, sidebar);
        QFETCH(double, width);
        QFETCH(double, dx);
        QFETCH(double, expected);
        QCOMPARE(sidebar ? sidebarWidthAfterDrag(width, dx) : treeColumnWidthAfterDrag(width, dx), expected);
    }

    // The page holds its main column's minimum beside the sidebar.
    void shownWidth_data()
    {
        QTest::addColumn<double>("dragged");
        QTest::addColumn<double>("available");
        QTest::addColumn<double>("contentMinimum");
        QTest::addColumn<double>("expected");
        QTest::newRow("room for the dragged width") << 480.0 << 1012.0 << 390.0 << 480.0;
        QTest::newRow("exactly room") << 480.0 << 870.0 << 390.0 << 480.0;
        QTest::newRow("narrow page gives width up") << 480.0 << 716.0 << 390.0 << 326.0;
        QTest::newRow("never under 300") << 480.0 << 652.0 << 390.0 << 300.0;
        QTest::newRow("already at 300") << 300.0 << 716.0 << 390.0 << 300.0;
        QTest::newRow("unlimited page") << 900.0 << double(QWIDGETSIZE_MAX) << 390.0 << 900.0;
    }
    // The shown width is the dragged width, limited to what the page leaves after its main column
    // but never below 300: 716 − 390 = 326 wins over 480, 652 − 390 = 262 rises to 300, and 1012 −
    // 390 = 622 leaves 480 alone.
    void shownWidth()
    {
        QFETCH(double, dragged);
        QFETCH(double, available);
        QFETCH(double, contentMinimum);
        QFETCH(double, expected);
        QCOMPARE(sidebarShownWidth(dragged, available, contentMinimum), expected);
    }

    // The icon follows the last extension, ignoring case; a name with no extension, a dot file
    // such as .env and a name ending in a dot all get the generic file icon.
    void fileIcons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::newRow("dart") << "main.dart"
                              << "code";
        QTest::newRow("tsx") << "App.TSX"
                             << "javascript";
        QTest::newRow("json") << "a.json"
                              << "data_object";
        QTest::newRow("markdown") << "README.md"
                                  << "article_outlined";
        QTest::newRow("yml") << "ci.yml"
                             << "settings_outlined";
        QTest::newRow("image") << "scan.JPeG"
                               << "image_outlined";
        QTest::newRow("pdf") << "判决书.pdf"
                             << "picture_as_pdf_outlined";
        QTest::newRow("document") << "起诉状.docx"
                                  << "description_outlined";
        QTest::newRow("table") << "清单.ods"
                               << "table_chart_outlined";
        QTest::newRow("slides") << "s.pptx"
                                << "slideshow_outlined";
        QTest::newRow("archive: last extension") << "a.tar.gz"
                                                 << "folder_zip_outlined";
        QTest::newRow("video") << "v.mov"
                               << "video_file_outlined";
        QTest::newRow("audio") << "a.aac"
                               << "audio_file_outlined";
        QTest::newRow("unknown") << "a.xyz"
                                 << "insert_drive_file_outlined";
        QTest::newRow("no extension") << "Makefile"
                                      << "insert_drive_file_outlined";
        QTest::newRow("dot file") << ".env"
                                  << "insert_drive_file_outlined";
        QTest::newRow("trailing dot") << "a."
                                      << "insert_drive_file_outlined";
    }
    void fileIcons()
    {
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QCOMPARE(fileTypeIcon(name).toString(), icon);
    }

    // flattenFileTree walks depth first, one row per node, descending only into expanded folders;
    // the collapsed c gives one row, and the expanded but childless e gives just its own.
    // folderToReveal gives a file's parent folder and a folder itself.
    void rowsOfTheTree()
    {
        const FileTreeNode leaf{QStringLiteral("deep.txt"), QStringLiteral("/w/d/s/deep.txt"), false, {}, false};
        const FileTreeNode sub{QStringLiteral("s"), QStringLiteral("/w/d/s"), true, {leaf}, true};
        const FileTreeNode closed{QStringLiteral("c"), QStringLiteral("/w/d/c"), true, {}, false};
        const FileTreeNode emptyOpen{QStringLiteral("e"), QStringLiteral("/w/e"), true, {}, true};
        const FileTreeNode dir{QStringLiteral("d"), QStringLiteral("/w/d"), true, {closed, sub}, true};
        const FileTreeNode file{QStringLiteral("f.md"), QStringLiteral("/w/f.md"), false, {}, false};
        QStringList seen;
        for (const FileTreeRow &row : flattenFileTree({dir, emptyOpen, file}))
            seen << QString::number(row.depth) + row.name;
        QCOMPARE(seen, (QStringList{"0d", "1c", "1s", "2deep.txt", "0e", "0f.md"}));
        QCOMPARE(folderToReveal(FileTreeRow{QStringLiteral("f.md"), QStringLiteral("/w/f.md"), false, false, 0}),
                 QStringLiteral("/w"));
        QCOMPARE(folderToReveal(FileTreeRow{QStringLiteral("d"), QStringLiteral("/w/d"), true, false, 0}),
                 QStringLiteral("/w/d"));
    }

    // A 200 MB file is read only up to the cap (a sparse file: nothing is
    // written), and off the UI thread.
    void aHugeFileIsCapped()
    {
        const QString path = m_dir.filePath(QStringLiteral("preview/huge.log"));
        touch(path, QByteArray());
        QFile f(path);
        // Resizing makes a 200 MiB file of zero bytes without writing them; each zero byte is one
        // valid UTF-8 character, so the capped text holds exactly kPreviewTextCap characters.
        QVERIFY(f.resize(200LL * 1024 * 1024));
        const FilePreview preview = await(FilePreviewLoader::load(path, QStringLiteral("huge.log")));
        QCOMPARE(int(preview.kind), int(FilePreview::Kind::Text));
        QVERIFY(preview.truncated);
        QCOMPARE(preview.text.size(), FilePreviewLoader::kPreviewTextCap);
    }
};

ORVANTA_TEST_MAIN(TestRightSidebarState)
#include "test_right_sidebar_state.moc"
