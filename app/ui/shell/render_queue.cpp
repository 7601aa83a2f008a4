/*
 * Marks a render as due and queues one callback through queueOnce; that callback renders only if
 * now() has not already cleared the flag.
 */
#include "ui/shell/render_queue.h"

#include "ui/widgets/page_parts.h"

namespace ui {

RenderQueue::RenderQueue(QObject *owner, std::function<void()> render) : QObject(owner), m_render(std::move(render)) {}

void RenderQueue::request()
{
    m_stale = true;
    queueOnce(this, m_queued, [this] {
        if (m_stale)
            now();
    });
}

void RenderQueue::now()
{
    m_stale = false;
    m_render();
}

} // namespace ui
