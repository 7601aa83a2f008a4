// The right sidebar's state: the open session's folder, preview tabs and the
// workspace file tree with its watch.
#include "core/platform/desktop_opener.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/providers/chat_file_tree.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/providers/right_sidebar_state.h"
#include "features/chat/providers/session_workspace_dir.h"
#include "features/chat/services/file_preview_loader.h"
#include "support/async_wait.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>

using testsupport::await;

namespace {

void touch(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList names(const QList<FileTreeNode> &nodes)
{
    QStringList out;
    for (const FileTreeNode &n : nodes)
        out << n.name + (n.isExpanded ? QStringLiteral("/[") + names(n.children).join(QLatin1Char(',')) + QLatin1Char(']') : QString());
    return out;
}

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

    QStringList treeNames() { return names(chatFileTreeProvider().state().data.value_or(QList<FileTreeNode>{})); }
    bool treeLoaded() { return !chatFileTreeProvider().state().loading && chatFileTreeProvider().state().data; }

private Q_SLOTS:
    void init() { ProviderScope::current().reset(); }

    void workspaceFolderRules_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("caseFolder");
        QTest::addColumn<QString>("cronFolder");
        QTest::addColumn<bool>("listLoaded");
        QTest::addColumn<QString>("expected");
        QTest::newRow("case folder wins") << "s1" << "/cases/a" << "/cron/x" << true << "/cases/a";
        QTest::newRow("blank case folder falls through") << "s1" << "  " << "" << true << "/own/s1";
        QTest::newRow("automation folder over the session's own") << "s1" << "" << " /cron/x " << true << "/cron/x";
        QTest::newRow("draft gets a default path") << "__draft__" << "" << "" << true << "DEFAULT";
        QTest::newRow("blank key is a draft") << "  " << "" << "" << true << "DEFAULT";
        QTest::newRow("session's own folder") << " s1 " << "" << "" << true << "/own/s1";
        QTest::newRow("list still loading") << "s1" << "" << "" << false << "DEFAULT";
        QTest::newRow("unknown session") << "s9" << "" << "" << true << "DEFAULT";
    }
    void workspaceFolderRules()
    {
        QFETCH(QString, key);
        QFETCH(QString, caseFolder);
        QFETCH(QString, cronFolder);
        QFETCH(bool, listLoaded);
        QFETCH(QString, expected);
        std::optional<CaseInfo> sessionCase;
        if (!caseFolder.isEmpty()) {
            sessionCase = CaseInfo{};
            sessionCase->workspaceDir = caseFolder;
        }
        SessionFolderMap cron;
        if (!cronFolder.isEmpty())
            cron.insert(QStringLiteral("s1"), cronFolder);
        std::optional<ChatHistorySessionList> list;
        if (listLoaded)
            list = ChatHistorySessionList{session(QStringLiteral("s0"), QString()), session(QStringLiteral("s1"), QStringLiteral(" /own/s1 "))};
        QCOMPARE(resolveSessionWorkspaceDir(key, sessionCase, cron, list, [] { return QStringLiteral("DEFAULT"); }), expected);
    }

    void theProviderFollowsTheKey()
    {
        chatSessionKeyProvider().set(QStringLiteral("run-1"));
        cronSessionWorkspaceDirProvider().set({{QStringLiteral("run-1"), QStringLiteral("/cron/run-1")}});
        QCOMPARE(currentSessionWorkspaceDirProvider().value(), QStringLiteral("/cron/run-1"));
        chatSessionKeyProvider().set(kDraftSessionKey);
        QVERIFY(currentSessionWorkspaceDirProvider().value().startsWith(testsupport::processHome() + QStringLiteral("/Orvanta/")));
        QVERIFY(!QFileInfo::exists(currentSessionWorkspaceDirProvider().value()));  // only a path
    }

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

    void closingTabs_data()
    {
        QTest::addColumn<int>("closed");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("active");  // -1: none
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
        QVERIFY(QTest::qWaitFor([&] { return treeLoaded(); }, 5000));
        QCOMPARE(treeNames(), (QStringList{"docs", "readme.txt"}));

        chatFileTreeProvider().toggleExpand(root + QStringLiteral("/docs"));
        QVERIFY(QTest::qWaitFor([&] { return treeNames().first().startsWith(QStringLiteral("docs/[")); }, 5000));
        chatFileTreeProvider().toggleExpand(root + QStringLiteral("/docs/sub"));
        QVERIFY(QTest::qWaitFor([&] { return treeNames().first() == QStringLiteral("docs/[sub/[deep.txt],a.md]"); }, 5000));

        touch(root + QStringLiteral("/new.txt"));
        QVERIFY(QTest::qWaitFor([&] { return treeNames().contains(QStringLiteral("new.txt")); }, 1500));
        QCOMPARE(treeNames().first(), QStringLiteral("docs/[sub/[deep.txt],a.md]"));

        // Inside a subfolder nothing is watched.
        touch(root + QStringLiteral("/docs/unseen.txt"));
        QTest::qWait(300);
        QVERIFY(!treeNames().first().contains(QStringLiteral("unseen")));

        // Collapsing and expanding again shows the subfolders collapsed; a refresh expands them again.
        chatFileTreeProvider().toggleExpand(root + QStringLiteral("/docs"));
        QCOMPARE(treeNames().first(), QStringLiteral("docs"));
        chatFileTreeProvider().toggleExpand(root + QStringLiteral("/docs"));
        QVERIFY(QTest::qWaitFor([&] { return treeNames().first() == QStringLiteral("docs/[sub,a.md,unseen.txt]"); }, 5000));
        touch(root + QStringLiteral("/another.txt"));
        QVERIFY(QTest::qWaitFor([&] { return treeNames().first() == QStringLiteral("docs/[sub/[deep.txt],a.md,unseen.txt]"); }, 1500));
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
        QStringList published;
        connect(&chatFileTreeProvider(), &ProviderBase::changed, this, [&] {
            if (chatFileTreeProvider().state().data && !chatFileTreeProvider().state().loading)
                published << treeNames();
        });
        (void)chatFileTreeProvider().state();  // the first folder's listing starts
        chatSessionKeyProvider().set(QStringLiteral("s-b"));  // and the folder changes at once
        QVERIFY(QTest::qWaitFor([&] { return treeNames() == QStringList{"only-second.txt"} && treeLoaded(); }, 5000));
        QTest::qWait(100);
        QVERIFY(!published.contains(QStringLiteral("only-first.txt")));
    }

    void aDraftShowsAnEmptyTree()
    {
        chatSessionKeyProvider().set(kDraftSessionKey);
        QVERIFY(QTest::qWaitFor([&] { return treeLoaded(); }, 5000));
        QVERIFY(chatFileTreeProvider().state().data->isEmpty());
    }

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
        QCOMPARE(int(await(FilePreviewLoader::load(path, name)).kind), kind);
        QCOMPARE(int(FilePreviewLoader::read(path + QStringLiteral(".gone"), name).kind), int(FilePreview::Kind::Missing));
    }

    // A huge file is read only up to the cap, and a character the cap cuts
    // in two is left out rather than shown as broken.
    void largeTextIsCapped()
    {
        const QString path = m_dir.filePath(QStringLiteral("preview/big.txt"));
        QByteArray bytes;
        for (int i = 0; i < 100; ++i)
            bytes += "合同条款";  // 12 bytes each
        touch(path, bytes);
        const FilePreview preview = FilePreviewLoader::read(path, QStringLiteral("big.txt"), 100);
        QCOMPARE(int(preview.kind), int(FilePreview::Kind::Text));
        QVERIFY(preview.truncated);
        QCOMPARE(preview.text.size(), 33);  // 99 bytes = 33 whole characters
    }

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
        DesktopOpener::setOpenerForTesting({});
    }
};

ORVANTA_TEST_MAIN(TestRightSidebarState)
#include "test_right_sidebar_state.moc"
