#pragma once
#include "core/storage/preference_keys.h"

#include <QString>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class SecretStoreException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Secrets (the `secrets::` keys of core/storage/preference_keys.h) in the system credential store. A store
// that cannot be reached or written is a failure (SecretStoreException); there
// is no plaintext fallback.
class SecretStore {
public:
    static QString serviceName();
    // Tests running side by side in one keyring each use a name of their own,
    // so one test's entries never change under another.
    static void setServiceNameForTesting(const QString &name);
    // How long a store that does not answer is waited for (default 10 s).
    static void setTimeoutForTesting(std::chrono::milliseconds timeout);

    // How many times the system store was asked (reads this process already
    // knows the answer to are not).
    static quint64 roundTripsForTesting();
    // Whether a read of `key` would be answered without asking the store.
    static bool knowsForTesting(const QString &key);

    // Coroutines: the arguments are taken by value, since a reference (to the
    // temporary a SecretKey gives, say) would be read after the caller's
    // expression ended, once the call has waited.
    static QCoro::Task<void> write(QString key, QString value);
    // nullopt when no entry exists. An entry this process wrote or read before
    // is answered from memory; one this application removed or found absent,
    // in this run or an earlier one, and has not written since is answered
    // without asking the store.
    static QCoro::Task<std::optional<QString>> read(QString key);
    // Removing an absent entry succeeds.
    static QCoro::Task<void> remove(QString key);

    // Starts reading an entry a later step will ask for, so its answer is
    // known by then; a failure is left for that step's own read to report.
    static void prefetch(const SecretKey &key);

    static QCoro::Task<void> write(const SecretKey &key, const QString &value) { return write(key.key(), value); }
    static QCoro::Task<std::optional<QString>> read(const SecretKey &key) { return read(key.key()); }
    static QCoro::Task<void> remove(const SecretKey &key) { return remove(key.key()); }
};
