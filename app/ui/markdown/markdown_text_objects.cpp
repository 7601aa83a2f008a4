/*
 * Sizes and draws the two inline object types a text document's layout hands to this handler. A
 * formula is measured from the renderer's picture once it is Ready, otherwise from its TeX source
 * set in a monospace font, and is then padded above or below so its baseline lines up with the
 * text's. A swatch is a fixed-size outlined dot of the format's colour, with a gap before it.
 */
#include "ui/markdown/markdown_text_objects.h"

#include "core/tex/tex_formula_source.h"
#include "ui/markdown/markdown_style.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextCharFormat>
#include <QTextDocument>

using namespace markdown_objects;

namespace {

constexpr qreal kSwatchSize = 10;
constexpr qreal kSwatchGap = 4;

QFont sourceFont(const QTextFormat &format)
{
    // One pixel smaller than the run's pixel size, never below 1: a 14 px run gives 13 px.
    return theme::font::mono(qMax(1, format.toCharFormat().font().pixelSize() - 1));
}

} // namespace

MarkdownTextObjects::MarkdownTextObjects(TexFormulaSource *renderer, QObject *parent)
    : QObject(parent), m_renderer(renderer)
{}

void MarkdownTextObjects::install(QTextDocument *document)
{
    // Needed on each document before it is laid out; both object types go to this one handler.
    document->documentLayout()->registerHandler(Formula, this);
    document->documentLayout()->registerHandler(Swatch, this);
}

QString MarkdownTextObjects::formulaKey(const QTextFormat &format)
{
    if (format.objectType() != Formula)
        return QString();
    return TexFormulaSource::keyOf(format.stringProperty(FormulaTex), format.boolProperty(FormulaDisplay));
}

MarkdownTextObjects::FormulaBox MarkdownTextObjects::formulaBox(const QTextFormat &format) const
{
    FormulaBox box;
    const qreal emPx = format.doubleProperty(FormulaEmPx);
    // With no renderer, or a formula not yet Ready, the source-text branch below measures it.
    const TexFormula *formula = m_renderer ? m_renderer->find(formulaKey(format)) : nullptr;
    if (formula && formula->state == TexFormula::State::Ready) {
        box.rendered = true;
        box.width = formula->width(emPx);
        box.ascent = formula->ascent(emPx);
        box.descent = formula->descent(emPx);
    } else {
        const QFontMetricsF fm(sourceFont(format));
        box.width = fm.horizontalAdvance(format.stringProperty(FormulaSource));
        box.ascent = fm.ascent();
        box.descent = fm.descent();
    }
    // The layout centres a middle-aligned object half an x-height above the
    // baseline; padding one side puts the object's own baseline on the line's.
    const qreal halfX = QFontMetrics(format.toCharFormat().font()).xHeight() / 2.0;
    // For example: ascent 10, descent 4 and x-height 7 give a lift of 6, which is at least 3.5, so
    // 2.5 is padded below.
    const qreal lift = box.ascent - box.descent;
    if (lift >= halfX)
        box.padBottom = lift - halfX;
    else
        box.padTop = halfX - lift;
    return box;
}

QSizeF MarkdownTextObjects::intrinsicSize(QTextDocument *, int, const QTextFormat &format)
{
    if (format.objectType() == Swatch)
        return QSizeF(kSwatchSize + kSwatchGap, kSwatchSize);
    // Asked before measuring, so rendering starts; until it is done, the source text's size is
    // returned.
    if (m_renderer)
        m_renderer->request(format.stringProperty(FormulaTex), format.boolProperty(FormulaDisplay));
    const FormulaBox box = formulaBox(format);
    return QSizeF(box.width, box.padTop + box.ascent + box.descent + box.padBottom);
}

void MarkdownTextObjects::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int,
                                     const QTextFormat &format)
{
    const QTextCharFormat charFormat = format.toCharFormat();
    if (format.objectType() == Swatch) {
        const QColor color = format.colorProperty(SwatchColor);
        // The gap is part of the object's width; the dot sits past it, centred vertically in the
        // rect.
        const QRectF dot(rect.left() + kSwatchGap, rect.center().y() - kSwatchSize / 2, kSwatchSize, kSwatchSize);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(MarkdownStyle::withAlpha(charFormat.foreground().color(), 0.25), 1));
        painter->setBrush(color);
        // Inset half a pixel so the 1 px outline stays inside the dot's box.
        painter->drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
        return;
    }
    const FormulaBox box = formulaBox(format);
    const QColor color = charFormat.foreground().color();
    const qreal baseline = rect.top() + box.padTop + box.ascent;
    if (box.rendered) {
        // Without a paint device the picture is asked for at ratio 1.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QImage image = m_renderer
                                 ? m_renderer->image(formulaKey(format), color, format.doubleProperty(FormulaEmPx), dpr)
                                 : QImage();
        // No picture yet: nothing is drawn and the reserved space stays empty.
        if (!image.isNull())
            painter->drawImage(QRectF(rect.left(), baseline - box.ascent, box.width, box.ascent + box.descent), image);
        return;
    }
    painter->save();
    painter->setFont(sourceFont(format));
    painter->setPen(color);
    painter->drawText(QPointF(rect.left(), baseline), format.stringProperty(FormulaSource));
    painter->restore();
}
