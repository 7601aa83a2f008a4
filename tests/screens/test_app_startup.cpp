// Whole start-ups of the application: the host executable loading App, in a
// fresh home each, against the stand-in service and the stand-in engines.
// What the application did is read from its log output, the engine's call
// trace and the service's request log.
#include "core/storage/secret_store.h"
#include "core/util/json.h"
#include "gavrin_sdk/gavrin_trace.h"
#include "support/async_wait.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"
#include "support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>

namespace {

const QString kTokenPath = QStringLiteral("/orvanta/v1/auth/token");

void writeExecutable(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

// One run of the application in a home of its own.
class AppRun {
public:
    explicit AppRun(const testsupport::StandinServiceProcess &service) : m_service(service) {}
    ~AppRun() { stop(); }

    QString home() const { return m_home.path(); }
    QString baseDir() const { return home() + QStringLiteral("/.orvanta"); }
    QString tracePath() const { return home() + QStringLiteral("/gavrin-calls.jsonl"); }

    // The preferences the application will find at start.
    QSettings preferences() const
    {
        return QSettings(home() + QStringLiteral("/.config/Orvanta/Miravel.ini"), QSettings::IniFormat);
    }

    // Managed runtimes already unpacked, as a previous run would have left them.
    void installManagedRuntimes() const
    {
        writeExecutable(baseDir() + QStringLiteral("/binaries/python/versions/3.13.12/bin/python3"),
                        "#!/bin/sh\necho Python 3.13.12\n");
        writeExecutable(baseDir() + QStringLiteral("/binaries/node/versions/22.22.2/bin/node"),
                        "#!/bin/sh\necho v22.22.2\n");
    }

    // Where the runtime archives are fetched from (default: the stand-in's store).
    void setObjectStorage(const QString &base) { m_objectStorage = base; }

    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ORVANTA_API_BASE"), m_service.baseUrl(QStringLiteral("localhost")));
        env.insert(QStringLiteral("ORVANTA_OBJECT_STORAGE_BASE"),
                   m_objectStorage.isEmpty() ? m_service.baseUrl() + QStringLiteral("storage/") : m_objectStorage);
        env.insert(QStringLiteral("GAVRIN_STANDIN_TRACE"), tracePath());
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(testsupport::binDir() + QStringLiteral("/dorvik"), {});
        QVERIFY(m_process.waitForStarted(10000));
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Waits until the application's output holds `text`.
    bool waitForOutput(const QString &text, int timeoutMs = 30000)
    {
        const QByteArray wanted = text.toUtf8();
        QElapsedTimer timer;
        timer.start();
        while (!m_output.contains(wanted)) {
            if (timer.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                break;
            m_process.waitForReadyRead(200);
            m_output += m_process.readAll();
        }
        m_output += m_process.readAll();
        return m_output.contains(wanted);
    }
    QString output() const { return QString::fromUtf8(m_output); }

    QList<Json> traced(const QString &call) const { return gavrintest::tracedCallsIn(tracePath(), call); }

private:
    const testsupport::StandinServiceProcess &m_service;
    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_output;
    QString m_objectStorage;
};

} // namespace

class TestAppStartup : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<testsupport::StandinServiceProcess> m_service;

    // A stored login as the login screen leaves it, with "token" in the credential store.
    void seedLogin(AppRun &run, const QString &tokenType)
    {
        QSettings prefs = run.preferences();
        prefs.setValue(QStringLiteral("user_storage_version"), QStringLiteral("202606221024"));
        prefs.setValue(QStringLiteral("is_logged_in"), true);
        prefs.setValue(QStringLiteral("token_type"), tokenType);
        prefs.setValue(QStringLiteral("user_info"), QStringLiteral(R"({"data":{"userId":null,"id":42}})"));
        prefs.sync();
        testsupport::await(SecretStore::write(QStringLiteral("token"), QStringLiteral("abc")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_service = std::make_unique<testsupport::StandinServiceProcess>();
        QVERIFY(m_service->isRunning());
    }

    void init()
    {
        m_service->reset();
        testsupport::await(SecretStore::remove(QStringLiteral("token")));
        testsupport::await(SecretStore::remove(QStringLiteral("vantry_auth_token")));
    }

    // First start: nothing stored, so the version check wipes the store and the login screen shows.
    void firstStartShowsTheLoginScreen()
    {
        AppRun run(*m_service);
        run.installManagedRuntimes();
        run.start();
        QVERIFY2(run.waitForOutput(QStringLiteral("[Auth] 重建首页 home=Login")), qPrintable(run.output()));
        QVERIFY(run.output().contains(QStringLiteral("用户存储版本号不匹配: 本地=null, 项目=202606221024")));
        // The log file is written in batches (every 2 s), and takes the
        // warnings and errors only.
        const auto logFile = [&run] {
            QFile log(run.baseDir() + QStringLiteral("/client_logs/client.log"));
            return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        };
        QVERIFY(run.output().contains(QStringLiteral("[WARNING] [GavrinProvider] 没有模型访问凭据")));
        QTRY_VERIFY_WITH_TIMEOUT(logFile().contains(QStringLiteral("[WARNING] [GavrinProvider] 没有模型访问凭据")),
                                 10000);
        QVERIFY(!logFile().contains(QStringLiteral("用户存储版本号不匹配")));
        run.stop();

        // The engine steps of start-up, in order.
        const QList<Json> init = run.traced(QStringLiteral("gavrin_init"));
        QCOMPARE(init.size(), 1);
        QCOMPARE(json::textAt(init[0]["args"], "baseDir"), run.baseDir());
        QCOMPARE(json::textAt(init[0]["args"], "dbFile"), run.baseDir() + QStringLiteral("/orvanta.db"));
        QCOMPARE(run.traced(QStringLiteral("gavrin_mcp_register_service")).size(), 1);
        const QList<Json> python = run.traced(QStringLiteral("gavrin_set_python_binary"));
        const QList<Json> node = run.traced(QStringLiteral("gavrin_set_node_binary"));
        QVERIFY(!python.isEmpty() && !node.isEmpty());
        QCOMPARE(python[0]["args"]["type"].get<int>(), 0);
        QCOMPARE(json::textAt(python[0]["args"], "path"),
                 run.baseDir() + QStringLiteral("/binaries/python/versions/3.13.12/bin/python3"));
        QCOMPARE(node[0]["args"]["type"].get<int>(), 0);
        QCOMPARE(json::textAt(node[0]["args"], "version"), QStringLiteral("22.22.2"));
        // Any further ones are the system's own, found on the PATH.
        for (const QList<Json> &calls : {python, node})
            for (qsizetype i = 1; i < calls.size(); ++i)
                QCOMPARE(calls[i]["args"]["type"].get<int>(), 1);
    }

    // A stored login: the model token is fetched for user 42 before the main frame shows.
    void storedLoginFetchesTheModelTokenAndShowsTheMainFrame()
    {
        AppRun run(*m_service);
        run.installManagedRuntimes();
        seedLogin(run, QStringLiteral("Bearer"));
        const size_t before = m_service->requestsTo(kTokenPath).size();
        run.start();
        QVERIFY2(run.waitForOutput(QStringLiteral("[Auth] 重建首页 home=Main")), qPrintable(run.output()));
        QVERIFY(run.output().contains(QStringLiteral("用户存储版本号匹配: 202606221024")));
        const std::vector<Json> tokenRequests = m_service->requestsTo(kTokenPath);
        QVERIFY(tokenRequests.size() > before);
        const Json body = tokenRequests[before].value("json", Json::object());
        QCOMPARE(json::textAt(body, "userId"), QStringLiteral("42"));
        // The refreshed token became the engine's model configuration.
        QTRY_VERIFY_WITH_TIMEOUT(!run.traced(QStringLiteral("gavrin_set_model_config")).isEmpty(), 10000);
    }

    void incompleteLoginShowsTheLoginScreen()
    {
        AppRun run(*m_service);
        run.installManagedRuntimes();
        seedLogin(run, QString());
        const size_t before = m_service->requestsTo(kTokenPath).size();
        run.start();
        QVERIFY2(run.waitForOutput(QStringLiteral("[Auth] 重建首页 home=Login")), qPrintable(run.output()));
        run.stop();
        QCOMPARE(run.preferences().value(QStringLiteral("is_logged_in")).toBool(), false);
        QCOMPARE(m_service->requestsTo(kTokenPath).size(), before);
    }

    // Without the managed runtimes the bootstrap screen comes first and the login check waits for it.
    void missingRuntimesShowTheBootstrapScreen()
    {
        AppRun run(*m_service);
        run.start();
        QVERIFY2(run.waitForOutput(QStringLiteral("[Startup] 初始化 Gavrin SDK")), qPrintable(run.output()));
        QVERIFY(!run.waitForOutput(QStringLiteral("[Auth] 重建首页"), 1500));
        QVERIFY(run.traced(QStringLiteral("gavrin_set_python_binary")).isEmpty());
    }

    // A first start whose runtime downloads are refused (nothing listens at the
    // object storage's address) ends the run with its error logged and stays on
    // the bootstrap screen, retry offered, instead of waiting for ever.
    void refusedRuntimeDownloadsEndAtTheBootstrapScreen()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        AppRun run(*m_service);
        run.setObjectStorage(QStringLiteral("http://127.0.0.1:%1/storage/").arg(port));
        run.start();
        QVERIFY2(run.waitForOutput(QStringLiteral("[Bootstrap] 运行环境准备失败"), 60000), qPrintable(run.output()));
        // The refusal itself is in the log, in whatever language Qt's texts are.
        QVERIFY2(run.output().contains(QRegularExpression(QStringLiteral("\\[Bootstrap\\] 运行环境准备失败: \\S"))),
                 qPrintable(run.output()));
        QVERIFY(!run.output().contains(QStringLiteral("[Auth] 重建首页")));
        QVERIFY(run.traced(QStringLiteral("gavrin_set_python_binary")).isEmpty());
    }
};

ORVANTA_TEST_MAIN(TestAppStartup)
#include "test_app_startup.moc"
