#pragma once
// One TeX formula as the renderer knows it.
#include <QByteArray>
#include <QRectF>
#include <QString>

struct TexFormula {
    enum class State {
        Pending,
        Ready,
        Failed
    };

    State state = State::Pending;
    // Self-contained SVG whose paint is "currentColor" (set when drawing).
    QByteArray svg;
    // In formula units, 1000 to the em; y = 0 is the baseline, negative above it.
    QRectF viewBox;
    QString error;

    // Width, height above and depth below the baseline, in pixels at `emPx`.
    qreal width(qreal emPx) const { return viewBox.width() / 1000.0 * emPx; }
    qreal ascent(qreal emPx) const { return -viewBox.top() / 1000.0 * emPx; }
    qreal descent(qreal emPx) const { return viewBox.bottom() / 1000.0 * emPx; }
};
