/*
 * Makes sure the python and node runtimes are available. A managed install under the base folder
 * is used when its executable checks out; otherwise the runtime's archive is downloaded, unpacked
 * and verified. Runtimes found on PATH are detected alongside and reported as system selections.
 * RuntimeProvisioner does the work and is shared by RuntimeBootstrapService. Its coroutines hold a
 * shared_from_this reference so it outlives every suspension. Between steps, state passes through
 * the registry file under binaries/.cache, which is loaded, replaced by the result of each with...
 * call, and saved. A stamp keyed on PATH lets system detection be skipped when nothing has
 * changed. bootstrap reports each stage through the progress callback and runs both missing
 * installs at once. It throws RuntimeBootstrapException when either runtime is still missing at
 * the end.
 */
#include "services/runtime_bootstrap/runtime_bootstrap_service.h"

#include "core/logging/app_logger.h"
#include "core/storage/private_files.h"
#include "core/util/user_failure.h"
#include "services/runtime_bootstrap/runtime_archive.h"
#include "services/runtime_bootstrap/runtime_archive_downloader.h"
#include "services/runtime_bootstrap/runtime_platform_catalog.h"
#include "services/runtime_bootstrap/runtime_process.h"
#include "services/runtime_bootstrap/runtime_registry.h"
#include "services/runtime_bootstrap/system_runtime_stamp.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>
#include <filesystem>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// How long a runtime's --version may run before it counts as not working.
constexpr auto kVersionRunTimeout = 30s;
// How long the which lookup of a system command may take.
constexpr auto kWhichRunTimeout = 10s;

// Argument lists are built before a co_await: literals inside an awaited
// expression trip up g++ 12.
QStringList versionArguments() { return {QStringLiteral("--version")}; }

// `text` is what the user reads (what failed and what to do); `cause`, for
// the log, says what happened in the program's or the system's words.
[[noreturn]] void fail(const QString &text, const QString &cause) { throw UserFacingError(text, cause.toStdString()); }

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// The start error is matched by its text, case-insensitively, because only a message string is
// available.
bool isPermissionDenied(const QString &error) { return error.toLower().contains(QLatin1String("permission denied")); }

// A runtime found on PATH: its resolved path and its reported version, or "system" when no version
// could be read.
struct SystemCandidate {
    QString path;
    QString version;
};

// The registry after detection, with an entry for each runtime found, and the two candidates, each
// absent when nothing was found.
struct SystemDetection {
    RuntimeRegistry registry;
    std::optional<SystemCandidate> python;
    std::optional<SystemCandidate> node;
};

// A successful install as the caller's selection and as the registry entry to record.
struct ManagedInstall {
    RuntimeBootstrapBinarySelection selection;
    RuntimeRegistryEntry entry;
};

// Exactly one side is set: install on success, or both error texts on failure.
struct InstallOutcome {
    std::optional<ManagedInstall> install;
    QString error;      // the failure's own text
    QString shownError; // the same in the user's words
};

struct Readiness {
    bool ready = false;
    RuntimeRegistry registry; // with a re-registered install folder added
};

// For a system runtime, the executable path is given both as the executable and as its root.
std::optional<RuntimeBootstrapBinarySelection> systemSelection(const std::optional<SystemCandidate> &candidate)
{
    if (!candidate)
        return std::nullopt;
    return RuntimeBootstrapBinarySelection{RuntimeSource::system, candidate->version, candidate->path, candidate->path};
}

} // namespace

// Holds the base folder and the downloader. All provisioning goes through quickCheck or bootstrap,
// which must be called on an instance owned by a shared_ptr because they call shared_from_this.
class RuntimeProvisioner : public std::enable_shared_from_this<RuntimeProvisioner> {
public:
    using Fraction = std::function<void(double)>;
    using Step = std::function<void()>;

    explicit RuntimeProvisioner(QString baseDir) : m_baseDir(std::move(baseDir)) {}

    QString baseDir() const { return m_baseDir; }
    // The registry and the system stamp both live under binaries/.cache in the base folder.
    QString registryPath() const { return m_baseDir + QStringLiteral("/binaries/.cache/registry.json"); }
    QString systemStampPath() const { return m_baseDir + QStringLiteral("/binaries/.cache/system_runtimes.json"); }
    void setInactivityTimeout(std::chrono::milliseconds t) { m_downloads.setInactivityTimeout(t); }

    QCoro::Task<bool> quickCheck();
    QCoro::Task<RuntimeBootstrapResult> bootstrap(RuntimeBootstrapService::ProgressCallback onProgress);

private:
    QCoro::Task<Readiness> managedBinaryReady(RuntimeBinarySpec spec, RuntimeRegistry registry);
    RuntimeBootstrapBinarySelection managedSelection(const RuntimeBinarySpec &spec,
                                                     const RuntimeRegistry &registry) const;
    QCoro::Task<bool> verifyExecutable(QString path, bool allowPermissionFix = true);
    bool tryGrantExecutePermission(const QString &path);
    QCoro::Task<std::optional<QString>> resolveCommandPath(QString command);
    QCoro::Task<std::optional<QString>> detectBinaryVersion(QString path);
    QCoro::Task<SystemDetection> detectSystemCandidates(RuntimeRegistry registry);
    QCoro::Task<std::optional<SystemCandidate>> findSystemCandidate(QStringList commands);
    QCoro::Task<SystemDetection> searchSystemCandidates(RuntimeRegistry registry);
    QCoro::Task<InstallOutcome> installGuarded(RuntimeBinarySpec spec, Step onInstalling, Fraction onDownloadProgress,
                                               Step onVerifying);
    QCoro::Task<ManagedInstall> ensureManagedBinary(RuntimeBinarySpec spec, Step onInstalling,
                                                    Fraction onDownloadProgress, Step onVerifying);

    QString m_baseDir;
    RuntimeArchiveDownloader m_downloads;
};

// ---- readiness -------------------------------------------------------------

QCoro::Task<Readiness> RuntimeProvisioner::managedBinaryReady(RuntimeBinarySpec spec, RuntimeRegistry registry)
{
    const QString kind = runtimeKindName(spec.kind);
    const QString root = spec.installRoot(m_baseDir);
    // Only an executable inside this runtime's own install folder counts, so a
    // registry edited to point elsewhere cannot hand a foreign program to the engine.
    const auto entry = registry.entryFor(kind, spec.version);
    // Fast path: a managed entry whose executable is a plain file inside this runtime's install
    // root, reached through no link, is taken without running it.
    if (entry && entry->source == QLatin1String("managed") &&
        runtime_archive::isPlainFileInside(entry->executablePath, root))
        co_return Readiness{true, registry};

    // Flattening also runs here, so an install left nested under its version folder is lifted
    // before the search.
    if (QFileInfo(root).isDir()) {
        runtime_archive::flattenVersionNestedDirectory(root, spec.version);
        const auto executable = runtime_archive::findExecutablePath(root, spec.executableCandidates);
        if (executable && co_await verifyExecutable(*executable)) {
            const RuntimeRegistryEntry found{QStringLiteral("managed"), *executable, root, nowMs(), true};
            RuntimeRegistry updated = registry.withEntry(found, kind, spec.version);
            // Saved at once, so the next check finds the entry and takes the fast path.
            RuntimeRegistry::save(updated, registryPath());
            co_return Readiness{true, std::move(updated)};
        }
    }
    co_return Readiness{false, registry};
}

RuntimeBootstrapBinarySelection RuntimeProvisioner::managedSelection(const RuntimeBinarySpec &spec,
                                                                     const RuntimeRegistry &registry) const
{
    const QString root = spec.installRoot(m_baseDir);
    QString executable;
    const auto entry = registry.entryFor(runtimeKindName(spec.kind), spec.version);
    if (entry && entry->source == QLatin1String("managed") &&
        runtime_archive::isPlainFileInside(entry->executablePath, root))
        executable = entry->executablePath;
    // Order of choice: the registry entry, then the candidates in order. As a last resort it uses
    // root plus the first candidate even when that file is absent; with no candidates at all,
    // value(0) is empty and the path is just root followed by a slash.
    for (int i = 0; executable.isEmpty() && i < spec.executableCandidates.size(); ++i) {
        const QString path = root + QLatin1Char('/') + spec.executableCandidates.at(i);
        if (runtime_archive::isPlainFileInside(path, root))
            executable = path;
    }
    if (executable.isEmpty())
        executable = root + QLatin1Char('/') + spec.executableCandidates.value(0);
    return RuntimeBootstrapBinarySelection{RuntimeSource::managed, spec.version, executable, root};
}

QCoro::Task<bool> RuntimeProvisioner::verifyExecutable(QString path, bool allowPermissionFix)
{
    const QString program = QFileInfo(path).absoluteFilePath();
    const RuntimeProcessOutcome run = co_await runRuntimeProcess(program, versionArguments(), kVersionRunTimeout);
    // Exit status is not checked. Any output counts as working. With no output, an existing file
    // is enough.
    if (run.started && !run.timedOut) {
        if (!run.combinedOutput().isEmpty())
            co_return true;
        co_return QFileInfo(program).isFile();
    }
    const QString error = run.timedOut ? QStringLiteral("%1 --version did not finish").arg(program) : run.startError;
    // Archives unpacked in-process lose the execute bit; grant it once and try again.
    if (!run.timedOut && allowPermissionFix && isPermissionDenied(error) && tryGrantExecutePermission(program))
        co_return co_await verifyExecutable(program, false);
    AppLogger::warning(QStringLiteral("Runtime executable verification failed: %1").arg(error));
    co_return false;
}

bool RuntimeProvisioner::tryGrantExecutePermission(const QString &path)
{
    // Never through a link: a link could hand the bit to a file anywhere.
    QString error;
    // addOwnerExecuteBit refuses links and non-regular files, and the reason is logged.
    if (!runtime_archive::addOwnerExecuteBit(path, &error)) {
        AppLogger::warning(QStringLiteral("Failed to grant execute permission: %1").arg(error));
        return false;
    }
    return true;
}

// ---- system runtimes -------------------------------------------------------

QCoro::Task<std::optional<QString>> RuntimeProvisioner::resolveCommandPath(QString command)
{
    const QString which = QStringLiteral("which");
    const QStringList arguments{command};
    const RuntimeProcessOutcome run = co_await runRuntimeProcess(which, arguments, kWhichRunTimeout);
    if (!run.started) {
        AppLogger::warning(QStringLiteral("Failed to resolve system command %1: %2").arg(command, run.startError));
        co_return std::nullopt;
    }
    // Only a successful lookup naming an existing executable file counts; a
    // failed `which` may still print text that looks like a path.
    if (!run.succeeded())
        co_return std::nullopt;
    const QString output = run.combinedOutput();
    if (output.isEmpty())
        co_return std::nullopt;
    QString first;
    // The first non-blank line is taken. Both LF and CRLF line ends are handled.
    for (const QString &line : output.split(QRegularExpression(QStringLiteral("\r?\n")))) {
        if (!line.trimmed().isEmpty()) {
            first = line.trimmed();
            break;
        }
    }
    const QFileInfo info(first);
    // The line must be an absolute path to an existing executable file, or the command is treated
    // as not found.
    if (first.isEmpty() || !QDir::isAbsolutePath(first) || !info.isFile() || !info.isExecutable())
        co_return std::nullopt;
    co_return first;
}

QCoro::Task<std::optional<QString>> RuntimeProvisioner::detectBinaryVersion(QString path)
{
    const RuntimeProcessOutcome run = co_await runRuntimeProcess(path, versionArguments(), kVersionRunTimeout);
    if (!run.started || run.timedOut) {
        AppLogger::warning(
            QStringLiteral("Failed to detect runtime version: %1")
                .arg(run.timedOut ? QStringLiteral("%1 --version did not finish").arg(path) : run.startError));
        co_return std::nullopt;
    }
    const QString output = run.combinedOutput();
    if (output.isEmpty())
        co_return std::nullopt;
    // Takes the first x.y.z with an optional suffix. For example, "Python 3.11.4" gives "3.11.4"
    // and "v20.1.0-rc1" gives "20.1.0-rc1".
    static const QRegularExpression versionPattern(QString::fromUtf8(R"((\d+\.\d+\.\d+(?:[-+][^\s]+)?))"));
    const QRegularExpressionMatch match = versionPattern.match(output);
    if (match.hasMatch())
        co_return match.captured(1);
    static const QRegularExpression leadingWords(QString::fromUtf8(R"(^[A-Za-z\s]+)"));
    // With no x.y.z, leading letters and spaces are stripped instead. For example, "Python 3.11"
    // gives "3.11".
    co_return QString(output).remove(leadingWords).trimmed();
}

QCoro::Task<SystemDetection> RuntimeProvisioner::detectSystemCandidates(RuntimeRegistry registry)
{
    const QString pathVariable = qEnvironmentVariable("PATH");
    // A stamp still valid for the current PATH spares running which and --version again.
    if (const auto stamp = SystemRuntimeStamp::loadValid(systemStampPath(), pathVariable)) {
        AppLogger::debug(QStringLiteral("[Runtime] 系统运行环境未变化，沿用上次检测结果"));
        SystemDetection result;
        const auto candidate = [](const std::optional<SystemRuntimeFound> &found) {
            return found ? std::optional<SystemCandidate>(SystemCandidate{found->path, found->version}) : std::nullopt;
        };
        result.python = candidate(stamp->python());
        result.node = candidate(stamp->node());
        // Recorded when it changes only: the record keeps when the runtime was
        // really detected, and an unchanged record is not written again.
        for (const auto &[kind, found] :
             {std::pair(RuntimeKind::python, result.python), std::pair(RuntimeKind::node, result.node)}) {
            const RuntimeDetectionCacheEntry *known = registry.systemDetectionCache.find(runtimeKindName(kind));
            // A registry entry is written only when no entry is recorded or its path or version
            // differs, so the recorded detection time stays the time of the real detection.
            if (found && !(known && known->path == found->path && known->version == found->version))
                registry = registry.withSystemDetection({found->path, found->version, nowMs()}, runtimeKindName(kind));
        }
        result.registry = std::move(registry);
        co_return result;
    }
    // No valid stamp: a fresh search runs. Its findings are then stamped together with the PATH
    // they were found under.
    SystemDetection result = co_await searchSystemCandidates(std::move(registry));
    const auto found = [](const std::optional<SystemCandidate> &candidate) {
        return candidate ? std::optional<SystemRuntimeFound>(SystemRuntimeFound{candidate->path, candidate->version})
                         : std::nullopt;
    };
    SystemRuntimeStamp::take(pathVariable, found(result.python), found(result.node)).save(systemStampPath());
    co_return result;
}

QCoro::Task<std::optional<SystemCandidate>> RuntimeProvisioner::findSystemCandidate(QStringList commands)
{
    for (const QString &command : commands) {
        const std::optional<QString> path = co_await resolveCommandPath(command);
        if (!path)
            continue;
        const std::optional<QString> version = co_await detectBinaryVersion(*path);
        // The first command that resolves wins, even when its version cannot be read. python3 is
        // tried before python.
        co_return SystemCandidate{*path, version && !version->isEmpty() ? *version : QStringLiteral("system")};
    }
    co_return std::nullopt;
}

QCoro::Task<SystemDetection> RuntimeProvisioner::searchSystemCandidates(RuntimeRegistry registry)
{
    // The two searches run at once, each waiting on its own programs (a
    // version manager's shim can take long to answer); what they find is
    // recorded in a fixed order.
    const QStringList pythonCommands{QStringLiteral("python3"), QStringLiteral("python")};
    const QStringList nodeCommands{QStringLiteral("node")};
    QCoro::Task<std::optional<SystemCandidate>> pythonSearch = findSystemCandidate(pythonCommands);
    QCoro::Task<std::optional<SystemCandidate>> nodeSearch = findSystemCandidate(nodeCommands);
    SystemDetection result;
    // Both searches were started above, so awaiting python first does not hold up node. The fixed
    // order keeps the registry updates in the same sequence every run.
    result.python = co_await std::move(pythonSearch);
    result.node = co_await std::move(nodeSearch);
    for (const auto &[kind, candidate] :
         {std::pair(RuntimeKind::python, result.python), std::pair(RuntimeKind::node, result.node)})
        if (candidate)
            registry =
                registry.withSystemDetection({candidate->path, candidate->version, nowMs()}, runtimeKindName(kind));
    result.registry = std::move(registry);
    co_return result;
}

// ---- fresh install ---------------------------------------------------------

QCoro::Task<ManagedInstall> RuntimeProvisioner::ensureManagedBinary(RuntimeBinarySpec spec, Step onInstalling,
                                                                    Fraction onDownloadProgress, Step onVerifying)
{
    const QString kind = runtimeKindName(spec.kind);
    const QString root = spec.installRoot(m_baseDir);
    // Any old install folder is removed first. If that fails, the install stops before anything is
    // downloaded.
    if (QFileInfo::exists(root) && !QDir(root).removeRecursively())
        fail(QStringLiteral("无法删除旧的安装目录 %1，请检查文件夹权限后重试").arg(root),
             QStringLiteral("cannot remove %1").arg(root));
    // create_directories returns false without an error when the folder already exists, so only a
    // set error code fails.
    if (std::error_code made; !std::filesystem::create_directories(QFile::encodeName(root).toStdString(), made) && made)
        fail(QStringLiteral("无法创建安装目录 %1，请检查磁盘空间和文件夹权限后重试").arg(root),
             QStringLiteral("cannot create %1: %2").arg(root, QString::fromStdString(made.message())));

    try {
        if (onInstalling)
            onInstalling();
        // QTemporaryDir removes its folder when it goes out of scope, so the downloaded archive is
        // gone afterwards, on success or failure. The XXXXXX part is filled in to make the name
        // unique.
        const QTemporaryDir temporary(QDir::tempPath() +
                                      QStringLiteral("/orvanta-%1-%2-XXXXXX").arg(kind, spec.version));
        if (!temporary.isValid())
            fail(QStringLiteral("无法创建临时目录，请检查磁盘空间后重试"),
                 QStringLiteral("cannot create a temporary folder: ") + temporary.errorString());
        const QString archive = temporary.filePath(QStringLiteral("%1-%2.zip").arg(kind, spec.version));
        // Throws on a missing or mismatched digest, so only a verified archive reaches extraction.
        co_await m_downloads.downloadVerified(spec, archive, onDownloadProgress);

        if (onVerifying)
            onVerifying();
        // Extraction uses the default limits. It may leave partial content behind, which the catch
        // below removes.
        co_await runtime_archive::extractZip(archive, root);
        runtime_archive::flattenVersionNestedDirectory(root, spec.version);
        const auto executable = runtime_archive::findExecutablePath(root, spec.executableCandidates);
        if (!executable)
            fail(QStringLiteral("安装包内容不完整，请重试，多次失败请联系客服"),
                 QStringLiteral("Install finished but %1 executable was not found").arg(kind));
        if (!co_await verifyExecutable(*executable))
            fail(QStringLiteral("运行环境安装后无法启动，请重试，多次失败请联系客服"),
                 QStringLiteral("Executable verification failed: %1").arg(*executable));

        co_return ManagedInstall{
            RuntimeBootstrapBinarySelection{RuntimeSource::managed, spec.version, *executable, root},
            RuntimeRegistryEntry{QStringLiteral("managed"), *executable, root, nowMs(), true},
        };
    } catch (...) {
        // A failed install leaves no install folder behind.
        QDir(root).removeRecursively();
        // Rethrown unchanged after the cleanup, so installGuarded sees the original failure.
        throw;
    }
}

QCoro::Task<InstallOutcome> RuntimeProvisioner::installGuarded(RuntimeBinarySpec spec, Step onInstalling,
                                                               Fraction onDownloadProgress, Step onVerifying)
{
    const QString label = runtimeKindLabel(spec.kind);
    try {
        // Every failure is turned into an outcome here. One runtime's failure therefore cannot
        // interrupt awaiting the other install in bootstrap.
        ManagedInstall install = co_await ensureManagedBinary(std::move(spec), std::move(onInstalling),
                                                              std::move(onDownloadProgress), std::move(onVerifying));
        co_return InstallOutcome{std::move(install), QString(), QString()};
    } catch (const std::exception &e) {
        // error keeps what() for the log, and shownError has the user's wording. Both are prefixed
        // with the runtime's label.
        co_return InstallOutcome{std::nullopt, QStringLiteral("%1: %2").arg(label, errorText(e)),
                                 QStringLiteral("%1: %2").arg(label, userFailureText(std::current_exception()))};
    } catch (...) {
        co_return InstallOutcome{std::nullopt, QStringLiteral("%1: unknown failure").arg(label),
                                 QStringLiteral("%1: %2").arg(label, userFailureText(std::current_exception()))};
    }
}

// ---- entry points ----------------------------------------------------------

QCoro::Task<bool> RuntimeProvisioner::quickCheck()
{
    // Keeps this provisioner alive across each suspension, even if the service that owns it is
    // destroyed meanwhile.
    const auto keepAlive = shared_from_this();
    const RuntimePlatformCatalog catalog = RuntimePlatformCatalog::current();
    // Node is checked only after python is ready, and against the registry as python's check left
    // it.
    const Readiness python = co_await managedBinaryReady(catalog.python, RuntimeRegistry::load(registryPath()));
    if (!python.ready)
        co_return false;
    const Readiness node = co_await managedBinaryReady(catalog.node, python.registry);
    co_return node.ready;
}

QCoro::Task<RuntimeBootstrapResult> RuntimeProvisioner::bootstrap(RuntimeBootstrapService::ProgressCallback onProgress)
{
    const auto keepAlive = shared_from_this();
    const RuntimePlatformCatalog catalog = RuntimePlatformCatalog::current();
    const RuntimeRegistry loaded = RuntimeRegistry::load(registryPath());

    // The two fractions and report live in this coroutine's frame. The install callbacks capture
    // them by reference, which holds because every install is awaited before the frame ends.
    double pythonProgress = 0.0;
    double nodeProgress = 0.0;
    auto report = [&](RuntimeStage stage) {
        if (onProgress)
            onProgress(RuntimeBootstrapProgress{stage, pythonProgress, nodeProgress, std::nullopt});
    };
    report(RuntimeStage::checking);

    // Both readiness checks run before system detection, whatever their results.
    const Readiness python = co_await managedBinaryReady(catalog.python, loaded);
    const Readiness node = co_await managedBinaryReady(catalog.node, python.registry);

    // The registry is reloaded from disk, which includes any entry managedBinaryReady saved above.
    const SystemDetection detection = co_await detectSystemCandidates(RuntimeRegistry::load(registryPath()));
    RuntimeRegistry registry = detection.registry;
    // Saved before any install starts, so the system detection is kept even if the installs fail.
    RuntimeRegistry::save(registry, registryPath());
    const auto systemPython = systemSelection(detection.python);
    const auto systemNode = systemSelection(detection.node);

    // Both managed runtimes are ready, so nothing is downloaded and the stage goes straight to
    // ready.
    if (python.ready && node.ready) {
        report(RuntimeStage::ready);
        co_return RuntimeBootstrapResult{managedSelection(catalog.python, registry),
                                         managedSelection(catalog.node, registry), systemPython, systemNode};
    }

    report(RuntimeStage::downloading);
    // Each install's callbacks report through the shared report. The download callback also stores
    // its value into that runtime's own fraction, so each progress event carries both fractions.
    auto start = [this, &report](const RuntimeBinarySpec &spec, double *fraction) {
        return installGuarded(
            spec, [&report] { report(RuntimeStage::installing); },
            [&report, fraction](double value) {
                *fraction = value;
                report(RuntimeStage::downloading);
            },
            [&report] { report(RuntimeStage::verifying); });
    };
    std::optional<RuntimeBootstrapBinarySelection> pythonSelection;
    std::optional<RuntimeBootstrapBinarySelection> nodeSelection;
    // Pairs a running install with the spec and the selection it fills. The pointers refer to
    // locals of this frame.
    struct Pending {
        const RuntimeBinarySpec *spec;
        std::optional<RuntimeBootstrapBinarySelection> *selection;
        QCoro::Task<InstallOutcome> task;
    };
    // Both installs run at the same time; each reports into its own fraction.
    std::vector<Pending> pending;
    // There are at most two installs, one per runtime.
    pending.reserve(2);
    if (python.ready)
        pythonSelection = managedSelection(catalog.python, registry);
    else
        pending.push_back({&catalog.python, &pythonSelection, start(catalog.python, &pythonProgress)});
    if (node.ready)
        nodeSelection = managedSelection(catalog.node, registry);
    else
        pending.push_back({&catalog.node, &nodeSelection, start(catalog.node, &nodeProgress)});

    QStringList errors;
    QStringList shownErrors;
    // Awaited in the order they were pushed. Both are already running.
    for (Pending &install : pending) {
        const InstallOutcome outcome = co_await std::move(install.task);
        if (outcome.install) {
            *install.selection = outcome.install->selection;
            // Recorded under the runtime's kind and the installed version.
            registry = registry.withEntry(outcome.install->entry, runtimeKindName(install.spec->kind),
                                          outcome.install->selection.version);
        } else {
            errors << outcome.error;
            shownErrors << outcome.shownError;
        }
    }
    // A runtime that did install is kept even when the other failed.
    RuntimeRegistry::save(registry, registryPath());

    // Both selections are needed. If one runtime is still missing, the whole bootstrap fails,
    // though the other's install stays recorded.
    if (pythonSelection && nodeSelection) {
        report(RuntimeStage::ready);
        co_return RuntimeBootstrapResult{*pythonSelection, *nodeSelection, systemPython, systemNode};
    }
    // Falls back to a generic text when no install error was collected. In that case the progress
    // carries no user-facing error either.
    const QString message =
        errors.isEmpty() ? QStringLiteral("Runtime bootstrap failed") : errors.join(QStringLiteral("; "));
    // The message (the failures' own texts) is for the log; the screen shows
    // the progress's error, in the user's words.
    throw RuntimeBootstrapException(
        message, RuntimeBootstrapProgress{
                     RuntimeStage::error, pythonProgress, nodeProgress,
                     errors.isEmpty() ? std::nullopt : std::optional<QString>(shownErrors.join(QStringLiteral("; ")))});
}

// ---- service ---------------------------------------------------------------

RuntimeBootstrapService::RuntimeBootstrapService(QString baseDir)
    : m_provisioner(std::make_shared<RuntimeProvisioner>(std::move(baseDir)))
{}

// Defined here, where RuntimeProvisioner is a complete type.
RuntimeBootstrapService::~RuntimeBootstrapService() = default;

QString RuntimeBootstrapService::baseDir() const { return m_provisioner->baseDir(); }
QString RuntimeBootstrapService::registryPath() const { return m_provisioner->registryPath(); }

void RuntimeBootstrapService::setDownloadInactivityTimeoutForTesting(std::chrono::milliseconds timeout)
{
    m_provisioner->setInactivityTimeout(timeout);
}

// Delegated without the local copy that bootstrap takes; quickCheck keeps itself alive through
// shared_from_this.
QCoro::Task<bool> RuntimeBootstrapService::quickCheckManagedReady() { return m_provisioner->quickCheck(); }

QCoro::Task<RuntimeBootstrapResult> RuntimeBootstrapService::bootstrap(ProgressCallback onProgress)
{
    // A local copy of the shared pointer, so the provisioner stays alive across the co_await even
    // if the service goes away.
    const std::shared_ptr<RuntimeProvisioner> provisioner = m_provisioner;
    RuntimeBootstrapResult result = co_await provisioner->bootstrap(std::move(onProgress));
    // What it unpacked keeps the archives' modes: the user's alone, as the rest of the base folder.
    QThreadPool::globalInstance()->start(
        [binaries = provisioner->baseDir() + QStringLiteral("/binaries")] { private_files::closeTree(binaries); });
    co_return result;
}
