/*
 * Paints a rounded chip with an optional icon, text, grey suffix and close mark, and sizes itself
 * to fit them. The text width, the room left for text and the elided text are computed on demand
 * from the font size and the selected state, which uses a medium weight. That is why the setters
 * that change these call updateGeometry(). A release on the close mark emits removeRequested() in
 * place of the usual click; otherwise the chip acts as a QAbstractButton.
 */
#include "ui/widgets/chip.h"

#include "ui/look/icons.h"
#include "ui/widgets/elided_lines.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace ui {
namespace {
constexpr int kPadding = 10;
constexpr int kGap = 4;
// The widest text of a chip given no width: tags and names come from outside,
// and only as much of a text as its chip can show is measured.
constexpr int kWidestText = 4096;
} // namespace

Chip::Chip(const QString &text, QWidget *parent) : QAbstractButton(parent)
{
    setText(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void Chip::setTone(ChipTone tone)
{
    m_tone = tone;
    update();
}

void Chip::setAccent(theme::Color accent)
{
    m_accent = accent;
    update();
}

// Selecting switches to a medium weight, which changes the measured text width.
void Chip::setSelected(bool selected)
{
    m_selected = selected;
    updateGeometry();
    update();
}

void Chip::setSelectedTextColor(std::optional<theme::Color> color)
{
    m_selectedText = color;
    update();
}

void Chip::setLeadingIcon(std::optional<IconName> icon)
{
    m_icon = icon;
    updateGeometry();
    update();
}

void Chip::setSuffix(const QString &suffix)
{
    m_suffix = suffix;
    updateGeometry();
    update();
}

void Chip::setMaxTextWidth(int width)
{
    m_maxTextWidth = width;
    updateGeometry();
    update();
}

void Chip::setChipHeight(int height)
{
    m_height = height;
    updateGeometry();
    update();
}

void Chip::setFontSize(int pixelSize)
{
    m_fontSize = pixelSize;
    updateGeometry();
    update();
}

void Chip::setRemovable(bool removable)
{
    m_removable = removable;
    updateGeometry();
    update();
}

void Chip::setInteractive(bool interactive)
{
    m_interactive = interactive;
    // Stays clickable while removable so the close mark works. This reads m_removable as set
    // before the call, because setRemovable() leaves the attribute alone.
    setAttribute(Qt::WA_TransparentForMouseEvents, !interactive && !m_removable);
    setCursor(interactive ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(interactive ? Qt::StrongFocus : Qt::NoFocus);
}

int Chip::textWidth() const
{
    // The painted font (medium while selected), rounded up: elidedText()
    // measures fractional advances and would cut a text that just fits.
    const QFont font = theme::font::ui(m_fontSize, m_selected ? QFont::Medium : QFont::Normal);
    const int widest = m_maxTextWidth > 0 ? m_maxTextWidth : kWidestText;
    const int full =
        int(std::ceil(QFontMetricsF(font).horizontalAdvance(lineSizedStart(text(), font, widest).toString())));
    // Example: a 180 px text with a 120 px maximum gives 120; without a maximum the cap is 4096.
    return qMin(full, widest);
}

int Chip::textLeft() const { return kPadding + (m_icon ? m_fontSize + 2 + kGap : 0); }

int Chip::textRoom() const
{
    const QFontMetrics fm(theme::font::ui(m_fontSize, m_selected ? QFont::Medium : QFont::Normal));
    // The right edge is the close mark's left minus the gap, or else the right padding; the icon
    // slot and the suffix width then come off. Example: a plain chip 100 px wide gives 100 − 10 −
    // 10 = 80.
    return (m_removable ? removeRect().left() - kGap : width() - kPadding) - textLeft() -
           (m_suffix.isEmpty() ? 0 : fm.horizontalAdvance(m_suffix));
}

QString Chip::shownText() const
{
    const QFont font = theme::font::ui(m_fontSize, m_selected ? QFont::Medium : QFont::Normal);
    // Negative room, in a chip narrower than its parts, counts as zero.
    const int room = qMax(0, textRoom());
    return QFontMetrics(font).elidedText(lineSizedStart(text(), font, room).toString(), Qt::ElideRight, room);
}

QSize Chip::sizeHint() const
{
    const QFontMetrics fm(theme::font::ui(m_fontSize));
    const int iconSize = m_fontSize + 2;
    // Left to right: padding on both sides plus the text, then the icon slot and gap, the suffix,
    // and the gap plus the close mark.
    int width = kPadding * 2 + textWidth();
    if (m_icon)
        width += iconSize + kGap;
    if (!m_suffix.isEmpty())
        width += fm.horizontalAdvance(m_suffix);
    if (m_removable)
        width += kGap + iconSize;
    return QSize(width, m_height);
}

QRect Chip::removeRect() const
{
    const int iconSize = m_fontSize + 2;
    // The close mark has icon size, sits right-aligned inside the padding and is centred
    // vertically.
    return QRect(width() - kPadding - iconSize, (height() - iconSize) / 2, iconSize, iconSize);
}

void Chip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill, border, content;
    QColor suffix = theme::palette::textHint;
    if (m_selected) {
        fill = m_accent.withOpacity(0.10);
        border = m_accent.withOpacity(0.55);
        content = m_accent;
    } else if (m_tone == ChipTone::outline) {
        // Hover changes the fill only on interactive chips.
        fill = m_hovered && m_interactive ? QColor(theme::palette::fillSubtle) : QColor(theme::palette::white);
        border = theme::palette::borderStrong;
        content = theme::palette::textTertiary;
    } else {
        fill = m_hovered && m_interactive ? QColor(theme::palette::border) : QColor(theme::palette::fillGrey);
        border = theme::palette::border;
        content = theme::palette::textTertiary;
    }
    if (!isEnabled()) {
        // A disabled chip halves every alpha, the suffix's included.
        for (QColor *c : {&fill, &border, &content, &suffix})
            c->setAlphaF(float(c->alphaF() * 0.5));
    }
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    // The radius is capped at half the height, so a low chip becomes a full pill rather than
    // having overlapping corners.
    const qreal radius = qMin<qreal>(theme::metrics::kRadius, box.height() / 2);
    path.addRoundedRect(box, radius, radius);
    p.fillPath(path, fill);
    p.setPen(QPen(border, 1));
    p.drawPath(path);

    const int iconSize = m_fontSize + 2;
    int x = kPadding;
    if (m_icon) {
        paintIcon(p, *m_icon, content, QRectF(x, (height() - iconSize) / 2, iconSize, iconSize));
        x += iconSize + kGap;
    }
    const QFont font = theme::font::ui(m_fontSize, m_selected ? QFont::Medium : QFont::Normal);
    const QFontMetrics fm(font);
    p.setFont(font);
    QColor textColor = m_selected && m_selectedText ? QColor(*m_selectedText) : content;
    // The custom selected text colour skipped the faded content colour above, so it is halved here
    // on its own.
    if (!isEnabled() && m_selected && m_selectedText)
        textColor.setAlphaF(float(textColor.alphaF() * 0.5));
    p.setPen(textColor);
    const int available = textRoom();
    const QString shown = shownText();
    p.drawText(QRect(x, 0, qMax(0, available), height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    // The suffix starts right after the elided text actually drawn, not at the end of the room.
    x += fm.horizontalAdvance(shown);
    if (!m_suffix.isEmpty()) {
        p.setPen(suffix);
        p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, m_suffix);
    }
    if (m_removable)
        paintIcon(p, "close"_icon, content, removeRect());
}

void Chip::mouseReleaseEvent(QMouseEvent *event)
{
    // The hit area is the close mark grown by 3 px on each side. Returning before the base handler
    // means clicked() is not emitted; setDown(false) clears the pressed look the press set.
    if (m_removable && event->button() == Qt::LeftButton &&
        removeRect().adjusted(-3, -3, 3, 3).contains(event->pos())) {
        setDown(false);
        event->accept();
        Q_EMIT removeRequested();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void Chip::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void Chip::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace ui
