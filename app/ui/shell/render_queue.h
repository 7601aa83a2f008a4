#pragma once
// A screen's render, coalesced: however many of the providers it watches
// change in one turn of the event loop, and however often anything else asks,
// `render` runs once, on the next turn.
//
//   m_render = new ui::RenderQueue(this, [this] { render(); });
//   m_render->watch(casesProvider, selectedCaseIdProvider, chatSessionKeyProvider);
//
// Watching asks for a render at once (as `watch` calls at once), so the
// first one comes on the next turn unless the screen renders now with `now()`.
// The watches and any queued render end with `owner`.
#include "core/state/watch.h"

#include <QObject>
#include <functional>
#include <utility>

namespace ui {

class RenderQueue : public QObject {
public:
    RenderQueue(QObject *owner, std::function<void()> render);

    // Asks for a render on each change of each provider (accessors or objects).
    template <typename... Sources>
    void watch(Sources &&...providers)
    {
        (::watch(std::forward<Sources>(providers), this, [this] { request(); }), ...);
    }

    // Renders on the next turn of the event loop, once however often asked in this one.
    void request();
    // Renders now; a render still queued is then dropped.
    void now();
    // True while a render is asked for and not yet run.
    bool isPending() const { return m_stale; }

private:
    std::function<void()> m_render;
    bool m_queued = false;
    bool m_stale = false;
};

} // namespace ui
