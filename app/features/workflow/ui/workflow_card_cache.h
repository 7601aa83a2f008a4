#pragma once
// Node cards drawn once into pixmaps and then copied: laying out and
// rasterising a card's text, shadow and ports costs far more than a copy, and
// a pan, a hover or a drag changes at most a card or two. A pixmap is drawn
// at the device pixel grid position its card would have, so the copy shows
// the same pixels the card would draw itself. Entries are keyed by what the
// card shows and where it falls between pixels; those not drawn in a frame go.
// Cards in the plain look of a small zoom are kept alike. Within a paint
// budget: past it, a card whose picture differs only in zoom is drawn from
// that picture scaled, and a card never drawn as a plain box, copied from
// one picture drawn for all the cards that look alike in the plain look.
#include "features/workflow/models/workflow_graph.h"
#include "features/workflow/ui/workflow_canvas_painter.h"
#include "features/workflow/ui/workflow_paint_budget.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <vector>

class WorkflowCardCache {
public:
    // Starts a frame: entries not drawn since the last beginFrame() are dropped.
    void beginFrame();
    // Draws the card of `node` with `view` on `painter`, whose transform maps
    // world units to logical pixels by `scale` plus a translation.
    void draw(QPainter &painter, const WorkflowNode &node, const workflow_paint::NodeCardView &view, double scale,
              WorkflowPaintBudget &budget);
    qsizetype size() const { return m_entries.size(); }
    // Card pictures drawn afresh since the last beginFrame(), and cards
    // shown in any way (copied, drawn afresh or as a stand-in).
    int drawnInFrame() const { return m_drawnInFrame; }
    int shownInFrame() const { return m_shownInFrame; }

private:
    struct Key {
        QString type;
        QString title;
        QString subtitle;
        QString duration;
        workflow_paint::NodeCardView view;
        double scale = 1.0;
        double devicePixelRatio = 1.0;
        QPointF fraction;
        // Drawn in the plain look of a small zoom.
        bool plain = false;
        bool operator==(const Key &) const = default;
        // The same card drawn at another zoom or pixel position, in either
        // look: across the plain look's threshold the other look stands in
        // until the budget reaches the card, rather than every card on
        // screen being drawn in the one paint.
        bool sameButTheZoom(const Key &other) const;
    };
    struct Entry {
        Key key;
        QPixmap pixmap;
        bool used = false;
    };
    // The plain box a card never drawn shows, by what it shows of the card.
    struct StandIn {
        struct Key {
            QSizeF size;
            QRgb accent = 0;
            bool terminal = false;
            std::optional<QRgb> status;
            bool selected = false;
            double scale = 1.0;
            double devicePixelRatio = 1.0;
            bool operator==(const Key &) const = default;
        };
        Key key;
        QPixmap pixmap;
        bool used = false;
    };
    const QPixmap &standIn(const WorkflowNode &node, const workflow_paint::NodeCardView &view, double scale, qreal dpr,
                           QPainter::RenderHints hints);

    QHash<QString, Entry> m_entries;
    // Few: the kinds of card times the run statuses, selected or not.
    std::vector<StandIn> m_standIns;
    int m_drawnInFrame = 0;
    int m_shownInFrame = 0;
};
