#pragma once
// What drawing a formula needs from whatever renders TeX: the kit's Markdown
// view is handed one and never learns how formulas are made.
#include "core/tex/tex_formula.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>

class TexFormulaSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The key a formula is known by: its source text and whether it is shown
    // as a display block.
    static QString keyOf(const QString &tex, bool display)
    {
        return (display ? QLatin1String("D:") : QLatin1String("I:")) + tex;
    }

    // The formula's current state; an unknown formula starts rendering now.
    virtual const TexFormula &request(const QString &tex, bool display) = 0;
    // Known formulas only; null for an unknown key.
    virtual const TexFormula *find(const QString &key) const = 0;
    // The formula drawn in `color` at `emPx` pixels to the em for a device
    // pixel ratio; null until it has been drawn (imageReady follows).
    virtual QImage image(const QString &key, const QColor &color, qreal emPx, qreal dpr) = 0;

Q_SIGNALS:
    void formulaChanged(const QString &key);
    void imageReady(const QString &key);
};
