#include "features/workflow/ui/workflow_card_cache.h"

#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>

void WorkflowCardCache::beginFrame()
{
    m_entries.removeIf([](QHash<QString, Entry>::iterator it) { return !it->used; });
    for (Entry &entry : m_entries)
        entry.used = false;
}

void WorkflowCardCache::draw(QPainter &painter, const WorkflowNode &node, const workflow_paint::NodeCardView &view,
                             double scale)
{
    const QRectF bounds = workflow_paint::cardPaintBounds(node);
    const qreal dpr = painter.device()->devicePixelRatioF();
    // A file may hold any scale: a card larger than a screen is drawn directly
    // rather than into a pixmap of that size.
    constexpr double kLargestSide = 4096;
    if (!(std::max(bounds.width(), bounds.height()) * scale * dpr <= kLargestSide)) {
        workflow_paint::paintNodeCard(painter, node, view);
        return;
    }
    const QPointF device = painter.transform().map(bounds.topLeft()) * dpr;
    const QPointF pixel(std::floor(device.x()), std::floor(device.y()));
    Key key{node.type, node.title, node.paramText("subtitle"), node.paramText("duration"), view, scale, dpr,
            device - pixel};
    Entry &entry = m_entries[node.id];
    if (entry.pixmap.isNull() || !(entry.key == key)) {
        const double factor = scale * dpr;
        QPixmap pixmap(int(std::ceil(bounds.width() * factor)) + 1, int(std::ceil(bounds.height() * factor)) + 1);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHints(painter.renderHints());
        p.translate(key.fraction);
        p.scale(factor, factor);
        p.translate(-bounds.topLeft());
        workflow_paint::paintNodeCard(p, node, view);
        p.end();
        pixmap.setDevicePixelRatio(dpr);
        entry.key = std::move(key);
        entry.pixmap = std::move(pixmap);
    }
    entry.used = true;
    painter.save();
    painter.resetTransform();
    painter.drawPixmap(pixel / dpr, entry.pixmap);
    painter.restore();
}
