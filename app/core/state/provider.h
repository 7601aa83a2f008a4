#pragma once
// The state-provider layer: value providers, async providers, derived
// providers and the scope that owns them. Providers live on the main thread.
// Set- and list-valued state is replaced through set(), never edited in place.
#include <QObject>
#include <QPointer>
#include <QString>
#include <concepts>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <vector>

class ProviderBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};

// A value and its change signal. set() with an equal value does nothing.
template <typename T>
class StateProvider : public ProviderBase {
public:
    explicit StateProvider(T initial = T{}) : m_value(std::move(initial)) {}

    const T &value() const { return m_value; }

    void set(T value)
    {
        if constexpr (std::equality_comparable<T>) {
            if (m_value == value)
                return;
        }
        m_value = std::move(value);
        Q_EMIT changed();
    }

    void update(const std::function<T(const T &)> &fn) { set(fn(m_value)); }

private:
    T m_value;
};

// A value computed from other providers, recomputed whenever one changes.
template <typename T>
class DerivedProvider : public StateProvider<T> {
public:
    DerivedProvider(std::function<T()> compute, std::vector<ProviderBase *> dependencies)
        : StateProvider<T>(compute()), m_compute(std::move(compute))
    {
        for (ProviderBase *dep : dependencies)
            QObject::connect(dep, &ProviderBase::changed, this, [this] { this->set(m_compute()); });
    }

    void recompute() { this->set(m_compute()); }

private:
    std::function<T()> m_compute;
};

template <typename T>
struct AsyncValue {
    bool loading = false;
    std::optional<T> data;
    std::optional<QString> error;

    bool hasData() const { return data.has_value(); }
};

// A value loaded by a coroutine. Loading starts on first read; invalidate()
// loads again and keeps the previous data until the new answer arrives. An
// answer that belongs to an older load is dropped.
template <typename T>
class AsyncProvider : public ProviderBase {
public:
    using Loader = std::function<QCoro::Task<T>()>;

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
        Q_EMIT changed();
        auto running = load(generation);
        (void)running;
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
        Q_EMIT changed();
    }

    // The current load's result; throws std::runtime_error with the error text.
    QCoro::Task<T> future()
    {
        QPointer<AsyncProvider> self(this);
        if (!m_started)
            invalidate();
        while (self && self->m_state.loading)
            co_await qCoro(self.data(), &ProviderBase::changed);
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
        try {
            result = co_await m_loader();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("unknown error");
        }
        if (!self || generation != self->m_generation)
            co_return;
        self->m_state.loading = false;
        if (result) {
            self->m_state.data = std::move(result);
            self->m_state.error.reset();
        } else {
            self->m_state.error = error;
        }
        Q_EMIT self->changed();
    }

    Loader m_loader;
    AsyncValue<T> m_state;
    quint64 m_generation = 0;
    bool m_started = false;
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

    // Destroys every provider, newest first.
    void reset();

    ~ProviderScope();

private:
    std::map<std::pair<const void *, QString>, ProviderBase *> m_index;
    std::vector<std::unique_ptr<ProviderBase>> m_owned;
};

// Defines `Type &name()` returning the scope's provider, created by `init`.
#define ORVANTA_PROVIDER(Type, name, ...)                                                          \
    Type &name()                                                                                   \
    {                                                                                              \
        static const char key = 0;                                                                 \
        return ProviderScope::current().get<Type>(&key, [] { return new Type(__VA_ARGS__); });     \
    }
