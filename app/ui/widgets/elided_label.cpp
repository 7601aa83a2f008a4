/*
 * Shows text in up to a set number of lines, cut with an ellipsis, through m_lines. shownAt(width)
 * yields the lines and whether anything was cut. Painting, heightForWidth() and the queries all
 * call it with the contents width, so they agree. sizeHint() offers one line of at most 480 px and
 * leaves the height to heightForWidth().
 */
#include "ui/widgets/elided_label.h"

#include <QEvent>
#include <QPainter>

namespace ui {

// The colour is read from the palette only once, here; later palette changes do not reach it.
ElidedLabel::ElidedLabel(const QString &text, int maxLines, QWidget *parent)
    : QWidget(parent), m_lines(maxLines, LineBreaks::kept), m_color(palette().color(QPalette::WindowText))
{
    m_lines.setText(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

ElidedLabel *ElidedLabel::rowLabel(QWidget *parent)
{
    auto *label = new ElidedLabel(QString(), 1, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // No height for width: the row's height is the label's.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setTextToolTip(true);
    return label;
}

void ElidedLabel::setText(const QString &text)
{
    m_lines.setText(text);
    // The tooltip follows the text only while setTextToolTip(true) is on.
    if (m_textToolTip)
        setToolTip(toolTipText(text));
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void ElidedLabel::setTextToolTip(bool on)
{
    m_textToolTip = on;
    setToolTip(on ? toolTipText(m_lines.text()) : QString());
}

void ElidedLabel::setMaxLines(int lines)
{
    m_lines.setMaxLines(lines);
    updateGeometry();
    update();
}

bool ElidedLabel::isElided() const { return shownAt(contentsRect().width()).elided; }

QString ElidedLabel::shownText() const { return shownAt(contentsRect().width()).lines.join(QLatin1Char('\n')); }

int ElidedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // Keeps at least one line, even for empty text. Example: 3 lines at 17 px spacing give 51 px
    // plus the margins.
    const int lines = std::max<int>(1, int(shownAt(width - margins.left() - margins.right()).lines.size()));
    return lines * QFontMetrics(font()).lineSpacing() + margins.top() + margins.bottom();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins margins = contentsMargins();
    // Only as much of the text as 480 pixels can show is measured.
    constexpr int kWidest = 480;
    const QString start = lineSizedStart(m_lines.text(), font(), kWidest).toString();
    return QSize(std::min(fm.horizontalAdvance(start), kWidest), fm.lineSpacing()) +
           QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

// Lets layouts shrink the label to 20 px wide and one line high, leaving the rest to elision.
QSize ElidedLabel::minimumSizeHint() const { return QSize(20, QFontMetrics(font()).lineSpacing()); }

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(m_color);
    const QRect area = contentsRect();
    const QStringList lines = shownAt(area.width()).lines;
    // Any alignment but top-left goes through drawText() with the lines joined. Top-left draws
    // each line from its baseline, one ascent below the top.
    if (m_alignment != (Qt::AlignLeft | Qt::AlignTop)) {
        p.drawText(area, int(m_alignment), lines.join(QLatin1Char('\n')));
        return;
    }
    const QFontMetrics fm(font());
    int y = area.top() + fm.ascent();
    for (const QString &line : lines) {
        p.drawText(area.left(), y, line);
        y += fm.lineSpacing();
    }
}

void ElidedLabel::changeEvent(QEvent *event)
{
    // The font sets the line spacing and text widths, so the geometry is redone.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace ui
