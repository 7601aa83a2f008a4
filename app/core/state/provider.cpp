#include "core/state/provider.h"

ProviderScope &ProviderScope::current()
{
    static ProviderScope scope;
    return scope;
}

void ProviderScope::reset()
{
    m_index.clear();
    while (!m_owned.empty())
        m_owned.pop_back();
}

ProviderScope::~ProviderScope() { reset(); }
