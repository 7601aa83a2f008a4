#pragma once
// How much drawing afresh one paint of the workflow canvas may do. A zoom
// step or the first paint of a graph would otherwise redraw every visible
// card and restroke every edge in one frame; with the budget spent, the rest
// is shown as it was drawn before (scaled to the new view), or as a plain
// box for a card never drawn, and the canvas paints again to finish. Counts,
// not time: the same graph takes the same frames to finish, and a graph of
// a few cards is always finished in its first paint.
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
    // Something was shown stale or left out: the canvas paints again.
    bool leftOver = false;
};
