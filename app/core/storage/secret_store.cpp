#include "core/storage/secret_store.h"

#include "core/util/async.h"
#include "core/util/next_signal.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <map>
#include <memory>
#include <utility>
#include <qt6keychain/keychain.h>

namespace {

QString g_serviceName = QStringLiteral("Miravel");
std::chrono::milliseconds g_timeout{10000};

// What this process last wrote or read of each entry. The credential store
// answers each call over the session bus (a few ms each, and the signed-in
// start asks for the model token right after writing it); only this
// application writes its entries, so its own last word stays true. A write or
// remove forgets the entry first; an answer is kept only when no other write
// or remove of that entry started meanwhile, and a read never replaces what a
// write that finished before it kept.
class SecretCache {
public:
    using Key = std::pair<QString, QString>;  // service, entry

    std::optional<QString> find(const Key &key)
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_values.find(key);
        return it == m_values.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    // Forgets the entry; the generation returned lets the write's answer be kept.
    quint64 forget(const Key &key)
    {
        QMutexLocker lock(&m_mutex);
        m_values.erase(key);
        return ++m_generations[key];
    }
    quint64 generation(const Key &key)
    {
        QMutexLocker lock(&m_mutex);
        return m_generations[key];
    }
    void keepWritten(const Key &key, quint64 generation, const QString &value)
    {
        QMutexLocker lock(&m_mutex);
        if (m_generations[key] == generation)
            m_values[key] = value;
    }
    void keepRead(const Key &key, quint64 generation, const QString &value)
    {
        QMutexLocker lock(&m_mutex);
        if (m_generations[key] == generation)
            m_values.try_emplace(key, value);
    }

    std::atomic<quint64> roundTrips{0};

private:
    QMutex m_mutex;
    std::map<Key, QString> m_values;
    std::map<Key, quint64> m_generations;
};

SecretCache &cache()
{
    static SecretCache instance;
    return instance;
}

QThread *g_keyringThread = nullptr;

// The credential store answers through the event loop of the thread its job
// lives on: on a thread of its own, its answers (the first one sets up the
// store's session, about 20 ms) never wait for the UI thread's turn.
QThread *keyringThread()
{
    static QThread *const thread = [] {
        g_keyringThread = new QThread;
        g_keyringThread->setObjectName(QStringLiteral("credential store"));
        g_keyringThread->start();
        // Ended with the application; a store call still under way is dropped
        // (a thread left running is never destroyed, so nothing aborts).
        qAddPostRoutine([] {
            g_keyringThread->quit();
            if (g_keyringThread->wait(2000))
                delete std::exchange(g_keyringThread, nullptr);
        });
        return g_keyringThread;
    }();
    return thread;
}

// Jobs live on the store's thread, so they are deleted there.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};
template <typename JobT>
using JobPtr = std::unique_ptr<JobT, DeleteLater>;

template <typename JobT>
JobPtr<JobT> makeJob(const QString &key)
{
    JobPtr<JobT> job(new JobT(SecretStore::serviceName()));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->moveToThread(keyringThread());
    return job;
}

// A credential store that never answers (no session bus, a locked prompt
// nobody sees) is a failure, not a hang.
template <typename JobT>
QCoro::Task<void> run(JobPtr<JobT> &job)
{
    ++cache().roundTrips;
    // The job runs on the store's thread and may finish before this coroutine
    // waits: its end is relayed through a timer of this thread, which can
    // only fire once the coroutine waits.
    QTimer answered;
    answered.setSingleShot(true);
    QObject::connect(job.get(), &QKeychain::Job::finished, &answered, [&answered] { answered.start(0); });
    job->start();
    const auto finished = co_await nextSignal(&answered, &QTimer::timeout, g_timeout);
    if (!finished) {
        // The store may still answer later: let the job delete itself then.
        job.release()->setAutoDelete(true);
        throw SecretStoreException("credential store did not answer");
    }
}

} // namespace

void SecretStore::setTimeoutForTesting(std::chrono::milliseconds timeout) { g_timeout = timeout; }

QString SecretStore::serviceName() { return g_serviceName; }

void SecretStore::setServiceNameForTesting(const QString &name) { g_serviceName = name; }

quint64 SecretStore::roundTripsForTesting() { return cache().roundTrips.load(); }

bool SecretStore::knowsForTesting(const QString &key) { return cache().find({serviceName(), key}).has_value(); }

void SecretStore::prefetch(const SecretKey &key)
{
    async::detach([](QString name) -> QCoro::Task<> {
        try {
            (void)co_await read(name);
        } catch (const SecretStoreException &) {
        }
    }(key.key()));
}

QCoro::Task<void> SecretStore::write(const QString &key, const QString &value)
{
    const SecretCache::Key entry{serviceName(), key};
    const quint64 generation = cache().forget(entry);
    auto job = makeJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(value);
    co_await run(job);
    if (job->error() != QKeychain::NoError)
        throw SecretStoreException("credential store write failed: " + job->errorString().toStdString());
    cache().keepWritten(entry, generation, value);
}

QCoro::Task<std::optional<QString>> SecretStore::read(const QString &key)
{
    const SecretCache::Key entry{serviceName(), key};
    if (std::optional<QString> known = cache().find(entry))
        co_return known;
    const quint64 generation = cache().generation(entry);
    auto job = makeJob<QKeychain::ReadPasswordJob>(key);
    co_await run(job);
    // An absent entry is not kept: it is asked for again.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw SecretStoreException("credential store read failed: " + job->errorString().toStdString());
    const QString value = job->textData();
    cache().keepRead(entry, generation, value);
    co_return value;
}

QCoro::Task<void> SecretStore::remove(const QString &key)
{
    cache().forget({serviceName(), key});
    auto job = makeJob<QKeychain::DeletePasswordJob>(key);
    co_await run(job);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw SecretStoreException("credential store remove failed: " + job->errorString().toStdString());
}
