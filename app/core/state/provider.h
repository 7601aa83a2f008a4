#pragma once
// The state-provider layer: value providers, async providers, derived
// providers and the scope that owns them. Providers live on the main thread.
// Set- and list-valued state is replaced through set(), never edited in place.
//
// A change reaches the providers derived from it before anyone hears of it:
// the derived ones are recomputed once each, lowest first (a provider derived
// from A both directly and through B runs once, and sees B's new value), and
// only then is `changed` emitted, by the written provider and by each derived
// one whose value moved. Writes made inside a `ProviderBatch` are published
// together when the outermost batch ends: every provider emits `changed` at
// most once for the whole step. Widgets follow providers with `watch`
// (core/state/watch.h).
#include "core/util/async.h"
#include "core/util/next_signal.h"
#include "core/util/user_failure.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <concepts>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <vector>

class ProviderBase : public QObject {
    Q_OBJECT
public:
    ProviderBase();
    ~ProviderBase() override;

Q_SIGNALS:
    void changed();

protected:
    // Publishes a change of this provider's value (now, or at the end of the open batch).
    void notifyChanged();
    // Makes this provider recompute (through refresh()) whenever one of `dependencies` changes.
    void dependOn(const std::vector<ProviderBase *> &dependencies);
    // Derived providers: recompute; true when the value changed.
    virtual bool refresh() { return false; }

private:
    friend class ProviderPropagation;
    int m_rank = 0; // 0 for a source; above every dependency for a derived provider
    quint64 m_serial = 0;
    std::vector<ProviderBase *> m_dependencies;
    std::vector<ProviderBase *> m_dependents;
};

// Writes inside one step: values change at once, `changed` (and the
// recomputation of derived providers) waits until the outermost batch ends.
// Main thread only; batches nest.
class ProviderBatch {
public:
    ProviderBatch();
    ~ProviderBatch();
    ProviderBatch(const ProviderBatch &) = delete;
    ProviderBatch &operator=(const ProviderBatch &) = delete;
};

// A value and its change signal; the read side shared by value and derived providers.
template <typename T>
class ValueProvider : public ProviderBase {
public:
    using ValueType = T;

    const T &value() const { return m_value; }

protected:
    explicit ValueProvider(T initial) : m_value(std::move(initial)) {}

    // Stores the value; false when it equals the current one.
    bool store(T value)
    {
        if constexpr (std::equality_comparable<T>) {
            if (m_value == value)
                return false;
        }
        m_value = std::move(value);
        return true;
    }

private:
    T m_value;
};

// A value anyone may set. set() with an equal value does nothing.
template <typename T>
class StateProvider : public ValueProvider<T> {
public:
    explicit StateProvider(T initial = T{}) : ValueProvider<T>(std::move(initial)) {}

    void set(T value)
    {
        if (this->store(std::move(value)))
            this->notifyChanged();
    }

    void update(const std::function<T(const T &)> &fn) { set(fn(this->value())); }
};

// A value computed from other providers, recomputed whenever one changes.
// Only its dependencies move it: it has no set().
template <typename T>
class DerivedProvider : public ValueProvider<T> {
public:
    DerivedProvider(std::function<T()> compute, std::vector<ProviderBase *> dependencies)
        : ValueProvider<T>(compute()), m_compute(std::move(compute))
    {
        this->dependOn(dependencies);
    }

protected:
    bool refresh() override { return this->store(m_compute()); }

private:
    std::function<T()> m_compute;
};

template <typename T>
struct AsyncValue {
    bool loading = false;
    std::optional<T> data;
    std::optional<QString> error;     // the failure's own text, for the log
    std::optional<QString> userError; // set with it: what the user reads (userFailureText)

    bool hasData() const { return data.has_value(); }
};

// A value loaded by a coroutine. Loading starts on first read; invalidate()
// loads again and keeps the previous data until the new answer arrives. An
// answer that belongs to an older load is dropped.
template <typename T>
class AsyncProvider : public ProviderBase {
public:
    using Loader = std::function<QCoro::Task<T>()>;
    using ValueType = T;

    explicit AsyncProvider(Loader loader) : m_loader(std::move(loader)) {}

    const AsyncValue<T> &state()
    {
        if (!m_started)
            invalidate();
        return m_state;
    }

    void invalidate()
    {
        m_started = true;
        const quint64 generation = ++m_generation;
        m_state.loading = true;
        notifyChanged();
        async::detach(load(generation), QStringLiteral("[Provider] load"));
    }

    // Replaces the state with a value produced elsewhere (a notifier's write);
    // a load still in flight is superseded and its answer dropped.
    void setData(T value)
    {
        m_started = true;
        ++m_generation;
        m_state.loading = false;
        m_state.data = std::move(value);
        m_state.error.reset();
        m_state.userError.reset();
        notifyChanged();
    }

    // The current load's result; throws std::runtime_error with the error text.
    QCoro::Task<T> future()
    {
        QPointer<AsyncProvider> self(this);
        if (!m_started)
            invalidate();
        while (self && self->m_state.loading)
            co_await nextSignal(self.data(), &ProviderBase::changed);
        if (!self)
            throw std::runtime_error("provider disposed");
        if (self->m_state.error && !self->m_state.data)
            throw std::runtime_error(self->m_state.error->toStdString());
        if (!self->m_state.data)
            throw std::runtime_error("no data");
        // A copy: QCoro moves from an lvalue handed to co_return, which would
        // empty the provider's own value.
        co_return T(*self->m_state.data);
    }

private:
    QCoro::Task<> load(quint64 generation)
    {
        QPointer<AsyncProvider> self(this);
        std::optional<T> result;
        QString error;
        QString userError;
        try {
            result = co_await m_loader();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
            userError = userFailureText(std::current_exception());
        } catch (...) {
            error = QStringLiteral("unknown error");
            userError = userFailureText(std::current_exception());
        }
        if (!self || generation != self->m_generation)
            co_return;
        self->m_state.loading = false;
        if (result) {
            self->m_state.data = std::move(result);
            self->m_state.error.reset();
            self->m_state.userError.reset();
        } else {
            self->m_state.error = error;
            self->m_state.userError = userError;
        }
        self->notifyChanged();
    }

    Loader m_loader;
    AsyncValue<T> m_state;
    quint64 m_generation = 0;
    bool m_started = false;
};

// A service reached through the scope: widgets and controllers read the
// service here instead of calling its instance(), and a test puts a
// stand-in-backed one in its place with set().
template <typename S>
class ServiceProvider : public StateProvider<S *> {
public:
    // A service that lives elsewhere (a process-wide instance).
    explicit ServiceProvider(S *service) : StateProvider<S *>(service) {}
    // A service this provider owns: a reset of the scope makes a fresh one.
    explicit ServiceProvider(std::unique_ptr<S> owned) : StateProvider<S *>(owned.get()), m_owned(std::move(owned)) {}

    S &get() const { return *this->value(); }

private:
    std::unique_ptr<S> m_owned;
};

// Tells watchers that the scope was reset (their providers are gone).
class ProviderScopeEvents : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void wasReset();
};

// Owns every provider. Tests (and a logout that must forget state) reset it;
// the next access creates a provider afresh.
class ProviderScope {
public:
    static ProviderScope &current();

    template <typename P>
    P &get(const void *key, const std::function<P *()> &make)
    {
        return getKeyed<P>(key, QString(), make);
    }

    // Provider families: one provider per argument.
    template <typename P>
    P &getKeyed(const void *key, const QString &argument, const std::function<P *()> &make)
    {
        const auto id = std::make_pair(key, argument);
        auto it = m_index.find(id);
        if (it != m_index.end())
            return *static_cast<P *>(it->second);
        P *created = make();
        m_index.emplace(id, created);
        m_owned.emplace_back(created);
        return *created;
    }

    // Destroys every provider, newest first, then emits wasReset.
    void reset();
    ProviderScopeEvents &events() { return m_events; }

    ~ProviderScope();

private:
    void destroyAll();

    std::map<std::pair<const void *, QString>, ProviderBase *> m_index;
    std::vector<std::unique_ptr<ProviderBase>> m_owned;
    ProviderScopeEvents m_events;
};

// Defines `Type &name()` returning the scope's provider, created by `init`.
#define ORVANTA_PROVIDER(Type, name, ...)                                                                              \
    Type &name()                                                                                                       \
    {                                                                                                                  \
        static const char key = 0;                                                                                     \
        return ProviderScope::current().get<Type>(&key, [] { return new Type(__VA_ARGS__); });                         \
    }
