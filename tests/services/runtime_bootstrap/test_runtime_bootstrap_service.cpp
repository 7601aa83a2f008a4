/*
 * Drives RuntimeBootstrapService end to end against a local object-store process that serves the
 * Python and Node archives. It checks downloads, digest checks, unpacking, registration, progress
 * records, system detection and the failure texts shown by RuntimeBootstrapView. initTestCase
 * starts one shared store and finds the real which and unzip. init gives each case a fresh
 * temporary tree with base, tmp and bin folders, points PATH at bin, TMPDIR at tmp and the store
 * address at the shared store, and remembers how many requests the store has logged, so fetches
 * counts only this case's. Cases needing other archives start their own store through
 * storeWithPythonArchive or serve from LengthlessStore, and cleanup restores PATH.
 */
#include "core/util/user_failure.h"
#include "features/bootstrap/ui/runtime_bootstrap_view.h"
#include "services/runtime_bootstrap/runtime_archive_downloader.h"
#include "services/runtime_bootstrap/runtime_bootstrap_service.h"
#include "services/runtime_bootstrap/runtime_platform_catalog.h"
#include "services/runtime_bootstrap/runtime_registry.h"
#include "support/async_wait.h"
#include "support/file_reads.h"
#include "support/standin_service_process.h"
#include "support/test_files.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/zip_fixture.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>

using testsupport::readFile;

namespace {

// Folder from which the shared store serves files; a store request path appended to it gives the
// archive on disk.
const QString kStoreFiles = testsupport::testDataDir() + QStringLiteral("/../../standins/service/files");

// Runs the executable with --version, waits up to 10 seconds, and returns only its trimmed
// standard output. A program that prints its version on standard error therefore yields an empty
// string.
QString runVersion(const QString &executable)
{
    QProcess p;
    p.start(executable, {QStringLiteral("--version")});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Lists matching entries in one folder, hidden ones included. The tests use it to detect
// temporaries left behind in tmp.
QStringList entriesStartingWith(const QString &dir, const QString &prefix)
{
    return QDir(dir).entryList({prefix + QLatin1Char('*')}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// An object store that answers without a length header (chunked), so the
// client never learns the total.
class LengthlessStore : public QTcpServer {
public:
    // Each accepted socket deletes itself once disconnected. Its readyRead is routed to serve,
    // which buffers the request until the header is complete.
    explicit LengthlessStore(QString root) : m_root(std::move(root))
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            }
        });
    }
    // Valid only after listen, which picks the port.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(serverPort()); }
    int served() const { return m_served; }

private:
    // Request bytes accumulate per socket in m_pending until the blank line that ends the header.
    // The path is the second space-separated token, so "GET /storage/a.zip HTTP/1.1" gives
    // "/storage/a.zip", which is appended to m_root.
    void serve(QTcpSocket *socket)
    {
        QByteArray &request = m_pending[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        const QString path = QString::fromUtf8(request.split(' ').value(1));
        m_pending.remove(socket);
        QFile file(m_root + path);
        // Paths containing ".." and files that cannot be opened get an empty 404.
        if (path.contains(QLatin1String("..")) || !file.open(QIODevice::ReadOnly)) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        } else {
            // Chunked: no total length, yet a clear end of body, so the client never
            // mistakes the closing connection for a failure and asks again.
            const QByteArray body = file.readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nTransfer-Encoding: chunked\r\n"
                          "Connection: close\r\n\r\n");
            // The whole body is sent as one chunk: a hex size line, the body, then a zero-size
            // chunk that ends it. A 300-byte body, for example, starts with "12c\r\n".
            socket->write(QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n");
            // Only successful answers are counted, so served() tells how many archives went out.
            ++m_served;
        }
        // Each connection carries one answer, matching the Connection: close header.
        socket->disconnectFromHost();
    }

    QString m_root;
    // Partial request bytes, keyed by socket; an entry is removed once its header is complete.
    QHash<QTcpSocket *, QByteArray> m_pending;
    int m_served = 0;
};

// After runBootstrap, result is set on success and failure is set when a RuntimeBootstrapException
// is thrown. progress holds every record the callback received, in order, in either case.
struct Outcome {
    std::optional<RuntimeBootstrapResult> result;
    std::optional<RuntimeBootstrapException> failure;
    std::vector<RuntimeBootstrapProgress> progress;
};

// Exceptions of any other type propagate and fail the calling test.
Outcome runBootstrap(RuntimeBootstrapService &service)
{
    Outcome out;
    try {
        out.result = testsupport::await(
            service.bootstrap([&out](const RuntimeBootstrapProgress &p) { out.progress.push_back(p); }));
    } catch (const RuntimeBootstrapException &e) {
        out.failure = e;
    }
    return out;
}

} // namespace

class TestRuntimeBootstrapService : public QObject {
    Q_OBJECT
private:
    // Started once in initTestCase and shared by all cases; reset in init.
    std::unique_ptr<testsupport::StandinServiceProcess> m_store;
    std::unique_ptr<QTemporaryDir> m_case; // base, tmp and bin folders of the running case
    // Paths of the real tools, which offerTools links into the case's bin folder.
    QString m_which;
    QString m_unzip;
    // PATH as it was before the cases ran; restored in cleanup.
    QByteArray m_savedPath;
    // The host's platform key, which forms part of every archive path on the store.
    QString m_key;
    size_t m_seenRequests = 0; // requests of earlier cases in the shared store's log

    // Requests of this case to a path of the shared store (all paths when empty).
    size_t fetches(const QString &path = QString()) const
    {
        const std::vector<Json> all = m_store->requests();
        // Log entries from before this case are skipped by offset. With 5 older entries and 2 new
        // requests for the Node archive, for example, fetches(nodeArchive()) returns 2.
        return static_cast<size_t>(
            std::count_if(all.begin() + static_cast<std::ptrdiff_t>(m_seenRequests), all.end(), [&](const Json &r) {
                return path.isEmpty() || r.value("path", std::string()) == path.toStdString();
            }));
    }

    QString base() const { return m_case->filePath(QStringLiteral("base")); }
    QString tmp() const { return m_case->filePath(QStringLiteral("tmp")); }
    QString bin() const { return m_case->filePath(QStringLiteral("bin")); }
    // Request path of an archive on the store; for Node it is
    // /storage/.../binaries/node/<key>/22.22.2.zip with the host key filled in.
    QString archivePath(const char *kind, const char *version) const
    {
        return QStringLiteral("/storage/orvanta/binaries/%1/%2/%3.zip")
            .arg(QLatin1String(kind), m_key, QLatin1String(version));
    }
    QString pythonArchive() const { return archivePath("python", "3.13.12"); }
    QString nodeArchive() const { return archivePath("node", "22.22.2"); }
    // Install folders under base where managed runtimes are unpacked; catalogAddresses checks the
    // same layout for Node.
    QString pythonRoot() const { return base() + QStringLiteral("/binaries/python/versions/3.13.12"); }
    QString nodeRoot() const { return base() + QStringLiteral("/binaries/node/versions/22.22.2"); }

    // The service reads the store address from this variable. storage/ is appended because archive
    // paths on the store begin there.
    void useStore(const testsupport::StandinServiceProcess &store)
    {
        qputenv("ORVANTA_OBJECT_STORAGE_BASE", (store.baseUrl() + QStringLiteral("storage/")).toUtf8());
    }
    // PATH holds only what the case offers: `which`, and `unzip` unless taken away.
    void offerTools(bool withUnzip)
    {
        // which is linked in every time. unzip is left out on request, so the service must then
        // use the in-process decoder.
        QVERIFY(QFile::link(m_which, bin() + QStringLiteral("/which")));
        if (withUnzip)
            QVERIFY(QFile::link(m_unzip, bin() + QStringLiteral("/unzip")));
    }
    // A store of its own, in `files`, that serves `python` as the Python
    // archive (its digest configured) and the real Node archive; in use at once.
    std::unique_ptr<testsupport::StandinServiceProcess> storeWithPythonArchive(const QTemporaryDir &files,
                                                                               const QByteArray &python)
    {
        // mid(1) drops the leading slash so that the request path lands under files.
        testsupport::writeFile(files.filePath(pythonArchive().mid(1)), python);
        QDir().mkpath(QFileInfo(files.filePath(nodeArchive().mid(1))).absolutePath());
        // The real Node archive is copied in, so Node still installs while Python gets the given
        // bytes.
        QFile::copy(kStoreFiles + nodeArchive(), files.filePath(nodeArchive().mid(1)));
        // The Python digest is set to that of the given bytes, so those bytes pass the digest
        // check and fail, if at all, at a later step.
        qputenv("ORVANTA_PYTHON_SHA256", QCryptographicHash::hash(python, QCryptographicHash::Sha256).toHex());
        auto store =
            std::make_unique<testsupport::StandinServiceProcess>(QStringList{QStringLiteral("--files"), files.path()});
        // The environment switches to this store at once; the returned pointer keeps its process
        // alive for the case.
        useStore(*store);
        return store;
    }
    // Runtimes already unpacked in their install folders, but not registered.
    void unpackManagedRuntimes()
    {
        // Scripts that print the same version lines as the real archives' executables.
        testsupport::writeFile(pythonRoot() + QStringLiteral("/bin/python3"), "#!/bin/sh\necho Python 3.13.12\n", true);
        testsupport::writeFile(nodeRoot() + QStringLiteral("/bin/node"), "#!/bin/sh\necho v22.22.2\n", true);
    }

private Q_SLOTS:
    // Both real tools must exist, because cases link them into a PATH that holds nothing else.
    void initTestCase()
    {
        m_which = QStandardPaths::findExecutable(QStringLiteral("which"));
        m_unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
        QVERIFY(!m_which.isEmpty());
        QVERIFY(!m_unzip.isEmpty());
        m_savedPath = qgetenv("PATH");
        m_key = RuntimePlatformCatalog::currentPlatformKey();
        m_store =
            std::make_unique<testsupport::StandinServiceProcess>(QStringList{QStringLiteral("--files"), kStoreFiles});
        QVERIFY(m_store->isRunning());
    }

    void init()
    {
        // A fresh tree per case; the previous one was removed in cleanup.
        m_case = std::make_unique<QTemporaryDir>();
        for (const QString &d : {base(), tmp(), bin()})
            QDir().mkpath(d);
        qputenv("TMPDIR", tmp().toUtf8());
        qputenv("PATH", bin().toUtf8());
        // Digest overrides are cleared so that the catalog's own digests apply unless a case sets
        // one.
        qunsetenv("ORVANTA_PYTHON_SHA256");
        qunsetenv("ORVANTA_NODE_SHA256");
        useStore(*m_store);
        // The store's state and scripts are reset first, then the current log length is taken as
        // this case's starting offset.
        m_store->reset();
        m_seenRequests = m_store->requests().size();
    }

    void cleanup()
    {
        // PATH goes back before the temporary tree is removed.
        qputenv("PATH", m_savedPath);
        qunsetenv("TMPDIR");
        m_case.reset();
    }

    void firstBootstrapInstallsBothAndSecondDownloadsNothing()
    {
        offerTools(true);
        RuntimeBootstrapService service(base());
        // Nothing is installed yet, so the quick check reports not ready.
        QVERIFY(!testsupport::await(service.quickCheckManagedReady()));

        const Outcome first = runBootstrap(service);
        QVERIFY(first.result);
        // Exactly one download per archive on the first run.
        QCOMPARE(fetches(pythonArchive()), size_t(1));
        QCOMPARE(fetches(nodeArchive()), size_t(1));

        // Stages: checking, downloading, per kind installing / downloading / verifying, ready.
        QCOMPARE(first.progress.front().stage, RuntimeStage::checking);
        // The second record reports the download stage.
        QCOMPARE(first.progress.at(1).stage, RuntimeStage::downloading);
        // The final record is ready, with both fractions at 1.0 and no error.
        QCOMPARE(first.progress.back(), (RuntimeBootstrapProgress{RuntimeStage::ready, 1.0, 1.0, std::nullopt}));
        const auto count = [&](RuntimeStage s) {
            return std::count_if(first.progress.begin(), first.progress.end(),
                                 [s](const auto &p) { return p.stage == s; });
        };
        QCOMPARE(count(RuntimeStage::installing), 2);
        QCOMPARE(count(RuntimeStage::verifying), 2);
        // Within one run, the fraction for each kind never decreases from one record to the next.
        double lastPython = 0, lastNode = 0;
        for (const RuntimeBootstrapProgress &p : first.progress) {
            QVERIFY(p.pythonProgress >= lastPython && p.nodeProgress >= lastNode);
            lastPython = p.pythonProgress;
            lastNode = p.nodeProgress;
        }

        // The version-named top folder of the Python archive is lifted into the install folder.
        const QString python = pythonRoot() + QStringLiteral("/bin/python3");
        const QString node = nodeRoot() + QStringLiteral("/bin/node");
        QCOMPARE(first.result->python,
                 (RuntimeBootstrapBinarySelection{RuntimeSource::managed, "3.13.12", python, pythonRoot()}));
        QCOMPARE(first.result->node,
                 (RuntimeBootstrapBinarySelection{RuntimeSource::managed, "22.22.2", node, nodeRoot()}));
        QVERIFY(!first.result->systemPython && !first.result->systemNode);
        QVERIFY(!QFileInfo::exists(pythonRoot() + QStringLiteral("/3.13.12")));
        // What was unpacked is the user's alone, and what runs still runs.
        QThreadPool::globalInstance()->waitForDone();
        // Group and other bits: every entry under binaries except links must have none of them.
        constexpr QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        for (QDirIterator it(base() + QStringLiteral("/binaries"),
                             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
             it.hasNext();) {
            const QFileInfo entry(it.next());
            QVERIFY2(entry.isSymLink() || !(entry.permissions() & others), qPrintable(entry.filePath()));
        }
        QCOMPARE(runVersion(python), QStringLiteral("Python 3.13.12"));
        QCOMPARE(runVersion(node), QStringLiteral("v22.22.2"));

        // The registry file is compared as text against an expected document dumped with 2-space
        // indentation. The timestamps are copied from the written file, since their values depend
        // on the time of the run.
        const QByteArray file = readFile(service.registryPath());
        const Json written = *json::parse(file);
        const auto entry = [&](const QString &exe, const QString &root, const char *kind, const char *version) {
            Json e = Json::object();
            e["source"] = "managed";
            e["executablePath"] = exe.toStdString();
            e["installPath"] = root.toStdString();
            e["installedAt"] = written["binaries"][kind][version]["installedAt"];
            e["verified"] = true;
            return e;
        };
        Json expected = Json::object();
        expected["version"] = 1;
        expected["lastUpdated"] = written["lastUpdated"];
        expected["binaries"]["python"]["3.13.12"] = entry(python, pythonRoot(), "python", "3.13.12");
        expected["binaries"]["node"]["22.22.2"] = entry(node, nodeRoot(), "node", "22.22.2");
        expected["systemDetectionCache"] = Json::object();
        QCOMPARE(QString::fromUtf8(file), json::dumpString(expected, 2));
        // The copied timestamp must still be a real, positive time.
        QVERIFY(written["binaries"]["python"]["3.13.12"]["installedAt"].get<qint64>() > 0);
        // No download or unpack temporaries are left in tmp.
        QVERIFY(entriesStartingWith(tmp(), QStringLiteral("orvanta-")).isEmpty());

        // A second start finds both ready and downloads nothing.
        QVERIFY(testsupport::await(service.quickCheckManagedReady()));
        const Outcome second = runBootstrap(service);
        QVERIFY(second.result);
        QCOMPARE(second.result->python, first.result->python);
        QCOMPARE(second.result->node, first.result->node);
        // A run with both runtimes registered produces only two records, checking and ready, both
        // with zero fractions.
        QCOMPARE(second.progress,
                 (std::vector<RuntimeBootstrapProgress>{{RuntimeStage::checking, 0.0, 0.0, std::nullopt},
                                                        {RuntimeStage::ready, 0.0, 0.0, std::nullopt}}));
        QCOMPARE(fetches(pythonArchive()), size_t(1));
        QCOMPARE(fetches(nodeArchive()), size_t(1));
    }

    void wrongNodeBytesFailNodeAndRetryFetchesOnlyNode()
    {
        offerTools(true);
        // The Node download is answered with bytes that begin like a ZIP header but do not match
        // the configured digest.
        m_store->script({{"method", "GET"},
                         {"path", nodeArchive().toStdString()},
                         {"bodyText", "PK\x03\x04 these are not the archive's bytes"},
                         {"contentType", "application/zip"}});
        RuntimeBootstrapService service(base());
        const Outcome failed = runBootstrap(service);
        QVERIFY(failed.failure);
        const QString message = failed.failure->message();
        // The message is prefixed with the kind and carries the technical cause. Python succeeded,
        // so it has no Python part.
        QVERIFY2(message.startsWith(QStringLiteral("Node: node 22.22.2 安装包的 SHA-256 摘要不符")),
                 qPrintable(message));
        QVERIFY(!message.contains(QStringLiteral("Python")));
        QCOMPARE(failed.failure->progress().stage, RuntimeStage::error);
        // The screen text is advice to the user and differs from the logged message.
        const QString shown = QStringLiteral("Node: 安装包校验失败，文件可能在下载时损坏，请重试");
        QCOMPARE(failed.failure->progress().error, std::optional<QString>(shown));
        // toString wraps the message in the exception's name.
        QCOMPARE(failed.failure->toString(), QStringLiteral("RuntimeBootstrapException(message: %1)").arg(message));

        // Nothing of Node is left behind; Python is installed and registered.
        QVERIFY(!QFileInfo::exists(nodeRoot()));
        QVERIFY(entriesStartingWith(tmp(), QStringLiteral("orvanta-")).isEmpty());
        const RuntimeRegistry registry = RuntimeRegistry::load(service.registryPath());
        QVERIFY(registry.entryFor("python", "3.13.12"));
        QVERIFY(!registry.entryFor("node", "22.22.2"));

        // The screen shows the failure with the retry button.
        int retries = 0;
        // A logo path that does not exist is enough for the view here.
        RuntimeBootstrapView view(nullptr, QStringLiteral("/nonexistent/logo.png"));
        // setInputs takes the progress record to show and the callback the retry button runs.
        view.setInputs(failed.failure->progress(), [&retries] { ++retries; });
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("runtimeBootstrapCaption"))->text(),
                 QStringLiteral("初始化失败"));
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("runtimeBootstrapMessage"))->text(), shown);
        auto *retry = view.findChild<QAbstractButton *>(QStringLiteral("runtimeBootstrapRetry"));
        QVERIFY(!retry->isHidden());
        QCOMPARE(retry->text(), QStringLiteral("重试"));
        retry->click();
        QCOMPARE(retries, 1);

        // Python is already registered and is not fetched again, while Node is fetched a second
        // time and now installs.
        const Outcome retried = runBootstrap(service);
        QVERIFY(retried.result);
        QCOMPARE(fetches(pythonArchive()), size_t(1));
        QCOMPARE(fetches(nodeArchive()), size_t(2));
        QCOMPARE(runVersion(retried.result->node.executablePath), QStringLiteral("v22.22.2"));
    }

    void missingDigestFailsWithoutDownloading()
    {
        offerTools(true);
        // An empty digest counts as missing. Node fails before any request is made, while Python
        // still installs.
        qputenv("ORVANTA_NODE_SHA256", "");
        RuntimeBootstrapService service(base());
        const Outcome failed = runBootstrap(service);
        QVERIFY(failed.failure);
        QCOMPARE(failed.failure->message(), QStringLiteral("Node: 未配置 node 22.22.2 安装包的 SHA-256 摘要"));
        QCOMPARE(failed.failure->progress().error.value_or(QString()),
                 QStringLiteral("Node: 安装包缺少校验信息，无法安装，请联系客服处理"));
        QCOMPARE(fetches(nodeArchive()), size_t(0));
        QVERIFY(!QFileInfo::exists(nodeRoot()));
        QVERIFY(QFileInfo::exists(pythonRoot()));
    }

    // Every failure the set-up screen can show says, in Chinese, what failed
    // and what to do; its technical cause (the HTTP status, Qt's or the
    // system's words, the digests) is in the exception's message, which the
    // root controller logs, and never on the screen.
    void failuresSayWhatToDo_data()
    {
        QTest::addColumn<QString>("scene");
        // "@node" is replaced by the Node install folder before comparison.
        QTest::addColumn<QString>("shown");  // the screen's text; "@node" stands for Node's install folder
        QTest::addColumn<QString>("logged"); // found in the message
        const QString busy = QStringLiteral("安装包下载失败：服务暂时不可用，请稍后重试");
        const QString offline = QStringLiteral("安装包下载失败：网络连接失败，请检查网络后重试");
        // 503 and 404 are set as failures for the Node archive only, so only Node fails and Python
        // installs.
        QTest::newRow("server busy") << "503"
                                     << "Node: " + busy << "下载失败（HTTP 状态码 503）：http://";
        QTest::newRow("archive missing")
            << "404"
            << "Node: 安装包下载失败：服务器上暂时没有可用的安装包，请稍后重试，多次失败请联系客服"
            << "下载失败（HTTP 状态码 404）：http://";
        // The stall uses the 300 ms inactivity timeout the test sets on the service, which is why
        // the logged text names 300 ms.
        QTest::newRow("stalled") << "stall"
                                 << "Node: 安装包下载中断：网络长时间没有响应，请检查网络后重试"
                                 << "下载中断：300 毫秒内未收到数据";
        // With no server, both kinds fail, and the screen joins their texts with "; ", Python
        // first.
        QTest::newRow("no network") << "offline"
                                    << "Python: " + offline + "; Node: " + offline << "Connection refused";
        QTest::newRow("damaged download") << "wrong bytes"
                                          << "Node: 安装包校验失败，文件可能在下载时损坏，请重试"
                                          << "安装包的 SHA-256 摘要不符";
        // This scene and the two after it serve their own Python archive while Node installs
        // normally, so only Python fails.
        QTest::newRow("not an archive") << "not a zip"
                                        << "Python: 安装包解压失败，文件可能已损坏，请重试"
                                        << "Python: Failed to extract archive: ";
        QTest::newRow("no program inside") << "no program"
                                           << "Python: 安装包内容不完整，请重试，多次失败请联系客服"
                                           << "Python: Install finished but python executable was not found";
        QTest::newRow("program does not start") << "not a program"
                                                << "Python: 运行环境安装后无法启动，请重试，多次失败请联系客服"
                                                << "Python: Executable verification failed: ";
        // A file sits where the binaries/node folder must be made.
        QTest::newRow("install folder cannot be made")
            << "blocked"
            << "Node: 无法创建安装目录 @node，请检查磁盘空间和文件夹权限后重试"
            << "Node: cannot create ";
    }
    void failuresSayWhatToDo()
    {
        QFETCH(QString, scene);
        QFETCH(QString, shown);
        QFETCH(QString, logged);
        shown.replace(QStringLiteral("@node"), nodeRoot());
        offerTools(true);
        const QString node = nodeArchive();
        QTemporaryDir files;
        std::unique_ptr<testsupport::StandinServiceProcess> ownStore;
        // Writes a fixture to made.zip and returns its bytes, or empty bytes if writing failed.
        const auto zipped = [&](const QList<testsupport::ZipFixtureEntry> &entries) {
            const QString made = m_case->filePath(QStringLiteral("made.zip"));
            return testsupport::writeZipFixture(made, entries) ? readFile(made) : QByteArray();
        };
        if (scene == QLatin1String("503") || scene == QLatin1String("404"))
            m_store->setState(Json{{"storageFail", {{node.toStdString(), scene.toInt()}}}});
        else if (scene == QLatin1String("stall"))
            m_store->setState(Json{{"storageStall", Json::array({node.toStdString()})}});
        else if (scene == QLatin1String("wrong bytes"))
            m_store->script({{"method", "GET"},
                             {"path", node.toStdString()},
                             {"bodyText", "PK\x03\x04 these are not the archive's bytes"},
                             {"contentType", "application/zip"}});
        else if (scene == QLatin1String("offline")) {
            // Listening on a free port and then closing it leaves an address where the tests
            // expect the connection to be refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            qputenv("ORVANTA_OBJECT_STORAGE_BASE", QStringLiteral("http://127.0.0.1:%1/storage/").arg(port).toUtf8());
        } else if (scene == QLatin1String("not a zip"))
            ownStore = storeWithPythonArchive(files, "these bytes are no ZIP archive");
        else if (scene == QLatin1String("no program"))
            ownStore = storeWithPythonArchive(files, zipped({testsupport::ZipFixtureEntry::file("README", "hello\n")}));
        else if (scene == QLatin1String("not a program"))
            ownStore = storeWithPythonArchive(
                files, zipped({testsupport::ZipFixtureEntry::file("bin/python3", "not a program\n")}));
        else if (scene == QLatin1String("blocked"))
            testsupport::writeFile(base() + QStringLiteral("/binaries/node"), "a file where the folder belongs");
        // A scene that made its own store needs it to be running.
        QVERIFY(!ownStore || ownStore->isRunning());

        RuntimeBootstrapService service(base());
        // Lets the stall scene fail after 300 ms without data.
        service.setDownloadInactivityTimeoutForTesting(std::chrono::milliseconds(300));
        const Outcome failed = runBootstrap(service);
        QVERIFY(failed.failure);
        QCOMPARE(failed.failure->progress().stage, RuntimeStage::error);
        QCOMPARE(failed.failure->progress().error.value_or(QString()), shown);
        QVERIFY2(failed.failure->message().contains(logged), qPrintable(failed.failure->message()));
        // The screen shows it as it stands.
        RuntimeBootstrapView view(nullptr, QStringLiteral("/nonexistent/logo.png"));
        view.setInputs(failed.failure->progress(), [] {});
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("runtimeBootstrapMessage"))->text(), shown);
        // A failed install leaves nothing behind.
        QCOMPARE(QFileInfo(pythonRoot()).isDir(), !shown.contains(QStringLiteral("Python: ")));
        QCOMPARE(QFileInfo(nodeRoot()).isDir(), !shown.contains(QStringLiteral("Node: ")));
        QVERIFY(entriesStartingWith(tmp(), QStringLiteral("orvanta-")).isEmpty());
    }

    // An archive that cannot be saved (the disk is full) says so; the file's
    // own error is the cause.
    void anArchiveThatCannotBeSavedSaysTheDiskIsFull()
    {
        // Calls the downloader directly, saving into /dev/full so that the write fails.
        RuntimeArchiveDownloader downloads;
        const QString full = QStringLiteral("/dev/full"); // every write fails with ENOSPC
        try {
            testsupport::await(downloads.downloadVerified(RuntimePlatformCatalog::current().node, full, {}));
            QFAIL("the download was saved");
        } catch (const UserFacingError &e) {
            QCOMPARE(e.userText, QStringLiteral("无法保存安装包：磁盘空间不足，请清理磁盘后重试"));
            // The technical cause starts with the path that could not be written.
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("cannot write /dev/full: ")), e.what());
        }
    }

    void serverWithoutTotalLengthReportsNoFraction()
    {
        offerTools(true);
        // Serves the same archive files as the shared store, but without a length header.
        LengthlessStore store(kStoreFiles);
        QVERIFY(store.listen(QHostAddress::LocalHost));
        qputenv("ORVANTA_OBJECT_STORAGE_BASE", (store.base() + QStringLiteral("storage/")).toUtf8());
        RuntimeBootstrapService service(base());
        const Outcome outcome = runBootstrap(service);
        QVERIFY(outcome.result);
        // One answer per archive; neither download was asked for twice.
        QCOMPARE(store.served(), 2);
        QCOMPARE(runVersion(outcome.result->node.executablePath), QStringLiteral("v22.22.2"));
        // Every record, the last included, carries 0.0 for both kinds.
        for (const RuntimeBootstrapProgress &p : outcome.progress) {
            QCOMPARE(p.pythonProgress, 0.0);
            QCOMPARE(p.nodeProgress, 0.0);
        }
        QCOMPARE(outcome.progress.back().stage, RuntimeStage::ready);
    }

    void escapingEntryIsRefusedByTheInProcessDecoder()
    {
        // The Python archive is replaced by the escaping fixture.
        offerTools(false); // no unzip: the in-process decoder does the work
        QTemporaryDir files;
        const auto store = storeWithPythonArchive(
            files, readFile(testsupport::testDataDir() + QStringLiteral("/runtime/escaping_entry.zip")));
        QVERIFY(store->isRunning());

        RuntimeBootstrapService service(base());
        const Outcome failed = runBootstrap(service);
        QVERIFY(failed.failure);
        // The failure is prefixed with the kind and quotes the offending entry.
        QCOMPARE(failed.failure->message(), QStringLiteral("Python: Archive contains invalid path: ../../escape.txt"));
        QVERIFY(!QFileInfo::exists(pythonRoot()));
        // Searches the whole case tree for the escaped file.
        QDirIterator it(m_case->path(), {QStringLiteral("escape.txt")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        // If the file is found, its path is printed.
        QVERIFY2(!it.hasNext(), qPrintable(it.hasNext() ? it.next() : QString()));

        // Node went through the same decoder: its executable lost the execute bit
        // and verification granted it.
        const QString node = nodeRoot() + QStringLiteral("/bin/node");
        // The Node executable is executable and registered at its path inside the install folder.
        QVERIFY(QFileInfo(node).isExecutable());
        QCOMPARE(RuntimeRegistry::load(service.registryPath()).entryFor("node", "22.22.2")->executablePath, node);
    }

    // An archive whose executable is a link to a file elsewhere: whichever
    // decoder runs, the install fails and the file elsewhere is neither made
    // executable nor run nor registered.
    void linkAsTheExecutableFailsTheInstall_data()
    {
        QTest::addColumn<bool>("withUnzip");
        QTest::addColumn<QString>("failure");
        // Both decoders must fail with the same message, naming the link entry.
        QTest::newRow("unzip") << true << "Python: 安装包中的链接指向目录之外：bin/python3";
        QTest::newRow("in-process") << false << "Python: 安装包中的链接指向目录之外：bin/python3";
    }
    void linkAsTheExecutableFailsTheInstall()
    {
        QFETCH(bool, withUnzip);
        QFETCH(QString, failure);
        offerTools(withUnzip);
        // The outside script prints the expected Python version, so running it would pass a
        // version check.
        const QString outside = m_case->filePath(QStringLiteral("elsewhere/tool"));
        testsupport::writeFile(outside, "#!/bin/sh\necho Python 3.13.12\n");
        const QString crafted = m_case->filePath(QStringLiteral("crafted.zip"));
        // The archive holds one entry: bin/python3, a link with an absolute target pointing at the
        // outside script.
        QVERIFY(testsupport::writeZipFixture(crafted,
                                             {testsupport::ZipFixtureEntry::link("bin/python3", outside.toUtf8())}));
        QTemporaryDir files;
        const auto store = storeWithPythonArchive(files, readFile(crafted));
        QVERIFY(store->isRunning());

        RuntimeBootstrapService service(base());
        const Outcome failed = runBootstrap(service);
        QVERIFY(failed.failure);
        QCOMPARE(failed.failure->message(), failure);
        QVERIFY(!QFileInfo::exists(pythonRoot()));
        // The outside script keeps its mode and its contents, and no registry entry points at it.
        QVERIFY(!QFileInfo(outside).isExecutable());
        QCOMPARE(readFile(outside), QByteArray("#!/bin/sh\necho Python 3.13.12\n"));
        QVERIFY(!RuntimeRegistry::load(service.registryPath()).entryFor("python", "3.13.12"));
    }

    // An install folder whose executable is a link (left by an older version
    // or put there by hand) is not taken as ready.
    void quickCheckRefusesALinkAsTheExecutable()
    {
        // The registered Python executable is a link to a runnable script outside the folder,
        // while Node is a normal install. The check must still report not ready.
        const QString outside = m_case->filePath(QStringLiteral("elsewhere/python3"));
        testsupport::writeFile(outside, "#!/bin/sh\necho Python 3.13.12\n", true);
        QDir().mkpath(pythonRoot() + QStringLiteral("/bin"));
        QVERIFY(QFile::link(outside, pythonRoot() + QStringLiteral("/bin/python3")));
        testsupport::writeFile(nodeRoot() + QStringLiteral("/bin/node"), "#!/bin/sh\necho v22.22.2\n", true);
        const QString registryPath = base() + QStringLiteral("/binaries/.cache/registry.json");
        RuntimeRegistry::save(
            RuntimeRegistry::empty().withEntry({"managed", pythonRoot() + "/bin/python3", pythonRoot(), 1, true},
                                               "python", "3.13.12"),
            registryPath);
        RuntimeBootstrapService service(base());
        QVERIFY(!testsupport::await(service.quickCheckManagedReady()));
    }

    // Both runtimes are unpacked but the registry is empty. The check registers them from their
    // install folders and reports ready without any request to the store.
    void quickCheckReregistersAnUnpackedInstall()
    {
        unpackManagedRuntimes();
        RuntimeBootstrapService service(base());
        QVERIFY(testsupport::await(service.quickCheckManagedReady()));
        const RuntimeRegistry registry = RuntimeRegistry::load(service.registryPath());
        QCOMPARE(registry.entryFor("python", "3.13.12")->executablePath, pythonRoot() + QStringLiteral("/bin/python3"));
        QCOMPARE(registry.entryFor("node", "22.22.2")->installPath, nodeRoot());
        QCOMPARE(fetches(), size_t(0));
    }

    // Both executables sit inside their install folders and are registered.
    void quickCheckTrustsARegisteredFileInsideTheInstallFolder()
    {
        // Not runnable, but registered: the check takes the registry's word without running it.
        testsupport::writeFile(pythonRoot() + QStringLiteral("/bin/python3"), "not a program");
        testsupport::writeFile(nodeRoot() + QStringLiteral("/bin/node"), "not a program");
        const QString registryPath = base() + QStringLiteral("/binaries/.cache/registry.json");
        RuntimeRegistry::save(
            RuntimeRegistry::empty()
                .withEntry({"managed", pythonRoot() + "/bin/python3", pythonRoot(), 1, true}, "python", "3.13.12")
                .withEntry({"managed", nodeRoot() + "/bin/node", nodeRoot(), 1, true}, "node", "22.22.2"),
            registryPath);
        const QByteArray before = readFile(registryPath);
        RuntimeBootstrapService service(base());
        QVERIFY(testsupport::await(service.quickCheckManagedReady()));
        // The registry is left byte for byte as it was: nothing was rewritten.
        QCOMPARE(readFile(registryPath), before);
    }

    void unwritableRegistryFailsTheCheck()
    {
        unpackManagedRuntimes();
        // The registry cannot be saved because a file sits where its folder belongs. The check
        // throws instead of returning false.
        testsupport::writeFile(base() + QStringLiteral("/binaries/.cache"), "a file where the folder belongs");
        RuntimeBootstrapService service(base());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, testsupport::await(service.quickCheckManagedReady()));
    }

    // The Python entry points at an absolute path outside its folder, and the Node entry leaves
    // its folder through "..". Neither is accepted, so the check reports not ready.
    void quickCheckIgnoresARegistryPointingOutsideTheInstallFolder()
    {
        const QString outside = m_case->filePath(QStringLiteral("elsewhere/tool"));
        testsupport::writeFile(outside, "#!/bin/sh\necho 1.0.0\n", true);
        RuntimeRegistry registry =
            RuntimeRegistry::empty()
                .withEntry({"managed", outside, pythonRoot(), 1, true}, "python", "3.13.12")
                .withEntry({"managed", nodeRoot() + "/../../../../../elsewhere/tool", nodeRoot(), 1, true}, "node",
                           "22.22.2");
        RuntimeRegistry::save(registry, base() + QStringLiteral("/binaries/.cache/registry.json"));
        RuntimeBootstrapService service(base());
        QVERIFY(!testsupport::await(service.quickCheckManagedReady()));

        // With the runtimes unpacked, the check registers the real executables instead.
        unpackManagedRuntimes();
        QVERIFY(testsupport::await(service.quickCheckManagedReady()));
        const RuntimeRegistry fixed = RuntimeRegistry::load(service.registryPath());
        QCOMPARE(fixed.entryFor("python", "3.13.12")->executablePath, pythonRoot() + QStringLiteral("/bin/python3"));
        QCOMPARE(fixed.entryFor("node", "22.22.2")->executablePath, nodeRoot() + QStringLiteral("/bin/node"));
    }

    void systemDetection_data()
    {
        // `which` answers per command: {output, exit status}; "@" stands for the case's bin folder.
        QTest::addColumn<QStringList>("answers"); // python3, python, node as "output|status"
        QTest::addColumn<QString>("pythonPath");
        QTest::addColumn<QString>("pythonVersion");
        QTest::addColumn<QString>("nodePath");
        QTest::addColumn<QString>("nodeVersion");
        QTest::newRow("found with versions")
            << QStringList{"@/fake-python3|0", "|1", "@/fake-node|0"} << "@/fake-python3"
            << "3.11.2"
            << "@/fake-node"
            << "18.19.0-nightly+1";
        QTest::newRow("non-zero which is ignored")
            << QStringList{"@/fake-python3|1", "@/fake-python3|2", "@/fake-node|1"} << ""
            << ""
            << ""
            << "";
        QTest::newRow("python3 missing, python prints no version")
            << QStringList{"|1", "@/quiet-python|0", "|1"} << "@/quiet-python"
            << "system"
            << ""
            << "";
        QTest::newRow("relative or missing paths")
            << QStringList{"fake-python3|0", "@/missing-python|0", "@/not-executable|0"} << ""
            << ""
            << ""
            << "";
    }
    void systemDetection()
    {
        QFETCH(QStringList, answers);
        QFETCH(QString, pythonPath);
        QFETCH(QString, pythonVersion);
        QFETCH(QString, nodePath);
        QFETCH(QString, nodeVersion);
        // Replaces "@" with the case's bin folder.
        const auto here = [&](QString s) { return s.replace(QLatin1Char('@'), bin()); };
        testsupport::writeFile(bin() + QStringLiteral("/fake-python3"), "#!/bin/sh\necho 'Python 3.11.2'\n", true);
        testsupport::writeFile(bin() + QStringLiteral("/fake-node"),
                               "#!/bin/sh\necho 'v18.19.0-nightly+1 (test)' >&2\n", true);
        testsupport::writeFile(bin() + QStringLiteral("/quiet-python"), "#!/bin/sh\nexit 0\n", true);
        testsupport::writeFile(bin() + QStringLiteral("/not-executable"), "#!/bin/sh\necho v1.2.3\n", false);
        // Builds a fake which from the answers. For "@/fake-node|0", the node branch becomes:
        // node) printf '%s\n' '<bin>/fake-node'; exit 0 ;;. Any other command exits with 1.
        QByteArray script = "#!/bin/sh\ncase \"$1\" in\n";
        const char *commands[] = {"python3", "python", "node"};
        for (int i = 0; i < 3; ++i) {
            const QStringList parts = here(answers.at(i)).split(QLatin1Char('|'));
            script += QByteArray("  ") + commands[i] + ") printf '%s\\n' '" + parts.at(0).toUtf8() + "'; exit " +
                      parts.at(1).toUtf8() + " ;;\n";
        }
        script += "esac\nexit 1\n";
        testsupport::writeFile(bin() + QStringLiteral("/which"), script, true);
        // The managed runtimes are unpacked, so the run needs no download and the store sees no
        // request.
        unpackManagedRuntimes();

        RuntimeBootstrapService service(base());
        const Outcome outcome = runBootstrap(service);
        QVERIFY(outcome.result);
        QCOMPARE(fetches(), size_t(0));
        const auto expected = [&](const QString &path, const QString &version) {
            // A detected runtime reports the found file as both its executable and its install
            // path.
            return path.isEmpty() ? std::nullopt
                                  : std::optional<RuntimeBootstrapBinarySelection>(
                                        {RuntimeSource::system, version, here(path), here(path)});
        };
        QCOMPARE(outcome.result->systemPython, expected(pythonPath, pythonVersion));
        QCOMPARE(outcome.result->systemNode, expected(nodePath, nodeVersion));

        const RuntimeRegistry registry = RuntimeRegistry::load(service.registryPath());
        // The detection cache is keyed by "python".
        const auto *cached = registry.systemDetectionCache.find(QStringLiteral("python"));
        QCOMPARE(cached ? cached->path : QString(), here(pythonPath));
        QCOMPARE(cached ? cached->version : QString(), pythonVersion);

        // The next start takes the same answer without asking again: the record
        // is left as it is (its detection times included), not written again.
        const QByteArray recorded = readFile(service.registryPath());
        // The registry's modification time is set to a fixed old value; if the second run rewrote
        // the file, the time would change.
        const QDateTime old(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        {
            QFile file(service.registryPath());
            QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(old, QFileDevice::FileModificationTime));
        }
        QTest::qWait(2);
        const Outcome again = runBootstrap(service);
        QVERIFY(again.result);
        QCOMPARE(again.result->systemPython, outcome.result->systemPython);
        QCOMPARE(again.result->systemNode, outcome.result->systemNode);
        QCOMPARE(readFile(service.registryPath()), recorded);
        QCOMPARE(QFileInfo(service.registryPath()).lastModified().toUTC(), old);
    }

    void platformKeys_data()
    {
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<QString>("key");
        // Keys are chosen by the architecture word in the descriptor, whatever follows it.
        QTest::newRow("x86_64") << "x86_64 12"
                                << "x64-linux";
        QTest::newRow("amd64") << "AMD64"
                               << "x64-linux";
        QTest::newRow("arm64") << "arm64 12"
                               << "arm64-linux";
        QTest::newRow("aarch64") << "aarch64"
                                 << "arm64-linux";
        // When both architectures appear, arm64 is chosen.
        QTest::newRow("arm64 wins") << "arm64 on x86_64"
                                    << "arm64-linux";
        // An unknown architecture gives no key.
        QTest::newRow("unknown") << "riscv64 12"
                                 << "";
    }
    void platformKeys()
    {
        QFETCH(QString, descriptor);
        QFETCH(QString, key);
        QCOMPARE(RuntimePlatformCatalog::platformKeyFromDescriptor(descriptor).value_or(QString()), key);
    }

    void catalogAddresses()
    {
        // A base without the storage/ part, used only to read the addresses the catalog builds.
        qputenv("ORVANTA_OBJECT_STORAGE_BASE", "https://store.example.test");
        const RuntimePlatformCatalog catalog = RuntimePlatformCatalog::forPlatformKey(QStringLiteral("arm64-linux"));
        QCOMPARE(catalog.python.archiveUrl,
                 QStringLiteral("https://store.example.test/orvanta/binaries/python/arm64-linux/3.13.12.zip"));
        QCOMPARE(catalog.node.archiveUrl,
                 QStringLiteral("https://store.example.test/orvanta/binaries/node/arm64-linux/22.22.2.zip"));
        // The same order that executableLookup exercises: names at the root first, then the bin/
        // paths.
        QCOMPARE(catalog.python.executableCandidates, (QStringList{"python3", "python", "bin/python3", "bin/python"}));
        QCOMPARE(catalog.node.installRoot(QStringLiteral("/b")), QStringLiteral("/b/binaries/node/versions/22.22.2"));
        // The development digests are those of the stand-in's archives.
        QCOMPARE(
            catalog.node.expectedSha256,
            QString::fromLatin1(
                QCryptographicHash::hash(readFile(kStoreFiles + nodeArchive()), QCryptographicHash::Sha256).toHex()));
        // A digest from the environment is taken in lower case, so "ABCDEF" becomes "abcdef".
        qputenv("ORVANTA_PYTHON_SHA256", "ABCDEF");
        QCOMPARE(RuntimePlatformCatalog::forPlatformKey(QStringLiteral("x64-linux")).python.expectedSha256,
                 QStringLiteral("abcdef"));
    }
};

ORVANTA_TEST_MAIN(TestRuntimeBootstrapService)
#include "test_runtime_bootstrap_service.moc"
