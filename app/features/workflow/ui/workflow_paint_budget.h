#pragma once
// How much drawing afresh one paint of the workflow canvas may do. A zoom
// step or the first paint of a graph would otherwise redraw every visible
// card and restroke every edge in one frame; with the budget spent, the rest
// is shown as it was drawn before (scaled to the new view), or as a plain
// box for a card never drawn, and the canvas paints again to finish.
//
// Counts bound the work of a paint on any machine; time bounds it where
// those counts cost more than a frame (a slow or busy machine, a card's
// shadow and text at a large zoom). Each paint still strokes one band of
// edges and draws one card of each look, so the paints always finish, and
// a graph of a few cards is always finished in its first paint: no clock
// applies to it.
#include <QElapsedTimer>

struct WorkflowPaintBudget {
    // Card pictures drawn afresh where only the zoom or the first sight of
    // a card asks for one (a card whose look changed is always redrawn).
    int cards = 3;
    // The same for cards in the plain look of a small zoom, which cost a
    // small share of a whole card. A plain card never drawn is drawn at once.
    int plainCards = 40;
    // Edges stroked into the edge layer, counted per band of the layer an
    // edge crosses: a thin line of a small zoom counts 1, an edge with its
    // glow and arrow head kEdgeCost.
    int edges = 120;
    static constexpr int kEdgeCost = 4;
    // Into the paint (from its start): no further band of edges is stroked
    // after kEdgesMs, no further card drawn afresh after kCardsMs. What the
    // paint copies and the stand-ins it shows take a few milliseconds more.
    static constexpr double kEdgesMs = 3.5;
    static constexpr double kCardsMs = 6.5;
    // Tests count paints and compare stand-ins with the finished look: only
    // the counts decide there, however busy the machine running them is.
    static inline bool untimedForTesting = false;
    // Something was shown stale or left out: the canvas paints again.
    bool leftOver = false;

    // Starts the clock of a paint of a graph with these many nodes and
    // edges; a graph within the counts gets none.
    void start(qsizetype nodes, qsizetype edgeCount)
    {
        m_timed = !untimedForTesting && (nodes > cards || edgeCount * kEdgeCost > edges);
        m_clock.start();
    }
    // Whether another band of edges may be stroked, and takes it with its
    // cost (kEdgeCost or 1 per edge stroked in it, at least 1).
    bool bandAllowed() const { return edges > 0 && (m_bands == 0 || within(kEdgesMs)); }
    void bandStroked(int cost)
    {
        edges -= cost;
        ++m_bands;
    }
    // Whether another card picture, plain or whole, may be drawn afresh,
    // and takes it.
    bool cardAllowed(bool plain) const
    {
        return (plain ? plainCards : cards) > 0 && ((plain ? m_plainDrawn : m_cardsDrawn) == 0 || within(kCardsMs));
    }
    void cardDrawn(bool plain)
    {
        --(plain ? plainCards : cards);
        ++(plain ? m_plainDrawn : m_cardsDrawn);
    }

private:
    bool within(double ms) const { return !m_timed || !m_clock.isValid() || m_clock.nsecsElapsed() < ms * 1e6; }
    bool m_timed = false;
    int m_bands = 0;
    int m_cardsDrawn = 0;
    int m_plainDrawn = 0;
    QElapsedTimer m_clock;
};
