/*
 * Paints text wrapped at word boundaries, or anywhere when a word is too wide, onto at most
 * m_maxLines lines; the last line holds all the remaining text, elided on the right. layoutLines
 * does the wrapping and is run afresh by painting, heightForWidth and isElided, so nothing is
 * cached. The setters and font changes only ask for new geometry and a repaint.
 */
#include "ui/elided_label.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace ui {

ElidedLabel::ElidedLabel(const QString &text, int maxLines, QWidget *parent)
    : QWidget(parent), m_text(text), m_maxLines(std::max(maxLines, 1)), m_color(palette().color(QPalette::WindowText))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width makes layouts ask heightForWidth, so the label grows taller as it narrows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ElidedLabel::setText(const QString &text)
{
    m_text = text;
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ElidedLabel::setMaxLines(int lines)
{
    m_maxLines = std::max(lines, 1);
    updateGeometry();
    update();
}

QStringList ElidedLabel::layoutLines(int width, bool *elided) const
{
    QStringList lines;
    if (elided)
        *elided = false;
    // Empty text or no width gives no lines, yet heightForWidth still reserves one line.
    if (m_text.isEmpty() || width <= 0)
        return lines;
    const QFontMetrics fm(font());
    // Line breaks in the text count as line ends.
    QString text = m_text;
    // QTextLayout breaks at LineSeparator but not at a plain newline.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // On the last allowed line, the rest of the text is joined with spaces and elided to the
        // width. With maxLines 1, this is the very first line, so the whole text is elided onto
        // it.
        if (lines.size() == m_maxLines - 1) {
            const QString rest = text.mid(line.textStart());
            const QString cut = fm.elidedText(QString(rest).replace(QChar::LineSeparator, QLatin1Char(' ')),
                                              Qt::ElideRight, width);
            if (elided)
                *elided = cut != rest;
            lines << cut;
            break;
        }
        // The separator that ended the line is dropped so it is not drawn.
        lines << text.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator);
    }
    layout.endLayout();
    return lines;
}

bool ElidedLabel::isElided() const
{
    bool elided = false;
    layoutLines(width(), &elided);
    return elided;
}

int ElidedLabel::heightForWidth(int width) const
{
    const int lines = std::max<int>(1, int(layoutLines(width).size()));
    return lines * QFontMetrics(font()).lineSpacing();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    // The preferred width is the text on one line, capped at 480.
    return QSize(std::min(fm.horizontalAdvance(m_text), 480), fm.lineSpacing());
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(20, QFontMetrics(font()).lineSpacing()); }

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(m_color);
    const QFontMetrics fm(font());
    // drawText takes a baseline, so the first line sits at the ascent.
    int y = fm.ascent();
    for (const QString &line : layoutLines(width())) {
        p.drawText(0, y, line);
        y += fm.lineSpacing();
    }
}

void ElidedLabel::changeEvent(QEvent *event)
{
    // A font change alters the metrics and the wrapping, so the geometry is asked for again.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace ui
