/*
 * Lays out a list of short facts as lines joined by the separator, breaking only between facts.
 * lines() is the single layout: paintEvent draws its result one line spacing apart and
 * heightForWidth counts its lines, so the painted and the reserved heights agree at any width.
 * setParts trims the facts, drops blank ones and asks the layout to measure again.
 */
#include "ui/widgets/meta_line.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>

namespace ui {

MetaLine::MetaLine(QFont font, theme::Color color, QString separator, QWidget *parent)
    : QWidget(parent), m_font(std::move(font)), m_color(color), m_separator(std::move(separator))
{
    setFont(m_font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void MetaLine::setParts(const QStringList &parts)
{
    m_parts.clear();
    for (const QString &part : parts)
        if (!part.trimmed().isEmpty())
            m_parts << part.trimmed();
    updateGeometry();
    update();
}

QStringList MetaLine::lines(int width) const
{
    // Whole pixels rounded up: elidedText() measures fractional advances
    // and would cut a line that just fits.
    const QFontMetricsF fm(m_font);
    const auto fits = [&](const QString &text) { return int(std::ceil(fm.horizontalAdvance(text))) <= width; };
    QStringList lines;
    QString current;
    for (const QString &part : m_parts) {
        const QString joined = current.isEmpty() ? part : current + m_separator + part;
        // The first fact on a line always starts it, even when it alone is too wide; it is elided
        // below rather than dropped.
        if (current.isEmpty() || fits(joined)) {
            current = joined;
            continue;
        }
        // The fact that did not fit opens the next line, so no line begins or ends with a
        // separator.
        lines << current;
        current = part;
    }
    if (!current.isEmpty())
        lines << current;
    for (QString &line : lines)
        if (!fits(line))
            line = fm.elidedText(line, Qt::ElideRight, qMax(0, width));
    return lines;
}

int MetaLine::heightForWidth(int width) const { return int(lines(width).size()) * QFontMetrics(m_font).lineSpacing(); }

QSize MetaLine::sizeHint() const
{
    const QFontMetrics fm(m_font);
    // Preferred size puts every fact on one line; the height is zero when there is nothing to
    // show.
    return QSize(fm.horizontalAdvance(m_parts.join(m_separator)), m_parts.isEmpty() ? 0 : fm.lineSpacing());
}

// Any width is acceptable because lines() wraps and elides.
QSize MetaLine::minimumSizeHint() const { return QSize(0, m_parts.isEmpty() ? 0 : QFontMetrics(m_font).lineSpacing()); }

void MetaLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(m_font);
    p.setPen(QColor(m_color));
    const int spacing = QFontMetrics(m_font).lineSpacing();
    int y = 0;
    for (const QString &line : lines(width())) {
        p.drawText(QRect(0, y, width(), spacing), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += spacing;
    }
}

} // namespace ui
