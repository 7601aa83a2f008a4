#include "core/storage/secret_store.h"

#include <memory>
#include <qcoro/qcorosignal.h>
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

QCoro::Task<void> run(QKeychain::Job *job)
{
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

} // namespace

QString SecretStore::serviceName() { return QStringLiteral("Miravel"); }

QCoro::Task<void> SecretStore::write(const QString &key, const QString &value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        throw SecretStoreException("credential store write failed: " + job->errorString().toStdString());
}

QCoro::Task<std::optional<QString>> SecretStore::read(const QString &key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(key);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw SecretStoreException("credential store read failed: " + job->errorString().toStdString());
    co_return job->textData();
}

QCoro::Task<void> SecretStore::remove(const QString &key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(key);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw SecretStoreException("credential store remove failed: " + job->errorString().toStdString());
}
