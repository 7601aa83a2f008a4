#include "features/workflow/ui/workflow_card_cache.h"

#include "features/workflow/models/workflow_node_geometry.h"
#include "features/workflow/ui/workflow_node_look.h"

#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
// Copied in slices of a few rows: the raster engine hands a taller copy to
// its thread pool, and waking its threads costs more than copying a card.
void copyInSlices(QPainter &painter, QPointF pixel, qreal dpr, const QPixmap &pixmap)
{
    painter.save();
    painter.resetTransform();
    constexpr int kSlice = 64;
    for (int row = 0; row < pixmap.height(); row += kSlice) {
        const int rows = std::min(kSlice, pixmap.height() - row);
        painter.drawPixmap((pixel + QPointF(0, row)) / dpr, pixmap, QRectF(0, row, pixmap.width(), rows));
    }
    painter.restore();
}
} // namespace

void WorkflowCardCache::beginFrame()
{
    m_entries.removeIf([](QHash<QString, Entry>::iterator it) { return !it->used; });
    std::erase_if(m_standIns, [](const StandIn &standIn) { return !standIn.used; });
    for (StandIn &standIn : m_standIns)
        standIn.used = false;
    for (Entry &entry : m_entries)
        entry.used = false;
    m_drawnInFrame = 0;
    m_shownInFrame = 0;
}

bool WorkflowCardCache::Key::sameButTheZoom(const Key &other) const
{
    return type == other.type && title == other.title && subtitle == other.subtitle && duration == other.duration &&
           view == other.view && devicePixelRatio == other.devicePixelRatio;
}

void WorkflowCardCache::draw(QPainter &painter, const WorkflowNode &node, const workflow_paint::NodeCardView &view,
                             double scale, WorkflowPaintBudget &budget)
{
    ++m_shownInFrame;
    const bool plain = scale < workflow_paint::kDetailScale;
    auto paintCard = [&](QPainter &p) {
        if (plain)
            workflow_paint::paintNodeCardOutline(p, node, view);
        else
            workflow_paint::paintNodeCard(p, node, view);
    };
    const QRectF bounds = workflow_paint::cardPaintBounds(node);
    const qreal dpr = painter.device()->devicePixelRatioF();
    // A file may hold any scale: a card larger than a screen is drawn directly
    // rather than into a pixmap of that size.
    constexpr double kLargestSide = 4096;
    if (!(std::max(bounds.width(), bounds.height()) * scale * dpr <= kLargestSide)) {
        paintCard(painter);
        return;
    }
    const QPointF device = painter.transform().map(bounds.topLeft()) * dpr;
    const QPointF pixel(std::floor(device.x()), std::floor(device.y()));
    Key key{node.type,      node.title, node.paramText("subtitle"), node.paramText("duration"), view, scale, dpr,
            device - pixel, plain};
    Entry &entry = m_entries[node.id];
    entry.used = true;
    if (entry.pixmap.isNull() || !(entry.key == key)) {
        // Only a zoom or a card's first sight waits for the budget; a card
        // whose look changed is drawn at once.
        const bool zoomedOnly = !entry.pixmap.isNull() && entry.key.sameButTheZoom(key);
        const bool waits = entry.pixmap.isNull() || zoomedOnly;
        if (waits && !budget.cardAllowed(plain)) {
            budget.leftOver = true;
            if (!zoomedOnly) {
                copyInSlices(painter, pixel, dpr, standIn(node, view, scale, dpr, painter.renderHints()));
                return;
            }
            // The picture at its old zoom, stretched over where the card now is.
            const double factor = entry.key.scale * entry.key.devicePixelRatio;
            // Sampled without smoothing: a smoothed scaled copy takes the
            // raster engine's general transform path (a whole card's costs
            // a tenth of drawing it afresh, a plain card's about what
            // drawing it does), and a zoom step shows a screen of these
            // for the frames until the budget reaches them.
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawPixmap(bounds, entry.pixmap, QRectF(entry.key.fraction, bounds.size() * factor));
            painter.restore();
            return;
        }
        if (waits)
            budget.cardDrawn(plain);
        const double factor = scale * dpr;
        QPixmap pixmap(int(std::ceil(bounds.width() * factor)) + 1, int(std::ceil(bounds.height() * factor)) + 1);
        pixmap.fill(Qt::transparent);
        // Painted at the canvas's pixel ratio, as the card would be on it.
        pixmap.setDevicePixelRatio(dpr);
        QPainter p(&pixmap);
        p.setRenderHints(painter.renderHints());
        p.translate(key.fraction / dpr);
        p.scale(scale, scale);
        p.translate(-bounds.topLeft());
        paintCard(p);
        p.end();
        entry.key = std::move(key);
        entry.pixmap = std::move(pixmap);
        ++m_drawnInFrame;
    }
    copyInSlices(painter, pixel, dpr, entry.pixmap);
}

const QPixmap &WorkflowCardCache::standIn(const WorkflowNode &node, const workflow_paint::NodeCardView &view,
                                          double scale, qreal dpr, QPainter::RenderHints hints)
{
    // What the plain look shows of a card: its box, the colours of its type
    // and status, and the selection (not its text, nor its place between
    // pixels: a stand-in is drawn at the pixel it starts in).
    const WorkflowNodeTypeLook look = workflow_look::typeLook(node.type);
    const std::optional<WorkflowRunStatusLook> status = workflow_look::statusLook(view.status);
    StandIn::Key key{workflow_geometry::nodeSize(node.type),
                     look.accent.rgba(),
                     look.terminal,
                     status ? std::optional<QRgb>(status->color.rgba()) : std::nullopt,
                     view.selected,
                     scale,
                     dpr};
    for (StandIn &standIn : m_standIns) {
        if (standIn.key == key) {
            standIn.used = true;
            return standIn.pixmap;
        }
    }
    const QRectF bounds = workflow_paint::cardPaintBounds(node);
    const double factor = scale * dpr;
    QPixmap pixmap(int(std::ceil(bounds.width() * factor)) + 1, int(std::ceil(bounds.height() * factor)) + 1);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(dpr);
    QPainter p(&pixmap);
    p.setRenderHints(hints);
    p.scale(scale, scale);
    p.translate(-bounds.topLeft());
    workflow_paint::paintNodeCardOutline(p, node, view);
    p.end();
    m_standIns.push_back({std::move(key), std::move(pixmap), true});
    return m_standIns.back().pixmap;
}
