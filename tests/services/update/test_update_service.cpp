// Version comparison, the version check, the installer download and start,
// and the version report, against the stand-in service.
#include "core/config/deployment_platform.h"
#include "core/logging/app_logger.h"
#include "core/network/request.h"
#include "core/storage/directories.h"
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "services/update/update_service.h"
#include "support/async_wait.h"
#include "support/console_log.h"
#include "support/file_reads.h"
#include "support/resident_memory.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"

#include <QCryptographicHash>
#include <QDir>
#include <memory>

using testsupport::await;

// Tests the update service singleton against a local HTTP service process that starts once per run
// and is reached through the ORVANTA_API_BASE variable. Before every test the process is reset;
// each test then sets its state or scripts a reply, awaits the service's coroutines synchronously,
// and reads the requests the process received or the client log. The metatype declarations let
// data rows carry UpdateCheckResult and Json values through QFETCH. Tests that set
// ORVANTA_MAX_INSTALLER_BYTES or ORVANTA_PLATFORM unset them before finishing, so later tests see
// the defaults.
Q_DECLARE_METATYPE(UpdateCheckResult)
Q_DECLARE_METATYPE(Json)

namespace {

// Collapses a check result into one comparable string: "available <version>", "failed <message>",
// and "up to date" for any other alternative.
QString describe(const UpdateCheckResult &result)
{
    if (const auto *a = std::get_if<UpdateAvailable>(&result))
        return QStringLiteral("available ") + a->info.version;
    if (const auto *f = std::get_if<UpdateCheckFailed>(&result))
        return QStringLiteral("failed ") + f->message;
    return QStringLiteral("up to date");
}

// Everything logged so far in this run.
QString clientLog() { return QString::fromUtf8(testsupport::consoleLog()); }

// Lowercase hex SHA-256 of the bytes, in the same form as the digest carried by the version answer
// (checked against it in the download test).
QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

class TestUpdateService : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::StandinServiceProcess> m_service;
    // The singleton is shared by every test, so anything installed on it, such as the opener hook,
    // stays installed until a test resets it.
    UpdateService &m_updates = UpdateService::instance();

    // Checks from 0.0.1, so whatever version the service reports counts as newer. When no update
    // is available it returns a default-constructed info, and later size or digest comparisons
    // fail instead of crashing.
    LatestVersionInfo latest()
    {
        const UpdateCheckResult r = await(m_updates.checkForUpdate(QStringLiteral("0.0.1")));
        const auto *a = std::get_if<UpdateAvailable>(&r);
        return a ? a->info : LatestVersionInfo{};
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_service = std::make_unique<testsupport::StandinServiceProcess>();
        QVERIFY(m_service->isRunning());
        qputenv("ORVANTA_API_BASE", m_service->baseUrl().toUtf8());
    }

    void init() { m_service->reset(); }

    // Worked cases: missing parts count as zero ("1.2" equals "1.2.0"); a fourth part is compared
    // but a fifth is not; text after '-' or after '+' is cut, so "1.2.4+b-x" becomes 1.2.4. When a
    // side does not parse, the raw text is compared instead: "1.x" sorts after "1.0"; "10.0.x"
    // sorts before "2.0.0" because '1' < '2'; "1.1" sorts after "1..2" because '1' > '.'; the
    // overflowing number sorts after "1.0.0". An empty candidate is never newer.
    void isNewerVersion_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<bool>("newer");
        QTest::newRow("minor 10 after 9") << "1.9.9"
                                          << "1.10.0" << true;
        QTest::newRow("missing patch is zero") << "1.2.0"
                                               << "1.2" << false;
        QTest::newRow("equal") << "1.2.3"
                               << "1.2.3" << false;
        QTest::newRow("older") << "1.2.3"
                               << "1.2.2" << false;
        QTest::newRow("fourth part is newer") << "1.2.3"
                                              << "1.2.3.1" << true;
        QTest::newRow("three parts not newer than four") << "1.2.3.1"
                                                         << "1.2.3" << false;
        QTest::newRow("fifth part only on candidate") << "1.2.3.4"
                                                      << "1.2.3.4.5" << false;
        QTest::newRow("fourth parts compared") << "1.2.3.4"
                                               << "1.2.3.10" << true;
        QTest::newRow("pre-release cut") << "1.2.3"
                                         << "1.2.4-beta" << true;
        QTest::newRow("pre-release of same version") << "1.2.3"
                                                     << "1.2.3-rc.1" << false;
        QTest::newRow("build suffix cut") << "1.2.3"
                                          << "1.2.3+7" << false;
        QTest::newRow("build then pre-release") << "1.2.3"
                                                << "1.2.4+b-x" << true;
        QTest::newRow("blanks trimmed") << " 1.2.3 "
                                        << "1.2.4 " << true;
        QTest::newRow("unparsable compares text") << "1.0"
                                                  << "1.x" << true;
        QTest::newRow("unparsable text order") << "2.0.0"
                                               << "10.0.x" << false;
        QTest::newRow("empty candidate") << "1.0.0"
                                         << "" << false;
        QTest::newRow("empty piece fails parse") << "1..2"
                                                 << "1.1" << true;
        QTest::newRow("huge number fails parse") << "1.0.0"
                                                 << "99999999999999999999999.0" << true;
    }
    void isNewerVersion()
    {
        QFETCH(QString, current);
        QFETCH(QString, candidate);
        QFETCH(bool, newer);
        QCOMPARE(UpdateService::isNewerVersion(current, candidate), newer);
    }

    // A scripted body replaces the service's answer at the version path with the given HTTP
    // status. The rows cover a success code without data, data without a download address, sysid
    // sent as text, size sent as text or as zero (all three giving one generic message), a service
    // error code, and a 502 reply.
    void checkOutcomes_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("scriptedBody"); // empty: the stand-in's own answer (version 1.3.0)
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("newer") << "1.2.9"
                               << "" << 200 << "available 1.3.0";
        QTest::newRow("same") << "1.3.0"
                              << "" << 200 << "up to date";
        QTest::newRow("no data") << "1.0.0"
                                 << R"({"code":"10000"})" << 200 << "failed 获取版本信息失败";
        QTest::newRow("no download address")
            << "1.0.0"
            << R"({"code":"10000","data":{"version":"2.0.0"}})" << 200 << "failed 版本信息不完整";
        QTest::newRow("service error") << "1.0.0"
                                       << R"({"code":"50000","msg":"x"})" << 200 << "failed 检查更新失败，请稍后重试";
        QTest::newRow("http error") << "1.0.0"
                                    << R"({})" << 502 << "failed 网络连接失败，请检查网络";
        QTest::newRow("unreadable member")
            << "1.0.0"
            << R"({"code":"10000","data":{"version":"2.0.0","downloadUrl":"https://x/i","sysid":"7"}})" << 200
            << "failed 检查更新失败: 请稍后重试";
        QTest::newRow("size not a number")
            << "1.0.0"
            << R"({"code":"10000","data":{"version":"2.0.0","downloadUrl":"https://x/i","size":"7"}})" << 200
            << "failed 检查更新失败: 请稍后重试";
        QTest::newRow("size zero")
            << "1.0.0"
            << R"({"code":"10000","data":{"version":"2.0.0","downloadUrl":"https://x/i","size":0}})" << 200
            << "failed 检查更新失败: 请稍后重试";
    }
    void checkOutcomes()
    {
        QFETCH(QString, current);
        QFETCH(QString, scriptedBody);
        QFETCH(int, status);
        QFETCH(QString, outcome);
        m_service->setState({{"latestVersion", "1.3.0"}});
        if (!scriptedBody.isEmpty())
            m_service->script(
                {{"path", "/orvanta/version/latestVersion"}, {"status", status}, {"body", *json::parse(scriptedBody)}});
        QCOMPARE(describe(await(m_updates.checkForUpdate(current))), outcome);
        // The request must hold exactly two members. The current version is not sent; the
        // comparison is made on the client.
        const Json body = m_service->requestsTo(QStringLiteral("/orvanta/version/latestVersion")).back()["json"];
        QCOMPARE(json::textAt(body, "platform"), QStringLiteral("linux"));
        QCOMPARE(body.size(), 2u); // the platform and the time stamp
    }

    // The version answer carries the installer's digest and size. The download must land in the
    // private download folder, replacing an older file of the same name, report non-decreasing
    // progress ending at 1.0, and leave the folder closed to group reads and to others.
    void downloadChecksTheDigestIntoAPrivateFolder()
    {
        const QByteArray bytes = QByteArray(300 * 1024, 'i');
        m_service->setState({{"latestVersion", "1.3.0"}, {"installerBytes", bytes.toStdString()}});
        const LatestVersionInfo info = latest();
        QCOMPARE(info.sha256, sha256Of(bytes));
        // An older file of the same name is replaced.
        const QString target = QDir(UpdateService::downloadFolder()).filePath(QStringLiteral("Miravel-Setup-1.3.0.sh"));
        QDir().mkpath(UpdateService::downloadFolder());
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();

        QList<double> progress;
        QStringList statuses;
        QCOMPARE(info.size, std::optional<qint64>(bytes.size()));
        const auto file =
            await(m_updates.downloadInstaller([&](double f) { progress << f; }, [&](QString s) { statuses << s; },
                                              info.downloadUrl, info.sha256, info.size));
        QCOMPARE(file.value_or(QString()), target);
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), bytes);
        QCOMPARE(statuses, (QStringList{QStringLiteral("正在下载更新..."), QStringLiteral("下载完成")}));
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), 1.0);
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        const QFileDevice::Permissions folder = QFile::permissions(UpdateService::downloadFolder());
        QVERIFY(!(folder & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther)));

        // A tampered installer of the right size is refused by its digest and nothing is left behind.
        m_service->setState({{"installerCorrupt", true}});
        const QString mismatch = QStringLiteral("更新包下载失败: installer digest does not match the version answer");
        // The log holds the whole run, so the mismatch line is counted before and after instead of
        // only being searched for.
        const qsizetype before = clientLog().count(mismatch);
        QVERIFY(!await(m_updates.downloadInstaller({}, {}, info.downloadUrl, info.sha256, info.size)));
        QCOMPARE(clientLog().count(mismatch), before + 1);
        QVERIFY(!QFile::exists(target));
        // After a refused download the folder is empty, so the older file replaced earlier is gone
        // as well.
        QVERIFY(QDir(UpdateService::downloadFolder()).entryList(QDir::Files).isEmpty());
    }

    // An installer reply that never ends is cut off at the cap (the version
    // answer's size, else the deployment setting) with an error, never
    // reported as done; it streams to disk through a bounded buffer, so memory
    // does not grow with it, and nothing is left behind. The stand-in's body
    // stops at 512 MiB, well past every cap here.
    void endlessInstallerIsCutOffAtTheCap_data()
    {
        QTest::addColumn<Json>("answeredSize"); // null: the answer gives none
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<qint64>("cap");
        // 64 << 20 is 67108864, the value of the setting, so the first row's cap comes from the
        // setting. In the third row the answer's 8 MiB wins over the 64 MiB setting.
        QTest::newRow("the setting") << Json(nullptr) << QByteArray("67108864") << qint64(64 << 20);
        QTest::newRow("the answer's size") << Json(16 << 20) << QByteArray() << qint64(16 << 20);
        QTest::newRow("the answer's size before the setting")
            << Json(8 << 20) << QByteArray("67108864") << qint64(8 << 20);
    }
    void endlessInstallerIsCutOffAtTheCap()
    {
        QFETCH(Json, answeredSize);
        QFETCH(QByteArray, setting);
        QFETCH(qint64, cap);
        // The second row sets the variable to empty, which must count as no setting.
        qputenv("ORVANTA_MAX_INSTALLER_BYTES", setting);
        m_service->setState({{"latestVersion", "1.3.0"}, {"installerSize", answeredSize}});
        const LatestVersionInfo info = latest();
        QCOMPARE(info.size, answeredSize.is_null() ? std::nullopt : std::optional<qint64>(answeredSize.get<qint64>()));
        // The endless body is switched on only after the version answer has been read, so info
        // still carries the answered size.
        m_service->setState({{"installerEndless", qint64(512) << 20}});

        std::optional<QString> file;
        QStringList statuses;
        qint64 growth = 0;
        {
            // The peak is measured only inside this scope, around the one download.
            const testsupport::ResidentPeak peak;
            file = await(m_updates.downloadInstaller(
                {}, [&](QString s) { statuses << s; }, info.downloadUrl, info.sha256, info.size));
            growth = peak.growthKiB();
        }
        qunsetenv("ORVANTA_MAX_INSTALLER_BYTES");
        QCOMPARE(file, std::nullopt);
        // Only the starting status is reported; a cut-off download never reports completion.
        QCOMPARE(statuses, QStringList{QStringLiteral("正在下载更新...")});
        const QString log = clientLog();
        QVERIFY2(log.contains(QStringLiteral("更新包下载失败: 安装包超过大小上限 %1 字节，已停止下载").arg(cap)),
                 qPrintable(log.right(400)));
        qInfo("endless installer: private memory grew by at most %lld KiB", growth);
        // A body held in memory instead of streamed grows by what came before
        // the cap (64 MiB in the first row); the bounded buffer takes a few MiB,
        // and more on a machine busy with other work.
        QVERIFY2(growth < 32 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(growth)));
        QVERIFY(QDir(UpdateService::downloadFolder()).entryList(QDir::Files).isEmpty());
    }

    // A reply longer than the answer's size is refused, and one that announces
    // so is refused before its body; the exact size passes, and so does an
    // installer under the setting when the answer gives no size.
    void largerThanTheAnnouncedSizeIsRefused()
    {
        // The answer announces 100 KiB while the body is 300 KiB, so the refusal names 102400
        // bytes (100 * 1024).
        const QByteArray bytes = QByteArray(300 * 1024, 'i');
        m_service->setState(
            {{"latestVersion", "1.3.0"}, {"installerBytes", bytes.toStdString()}, {"installerSize", 100 * 1024}});
        const LatestVersionInfo info = latest();
        QCOMPARE(info.size, std::optional<qint64>(100 * 1024));
        const QString refusal = QStringLiteral("更新包下载失败: 安装包超过大小上限 102400 字节，已停止下载");
        const qsizetype before = clientLog().count(refusal);
        QCOMPARE(await(m_updates.downloadInstaller({}, {}, info.downloadUrl, info.sha256, info.size)), std::nullopt);
        QCOMPARE(clientLog().count(refusal), before + 1);
        QVERIFY(QDir(UpdateService::downloadFolder()).entryList(QDir::Files).isEmpty());
        // Past the size without announcing a length.
        m_service->setState({{"installerEndless", 200 * 1024}});
        QCOMPARE(await(m_updates.downloadInstaller({}, {}, info.downloadUrl, info.sha256, info.size)), std::nullopt);
        QCOMPARE(clientLog().count(refusal), before + 2);
        QVERIFY(QDir(UpdateService::downloadFolder()).entryList(QDir::Files).isEmpty());

        // The installer size must be read again after changing the state, because info still holds
        // the old size and digest.
        m_service->setState({{"installerEndless", nullptr}, {"installerSize", bytes.size()}});
        const LatestVersionInfo exact = latest();
        QVERIFY(await(m_updates.downloadInstaller({}, {}, exact.downloadUrl, exact.sha256, exact.size)));
        m_service->setState({{"installerSize", nullptr}});
        const LatestVersionInfo unsized = latest();
        QCOMPARE(unsized.size, std::nullopt);
        // A setting equal to the body's size still lets it through, so a body exactly at the cap
        // is accepted.
        qputenv("ORVANTA_MAX_INSTALLER_BYTES", QByteArray::number(bytes.size()));
        const auto file = await(m_updates.downloadInstaller({}, {}, unsized.downloadUrl, unsized.sha256, unsized.size));
        qunsetenv("ORVANTA_MAX_INSTALLER_BYTES");
        QVERIFY(file);
        QCOMPARE(testsupport::readFile(*file), bytes);
    }

    // https is allowed for any host and plain http only for loopback hosts; the file scheme and an
    // empty host are refused.
    void downloadRefusesUnsafeAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://cdn.example.com/Miravel.dmg" << true;
        QTest::newRow("http loopback") << "http://127.0.0.1:9/i" << true;
        QTest::newRow("http localhost") << "http://localhost:9/i" << true;
        QTest::newRow("http elsewhere") << "http://cdn.example.com/i" << false;
        QTest::newRow("file") << "file:///tmp/i" << false;
        QTest::newRow("no host") << "https:///i" << false;
    }
    void downloadRefusesUnsafeAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(UpdateService::isAllowedDownloadUrl(QUrl(url)), allowed);
        // A refused address makes downloadInstaller return no file, whatever digest is passed.
        if (!allowed)
            QVERIFY(!await(m_updates.downloadInstaller({}, {}, url, QStringLiteral("00"))));
    }

    // Only the last path segment is used, and the query is dropped. An empty or folder path, a
    // name starting with '-' or '.', or an unparsable address gives the default name. Encoded
    // slashes are decoded first, so only "x" remains.
    void installerFileNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("last segment") << "https://h/a/b/Miravel-1.2.dmg?sig=x"
                                      << "Miravel-1.2.dmg";
        QTest::newRow("empty path") << "https://h"
                                    << "Miravel-Setup.exe";
        QTest::newRow("folder path") << "https://h/a/"
                                     << "Miravel-Setup.exe";
        QTest::newRow("encoded slashes leave the last part") << "https://h/a/..%2F..%2Fx"
                                                             << "x";
        QTest::newRow("option-like") << "https://h/-rf"
                                     << "Miravel-Setup.exe";
        QTest::newRow("hidden") << "https://h/.bashrc"
                                << "Miravel-Setup.exe";
        QTest::newRow("not a url") << "::"
                                   << "Miravel-Setup.exe";
    }
    void installerFileNames()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(UpdateService::installerFileName(url), name);
    }

    // launchInstaller hashes the file and compares the result with the expected digest before
    // calling the opener. On a mismatch the opener is not called (opened stays at one entry). The
    // opener returning false, or throwing, makes the launch return false.
    void launchOnlyAMatchingInstaller()
    {
        const QString path = QDir(UpdateService::downloadFolder()).filePath(QStringLiteral("i.sh"));
        QDir().mkpath(UpdateService::downloadFolder());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("installer");
        f.close();
        QStringList opened;
        bool openerResult = true;
        m_updates.setOpenerForTesting([&](QString p) -> QCoro::Task<bool> {
            opened << p;
            co_return openerResult;
        });
        QVERIFY(await(m_updates.launchInstaller(path, sha256Of("installer"))));
        QCOMPARE(opened, QStringList{path});
        QVERIFY(!await(m_updates.launchInstaller(path, sha256Of("other"))));
        QCOMPARE(opened.size(), 1);
        openerResult = false;
        QVERIFY(!await(m_updates.launchInstaller(path, sha256Of("installer"))));
        m_updates.setOpenerForTesting([](QString) -> QCoro::Task<bool> {
            throw std::runtime_error("no opener");
            co_return true;
        });
        QVERIFY(!await(m_updates.launchInstaller(path, sha256Of("installer"))));
        // Clears the hook so no lambda referring to this test's locals stays installed on the
        // shared singleton.
        m_updates.setOpenerForTesting({});
    }

    void reportVersion()
    {
        // A stored token and token type make the report send a request carrying the login.
        await(SecretStore::write(secrets::token, QStringLiteral("tok-r")));
        Preferences::set(prefs::tokenType, QStringLiteral("Bearer"));
        await(m_updates.reportVersion(QStringLiteral("1.0.0")));
        const auto sent = m_service->requestsTo(QStringLiteral("/orvanta/clientVersion/report"));
        QCOMPARE(sent.size(), size_t(1));
        Json body = sent[0]["json"];
        // The time stamp changes on every call, so it is removed before the body is compared as
        // text.
        body.erase("timeStamp");
        QCOMPARE(json::dumpString(body), QStringLiteral(R"({"platform":"linux","version":"1.0.0"})"));
        // Without a login the call is refused locally; the report still does not throw.
        await(SecretStore::remove(secrets::token));
        await(m_updates.reportVersion(QStringLiteral("1.0.0")));
        QCOMPARE(m_service->requestsTo(QStringLiteral("/orvanta/clientVersion/report")).size(), size_t(1));
    }

    // The platform sent is a deployment setting: the build's own system unless
    // ORVANTA_PLATFORM says otherwise; the service takes the platforms a client
    // is built for and refuses any other name.
    void platformIsADeploymentSetting()
    {
        // With ORVANTA_PLATFORM unset, the platform is the system of this build.
        QCOMPARE(deployment::platform(), QStringLiteral("linux"));
        m_service->setState({{"latestVersion", "1.3.0"}});
        const auto lastPlatform = [this] {
            return json::textAt(m_service->requestsTo(QStringLiteral("/orvanta/version/latestVersion")).back()["json"],
                                "platform");
        };
        qputenv("ORVANTA_PLATFORM", "windows");
        QCOMPARE(describe(await(m_updates.checkForUpdate(QStringLiteral("1.0.0")))), QStringLiteral("available 1.3.0"));
        QCOMPARE(lastPlatform(), QStringLiteral("windows"));
        // An unknown platform name is still sent as given; the service refuses it, and the check
        // reports the generic failure.
        qputenv("ORVANTA_PLATFORM", "plan9");
        QCOMPARE(describe(await(m_updates.checkForUpdate(QStringLiteral("1.0.0")))),
                 QStringLiteral("failed 检查更新失败，请稍后重试"));
        QCOMPARE(lastPlatform(), QStringLiteral("plan9"));
        qunsetenv("ORVANTA_PLATFORM");
        QCOMPARE(describe(await(m_updates.checkForUpdate(QStringLiteral("1.0.0")))), QStringLiteral("available 1.3.0"));
        QCOMPARE(lastPlatform(), QStringLiteral("linux"));
    }
};

ORVANTA_TEST_MAIN(TestUpdateService)
#include "test_update_service.moc"
