/*
 * Keeps the full text in m_text and shows a copy cut with an ellipsis to the width inside the
 * margins, recomputed on each new text and each resize. The full text is also the tooltip. The
 * size hints ask for the whole text but accept any width down to zero.
 */
#include "features/cases/ui/elided_label.h"

#include <QResizeEvent>

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    // An Ignored horizontal policy lets the layout squeeze the label below its text width, which
    // is what makes cutting happen.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_text = text;
    setToolTip(text);
    refresh();
}

void ElidedLabel::setColor(const QColor &color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    setPalette(pal);
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(0, fontMetrics().height()); }

QSize ElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(m_text) + margins.left() + margins.right(),
                 fontMetrics().height() + margins.top() + margins.bottom());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refresh();
}

void ElidedLabel::refresh()
{
    // The room inside the margins: a label indented under an icon has less.
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, qMax(0, contentsRect().width()));
    // Skips setText when the cut text is unchanged, as on a resize that keeps the same cut.
    if (shown != text())
        QLabel::setText(shown);
}
