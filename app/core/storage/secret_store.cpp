#include "core/storage/secret_store.h"

#include "core/storage/private_files.h"
#include "core/util/async.h"
#include "core/util/next_signal.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <map>
#include <memory>
#include <qt6keychain/keychain.h>
#include <utility>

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
    using Key = std::pair<QString, QString>; // service, entry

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
    // Runs `f` unless a write or remove of the entry started since `generation`.
    template <typename F>
    void ifCurrent(const Key &key, quint64 generation, F f)
    {
        QMutexLocker lock(&m_mutex);
        if (m_generations[key] == generation)
            f();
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

// Which entries this application may have left in the store, kept beside the
// preferences from one run to the next. An entry it removed, or found absent,
// and has not written since is known to be absent: a start without a stored
// login then asks the store nothing (its first answer, with the client library
// loaded and the store's session set up, takes tens of ms). Marked "may be
// stored" before a write reaches the store and absent only after a removal
// did, so an entry marked absent is absent; an entry never marked is asked for.
namespace ledger {

QSettings open()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvanta"),
                     QStringLiteral("Miravel-credentials"));
}

QString name(const SecretCache::Key &key) { return key.first + QLatin1Char('/') + key.second; }

bool knownAbsent(const SecretCache::Key &key)
{
    const QVariant marked = open().value(name(key));
    return marked.isValid() && !marked.toBool();
}

void mark(const SecretCache::Key &key, bool mayBeStored)
{
    QSettings settings = open();
    private_files::prepareFile(settings.fileName());
    // Already so (each token refresh writes the same entries): the file is
    // not written again.
    if (const QVariant marked = settings.value(name(key)); marked.isValid() && marked.toBool() == mayBeStored)
        return;
    settings.setValue(name(key), mayBeStored);
    settings.sync();
    // A write the ledger cannot record would later be taken for absent.
    if (mayBeStored && settings.status() != QSettings::NoError)
        throw SecretStoreException("credential store: its list of entries could not be saved");
}

} // namespace ledger

// Reads under way on this thread, by entry: a read of an entry that is being
// read waits for that answer instead of asking the store again (the start
// asks ahead for the credentials its steps read, and a step may read before
// the answer is in). The marker lives as long as its read; its end wakes the
// waiters.
thread_local std::map<SecretCache::Key, QPointer<QObject>> t_reading;

class ReadingMark {
public:
    explicit ReadingMark(const SecretCache::Key &key) : m_key(key) { t_reading[m_key] = &m_marker; }
    ~ReadingMark()
    {
        if (const auto it = t_reading.find(m_key); it != t_reading.end() && it->second == &m_marker)
            t_reading.erase(it);
    }
    ReadingMark(const ReadingMark &) = delete;
    ReadingMark &operator=(const ReadingMark &) = delete;

private:
    QObject m_marker;
    SecretCache::Key m_key;
};

// What is known of an entry without asking the store: its value, or that it
// has none; nothing when only the store can tell.
std::optional<std::optional<QString>> knownWithoutAsking(const SecretCache::Key &entry)
{
    if (std::optional<QString> value = cache().find(entry))
        return value;
    if (ledger::knownAbsent(entry))
        return std::optional<QString>();
    return std::nullopt;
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

bool SecretStore::knowsForTesting(const QString &key) { return knownWithoutAsking({serviceName(), key}).has_value(); }

void SecretStore::prefetch(const SecretKey &key)
{
    if (ledger::knownAbsent({serviceName(), key.key()}))
        return;
    async::detach([](QString name) -> QCoro::Task<> {
        try {
            (void)co_await read(name);
        } catch (const SecretStoreException &) {
        }
    }(key.key()));
}

QCoro::Task<void> SecretStore::write(QString key, QString value)
{
    const SecretCache::Key entry{serviceName(), key};
    const quint64 generation = cache().forget(entry);
    ledger::mark(entry, true);
    auto job = makeJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(value);
    co_await run(job);
    if (job->error() != QKeychain::NoError)
        throw SecretStoreException("credential store write failed: " + job->errorString().toStdString());
    cache().keepWritten(entry, generation, value);
}

QCoro::Task<std::optional<QString>> SecretStore::read(QString key)
{
    const SecretCache::Key entry{serviceName(), key};
    if (auto known = knownWithoutAsking(entry))
        co_return *known;
    if (const auto it = t_reading.find(entry); it != t_reading.end() && it->second) {
        (void)co_await nextSignal(it->second.data(), &QObject::destroyed, g_timeout);
        if (auto known = knownWithoutAsking(entry))
            co_return *known;
        // That read failed, or a write or remove came between: ask the store.
    }
    const ReadingMark reading(entry);
    const quint64 generation = cache().generation(entry);
    auto job = makeJob<QKeychain::ReadPasswordJob>(key);
    co_await run(job);
    if (job->error() == QKeychain::EntryNotFound) {
        cache().ifCurrent(entry, generation, [&entry] { ledger::mark(entry, false); });
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError)
        throw SecretStoreException("credential store read failed: " + job->errorString().toStdString());
    const QString value = job->textData();
    cache().keepRead(entry, generation, value);
    co_return value;
}

QCoro::Task<void> SecretStore::remove(QString key)
{
    const SecretCache::Key entry{serviceName(), key};
    const quint64 generation = cache().forget(entry);
    if (ledger::knownAbsent(entry))
        co_return;
    auto job = makeJob<QKeychain::DeletePasswordJob>(key);
    co_await run(job);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw SecretStoreException("credential store remove failed: " + job->errorString().toStdString());
    cache().ifCurrent(entry, generation, [&entry] { ledger::mark(entry, false); });
}
