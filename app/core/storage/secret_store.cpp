#include "core/storage/secret_store.h"

#include "core/util/next_signal.h"

#include <QLibrary>
#include <memory>
#include <qt6keychain/keychain.h>

namespace {

template <typename JobT>
std::unique_ptr<JobT> makeJob(const QString &key)
{
    auto job = std::make_unique<JobT>(SecretStore::serviceName());
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

std::chrono::milliseconds g_timeout{10000};

// A credential store that never answers (no session bus, a locked prompt
// nobody sees) is a failure, not a hang.
template <typename JobT>
QCoro::Task<void> run(std::unique_ptr<JobT> &job)
{
    job->start();
    const auto finished = co_await nextSignal(job.get(), &QKeychain::Job::finished, g_timeout);
    if (!finished) {
        // The store may still answer later: let the job delete itself then.
        job.release()->setAutoDelete(true);
        throw SecretStoreException("credential store did not answer");
    }
}

} // namespace

void SecretStore::preloadClientLibrary()
{
    // The library the keychain's own first job loads; once loaded it stays for
    // the process (a QLibrary does not unload when destroyed).
    QLibrary library(QStringLiteral("secret-1"), 0);
    (void)library.load();
}

void SecretStore::setTimeoutForTesting(std::chrono::milliseconds timeout) { g_timeout = timeout; }

namespace {
QString g_serviceName = QStringLiteral("Miravel");
}

QString SecretStore::serviceName() { return g_serviceName; }

void SecretStore::setServiceNameForTesting(const QString &name) { g_serviceName = name; }

QCoro::Task<void> SecretStore::write(const QString &key, const QString &value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(value);
    co_await run(job);
    if (job->error() != QKeychain::NoError)
        throw SecretStoreException("credential store write failed: " + job->errorString().toStdString());
}

QCoro::Task<std::optional<QString>> SecretStore::read(const QString &key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(key);
    co_await run(job);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw SecretStoreException("credential store read failed: " + job->errorString().toStdString());
    co_return job->textData();
}

QCoro::Task<void> SecretStore::remove(const QString &key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(key);
    co_await run(job);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw SecretStoreException("credential store remove failed: " + job->errorString().toStdString());
}
