#pragma once
// How much one paint of the workflow canvas may draw. A zoom step or the
// first paint of a graph would otherwise redraw every visible card and
// restroke every edge in one frame; with the budget spent, the rest is shown
// as it was drawn before (scaled to the new view), or as a plain box for a
// card never drawn, and the canvas paints again to finish.
//
// Everything a paint draws counts: each card it shows (copied, drawn afresh
// or as a stand-in) against the cards' share of the screen, each edge it
// looks at and each it strokes, also within one band of the edge layer, so
// that no file the loader takes, however its cards and edges pile up on one
// place, makes a paint longer than a few frames.
//
// Counts bound the work of a paint on any machine; time bounds it where
// those counts cost more than a frame (a slow or busy machine, a card's
// shadow and text at a large zoom). Each paint still looks at some edges,
// strokes one and draws one card of each look, so the paints always finish, and a graph of a
// few cards is always finished in its first paint: no clock applies to it.
#include <QElapsedTimer>

struct WorkflowPaintBudget {
    // Card pictures drawn afresh where only the zoom or the first sight of
    // a card asks for one (a card whose look changed is always redrawn).
    int cards = 3;
    // The same for cards in the plain look of a small zoom, which cost a
    // small share of a whole card.
    int plainCards = 40;
    // The cards a paint shows at most, topmost first: their paint bounds on
    // screen may cover the canvas this many times over (cards laid out side
    // by side cover it less than three times, their shadows and ports
    // included; copying that many pixels takes a few milliseconds), and no more than kCardsShown of them. Cards below those, in
    // a pile deeper than that, are hidden by the ones above and not drawn.
    static constexpr double kCardCover = 4.0;
    static constexpr int kCardsShown = 2500;
    // Edges stroked into the edge layer, counted per band of the layer an
    // edge crosses: a thin line of a small zoom counts 1, an edge with its
    // glow and arrow head kEdgeCost.
    int edges = 120;
    static constexpr int kEdgeCost = 4;
    // Edges looked at while stroking bands: 1 for each whose bounds are
    // compared with a band, kEdgeLookCost for each in the band whose look is
    // worked out and compared with those already stroked there.
    int edgeLooks = 400000;
    static constexpr int kEdgeLookCost = 16;
    // Into the paint (from its start): no further edge is stroked after
    // kEdgesMs, no further card drawn afresh after kCardsMs. What the paint
    // copies and the stand-ins it shows take a few milliseconds more.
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
    // Whether more edges may be looked at, always in a paint that has not
    // looked at or stroked any yet; whether another may be stroked, always
    // in a paint that has stroked none yet (so each paint gets on).
    bool edgesAllowed() const { return m_edgeWork == 0 || edgesLeft(); }
    bool strokeAllowed() const { return m_strokes == 0 || edgesLeft(); }
    void edgesLooked(int cost)
    {
        edgeLooks -= cost;
        ++m_edgeWork;
    }
    void edgeStroked(int cost)
    {
        edges -= cost;
        ++m_edgeWork;
        ++m_strokes;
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
    bool edgesLeft() const { return edges > 0 && edgeLooks > 0 && within(kEdgesMs); }
    bool within(double ms) const { return !m_timed || !m_clock.isValid() || m_clock.nsecsElapsed() < ms * 1e6; }
    bool m_timed = false;
    int m_edgeWork = 0;
    int m_strokes = 0;
    int m_cardsDrawn = 0;
    int m_plainDrawn = 0;
    QElapsedTimer m_clock;
};
