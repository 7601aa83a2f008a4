// The file-based result card bodies: the contract review's data, its revision
// difference and files, the written records card, and opening files and
// folders (the desktop opener seen through its test hook, the file manager
// reached over the test's own session bus).
#include "features/result_cards/models/contract_review_data.h"
#include "features/result_cards/services/result_card_file_actions.h"
#include "features/result_cards/ui/documents/contract_review_detail_panel.h"
#include "features/result_cards/ui/documents/written_records_detail_panel.h"
#include "features/result_cards/ui/result_card_file_card.h"
#include "support/screenshot.h"
#include "support/test_main.h"
#include "ui/shell/snack_bar_host.h"
#include "ui/widgets/button.h"
#include "ui/widgets/icon_button.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>

namespace {

using Kind = RevisionRun::Kind;

// A file manager on the session bus that only records what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Every URI passed to ShowItems, in call order.
    QStringList shown;
public Q_SLOTS:
    // Answers the ShowItems call of the interface named in Q_CLASSINFO; the second argument is
    // ignored.
    void ShowItems(const QStringList &uris, const QString &) { shown << uris; }
};

// Creates the missing parent folders, then a one-byte file. A failing QVERIFY here returns only
// from this helper, not from the calling test.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// Builds the expected runs from UTF-8 literals so the rows can be written inline.
QList<RevisionRun> runs(std::initializer_list<std::pair<const char *, Kind>> list)
{
    QList<RevisionRun> out;
    for (const auto &[text, kind] : list)
        out << RevisionRun{QString::fromUtf8(text), kind};
    return out;
}

} // namespace

// The metatype lets QTest::addColumn and QFETCH carry a list of runs in diff_data.
Q_DECLARE_METATYPE(QList<RevisionRun>)

class TestContractReviewPanel : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // URLs handed to the opener hook, in order; init clears them.
    QList<QUrl> m_opened;
    // What the hook reports back, so a test can make opening fail without a desktop.
    bool m_openerWorks = true;

    // Lies inside the temporary directory, so it is new for each run and starts with no files.
    QString workspace() const { return m_dir.path() + QStringLiteral("/W"); }
    // Pictures show full paths, so their files live at a fixed place.
    static QString screenWorkspace() { return QDir::tempPath() + QStringLiteral("/采购合同审查"); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Set once for the whole case: every open goes to this lambda instead of the desktop, is
        // recorded, and succeeds or fails as m_openerWorks says.
        result_card_files::setUrlOpenerForTesting([this](const QUrl &url) {
            m_opened << url;
            return m_openerWorks;
        });
    }

    void init()
    {
        m_opened.clear();
        m_openerWorks = true;
        // Clears a message left by an earlier test, so later currentMessage checks see only this
        // test's messages.
        SnackBarHost::instance().hideCurrent();
    }

    void diff_data()
    {
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<QList<RevisionRun>>("expected");
        // Common prefix and suffix stay normal; the differing middle comes out removed first, then
        // inserted.
        QTest::newRow("middle replaced") << "甲方应于30日内付款"
                                         << "甲方应于15日内付款"
                                         << runs({{"甲方应于", Kind::normal},
                                                  {"30", Kind::removed},
                                                  {"15", Kind::inserted},
                                                  {"日内付款", Kind::normal}});
        QTest::newRow("removed only") << "aXa"
                                      << "aa" << runs({{"a", Kind::normal}, {"X", Kind::removed}, {"a", Kind::normal}});
        QTest::newRow("empty old") << ""
                                   << "新增条款" << runs({{"新增条款", Kind::inserted}});
        QTest::newRow("identical") << "不变"
                                   << "不变" << runs({{"不变", Kind::normal}});
        // With repeated letters the kept part is the first two, so the removal comes out at the
        // end.
        QTest::newRow("repeated letters") << "aaa"
                                          << "aa" << runs({{"aa", Kind::normal}, {"a", Kind::removed}});
        // A character outside the basic plane is one code point, never split.
        QTest::newRow("astral characters")
            << "x😀y"
            << "x😃y" << runs({{"x", Kind::normal}, {"😀", Kind::removed}, {"😃", Kind::inserted}, {"y", Kind::normal}});
    }

    void diff()
    {
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(QList<RevisionRun>, expected);
        QCOMPARE(contract_review::diffRuns(oldText, newText), expected);
    }

    void revisionByType()
    {
        // A delete shows the original text as removed, an add shows the revised text as inserted.
        ContractRevisionItem item{"q", "", "delete", "删去的", "改后的"};
        QCOMPARE(contract_review::revisionRuns(item), runs({{"删去的", Kind::removed}}));
        item.type = QStringLiteral("add");
        QCOMPARE(contract_review::revisionRuns(item), runs({{"改后的", Kind::inserted}}));
        item.type = QStringLiteral("other");
        // Any other type shows the revised text plainly, and falls back to the original when the
        // revised text is empty.
        QCOMPARE(contract_review::revisionRuns(item), runs({{"改后的", Kind::normal}}));
        item.revisedText.clear();
        QCOMPARE(contract_review::revisionRuns(item), runs({{"删去的", Kind::normal}}));
        QCOMPARE(contract_review::typeLabel("modify"), QStringLiteral("修改"));
        QCOMPARE(contract_review::typeLabel("delete"), QStringLiteral("删除"));
        QCOMPARE(contract_review::typeLabel("add"), QStringLiteral("新增"));
        // An unknown type gets no label, not a made-up one.
        QCOMPARE(contract_review::typeLabel("rewrite"), QString());
    }

    void detailShapes()
    {
        // Files are trimmed, null and empty entries dropped and the number turned into "3"; of the
        // four data entries, the string and the object holding only a type are dropped, types are
        // lowercased and questions trimmed.
        const auto object = ContractReviewData::fromDetail(Json::parse(R"({"files":[" a.docx ",null,"",3],
            "data":[{"type":"MODIFY","question":" Q ","locate_content":"x"},{"type":"add"},"junk",{"analysis":"A"}]})"));
        QCOMPARE(object.files, (QStringList{"a.docx", "3"}));
        QCOMPARE(object.items.size(), 2);
        QCOMPARE(object.items[0].type, QStringLiteral("modify"));
        QCOMPARE(object.items[0].question, QStringLiteral("Q"));
        QCOMPARE(object.items[1].analysis, QStringLiteral("A"));

        // A bare array is read as the items with no files; a string or null gives no items, and
        // files or data of the wrong type give nothing.
        const auto list = ContractReviewData::fromDetail(Json::parse(R"([{"question":"q"}])"));
        QVERIFY(list.files.isEmpty());
        QCOMPARE(list.items.size(), 1);
        QVERIFY(ContractReviewData::fromDetail(Json("text")).items.isEmpty());
        QVERIFY(ContractReviewData::fromDetail(Json()).items.isEmpty());
        QVERIFY(ContractReviewData::fromDetail(Json::parse(R"({"files":"a","data":{}})")).files.isEmpty());
    }

    void pathResolution_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("workspace");
        QTest::addColumn<QString>("expected");
        // Relative paths join the workspace, dot segments and double slashes fold, absolute paths
        // are only cleaned, blank gives empty, and with no workspace the raw path comes back
        // unchanged.
        QTest::newRow("relative") << "out/合同.docx"
                                  << "/home/u/W"
                                  << "/home/u/W/out/合同.docx";
        QTest::newRow("dot segments folded") << "./a/../b//c.docx"
                                             << "/home/u/W/"
                                             << "/home/u/W/b/c.docx";
        QTest::newRow("absolute stays") << "/srv/x/../y.docx"
                                        << "/home/u/W"
                                        << "/srv/y.docx";
        QTest::newRow("blank") << "  "
                               << "/home/u/W"
                               << "";
        QTest::newRow("no workspace") << "a.docx"
                                      << ""
                                      << "a.docx";
    }

    void pathResolution()
    {
        QFETCH(QString, raw);
        QFETCH(QString, workspace);
        QFETCH(QString, expected);
        QCOMPARE(result_card_files::resolvePath(raw, workspace), expected);
    }

    void writtenRecordsPath_data()
    {
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("expected");
        // A string is trimmed; in an object a non-null detail wins even when empty, then path,
        // then url; numbers and arrays give no path.
        QTest::newRow("text") << R"("  docs/起诉状.docx  ")"
                              << "docs/起诉状.docx";
        QTest::newRow("detail null, path set") << R"({"detail":null,"path":"p.docx","url":"u"})"
                                               << "p.docx";
        QTest::newRow("empty detail wins") << R"({"detail":"","path":"p.docx"})"
                                           << "";
        QTest::newRow("url last") << R"({"url":" u.docx "})"
                                  << "u.docx";
        QTest::newRow("number") << "42"
                                << "";
        QTest::newRow("list") << R"(["a"])"
                              << "";
    }

    void writtenRecordsPath()
    {
        QFETCH(QString, detail);
        QFETCH(QString, expected);
        QCOMPARE(WrittenRecordsDetailPanel::rawPath(Json::parse(detail.toStdString())), expected);
    }

    void writtenRecordsOpensTheDocument()
    {
        const QString file = workspace() + QStringLiteral("/docs/起诉状.docx");
        // The file exists before the panel is built, so the hint shows and the missing warning
        // stays hidden.
        touch(file);
        WrittenRecordsDetailPanel panel(Json("  docs/起诉状.docx "), workspace());
        panel.resize(420, 500);
        panel.show();
        QCOMPARE(panel.resolvedPath(), file);
        QVERIFY(panel.findChild<QWidget *>(QStringLiteral("fileHint"))->isVisibleTo(&panel));
        QVERIFY(!panel.findChild<QWidget *>(QStringLiteral("fileMissingWarning"))->isVisibleTo(&panel));

        QTest::mouseClick(panel.findChild<ui::Button *>(QStringLiteral("openDocumentButton")), Qt::LeftButton);
        QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(file)});
        // A tap on the card opens it too.
        auto *card = panel.findChild<ResultCardFileCard *>();
        // A click inside the card's own area opens the same file a second time.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(m_opened.size(), 2);
        // A successful open shows no message.
        QVERIFY(SnackBarHost::instance().currentMessage().isEmpty());

        // The opener refusing shows the failure.
        m_openerWorks = false;
        panel.openFile();
        QCOMPARE(SnackBarHost::instance().currentMessage(), QStringLiteral("无法打开文件"));

        // The file removed after drawing: open tells the user and runs nothing.
        m_openerWorks = true;
        m_opened.clear();
        // The file goes after the panel was drawn; openFile checks the disk again, opens nothing,
        // and now shows the missing warning.
        QVERIFY(QFile::remove(file));
        panel.openFile();
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(SnackBarHost::instance().currentMessage(), QStringLiteral("文件不存在或已被移动"));
        QVERIFY(panel.findChild<QWidget *>(QStringLiteral("fileMissingWarning"))->isVisibleTo(&panel));
    }

    void revealFallsBackToTheFolder()
    {
        // No file manager on the test's bus: the parent folder opens, also for a missing file.
        const QString file = workspace() + QStringLiteral("/gone/x.docx");
        WrittenRecordsDetailPanel panel(Json(file.toStdString()), workspace());
        panel.show();
        QTest::mouseClick(panel.findChild<ui::Button *>(QStringLiteral("openFolderButton")), Qt::LeftButton);
        // The folder, not the file, is what reaches the opener, even though neither exists.
        QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(workspace() + QStringLiteral("/gone"))});
        m_openerWorks = false;
        panel.openFolder();
        QCOMPARE(SnackBarHost::instance().currentMessage(), QStringLiteral("无法打开文件夹"));
    }

    void revealAsksTheFileManager()
    {
        // Uses the real session bus; without one the test is skipped, not failed.
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus");
        FakeFileManager manager;
        // The fake is exported at the standard path and name, so the panel's reveal reaches it
        // instead of falling back to the opener.
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        const QString file = workspace() + QStringLiteral("/r/合同.docx");
        ContractReviewDetailPanel panel(Json::parse(R"({"files":["r/合同.docx"],"data":[]})"), workspace());
        panel.show();
        QTest::mouseClick(panel.findChild<ui::IconButton *>(QStringLiteral("openFolderButton")), Qt::LeftButton);
        // QTRY because the call arrives through the bus, after the click returns.
        QTRY_COMPARE(manager.shown, QStringList{QUrl::fromLocalFile(file).toString()});
        QVERIFY(m_opened.isEmpty());
        // The name and object are released so they do not stay claimed on the bus.
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    }

    void contractFilesFollowTheWorkspace()
    {
        const Json detail = Json::parse(R"({"files":["out/合同.docx","/abs/b.docx"],"data":[{"question":"q"}]})");
        ContractReviewDetailPanel panel(detail, QStringLiteral("/one"));
        QCOMPARE(panel.resolvedFiles(), (QStringList{"/one/out/合同.docx", "/abs/b.docx"}));
        // A new workspace re-resolves the relative file; the absolute one stays as it was.
        panel.setWorkspaceDir(QStringLiteral("/two"));
        QCOMPARE(panel.resolvedFiles(), (QStringList{"/two/out/合同.docx", "/abs/b.docx"}));
        const auto cards = panel.findChildren<ResultCardFileCard *>();
        QCOMPARE(cards.size(), 2);
        QCOMPARE(cards[0]->path(), QStringLiteral("/two/out/合同.docx"));
        panel.show();
        // Neither file exists, so the card's open button shows the missing message and calls no
        // opener.
        QTest::mouseClick(cards[0]->findChild<ui::IconButton *>(QStringLiteral("openFileButton")), Qt::LeftButton);
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(SnackBarHost::instance().currentMessage(), QStringLiteral("文件不存在或已被移动"));
    }

    void contractReviewScreens()
    {
        // Only the first of the two listed files is created.
        touch(screenWorkspace() + QStringLiteral("/审查/采购合同.docx"));
        const Json detail = Json::parse(R"({"files":["审查/采购合同.docx","审查/附件一.docx"],"data":[
            {"question":"付款期限约定不明","analysis":"原条款付款期限较长，不利于卖方回款。","type":"modify",
             "locate_content":"甲方应于30日内付款","modify_content":"甲方应于15日内付款"},
            {"question":"违约责任过重","analysis":"违约金比例偏高，可能被调减。","type":"delete","locate_content":"违约金为合同总额的50%"},
            {"question":"","type":"add","modify_content":"争议由甲方所在地人民法院管辖。"}]})");
        ContractReviewDetailPanel panel(detail, screenWorkspace());
        ORVANTA_VERIFY_SCREENSHOT(panel, QSize(420, 760), "contract_review_panel", "files_and_risks");
        // All label texts are joined into one string, so each check below looks across the whole
        // panel.
        const QString texts = [&] {
            QStringList all;
            for (auto *label : panel.findChildren<QLabel *>())
                all << label->text();
            return all.join(QLatin1Char('|'));
        }();
        QVERIFY(texts.contains(QStringLiteral("合同文件 (2)")));
        // The third item has an empty question but is still counted among the three risks.
        QVERIFY(texts.contains(QStringLiteral("风险审查 (3)")));
        QVERIFY(texts.contains(QStringLiteral("风险项")));

        // An empty array gives a panel with no files and no risk items.
        ContractReviewDetailPanel empty(Json::array(), workspace());
        ORVANTA_VERIFY_SCREENSHOT(empty, QSize(420, 360), "contract_review_panel", "no_risks");
    }

    void writtenRecordsScreens()
    {
        touch(screenWorkspace() + QStringLiteral("/文书/民事起诉状.docx"));
        WrittenRecordsDetailPanel present(Json("文书/民事起诉状.docx"), screenWorkspace());
        ORVANTA_VERIFY_SCREENSHOT(present, QSize(420, 420), "written_records_panel", "file_present");
        // An absolute path never created shows the missing-file state.
        WrittenRecordsDetailPanel missing(Json("/home/user/Orvanta/20261215/答辩状.docx"), workspace());
        ORVANTA_VERIFY_SCREENSHOT(missing, QSize(420, 420), "written_records_panel", "file_missing");
        // An empty detail resolves to no path, the no-file state.
        WrittenRecordsDetailPanel none(Json::parse(R"({"detail":""})"), workspace());
        ORVANTA_VERIFY_SCREENSHOT(none, QSize(420, 300), "written_records_panel", "no_file");
    }
};

ORVANTA_TEST_MAIN(TestContractReviewPanel)
#include "test_contract_review_panel.moc"
