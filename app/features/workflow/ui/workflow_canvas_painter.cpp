/*
 * Paints everything on the workflow canvas except the widget's own frame: the cached background of
 * fill and dot grid, edges between node anchors, the connection being dragged out, node cards in a
 * full and a plain form, and the lasso. Edge painting runs in two stages: paintEdges filters the
 * graph's edges, culls them by their paint bounds and drops identical strokes, and strokeEdges
 * then clips each curve to the visible rectangle and draws it in layers. Card painting builds each
 * card from shadow, fill, content, border, status badge and port dots. linkPaintBounds and
 * cardPaintBounds give the world rectangles that edges and cards can touch when painted.
 */
#include "features/workflow/ui/workflow_canvas_painter.h"

#include "features/workflow/models/workflow_node_geometry.h"
#include "features/workflow/ui/workflow_node_look.h"
#include "ui/look/icons.h"
#include "ui/look/theme.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <vector>

namespace geo = workflow_geometry;
namespace tw = theme::workflow;

namespace workflow_paint {

namespace {

QColor withAlpha(QColor color, double opacity)
{
    // Scales the colour's existing alpha instead of replacing it: alpha 0.5 at opacity 0.4 gives
    // 0.2. Clamping keeps an opacity above 1 from making the colour more opaque.
    color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0) * color.alphaF()));
    return color;
}

QColor mix(const QColor &a, const QColor &b, double t)
{
    // Plain per-channel interpolation including alpha: t = 0 gives a, t = 1 gives b. t is not
    // clamped here.
    auto lerp = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                            lerp(a.alphaF(), b.alphaF()));
}

// A soft shadow: rounded rectangles growing outwards with fading alpha. The
// total opacity at the card's edge is about the colour's own alpha.
void paintShadow(QPainter &p, const QRectF &box, double radius, const QColor &color, double blur, double offsetY)
{
    constexpr int kSteps = 8;
    p.save();
    p.setPen(Qt::NoPen);
    const QRectF base = box.translated(0, offsetY);
    // Draws from the widest ring inwards, so each smaller rectangle lands on top of the larger
    // ones and alpha builds up towards the card. With blur 18 the outermost step spreads 9 at
    // share 1/9 (alpha factor about 0.003), the innermost spreads 1.125 at share 8/9 (about
    // 0.198).
    for (int i = kSteps; i >= 1; --i) {
        const double spread = blur / 2.0 * i / kSteps;
        const double share = 1.0 - double(i) / (kSteps + 1);
        p.setBrush(withAlpha(color, share * share * 2.0 / kSteps));
        // Growing the corner radius with the spread keeps every ring's corners concentric with the
        // card's.
        p.drawRoundedRect(base.adjusted(-spread, -spread, spread, spread), radius + spread, radius + spread);
    }
    p.restore();
}

QPolygonF arrowHead(QPointF tip)
{
    // A triangle pointing along +x: the tip reaches one unit past the anchor, the base sits 5.5
    // back and is 7.2 tall.
    return QPolygonF({{tip.x() + 1, tip.y()}, {tip.x() - 5.5, tip.y() - 3.6}, {tip.x() - 5.5, tip.y() + 3.6}});
}

void drawArrow(QPainter &p, QPointF tip, const QColor &color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(arrowHead(tip));
}

void strokePath(QPainter &p, const QPainterPath &path, const QColor &color, double width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void drawText(QPainter &p, const QRectF &rect, const QString &text, const QFont &font, const QColor &color,
              Qt::Alignment align)
{
    // Eliding to the rectangle's width, together with TextSingleLine, keeps text on one line
    // inside its box.
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
    p.setFont(font);
    p.setPen(color);
    p.drawText(rect, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

void paintTerminalContent(QPainter &p, const QRectF &box, const WorkflowNode &node, const WorkflowNodeTypeLook &look)
{
    constexpr double kIcon = 15, kGap = 6, kPadding = 16;
    const QFont font = theme::font::ui(13, QFont::Bold);
    // Space left for the title after padding on both sides, the icon and the gap; a 200-wide card
    // leaves 200 - 32 - 15 - 6 = 147.
    const double room = box.width() - 2 * kPadding - kIcon - kGap;
    const QString title = QFontMetricsF(font).elidedText(node.title, Qt::ElideRight, room);
    // Measured after eliding, so the icon and the title are centred together as one row.
    const double rowWidth = kIcon + kGap + QFontMetricsF(font).horizontalAdvance(title);
    const double left = box.center().x() - rowWidth / 2;
    ui::paintIcon(p, look.icon, look.accent, QRectF(left, box.center().y() - kIcon / 2, kIcon, kIcon));
    // The extra unit of width keeps drawText's own elision from cutting the title that was already
    // fitted to the room.
    drawText(p, QRectF(left + kIcon + kGap, box.top(), rowWidth - kIcon - kGap + 1, box.height()), title, font,
             look.accent, Qt::AlignLeft);
}

void paintRegularContent(QPainter &p, const QRectF &box, const WorkflowNode &node, const WorkflowNodeTypeLook &look)
{
    constexpr double kPadding = 12, kTile = 24, kGap = 8;
    // The bottom padding is 10 rather than 12, leaving a little more height for the type label.
    const QRectF inner = box.adjusted(kPadding, kPadding, -kPadding, -10);

    // Icon tile, title and the duration at the row's end.
    const QRectF tile(inner.left(), inner.top(), kTile, kTile);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(look.accent, 0.12));
    p.drawRoundedRect(tile, 6, 6);
    // Centres a 13-unit icon inside the 24-unit tile.
    ui::paintIcon(p, look.icon, look.accent, QRectF(tile.center() - QPointF(6.5, 6.5), QSizeF(13, 13)));

    double titleRight = inner.right();
    const QString duration = node.paramText("duration");
    if (!duration.isEmpty()) {
        const QFont font = theme::font::ui(11, QFont::DemiBold);
        const double width = QFontMetricsF(font).horizontalAdvance(duration) + 1;
        drawText(p, QRectF(inner.right() - width, tile.top(), width, kTile), duration, font, tw::duration,
                 Qt::AlignRight);
        // The title's right end moves in by the duration's width plus a gap, so the two never
        // overlap.
        titleRight -= width + kGap;
    }
    const double titleLeft = tile.right() + kGap;
    // max(0) keeps a duration wide enough to pass the title's left end from giving a negative
    // width.
    drawText(p, QRectF(titleLeft, tile.top(), std::max(0.0, titleRight - titleLeft), kTile), node.title,
             theme::font::ui(13, QFont::DemiBold), theme::palette::textStrong, Qt::AlignLeft);

    // Subtitle in a grey pill.
    const QString subtitle = node.paramText("subtitle");
    if (!subtitle.isEmpty()) {
        const QFont font = theme::font::ui(11);
        // The 16 matches the 8-unit padding on each side taken off again below; the pill is capped
        // at the inner width and the text inside is then elided.
        const double width = std::min(QFontMetricsF(font).horizontalAdvance(subtitle) + 16, inner.width());
        const QRectF pill(inner.left(), tile.bottom() + 6, width, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(tw::subtitleFill));
        p.drawRoundedRect(pill, 10, 10);
        drawText(p, pill.adjusted(8, 0, -8, 0), subtitle, font, tw::subtitleText, Qt::AlignLeft);
    }

    // Type label on the bottom edge.
    drawText(p, QRectF(inner.left(), inner.bottom() - 14, inner.width(), 14), look.label, theme::font::ui(11),
             withAlpha(look.accent, 0.8), Qt::AlignLeft);
}

void paintBadge(QPainter &p, const QRectF &box, const WorkflowRunStatusLook &status)
{
    constexpr double kIcon = 10, kGap = 3, kPadding = 6, kHeight = 18;
    const QFont font = theme::font::ui(10, QFont::DemiBold);
    const double width = kPadding + kIcon + kGap + QFontMetricsF(font).horizontalAdvance(status.badgeText) + kPadding;
    // The badge sits 6 inside the card's right edge and overhangs its top by 6; a radius of half
    // the 18 height gives fully round ends.
    const QRectF badge(box.right() - 6 - width, box.top() - 6, width, kHeight);
    p.setPen(QPen(withAlpha(status.badgeForeground, 0.25), 1));
    p.setBrush(status.badgeBackground);
    p.drawRoundedRect(badge, kHeight / 2, kHeight / 2);
    ui::paintIcon(p, status.badgeIcon, status.badgeForeground,
                  QRectF(badge.left() + kPadding, badge.center().y() - kIcon / 2, kIcon, kIcon));
    drawText(p, badge.adjusted(kPadding + kIcon + kGap, 0, 0, 0), status.badgeText, font, status.badgeForeground,
             Qt::AlignLeft);
}

void paintPort(QPainter &p, QPointF centre, const QColor &color, double hover)
{
    // The dot grows from 12 across at hover 0 to 16 at hover 1.
    const double diameter = portDiameter(hover);
    const double radius = diameter / 2;
    // Soft glow of the dot's colour.
    p.setPen(Qt::NoPen);
    // A halo 3 beyond the dot whose alpha rises from 0.1 to 0.3 with hover.
    p.setBrush(withAlpha(color, 0.1 + 0.2 * hover));
    p.drawEllipse(centre, radius + 3, radius + 3);
    // The dot's fill shifts from white to a faint tint of the port colour as hover rises, while
    // its ring thickens from 2 to 2.5.
    p.setBrush(mix(Qt::white, withAlpha(color, 0.15), hover));
    p.setPen(QPen(color, 2 + 0.5 * hover));
    p.drawEllipse(centre, radius, radius);
}

} // namespace

QList<GridDot> gridDots(const QSizeF &size)
{
    QList<GridDot> dots;
    // Dots every 20 units, edges included; a dot is major when both its indices are multiples of
    // 5, that is every 100 units. A 100 by 40 size gives 6 by 3 = 18 dots, of which (0,0) and
    // (100,0) are major.
    for (int j = 0; 20.0 * j <= size.height(); ++j) {
        for (int i = 0; 20.0 * i <= size.width(); ++i)
            dots.append({QPointF(20.0 * i, 20.0 * j), i % 5 == 0 && j % 5 == 0});
    }
    return dots;
}

void paintGrid(QPainter &painter, const QSizeF &size)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    for (const GridDot &dot : gridDots(size)) {
        painter.setBrush(dot.major ? QColor(tw::gridMajor) : QColor(tw::gridMinor));
        // Major dots are drawn larger as well as in their own colour.
        const double r = dot.major ? 1.4 : 0.9;
        painter.drawEllipse(dot.at, r, r);
    }
    painter.restore();
}

QPixmap canvasBackground(const QSize &size, qreal devicePixelRatio)
{
    // The pixmap is sized in device pixels and then told its ratio, so painting uses logical
    // coordinates: 800 by 600 at ratio 2 gives a 1600 by 1200 pixmap drawn over 800 by 600.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(QColor(tw::canvas));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paintGrid(p, QSizeF(size));
    return pixmap;
}

QPainterPath linkPath(QPointF from, QPointF to)
{
    const auto [c1, c2] = geo::linkControlPoints(from, to);
    QPainterPath path(from);
    path.cubicTo(c1, c2, to);
    return path;
}

QRectF linkPaintBounds(QPointF from, QPointF to)
{
    // A cubic curve stays inside the hull of its four points; the margin
    // covers the glow's half width and the arrow head.
    constexpr double kMargin = 8;
    const auto [c1, c2] = geo::linkControlPoints(from, to);
    // The bounds are the box around both anchors and both control points, which contains the whole
    // curve.
    const double left = std::min({from.x(), to.x(), c1.x(), c2.x()});
    const double right = std::max({from.x(), to.x(), c1.x(), c2.x()});
    const double top = std::min({from.y(), to.y(), c1.y(), c2.y()});
    const double bottom = std::max({from.y(), to.y(), c1.y(), c2.y()});
    return QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-kMargin, -kMargin, kMargin, kMargin);
}

QRectF cardPaintBounds(const WorkflowNode &node)
{
    // The shadow reaches 11 beyond the sides and 19 below, the badge 7 above,
    // the port dots' glow 13 beyond the sides.
    constexpr double kMargin = 24;
    // 24 is above the largest reach listed, the shadow's 19 below the card.
    return geo::nodeBox(node).adjusted(-kMargin, -kMargin, kMargin, kMargin);
}

namespace {
// Edges drawn alike, gathered into one path: each fill is one pass of the
// rasteriser. Only cheap shapes are gathered (one-pixel lines, arrow heads):
// a wide stroke's outline gathered over many edges overflows the
// rasteriser's cell pool, which then walks the whole outline once per band
// of rows, so those are stroked edge by edge.
struct EdgeBatch {
    QColor color;
    QPainterPath path;
};

QPainterPath &batchFor(std::vector<EdgeBatch> &batches, const QColor &color)
{
    // Linear search by colour; edges come in few distinct colours. push_back may move the vector,
    // so the returned reference is only used straight away.
    for (EdgeBatch &batch : batches) {
        if (batch.color == color)
            return batch.path;
    }
    batches.push_back({color, QPainterPath()});
    // Winding fill keeps overlapping arrow heads or lines in one path filled solid instead of
    // cancelling each other out.
    batches.back().path.setFillRule(Qt::WindingFill);
    return batches.back().path;
}

// The point of the cubic (p0, p1, p2, p3) blossomed at (u, v, w): with all
// three equal it is the curve at that parameter; the piece of the curve
// between t0 and t1 has the control points (t0,t0,t0), (t0,t0,t1),
// (t0,t1,t1), (t1,t1,t1).
QPointF blossom(const QPointF (&c)[4], double u, double v, double w)
{
    auto lerp = [](QPointF a, QPointF b, double t) { return a + (b - a) * t; };
    // De Casteljau's steps, each level at its own parameter; blossom(c, 0, 0, 0) is c[0] and
    // blossom(c, 1, 1, 1) is c[3].
    const QPointF a[3] = {lerp(c[0], c[1], u), lerp(c[1], c[2], u), lerp(c[2], c[3], u)};
    const QPointF b[2] = {lerp(a[0], a[1], v), lerp(a[1], a[2], v)};
    return lerp(b[0], b[1], w);
}

QRectF hull(const QPointF (&c)[4])
{
    const double left = std::min({c[0].x(), c[1].x(), c[2].x(), c[3].x()});
    const double right = std::max({c[0].x(), c[1].x(), c[2].x(), c[3].x()});
    const double top = std::min({c[0].y(), c[1].y(), c[2].y(), c[3].y()});
    const double bottom = std::max({c[0].y(), c[1].y(), c[2].y(), c[3].y()});
    // A level or upright curve's hull would be empty, and QRectF never
    // contains or meets an empty rectangle: give it a sliver of thickness.
    constexpr double kSliver = 1e-3;
    // A level curve at y = 50 gets a hull from y 50 to 50.001, which intersects or is contained
    // like any other rectangle.
    return QRectF(QPointF(left, top), QPointF(std::max(right, left + kSliver), std::max(bottom, top + kSliver)));
}
} // namespace

QPainterPath visibleLinkPath(QPointF from, QPointF to, const QRectF &visible)
{
    // Wider than half the widest stroke and its round cap: a piece left out
    // ends where nothing of it can reach the visible rectangle.
    constexpr double kMargin = 8;
    // About the length of a piece, in world units.
    constexpr double kPiece = 160;
    const auto [c1, c2] = geo::linkControlPoints(from, to);
    const QPointF c[4] = {from, c1, c2, to};
    const QRectF bounds = hull(c);
    const QRectF reach = visible.adjusted(-kMargin, -kMargin, kMargin, kMargin);
    // When the whole curve lies near the visible area, it is returned uncut.
    if (reach.contains(bounds))
        return linkPath(from, to);
    // One piece per about 160 units of hull width plus height: an 800 by 160 hull gives 960 / 160
    // = 6 pieces. The clamp keeps a tiny curve at one piece and a huge one at 256.
    const int pieces = std::clamp(int(std::ceil((bounds.width() + bounds.height()) / kPiece)), 1, 256);
    QPainterPath path;
    bool joined = false;
    for (int i = 0; i < pieces; ++i) {
        const double t0 = double(i) / pieces, t1 = double(i + 1) / pieces;
        const QPointF piece[4] = {blossom(c, t0, t0, t0), blossom(c, t0, t0, t1), blossom(c, t0, t1, t1),
                                  blossom(c, t1, t1, t1)};
        // Each piece stays inside the hull of its own control points, so a hull that misses the
        // margin-widened area means nothing of that piece can show; the next kept piece starts a
        // new subpath.
        if (!reach.intersects(hull(piece))) {
            joined = false;
            continue;
        }
        if (!joined)
            path.moveTo(i == 0 ? from : piece[0]);
        path.cubicTo(piece[1], piece[2], i + 1 == pieces ? to : piece[3]);
        joined = true;
    }
    // Empty when no piece comes near the visible area.
    return path;
}

size_t qHash(const EdgeStroke &stroke, size_t seed)
{
    // Hashes every field of the stroke, so paintEdges can keep strokes in a QSet and skip an edge
    // that would be drawn exactly like one already taken.
    return qHashMulti(seed, stroke.from.x(), stroke.from.y(), stroke.to.x(), stroke.to.y(), stroke.color.rgba(),
                      stroke.width, stroke.selected);
}

EdgeStroke edgeStroke(const WorkflowEdge &edge, QPointF from, QPointF to, const EdgeView &view)
{
    // Colour and width come from the look rules given the run statuses and the selected and
    // hovered edge ids; only the selected edge has selected set.
    return {from, to, workflow_look::edgeColor(edge, view.statuses, view.selectedEdgeId),
            workflow_look::edgeWidth(edge, view.selectedEdgeId, view.hoverEdgeId), view.selectedEdgeId == edge.id};
}

void strokeEdges(QPainter &painter, const std::vector<EdgeStroke> &edges, const std::optional<QRectF> &visible,
                 double scale)
{
    // Below the detail scale each edge becomes one thin line, without glow or arrow head.
    const bool detailed = scale >= kDetailScale;
    // Glows under lines under arrow heads.
    std::vector<EdgeStroke> strokes;
    std::vector<QPainterPath> paths;
    std::vector<EdgeBatch> thinLines, arrows;
    for (const EdgeStroke &edge : edges) {
        QPainterPath path = visible ? visibleLinkPath(edge.from, edge.to, *visible) : linkPath(edge.from, edge.to);
        if (!detailed) {
            // One thin line, without glow or arrow head.
            batchFor(thinLines, edge.color).addPath(path);
            continue;
        }
        // The arrow head goes into the batch even when clipping left the line's path empty.
        batchFor(arrows, edge.color).addPolygon(arrowHead(edge.to));
        if (!path.isEmpty()) {
            strokes.push_back(edge);
            paths.push_back(std::move(path));
        }
    }
    painter.save();
    // The order of the passes sets the stacking: every glow, 3 wider and at 0.35 alpha when
    // selected or 0.2 otherwise, lies under every line, and the batched arrow heads are filled
    // last, above all of them.
    for (size_t i = 0; i < strokes.size(); ++i)
        strokePath(painter, paths[i], withAlpha(strokes[i].color, strokes[i].selected ? 0.35 : 0.2),
                   strokes[i].width + 3);
    for (size_t i = 0; i < strokes.size(); ++i)
        strokePath(painter, paths[i], strokes[i].color, strokes[i].width);
    for (const EdgeBatch &batch : thinLines) {
        // A cosmetic pen draws one pixel wide without building an outline.
        QPen pen(batch.color, 1);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(batch.path);
    }
    painter.setPen(Qt::NoPen);
    for (const EdgeBatch &batch : arrows) {
        painter.setBrush(batch.color);
        painter.drawPath(batch.path);
    }
    painter.restore();
}

int paintEdges(QPainter &painter, const WorkflowGraph &graph, const WorkflowNodeIndex &nodes, const EdgeView &view,
               double scale)
{
    std::vector<EdgeStroke> strokes;
    QSet<EdgeStroke> drawn;
    for (const WorkflowEdge &edge : graph.edges) {
        const WorkflowNode *source = nodes.find(edge.fromNodeId);
        const WorkflowNode *target = nodes.find(edge.toNodeId);
        // An edge whose source or target is not in the node index is not drawn.
        if (!source || !target)
            continue;
        if (view.part != EdgePart::All) {
            const bool moving = view.movingNodeId == edge.fromNodeId || view.movingNodeId == edge.toNodeId;
            // When only part of the edges is asked for, the Moving part keeps just the edges
            // touching the moving node and any other part keeps just the rest.
            if (moving != (view.part == EdgePart::Moving))
                continue;
        }
        const QPointF a = geo::outputAnchor(*source), b = geo::inputAnchor(*target);
        // Edges whose paint bounds miss the visible area are skipped before any stroke is built.
        if (view.visible && !view.visible->intersects(linkPaintBounds(a, b)))
            continue;
        EdgeStroke stroke = edgeStroke(edge, a, b, view);
        // Two edges joining the same anchors with the same colour, width and selection would paint
        // the same pixels, so only the first is stroked.
        if (drawn.contains(stroke))
            continue;
        drawn.insert(stroke);
        strokes.push_back(std::move(stroke));
    }
    strokeEdges(painter, strokes, view.visible, scale);
    // The count of distinct strokes handed to strokeEdges.
    return int(strokes.size());
}

void paintDraftConnection(QPainter &painter, const WorkflowNodeIndex &nodes, const WorkflowDraftConnection &draft)
{
    const WorkflowNode *source = nodes.find(draft.fromNodeId);
    // Without a known source node there is nothing to anchor the draft to.
    if (!source)
        return;
    painter.save();
    const QPainterPath path = linkPath(geo::outputAnchor(*source), draft.end);
    QColor glow(tw::draftConnection);
    // A 90-of-255 glow 4 wide under the 2-wide line.
    glow.setAlpha(90);
    strokePath(painter, path, glow, 4);
    strokePath(painter, path, tw::draftConnection, 2);
    drawArrow(painter, draft.end, tw::draftConnection);
    painter.restore();
}

double portDiameter(double hover) { return 12.0 + 4.0 * std::clamp(hover, 0.0, 1.0); }

void paintNodeCard(QPainter &painter, const WorkflowNode &node, const NodeCardView &view)
{
    const QRectF box = geo::nodeBox(node);
    const WorkflowNodeTypeLook look = workflow_look::typeLook(node.type);
    const std::optional<WorkflowRunStatusLook> status = workflow_look::statusLook(view.status);
    // Capping the radius at half the height turns a short card into a pill: a terminal card 40
    // high gets radius 20 instead of 30.
    const double radius = std::min(look.terminal ? 30.0 : 12.0, box.height() / 2);
    const double hover = std::clamp(view.hover, 0.0, 1.0);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // Selection wins over run status, which wins over the default shadow.
    QColor shadow = view.selected ? withAlpha(tw::selection, 0.22)
                    : status      ? withAlpha(status->color, 0.15)
                                  : QColor(tw::cardShadow);
    // The ternary binds before the addition: 22 when selected, otherwise 18 rising to 22 with
    // hover.
    const double blur = view.selected ? 22 : 18 + 4 * hover;
    paintShadow(painter, box, radius, shadow, blur, 8);

    painter.setPen(Qt::NoPen);
    painter.setBrush(status ? status->cardFill : QColor(tw::cardFill));
    painter.drawRoundedRect(box, radius, radius);
    // Terminal cards get a faint accent gradient painted over the base fill.
    if (look.terminal) {
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, withAlpha(look.accent, 0.1));
        gradient.setColorAt(1, withAlpha(look.accent, 0.03));
        painter.setBrush(gradient);
        painter.drawRoundedRect(box, radius, radius);
        paintTerminalContent(painter, box, node, look);
    } else {
        paintRegularContent(painter, box, node, look);
    }

    QPen border;
    if (view.selected)
        border = QPen(QColor(tw::selection), 2);
    else if (status)
        border = QPen(status->color, 1.8);
    else
        border = QPen(mix(tw::cardBorder, withAlpha(look.accent, 0.55), hover), 1 + 0.5 * hover);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    // Insetting by half the pen width keeps the stroke inside the card: a 1.5 pen insets by 0.75
    // and the radius shrinks by the same amount.
    const double inset = border.widthF() / 2;
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);

    if (status)
        paintBadge(painter, box, *status);
    const QString kind = node.kind();
    // Input-kind nodes get no input dot and output-kind nodes no output dot; a card marked as
    // connection target shows its input dot in the selection colour.
    if (kind != QLatin1String("input"))
        paintPort(painter, geo::inputAnchor(node), view.connectionTarget ? QColor(tw::selection) : QColor(tw::portIdle),
                  view.inputPortHover);
    if (kind != QLatin1String("output"))
        paintPort(painter, geo::outputAnchor(node), look.accent, view.outputPortHover);
    painter.restore();
}

void paintNodeCardOutline(QPainter &painter, const WorkflowNode &node, const NodeCardView &view)
{
    const QRectF box = geo::nodeBox(node);
    const WorkflowNodeTypeLook look = workflow_look::typeLook(node.type);
    const std::optional<WorkflowRunStatusLook> status = workflow_look::statusLook(view.status);
    const double radius = std::min(look.terminal ? 30.0 : 12.0, box.height() / 2);
    painter.save();
    QColor border = view.selected ? QColor(tw::selection) : status ? status->color : withAlpha(look.accent, 0.55);
    QPen pen(border, 1.5);
    // A cosmetic pen stays 1.5 device pixels at any zoom; this form has no shadow, content, badge
    // or ports.
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(status ? status->cardFill : QColor(tw::cardFill));
    painter.drawRoundedRect(box, radius, radius);
    painter.restore();
}

void paintLasso(QPainter &painter, const WorkflowLasso &lasso)
{
    painter.save();
    QColor fill(tw::selection);
    // A fill at 34 of 255 alpha leaves the nodes under the lasso readable.
    fill.setAlpha(34);
    painter.setBrush(fill);
    painter.setPen(QPen(QColor(tw::selection), 1.5));
    painter.drawRect(lasso.rect());
    painter.restore();
}

} // namespace workflow_paint
