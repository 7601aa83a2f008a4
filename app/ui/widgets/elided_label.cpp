#include "ui/widgets/elided_label.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace ui {

ElidedLabel::ElidedLabel(const QString &text, int maxLines, QWidget *parent)
    : QWidget(parent), m_text(text), m_maxLines(std::max(maxLines, 1)), m_color(palette().color(QPalette::WindowText))
{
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
    m_text = text;
    if (m_textToolTip)
        setToolTip(text);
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
    setToolTip(on ? m_text : QString());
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
    if (m_text.isEmpty() || width <= 0)
        return lines;
    const QFontMetrics fm(font());
    // Line breaks in the text count as line ends.
    QString text = m_text;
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
        if (lines.size() == m_maxLines - 1) {
            const QString rest = text.mid(line.textStart());
            const QString cut =
                fm.elidedText(QString(rest).replace(QChar::LineSeparator, QLatin1Char(' ')), Qt::ElideRight, width);
            if (elided)
                *elided = cut != rest;
            lines << cut;
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator);
    }
    layout.endLayout();
    return lines;
}

bool ElidedLabel::isElided() const
{
    bool elided = false;
    layoutLines(contentsRect().width(), &elided);
    return elided;
}

QString ElidedLabel::shownText() const { return layoutLines(contentsRect().width()).join(QLatin1Char('\n')); }

int ElidedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int lines = std::max<int>(1, int(layoutLines(width - margins.left() - margins.right()).size()));
    return lines * QFontMetrics(font()).lineSpacing() + margins.top() + margins.bottom();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins margins = contentsMargins();
    return QSize(std::min(fm.horizontalAdvance(m_text), 480), fm.lineSpacing()) +
           QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(20, QFontMetrics(font()).lineSpacing()); }

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(m_color);
    const QRect area = contentsRect();
    const QStringList lines = layoutLines(area.width());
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
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace ui
