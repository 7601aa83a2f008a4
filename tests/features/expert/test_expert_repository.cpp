// The expert endpoints, role-file downloads and the role files on disk,
// against the stand-in service.
#include "core/network/plain_downloader.h"
#include "core/network/request.h"
#include "features/expert/expert_test_support.h"
#include "features/expert/services/expert_api.h"
#include "features/expert/services/expert_paths.h"
#include "features/expert/services/expert_repository.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"

#include <QDir>
#include <QDirIterator>

using testsupport::await;

namespace {

constexpr char kKey[] = "0123456789abcdef";

// Gives an empty QString when the file can't be opened, so a missing file and an empty one compare
// the same.
QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Creates the parent folders first, so tests can plant files in expert folders that don't exist
// yet. On failure, QVERIFY records it and returns from this helper.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Runs the task to completion and returns the text of whatever std::exception it threw, or an
// empty string when it succeeded, so tests can compare error messages directly.
template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace

class TestExpertRepository : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::StandinServiceProcess> m_service;
    // Built once over the shared ExpertApi instance and kept for every test; only the files on
    // disk are cleared between tests.
    ExpertRepository m_repository{ExpertApi::instance()};
    // The number of requests the service had recorded when the current test began; arrivedAt looks
    // only past it, so each test sees only its own requests.
    size_t m_logStart = 0;

    std::vector<Json> arrivedAt(const QString &path) const { return m_service->requestsTo(path, m_logStart); }
    void useHost(const QString &host) { qputenv("ORVANTA_API_BASE", m_service->baseUrl(host).toUtf8()); }
    QString roleUrl(const QString &name, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return m_service->baseUrl(host) + QStringLiteral("experts/roles/") + name;
    }
    // Replaces the whole service state with a single role file, served under the given storage key
    // or path.
    void setRoleText(const std::string &key, const std::string &text)
    {
        m_service->setState({{"roleFiles", {{key, text}}}});
    }
    QString expertsRoot() const { return ExpertPaths::expertsRootPath().value(); }

private Q_SLOTS:
    void initTestCase()
    {
        // The key has to be in the environment before the client seals its first request. Logging
        // in happens once for the whole class.
        qputenv("ORVANTA_AES_KEY", kKey);
        m_service = std::make_unique<testsupport::StandinServiceProcess>(
            QStringList{QStringLiteral("--aes-key"), QString::fromLatin1(kKey)});
        QVERIFY(m_service->isRunning());
        experttest::logIn();
    }

    // Order matters: the service is reset before m_logStart is taken, so this test's requests
    // start at that count. The base then goes back to localhost, where requests stay plain, and
    // the role files are removed so no test finds an earlier download.
    void init()
    {
        m_service->reset();
        m_logStart = m_service->requests().size();
        useHost(QStringLiteral("localhost"));
        QDir(expertsRoot()).removeRecursively();
    }

    void listKeepsOrderAndDropsBadEntries()
    {
        // Of the four entries, the blank id and the bare 7 are dropped. The "3" text becomes 3,
        // and "x，y" splits on the full-width comma.
        m_service->script({{"path", "/orvanta/expert/list"},
                           {"body", {{"code", "10000"}, {"data", Json::parse(R"([{"expertId": "b", "usedCount": "3"},
                               {"expertId": " "}, 7, {"expertId": "a", "tags": "x，y"}])")}}}});
        const QList<Expert> experts = await(ExpertApi::instance().fetchExpertList());
        QCOMPARE(experts.size(), 2);
        QCOMPARE(experts[0].expertId, QStringLiteral("b"));
        QCOMPARE(experts[0].usedCount, 3);
        QCOMPARE(experts[1].tags, (QStringList{"x", "y"}));

        // Data that is an object or null gives an empty list, not a failure.
        for (const Json &data : {Json::object(), Json(nullptr)}) {
            m_service->script({{"path", "/orvanta/expert/list"}, {"body", {{"code", "10000"}, {"data", data}}}});
            QVERIFY(await(ExpertApi::instance().fetchExpertList()).isEmpty());
        }

        // A non-success code must throw a RequestException carrying the service's msg text.
        m_service->script({{"path", "/orvanta/expert/list"}, {"body", {{"code", "50000"}, {"msg", "专家服务维护中"}}}});
        try {
            await(ExpertApi::instance().fetchExpertList());
            QFAIL("a failed list must fail the call");
        } catch (const RequestException &e) {
            QCOMPARE(e.message, QStringLiteral("专家服务维护中"));
        }
    }

    void summonIsReportedAndNeverFails()
    {
        // The id is trimmed before it is sent, and a blank id sends nothing, which is why only one
        // summon arrives.
        await(ExpertApi::instance().summon(QStringLiteral("  labor-advisor ")));
        await(ExpertApi::instance().summon(QStringLiteral("   ")));
        const auto summons = arrivedAt(QStringLiteral("/orvanta/expert/summon"));
        QCOMPARE(summons.size(), size_t(1));
        QCOMPARE(summons[0]["json"]["expertId"], Json("labor-advisor"));

        // Summon is a report only: a 500 answer and an unreachable base (port 1) must both
        // complete without throwing.
        m_service->script({{"path", "/orvanta/expert/summon"}, {"status", 500}, {"bodyText", "boom"}});
        await(ExpertApi::instance().summon(QStringLiteral("x"))); // swallowed
        qputenv("ORVANTA_API_BASE", "http://127.0.0.1:1/");
        await(ExpertApi::instance().summon(QStringLiteral("x"))); // unreachable: swallowed too
    }

    // The storage-key route posts {"key"} to the service's download path with
    // the login, sealed exactly when the base is a production one.
    void storageKeyDownload_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("sealed");
        QTest::newRow("production base seals") << "127.0.0.1" << true;
        QTest::newRow("local base stays plain") << "localhost" << false;
    }
    // Version "1.0." loses its trailing dot, giving role_v1.0.md in folder e1. The request carries
    // the storage key, an integer timeStamp, the Bearer login and the client type, sealed or plain
    // depending on the host.
    void storageKeyDownload()
    {
        QFETCH(QString, host);
        QFETCH(bool, sealed);
        useHost(host);
        setRoleText("experts/e1/role.md", "# 角色\n你是合同专家。");
        const Expert e =
            experttest::expert(QStringLiteral("e1"), QStringLiteral("experts/e1/role.md"), QStringLiteral("1.0."));

        const auto path = await(m_repository.ensureRoleMarkdown(e));
        QCOMPARE(path.value(), expertsRoot() + QStringLiteral("/e1/role_v1.0.md"));
        QCOMPARE(readFile(*path), QStringLiteral("# 角色\n你是合同专家。"));

        const auto downloads = arrivedAt(ExpertApi::downloadPath());
        QCOMPARE(downloads.size(), size_t(1));
        const Json &request = downloads[0];
        QCOMPARE(request["sealed"].get<bool>(), sealed);
        QCOMPARE(request["json"]["key"], Json("experts/e1/role.md"));
        QVERIFY(request["json"]["timeStamp"].is_number_integer());
        QCOMPARE(request["headers"]["authorization"], Json("Bearer expert-test-token"));
        QCOMPARE(request["headers"]["x-client-type"], Json("desktop"));

        // Present on disk: no second download, whatever the file holds.
        writeFile(*path, "edited by hand");
        // Once the file exists, readRoleMarkdown returns its contents as they are, and the
        // download count stays at one.
        QCOMPARE(await(m_repository.readRoleMarkdown(e)), QStringLiteral("edited by hand"));
        QCOMPARE(arrivedAt(ExpertApi::downloadPath()).size(), size_t(1));
    }

    void storageKeyDownloadWithoutLoginSendsNoAuthorization()
    {
        // With the token removed, the request goes without an authorization header. The service's
        // answer text contains the key it was asked for. The login is restored so later tests stay
        // authorized.
        await(SecretStore::remove(QStringLiteral("token")));
        const QString text = await(ExpertApi::instance().downloadRoleMarkdown(QStringLiteral("experts/x.md")));
        QVERIFY(text.contains(QStringLiteral("experts/x.md")));
        QVERIFY(!arrivedAt(ExpertApi::downloadPath())[0]["headers"].contains("authorization"));
        experttest::logIn();
    }

    // Signed storage addresses carry credentials in their query: the download
    // uses it, the log never shows it.
    void addressDownloadLogsNoQuery()
    {
        // The address uses an uppercase scheme and carries its credentials in the query. It goes
        // out as a plain GET with the query but no authorization header, and never touches the
        // storage-key download path. The log shows the lowercased address without the query, and
        // the length 11 is that of "signed role".
        setRoleText("experts/roles/signed.md", "signed role");
        const QString url =
            QStringLiteral(
                "HTTP://127.0.0.1:%1/experts/roles/signed.md?X-Amz-Signature=secret-sig-91&X-Amz-Credential=cred-7")
                .arg(m_service->port());
        const Expert e = experttest::expert(QStringLiteral("signed"), url, QStringLiteral("3"));
        QCOMPARE(await(m_repository.readRoleMarkdown(e)), QStringLiteral("signed role"));

        const auto gets = arrivedAt(QStringLiteral("/experts/roles/signed.md"));
        QCOMPARE(gets.size(), size_t(1));
        QCOMPARE(gets[0]["method"], Json("GET"));
        QVERIFY(QString::fromStdString(gets[0]["query"].get<std::string>()).contains(QStringLiteral("secret-sig-91")));
        QVERIFY(!gets[0]["headers"].contains("authorization"));
        QVERIFY(arrivedAt(ExpertApi::downloadPath()).empty());

        const QByteArray log = experttest::logText();
        QVERIFY(log.contains("[Expert] 角色文件按 URL 直连下载: http://127.0.0.1"));
        QVERIFY(log.contains("角色文件下载成功(URL)，长度: 11"));
        QVERIFY(!log.contains("secret-sig-91"));
        QVERIFY(!log.contains("cred-7"));
    }

    // Id "../../x" gives folder ".._.._x", and version "../v" gives "role_v.._v.md". The walk then
    // checks every role file in the test folders beside HOME and requires each one to sit inside
    // the experts root.
    void climbingIdsStayInsideExperts()
    {
        const Expert e =
            experttest::expert(QStringLiteral("../../x"), QStringLiteral("experts/x.md"), QStringLiteral("../v"));
        const auto path = await(m_repository.ensureRoleMarkdown(e));
        QVERIFY(path);
        QCOMPARE(QFileInfo(*path).absolutePath(), expertsRoot() + QStringLiteral("/.._.._x"));
        QCOMPARE(QFileInfo(*path).fileName(), QStringLiteral("role_v.._v.md"));
        // No role file anywhere but under the experts root.
        QDirIterator it(QFileInfo(QString::fromUtf8(qgetenv("HOME"))).absolutePath(), {QStringLiteral("role_v*.md")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString found = it.next();
            if (found.contains(QStringLiteral("orvanta-test-")))
                QVERIFY2(found.startsWith(expertsRoot() + QLatin1Char('/')), qPrintable(found));
        }
    }

    // An id that leaves no folder name writes no role file and lists none,
    // whatever lies in the experts root or above it.
    void idsWithoutANameTouchNoFiles()
    {
        // Plants files in the root, one folder above it, and in a folder named "expert" (the
        // sanitizeId fallback name) to show that none is written, read or counted as a version.
        writeFile(expertsRoot() + QStringLiteral("/role_v1.md"), "root");
        writeFile(expertsRoot() + QStringLiteral("/../role_v2.md"), "base");
        writeFile(expertsRoot() + QStringLiteral("/expert/role_v3.md"), "an expert called so");
        // For every nameless id, each operation gives nothing: no path, empty text, no versions,
        // no update. No download request is ever sent.
        for (const QString &id : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("..."),
                                  QStringLiteral(". ."), QStringLiteral(".. .")}) {
            const Expert e = experttest::expert(id, QStringLiteral("experts/x.md"), QStringLiteral("1"));
            QCOMPARE(await(m_repository.ensureRoleMarkdown(e)), std::nullopt);
            QCOMPARE(await(m_repository.refreshRoleMarkdown(e)), std::nullopt);
            QCOMPARE(await(m_repository.readRoleMarkdown(e)), QString());
            QVERIFY2(m_repository.localVersions(id).isEmpty(), qPrintable(id));
            QVERIFY(!m_repository.hasUpdate(e));
        }
        QCOMPARE(arrivedAt(ExpertApi::downloadPath()).size(), size_t(0));
        QCOMPARE(readFile(expertsRoot() + QStringLiteral("/role_v1.md")), QStringLiteral("root"));
        QCOMPARE(readFile(expertsRoot() + QStringLiteral("/../role_v2.md")), QStringLiteral("base"));
        // The root still holds exactly what was planted, so no folder was created for any of the
        // ids.
        QCOMPARE(QDir(expertsRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{QStringLiteral("expert"), QStringLiteral("role_v1.md")}));
        // The file above the root is outside what init removes, so it is deleted here.
        QFile::remove(expertsRoot() + QStringLiteral("/../role_v2.md"));
    }

    // An empty body fails with its own message before any file is written. A 404 during refresh
    // fails and logs, but keeps the old file. A blank address fails at once with a different
    // message.
    void failedDownloadsWriteNothing()
    {
        const Expert e =
            experttest::expert(QStringLiteral("e2"), roleUrl(QStringLiteral("e2.md")), QStringLiteral("2"));
        const QString path = ExpertPaths::roleFilePath(e.expertId, e.version).value();

        m_service->script({{"path", "/experts/roles/e2.md"}, {"bodyText", ""}});
        QCOMPARE(failureOf(m_repository.readRoleMarkdown(e)), QStringLiteral("角色文件内容为空"));
        QVERIFY(!QFileInfo::exists(path));

        writeFile(path, "old role");
        m_service->script({{"path", "/experts/roles/e2.md"}, {"status", 404}, {"bodyText", "gone"}});
        QVERIFY(!failureOf(m_repository.refreshRoleMarkdown(e)).isEmpty());
        QCOMPARE(readFile(path), QStringLiteral("old role"));
        QVERIFY(experttest::logText().contains("[Expert] 角色文件更新失败: e2 <- "));

        QCOMPARE(failureOf(ExpertApi::instance().downloadRoleMarkdown(QStringLiteral("  "))),
                 QStringLiteral("角色文件地址为空"));
    }

    // No address gives empty text, and a blank one gives no path. A stored file whose bytes aren't
    // valid UTF-8 reads as empty text. With HOME empty there is no root, so reading gives empty
    // text, no versions and no update.
    void readGivesEmptyTextWhenNothingUsable()
    {
        QCOMPARE(await(m_repository.readRoleMarkdown(experttest::expert(QStringLiteral("none"), QString()))),
                 QString());
        QVERIFY(
            !await(m_repository.ensureRoleMarkdown(experttest::expert(QStringLiteral("none"), QStringLiteral(" ")))));

        const Expert e = experttest::expert(QStringLiteral("latin1"), QStringLiteral("experts/latin1.md"));
        writeFile(ExpertPaths::roleFilePath(e.expertId, e.version).value(), QByteArray("caf\xE9 role"));
        QCOMPARE(await(m_repository.readRoleMarkdown(e)), QString());

        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", "");
        QCOMPARE(await(m_repository.readRoleMarkdown(e)), QString());
        QVERIFY(m_repository.localVersions(e.expertId).isEmpty());
        QVERIFY(!m_repository.hasUpdate(e));
        qputenv("HOME", home);
    }

    // An expert with no version is stored as version "0". hasUpdate is true only while a role
    // address exists and the expert's version is missing from the local versions. Refreshing to
    // "2" writes role_v2.md next to role_v0.md, which stays.
    void updatesFollowTheVersion()
    {
        Expert e = experttest::expert(QStringLiteral("e3"), QStringLiteral("experts/e3.md"));
        QVERIFY(!m_repository.hasUpdate(e)); // never downloaded
        await(m_repository.ensureRoleMarkdown(e));
        QCOMPARE(m_repository.localVersions(e.expertId), QStringList{QStringLiteral("0")});
        QVERIFY(!m_repository.hasUpdate(e));

        e.version = QStringLiteral("2");
        QVERIFY(m_repository.hasUpdate(e));
        setRoleText("experts/e3.md", "v2 role");
        const auto path = await(m_repository.refreshRoleMarkdown(e));
        QCOMPARE(QFileInfo(path.value()).fileName(), QStringLiteral("role_v2.md"));
        QVERIFY(!m_repository.hasUpdate(e));
        QVERIFY(QFileInfo::exists(expertsRoot() + QStringLiteral("/e3/role_v0.md"))); // old versions stay
        QCOMPARE(readFile(*path), QStringLiteral("v2 role"));

        e.roleFileUrl.clear();
        QVERIFY(!m_repository.hasUpdate(e));
    }

    // Only regular files named exactly role_v<version>.md count: notes.txt, the folder role_v9.md
    // and Role_v8.md with its different case are skipped, which leaves "7". With no local version
    // hasUpdate is false, and with "7" present but not "1" it is true.
    void localVersionsReadOnlyRoleFiles()
    {
        const QString dir = expertsRoot() + QStringLiteral("/e4");
        writeFile(dir + QStringLiteral("/notes.txt"), "x");
        const Expert e = experttest::expert(QStringLiteral("e4"), QStringLiteral("experts/e4.md"), QStringLiteral("1"));
        QVERIFY(m_repository.localVersions(e.expertId).isEmpty());
        QVERIFY(!m_repository.hasUpdate(e));

        QDir().mkpath(dir + QStringLiteral("/role_v9.md")); // a folder, not a file
        writeFile(dir + QStringLiteral("/Role_v8.md"), "x");
        writeFile(dir + QStringLiteral("/role_v7.md"), "x");
        QCOMPARE(m_repository.localVersions(e.expertId), QStringList{QStringLiteral("7")});
        QVERIFY(m_repository.hasUpdate(e));
    }
};

ORVANTA_TEST_MAIN(TestExpertRepository)
#include "test_expert_repository.moc"
