// The feedback API, the form's submit order and the log archive, against the
// stand-in service (uploads read back through its control endpoint).
#include "core/archive/zip_reader.h"
#include "core/logging/app_logger.h"
#include "core/network/request.h"
#include "core/storage/directories.h"
#include "features/feedback/controllers/feedback_form_controller.h"
#include "features/feedback/services/feedback_api.h"
#include "features/feedback/services/log_archive.h"
#include "feedback_test_support.h"
#include "services/update/app_version_provider.h"
#include "support/async_wait.h"
#include "support/test_main.h"

#include <QDir>
#include <memory>
#include <unistd.h>

using testsupport::await;

namespace {

// Creates parent folders first so nested log paths can be written. A failed open records a failure
// and leaves this helper early.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// Shared limits for every ZipReader here, ample for the few small entries these tests pack.
const ziparchive::Limits kZipLimits{1 << 20, 1 << 20, 100};

// Names are sorted so the comparison does not depend on archive order. Folders appear with a
// trailing slash, such as "sub/".
QStringList zipEntries(const QByteArray &zip)
{
    ziparchive::ZipReader reader(zip, kZipLimits);
    QStringList names;
    for (const ziparchive::Entry &e : reader.entries())
        names << e.name;
    names.sort();
    return names;
}

// Reads the entry with exactly that name, up to 1 << 20 bytes. It returns an empty array when no
// entry matches.
QByteArray zipEntry(const QByteArray &zip, const QString &name)
{
    ziparchive::ZipReader reader(zip, kZipLimits);
    for (const ziparchive::Entry &e : reader.entries())
        if (e.name == name)
            return reader.readAll(e, 1 << 20);
    return {};
}

// Matches archives named with the prefix, an underscore and any rest, ending in .zip. Used to show
// that no archive is left in the temp folder.
QStringList archivesIn(const QString &folder, const QString &prefix)
{
    return QDir(folder).entryList({prefix + QStringLiteral("_*.zip")}, QDir::Files);
}

} // namespace

class TestFeedbackSubmit : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::StandinServiceProcess> m_service;
    QTemporaryDir m_files;
    QString m_workspace;
    size_t m_logStart = 0;

    // Asks the service's control endpoint for the uploads it received, each with fileName,
    // folderName, key and base64 content. A reply that does not parse gives an empty list.
    std::vector<Json> uploads()
    {
        const auto reply = m_service->send("POST", QStringLiteral("/__control/uploads"));
        return json::parse(reply.body)
            .value_or(Json::object())
            .value("uploads", Json::array())
            .get<std::vector<Json>>();
    }
    std::vector<Json> submits() const
    {
        const auto all = m_service->requestsTo(QStringLiteral("/orvanta/feedback/submit"));
        // Filters by path first, then skips the first m_logStart submits, which init counted the
        // same way. min keeps the start inside the vector when the log is shorter.
        return std::vector<Json>(all.begin() + static_cast<std::ptrdiff_t>(std::min(m_logStart, all.size())),
                                 all.end());
    }
    QString picture(const char *name, const QByteArray &bytes)
    {
        const QString path = m_files.filePath(QString::fromLatin1(name));
        writeFile(path, bytes);
        return path;
    }
    QString sessionLogDir() const
    {
        // Session logs sit under the base directory's projects folder, in a subfolder named after
        // the workspace folder's last component.
        return QDir(resolveGavrinBaseDir()).filePath(QStringLiteral("projects/") + QFileInfo(m_workspace).fileName());
    }
    void writeClientLog(const QByteArray &text) { writeFile(AppLogger::clientLogFilePath(), text); }

    // What one submit produced: the messages the form asked to show and whether it signalled
    // success.
    struct Run {
        QStringList snacks;
        bool submitted = false;
    };
    Run submit(FeedbackFormController &form)
    {
        Run run;
        // The local QObject is the connections' context. Both connections end when it is destroyed
        // at return, so later submits never write into this Run.
        QObject scope; // the connections end with this call
        connect(&form, &FeedbackFormController::snackRequested, &scope, [&run](const QString &t) { run.snacks << t; });
        connect(&form, &FeedbackFormController::submitted, &scope, [&run] { run.submitted = true; });
        await(form.submit());
        return run;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_service = feedbacktest::startSignedInService();
        QVERIFY(m_service);
        // Set with spaces; the body below expects "1.4.2", so the form trims it.
        appVersionProvider().setData(QStringLiteral(" 1.4.2 "));
        m_workspace = QDir(m_files.path()).filePath(QStringLiteral("案件工作区"));
        QDir().mkpath(m_workspace);
    }

    void init()
    {
        m_service->reset();
        // Counted for the submit path only, matching how submits() skips.
        m_logStart = m_service->requestsTo(QStringLiteral("/orvanta/feedback/submit")).size();
        // The session folder and client log are removed so each case decides which logs exist.
        QDir(sessionLogDir()).removeRecursively();
        QFile::remove(AppLogger::clientLogFilePath());
    }

    void submitUploadsPicturesThenLogsThenSubmits()
    {
        // A session log folder with a subfolder, plus links that lead out of it and into a loop.
        const QString logs = sessionLogDir();
        writeFile(logs + QStringLiteral("/session-1.jsonl"), "{\"turn\":1}\n");
        writeFile(logs + QStringLiteral("/sub/tool.log"), "tool output\n");
        QDir().mkpath(logs + QStringLiteral("/empty"));
        const QString outside = picture("outside-secret.txt", "not a log");
        // A link to a file outside the folder, then a link from sub back to the folder itself.
        // Neither target may appear in the archive.
        QVERIFY(QFile::link(outside, logs + QStringLiteral("/linked.txt")));
        QVERIFY(QFile::link(logs, logs + QStringLiteral("/sub/loop")));
        writeClientLog("[INFO] client line\n");

        FeedbackFormController form(m_workspace);
        form.setContent(QStringLiteral("  导出失败  "));
        form.setContact(QStringLiteral(" wx:lawyer "));
        form.addImages({picture("a.png", "PNG-A"), picture("b.jpg", "JPG-B")});
        // Uploads go in a fixed order: pictures as added, then the session log archive, then the
        // client log, then the submit.
        const Run run = submit(form);
        QCOMPARE(run.snacks, QStringList{QStringLiteral("感谢您的反馈，我们已收到！")});
        QVERIFY(run.submitted);

        const auto up = uploads();
        QCOMPARE(up.size(), size_t(4));
        QCOMPARE(up[0]["fileName"], "a.png");
        QCOMPARE(up[1]["fileName"], "b.jpg");
        QCOMPARE(up[0]["folderName"], "orvanta/feedback");
        QCOMPARE(up[1]["folderName"], "orvanta/feedback");
        const QString zipName = QString::fromStdString(up[2]["fileName"].get<std::string>());
        // The archive is named after the workspace folder, an underscore and a 13-digit number,
        // the same shape zipLogDirectory gives from its second argument.
        QVERIFY2(QRegularExpression(QStringLiteral("^案件工作区_\\d{13}\\.zip$")).match(zipName).hasMatch(),
                 qPrintable(zipName));
        QCOMPARE(up[2]["folderName"], "orvanta/feedback/logs");
        QCOMPARE(up[3]["fileName"], "client.log");
        QCOMPARE(up[3]["folderName"], "orvanta/feedback/logs");

        // The archive as it arrived: relative entries, nothing reached through a link.
        const QByteArray received =
            QByteArray::fromBase64(QByteArray::fromStdString(up[2]["contentBase64"].get<std::string>()));
        // Entries are relative to the session folder and include folders, even the empty one. The
        // linked file and the loop are absent.
        QCOMPARE(zipEntries(received), (QStringList{QStringLiteral("empty/"), QStringLiteral("session-1.jsonl"),
                                                    QStringLiteral("sub/"), QStringLiteral("sub/tool.log")}));
        QCOMPARE(zipEntry(received, QStringLiteral("sub/tool.log")), QByteArray("tool output\n"));

        const auto sent = submits();
        QCOMPARE(sent.size(), size_t(1));
        // Member order matters, because text dumps are compared. materials lists the two picture
        // keys in upload order.
        const Json expected = {
            {"content", "导出失败"},     {"contact", "wx:lawyer"},       {"materials", {up[0]["key"], up[1]["key"]}},
            {"sdkLogKey", up[2]["key"]}, {"clientLogKey", up[3]["key"]}, {"version", "1.4.2"},
            {"platform", "linux"},
        };
        Json body = sent[0]["json"];
        body.erase("timeStamp");
        QCOMPARE(json::dumpString(body), json::dumpString(expected));
        // The temporary archive was removed after its upload.
        QVERIFY(archivesIn(QDir::tempPath(), QStringLiteral("案件工作区")).isEmpty());
    }

    // Unticked sends no log key at all. Without a folder there is no session archive. An empty
    // client log is not uploaded, and a missing session folder gives no sdkLogKey.
    void logOptionAndFolderDecideTheKeys_data()
    {
        QTest::addColumn<bool>("uploadLogs");
        QTest::addColumn<bool>("withFolder");
        QTest::addColumn<bool>("sessionLogs");
        QTest::addColumn<QByteArray>("clientLog");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("unticked") << false << true << true << QByteArray("x\n") << QStringList{};
        QTest::newRow("no folder: client log only")
            << true << false << true << QByteArray("x\n") << QStringList{QStringLiteral("clientLogKey")};
        QTest::newRow("no folder, empty client log") << true << false << true << QByteArray() << QStringList{};
        QTest::newRow("folder without session logs")
            << true << true << false << QByteArray("x\n") << QStringList{QStringLiteral("clientLogKey")};
        QTest::newRow("both") << true << true << true << QByteArray("x\n")
                              << QStringList{QStringLiteral("sdkLogKey"), QStringLiteral("clientLogKey")};
    }
    void logOptionAndFolderDecideTheKeys()
    {
        QFETCH(bool, uploadLogs);
        QFETCH(bool, withFolder);
        QFETCH(bool, sessionLogs);
        QFETCH(QByteArray, clientLog);
        QFETCH(QStringList, keys);
        if (sessionLogs)
            writeFile(sessionLogDir() + QStringLiteral("/s.jsonl"), "{}\n");
        writeClientLog(clientLog);

        FeedbackFormController form(withFolder ? std::optional<QString>(m_workspace) : std::nullopt);
        form.setContent(QStringLiteral("问题"));
        form.setUploadLogs(uploadLogs);
        QVERIFY(submit(form).submitted);
        const Json body = submits().at(0)["json"];
        QStringList sentKeys;
        for (const char *k : {"sdkLogKey", "clientLogKey"})
            if (body.contains(k))
                sentKeys << QString::fromLatin1(k);
        QCOMPARE(sentKeys, keys);
        // Each sent key is exactly one upload; no pictures were added, so there are no other
        // uploads.
        QCOMPARE(uploads().size(), size_t(keys.size()));
        QVERIFY(!body.contains("materials"));
        QVERIFY(!body.contains("contact"));
    }

    void failuresKeepTheForm()
    {
        FeedbackFormController form(std::nullopt);
        // Blank content: nothing is uploaded.
        form.setContent(QStringLiteral("   "));
        QCOMPARE(submit(form).snacks, QStringList{QStringLiteral("请填写反馈内容")});
        QVERIFY(uploads().empty());

        // A picture gone since it was chosen ends the submit before the others.
        const QString gone = picture("gone.png", "x");
        const QString kept = picture("kept.png", "y");
        form.setContent(QStringLiteral("问题"));
        form.addImages({gone, kept});
        // The picture is deleted after being added, so the form still lists it. The submit fails
        // on it before kept is uploaded, and the list stays as it was.
        QFile::remove(gone);
        Run run = submit(form);
        // The failure prefix is followed by the upload's own missing-file message with its path.
        QCOMPARE(run.snacks, QStringList{QStringLiteral("提交失败：文件不存在：") + gone});
        QVERIFY(!run.submitted);
        QVERIFY(!form.isSubmitting());
        QCOMPARE(form.images(), (QStringList{gone, kept}));
        QVERIFY(uploads().empty());
        QVERIFY(submits().empty());

        // An upload reply without a key, then the service refusing the submit.
        form.removeImage(gone);
        // A keyless upload reply fails the submit. On the next try the upload passes and the
        // scripted refusal of the submit fails it.
        m_service->script({{"path", "/orvanta/v1/file/upload"}, {"body", {{"code", "10000"}, {"data", ""}}}});
        QCOMPARE(submit(form).snacks, QStringList{QStringLiteral("提交失败：文件上传失败：未返回文件 key")});
        m_service->script(
            {{"path", "/orvanta/feedback/submit"}, {"body", {{"code", "50030"}, {"msg", "反馈过于频繁"}}}});
        QCOMPARE(submit(form).snacks, QStringList{QStringLiteral("提交失败：反馈过于频繁")});
        QVERIFY(!form.isSubmitting());
    }

    void submitRunsOnWhenTheDialogGoes()
    {
        writeFile(sessionLogDir() + QStringLiteral("/s.jsonl"), "{}\n");
        auto form = std::make_unique<FeedbackFormController>(m_workspace);
        form->setContent(QStringLiteral("关闭对话框后仍提交"));
        QStringList snacks;
        connect(form.get(), &FeedbackFormController::snackRequested, this,
                [&snacks](const QString &t) { snacks << t; });
        // The submit is started, then the controller is destroyed before awaiting. The task still
        // runs on and sends one submit, but no message reaches the connection, whose sender is
        // gone.
        auto running = form->submit();
        form.reset();
        await(std::move(running));
        QCOMPARE(submits().size(), size_t(1));
        QVERIFY(snacks.isEmpty());
        // The archive packed from s.jsonl was still removed after the controller was destroyed
        // mid-submit.
        QVERIFY(archivesIn(QDir::tempPath(), QStringLiteral("案件工作区")).isEmpty());
    }

    void pictureChoice()
    {
        FeedbackFormController form(std::nullopt);
        form.addImages({QStringLiteral("/p/1.png"), QStringLiteral("/p/2.png")});
        // 2.png is already present and the empty path is skipped. Only 3.png and 4.png fit before
        // the limit of four, so 5.png and 6.png are dropped.
        form.addImages({QStringLiteral("/p/2.png"), QString(), QStringLiteral("/p/3.png"), QStringLiteral("/p/4.png"),
                        QStringLiteral("/p/5.png"), QStringLiteral("/p/6.png")});
        QCOMPARE(form.images(), (QStringList{QStringLiteral("/p/1.png"), QStringLiteral("/p/2.png"),
                                             QStringLiteral("/p/3.png"), QStringLiteral("/p/4.png")}));
        QVERIFY(!form.canAddImages());
        form.removeImage(QStringLiteral("/p/2.png"));
        // 1.png is already present, so nothing is added and three remain.
        form.addImages({QStringLiteral("/p/1.png")});
        QCOMPARE(form.images().size(), 3);
    }

    // A session folder that is itself a link to an outside folder is not
    // packed: the submit goes on without the session logs.
    void linkedSessionFolderIsNotPacked()
    {
        const QString outside = m_files.filePath(QStringLiteral("outside-ssh"));
        writeFile(outside + QStringLiteral("/id_rsa"), "PRIVATE KEY");
        QDir().mkpath(QFileInfo(sessionLogDir()).path());
        // The session folder path is itself a link to an outside folder holding a key file.
        QVERIFY(QFile::link(outside, sessionLogDir()));
        writeClientLog("[INFO] client line\n");

        FeedbackFormController form(m_workspace);
        form.setContent(QStringLiteral("日志目录是链接"));
        // The submit still succeeds, uploading only the client log and sending no sdkLogKey.
        QCOMPARE(submit(form).snacks, QStringList{QStringLiteral("感谢您的反馈，我们已收到！")});
        const auto up = uploads();
        QCOMPARE(up.size(), size_t(1));
        QCOMPARE(up[0]["fileName"], "client.log");
        QCOMPARE(submits().size(), size_t(1));
        QVERIFY(!submits()[0]["json"].contains("sdkLogKey"));

        bool failed = false;
        try {
            // Called directly, packing the linked folder throws and leaves no archive named after
            // it in the temp folder.
            await(zipLogDirectory(sessionLogDir(), 1700000000456LL));
        } catch (const std::exception &) {
            failed = true;
        }
        QVERIFY(failed);
        QVERIFY(archivesIn(QDir::tempPath(), QFileInfo(sessionLogDir()).fileName()).isEmpty());
        // Removes the link itself, so later cases start without a session folder.
        QFile::remove(sessionLogDir());
    }

    // A hard link to an outside file has a second name: it is left out, and
    // so is an outside file reached through a hard-linked name inside a subfolder.
    void hardLinksAreNotPacked()
    {
        const QString dir = m_files.filePath(QStringLiteral("logs-h"));
        writeFile(dir + QStringLiteral("/own.log"), "own");
        writeFile(dir + QStringLiteral("/sub/own2.log"), "own2");
        const QString secret = m_files.filePath(QStringLiteral("secret-h/id_rsa"));
        writeFile(secret, "PRIVATE KEY");
        // ::link makes hard links: copy.log here and key in sub give the outside file second
        // names. 0 means the link was made.
        QCOMPARE(::link(QFile::encodeName(secret).constData(),
                        QFile::encodeName(dir + QStringLiteral("/copy.log")).constData()),
                 0);
        QCOMPARE(::link(QFile::encodeName(secret).constData(),
                        QFile::encodeName(dir + QStringLiteral("/sub/key")).constData()),
                 0);
        // Both hard-linked names are left out, while sub/ and its own file are packed.
        const QString zip = await(zipLogDirectory(dir, 1700000000789LL));
        QFile file(zip);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QFile::remove(zip);
        QCOMPARE(zipEntries(bytes),
                 (QStringList{QStringLiteral("own.log"), QStringLiteral("sub/"), QStringLiteral("sub/own2.log")}));
        QCOMPARE(zipEntry(bytes, QStringLiteral("own.log")), QByteArray("own"));
    }

    void archiveIsPrivateAndNamedAfterTheFolder()
    {
        const QString dir = m_files.filePath(QStringLiteral("logs-x"));
        writeFile(dir + QStringLiteral("/a.txt"), "a");
        const QString zip = await(zipLogDirectory(dir, 1700000000123LL));
        // The archive goes to the system temp folder as the folder's name, an underscore and the
        // second argument, ending in .zip.
        QCOMPARE(zip, QDir(QDir::tempPath()).filePath(QStringLiteral("logs-x_1700000000123.zip")));
        const QFileDevice::Permissions perms = QFile::permissions(zip);
        // The owner can read and write. Group and others get no access, and the owner has no
        // execute.
        QVERIFY(perms.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                           QFileDevice::WriteOther | QFileDevice::ExeOwner)));
        // A second archive at the same name is refused rather than written over.
        bool failed = false;
        try {
            // The same folder and number give the same name, so the call throws and the first
            // archive stays in place.
            await(zipLogDirectory(dir, 1700000000123LL));
        } catch (const std::exception &) {
            failed = true;
        }
        QVERIFY(failed);
        QVERIFY(QFile::exists(zip));
        QFile::remove(zip);
    }
};

ORVANTA_TEST_MAIN(TestFeedbackSubmit)
#include "test_feedback_submit.moc"
