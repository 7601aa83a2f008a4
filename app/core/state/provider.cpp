/*
 * Carries a change through the provider graph. Each provider lists both its dependencies and its
 * dependents, with a rank one above its highest dependency; notifyChanged publishes at once or,
 * while a ProviderBatch is open, collects the provider for the outermost batch's end to publish.
 * ProviderScope owns the providers and destroys them on reset or at exit.
 */
#include "core/state/provider.h"

#include <algorithm>

// Runs one publication: recomputes the providers derived from the changed
// ones, each once and lowest rank first, then emits `changed` for every
// provider whose value moved. Main thread only.
class ProviderPropagation {
public:
    static void publish(const std::vector<ProviderBase *> &sources)
    {
        std::vector<QPointer<ProviderBase>> moved;
        // (rank, serial): dependencies before dependents, creation order among equals.
        std::map<std::pair<int, quint64>, ProviderBase *> queue;
        // emplace keeps an existing key, so a provider reached by several paths is queued once:
        // with B derived from A and C from both, a change of A queues B (rank 1) and C (rank 2), B
        // runs first, and C runs once after it.
        auto enqueueDependents = [&queue](ProviderBase *provider) {
            for (ProviderBase *dependent : provider->m_dependents)
                queue.emplace(std::make_pair(dependent->m_rank, dependent->m_serial), dependent);
        };
        for (ProviderBase *source : sources) {
            moved.emplace_back(source);
            enqueueDependents(source);
        }
        while (!queue.empty()) {
            ProviderBase *next = queue.begin()->second;
            queue.erase(queue.begin());
            // A provider whose value stayed the same passes nothing on, so its own dependents are
            // left alone.
            if (next->refresh()) {
                moved.emplace_back(next);
                enqueueDependents(next);
            }
        }
        // A listener may reset the scope: providers destroyed meanwhile are skipped.
        for (const QPointer<ProviderBase> &provider : moved) {
            if (provider)
                Q_EMIT provider->changed();
        }
    }

    // The open batch: its depth and the providers written in it, in order.
    static int &batchDepth()
    {
        static int depth = 0;
        return depth;
    }
    static std::vector<ProviderBase *> &batched()
    {
        static std::vector<ProviderBase *> providers;
        return providers;
    }
};

namespace {
// Serials start at 1 and grow in creation order.
quint64 g_providerSerial = 0;
} // namespace

ProviderBase::ProviderBase() : m_serial(++g_providerSerial) {}

// Unlinks itself from both sides and from a pending batch, so no later publication reaches a
// destroyed provider.
ProviderBase::~ProviderBase()
{
    for (ProviderBase *dependency : m_dependencies)
        std::erase(dependency->m_dependents, this);
    for (ProviderBase *dependent : m_dependents)
        std::erase(dependent->m_dependencies, this);
    std::erase(ProviderPropagation::batched(), this);
}

void ProviderBase::notifyChanged()
{
    if (ProviderPropagation::batchDepth() > 0) {
        std::vector<ProviderBase *> &batched = ProviderPropagation::batched();
        // A provider written twice in one batch is published once.
        if (std::find(batched.begin(), batched.end(), this) == batched.end())
            batched.push_back(this);
        return;
    }
    ProviderPropagation::publish({this});
}

void ProviderBase::dependOn(const std::vector<ProviderBase *> &dependencies)
{
    for (ProviderBase *dependency : dependencies) {
        if (!dependency || std::find(m_dependencies.begin(), m_dependencies.end(), dependency) != m_dependencies.end())
            continue;
        m_dependencies.push_back(dependency);
        dependency->m_dependents.push_back(this);
        // For example, dependencies of rank 0 and 2 give rank 3.
        m_rank = std::max(m_rank, dependency->m_rank + 1);
    }
}

ProviderBatch::ProviderBatch() { ++ProviderPropagation::batchDepth(); }

ProviderBatch::~ProviderBatch()
{
    // Only the end of the outermost batch publishes.
    if (--ProviderPropagation::batchDepth() > 0)
        return;
    const std::vector<ProviderBase *> written = std::exchange(ProviderPropagation::batched(), {});
    if (!written.empty())
        ProviderPropagation::publish(written);
}

ProviderScope &ProviderScope::current()
{
    static ProviderScope scope;
    return scope;
}

void ProviderScope::destroyAll()
{
    m_index.clear();
    while (!m_owned.empty())
        m_owned.pop_back();
}

void ProviderScope::reset()
{
    destroyAll();
    Q_EMIT m_events.wasReset();
}

ProviderScope::~ProviderScope() { destroyAll(); }
