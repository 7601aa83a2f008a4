#pragma once
// watch(provider, owner, fn): how widgets follow state.
//
// `fn` is called at once with the provider's current value, then after every
// change, on the main thread, until `owner` is destroyed (the connection
// belongs to `owner`; deleting the returned object ends the watch earlier).
// A value or derived provider hands over `const T &`, an async provider its
// `const AsyncValue<T> &` (reading it starts the first load); an `fn` that
// takes no argument is called without one.
//
// `provider` is either the accessor (`watch(casesProvider, this, ...)`) or a
// provider object (`watch(casesProvider(), this, ...)`). Through the accessor
// the watch outlives a reset of the scope (logout): once control is back in
// the event loop it attaches to the provider the scope made afresh and calls
// `fn` with its value, unless `owner` has gone by then. A watched provider
// object that is destroyed just stops calling.
//
// Several writes made in one step reach `fn` once when they are made inside a
// `ProviderBatch` (core/state/provider.h).
#include "core/state/provider.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <type_traits>

namespace provider_watch {

template <typename P>
decltype(auto) currentOf(P &provider)
{
    if constexpr (requires { provider.value(); })
        return provider.value();
    else
        return provider.state();
}

template <typename Fn, typename P>
void deliver(Fn &fn, P &provider)
{
    if constexpr (std::is_invocable_v<Fn &, decltype(currentOf(provider))>)
        fn(currentOf(provider));
    else
        fn();
}

// Connects `link` to the provider's changes and delivers its value now.
template <typename P, typename Fn>
void attach(QObject *link, P &provider, const std::shared_ptr<Fn> &fn)
{
    (void)currentOf(provider); // an async provider starts loading before the connection exists
    QObject::connect(&provider, &ProviderBase::changed, link, [&provider, fn] { deliver(*fn, provider); });
    deliver(*fn, provider);
}

} // namespace provider_watch

template <typename Source, typename Fn>
QObject *watch(Source &&provider, QObject *owner, Fn fn)
{
    auto *link = new QObject(owner);
    auto shared = std::make_shared<Fn>(std::move(fn));
    using Plain = std::decay_t<Source>;
    if constexpr (std::is_base_of_v<ProviderBase, Plain>) {
        provider_watch::attach(link, provider, shared);
    } else {
        using P = std::remove_reference_t<std::invoke_result_t<Plain &>>;
        static_assert(std::is_base_of_v<ProviderBase, P>, "watch() needs a provider or a provider accessor");
        auto accessor = std::make_shared<Plain>(std::forward<Source>(provider));
        auto attached = std::make_shared<QPointer<P>>();
        auto follow = [link, accessor, attached, shared] {
            P &current = (*accessor)();
            if (*attached == &current)
                return;
            *attached = &current;
            provider_watch::attach(link, current, shared);
        };
        QObject::connect(&ProviderScope::current().events(), &ProviderScopeEvents::wasReset, link, follow,
                         Qt::QueuedConnection);
        follow();
    }
    return link;
}
