/*
 * Paints a rounded push button in one of four styles and three heights, with an optional leading
 * icon and a label centred together. colors() picks fill, border and content from the style,
 * accent, press, hover and enabled state. paintEvent, sizeHint and the spinner all share it and
 * the layout helpers contentLeft() and labelLeft(). Busy mode disables the button, remembers its
 * earlier enabled state and puts a child Spinner in the icon slot. placeSpinner() re-runs on busy
 * changes and resizes to keep that spinner aligned and coloured.
 */
#include "ui/widgets/button.h"

#include "ui/look/icons.h"
#include "ui/look/keyboard_focus.h"
#include "ui/widgets/spinner.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

namespace ui {
namespace {
constexpr int kIconGap = 6;
constexpr double kDisabledOpacity = 0.45;
} // namespace

Button::Button(ButtonStyle style, const QString &text, QWidget *parent) : QAbstractButton(parent), m_style(style)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void Button::setButtonSize(ButtonSize size)
{
    m_size = size;
    updateGeometry();
    update();
}

void Button::setAccent(theme::Color accent)
{
    m_accent = accent;
    update();
}

void Button::setLeadingIcon(std::optional<IconName> icon)
{
    m_icon = icon;
    updateGeometry();
    update();
}

void Button::setExpanding(bool expanding)
{
    setSizePolicy(expanding ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Button::setBusy(bool busy, const QString &busyText)
{
    // A repeated call with the same state does nothing, so the saved enabled state stays as it is.
    if (busy == m_busy && busyText == m_busyText)
        return;
    // Saved only on entering busy; otherwise a second busy call would record the false set below.
    if (busy && !m_busy)
        m_enabledBeforeBusy = isEnabled();
    m_busyText = busyText;
    m_busy = busy;
    if (busy) {
        setEnabled(false);
        // Made once and kept as a child, sized like the icon slot; later calls only show or hide
        // it.
        if (!m_spinner)
            m_spinner = new Spinner(fontSize() + 2, this);
        m_spinner->show();
    } else {
        if (m_spinner)
            m_spinner->hide();
        setEnabled(m_enabledBeforeBusy);
    }
    updateGeometry();
    // Runs after setEnabled(), so the spinner takes the content colour of the new enabled state.
    placeSpinner();
    update();
}

int Button::preferredHeight() const
{
    switch (m_size) {
    case ButtonSize::small:
        return 28;
    case ButtonSize::medium:
        return 36;
    case ButtonSize::large:
        return 44;
    }
    // Reached only for a value outside the enum; falls back to the medium height.
    return 36;
}

int Button::fontSize() const { return m_size == ButtonSize::small ? theme::font::kSmall : theme::font::kText; }

QString Button::shownText() const { return m_busy && !m_busyText.isEmpty() ? m_busyText : text(); }

QSize Button::sizeHint() const
{
    const QFontMetrics fm(theme::font::ui(fontSize(), QFont::DemiBold));
    // Side padding is 10 px for text buttons, 12 for small ones and 18 otherwise. The leading slot
    // adds fontSize() + 2, plus a 6 px gap when there is a label.
    const int padding = m_style == ButtonStyle::text ? 10 : (m_size == ButtonSize::small ? 12 : 18);
    int width = padding * 2;
    const QString label = shownText();
    const bool leading = m_busy || m_icon.has_value();
    if (leading)
        width += fontSize() + 2 + (label.isEmpty() ? 0 : kIconGap);
    width += fm.horizontalAdvance(label);
    return QSize(width, preferredHeight());
}

Button::Colors Button::colors() const
{
    // An explicit accent wins. Otherwise filled and tinted buttons use the primary colour, text
    // buttons the secondary text colour and outlined ones the body text colour.
    const QColor accent =
        m_accent ? QColor(*m_accent)
                 : (m_style == ButtonStyle::filled || m_style == ButtonStyle::tinted ? QColor(theme::palette::primary)
                    : m_style == ButtonStyle::text ? QColor(theme::palette::textSecondary)
                                                   : QColor(theme::palette::textBody));
    const bool pressed = isDown();
    Colors c;
    switch (m_style) {
    case ButtonStyle::filled:
        // Pressed darkens by 0.10 lightness and hover by 0.05; pressed wins when both hold.
        c.fill = pressed ? theme::darken(accent, 0.10) : m_hovered ? theme::darken(accent, 0.05) : accent;
        c.border = Qt::transparent;
        c.content = theme::palette::white;
        break;
    case ButtonStyle::outlined:
        c.fill = pressed     ? QColor(theme::palette::fillGrey)
                 : m_hovered ? QColor(theme::palette::fillSubtle)
                             : QColor(theme::palette::white);
        c.border = theme::palette::borderStrong;
        c.content = accent;
        break;
    case ButtonStyle::text:
        c.fill = pressed     ? QColor(theme::palette::fillGrey)
                 : m_hovered ? QColor(theme::palette::fillSubtle)
                             : QColor(Qt::transparent);
        c.border = Qt::transparent;
        c.content = accent;
        break;
    case ButtonStyle::tinted: {
        QColor fill = accent;
        fill.setAlphaF(pressed ? 0.22f : m_hovered ? 0.16f : 0.10f);
        c.fill = fill;
        c.border = Qt::transparent;
        c.content = accent;
        break;
    }
    }
    // Example: an opaque fill falls to alpha 0.45, while a transparent border stays at 0.
    if (!isEnabled()) {
        // Disabled and busy buttons keep their shape in pale colours: neither takes a click.
        for (QColor *col : {&c.fill, &c.border, &c.content})
            col->setAlphaF(float(col->alphaF() * kDisabledOpacity));
    }
    return c;
}

int Button::contentLeft() const
{
    const QFontMetrics fm(theme::font::ui(fontSize(), QFont::DemiBold));
    const QString label = shownText();
    const bool leading = m_busy || m_icon.has_value();
    const int contentWidth =
        (leading ? fontSize() + 2 + (label.isEmpty() ? 0 : kIconGap) : 0) + fm.horizontalAdvance(label);
    // Centres the icon slot and label together. Content wider than the button starts at 0, and
    // fittedText() then elides the label.
    return qMax(0, (width() - contentWidth) / 2);
}

void Button::placeSpinner()
{
    if (!m_spinner)
        return;
    m_spinner->setDiameter(fontSize() + 2);
    m_spinner->setColor(colors().content);
    // Sits where the icon would be, centred vertically, in the current content colour.
    m_spinner->move(contentLeft(), (QAbstractButton::height() - m_spinner->height()) / 2);
}

void Button::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    placeSpinner();
}

void Button::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Colors c = colors();
    // The half-pixel inset puts the 1 px border on pixel centres inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, theme::metrics::kRadius, theme::metrics::kRadius);
    p.fillPath(path, c.fill);
    if (c.border.alpha() > 0) {
        p.setPen(QPen(c.border, 1));
        p.drawPath(path);
    }
    // Hidden while busy, even if the focus stays on the button.
    if (showsFocusRing(this) && !m_busy) {
        QColor ring = theme::palette::primary;
        ring.setAlphaF(0.35f);
        p.setPen(QPen(ring, 2));
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), theme::metrics::kRadius - 1, theme::metrics::kRadius - 1);
    }

    const QFont font = theme::font::ui(fontSize(), QFont::DemiBold);
    const int iconSize = fontSize() + 2;
    if (!m_busy && m_icon) // a busy button's spinner child stands there
        paintIcon(p, *m_icon, c.content,
                  QRectF(contentLeft(), (QAbstractButton::height() - iconSize) / 2, iconSize, iconSize));
    const int x = labelLeft();
    p.setFont(font);
    p.setPen(c.content);
    p.drawText(QRect(x, 0, width() - x, QAbstractButton::height()), Qt::AlignVCenter | Qt::AlignLeft, fittedText());
}

int Button::labelLeft() const
{
    const bool leading = m_busy || m_icon.has_value();
    return contentLeft() + (leading ? fontSize() + 2 + kIconGap : 0);
}

QString Button::fittedText() const
{
    const QFontMetrics fm(theme::font::ui(fontSize(), QFont::DemiBold));
    // The room is the width right of labelLeft(). When this cuts the text, cutsOwnLabel() reports
    // it.
    return fm.elidedText(shownText(), Qt::ElideRight, width() - labelLeft());
}

void Button::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void Button::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void Button::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    // colors() depends on isEnabled(), so an enable change needs a repaint.
    if (event->type() == QEvent::EnabledChange)
        update();
}

} // namespace ui
