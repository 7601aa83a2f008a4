/*
 * Paints the user menu button: a bordered card with an account icon at the left, the user's name
 * elided to fit, and an arrow at the right that points up or down as setMenuOpen says. While
 * covered it paints nothing, but it keeps its fixed size and stays in place.
 */
#include "screens/main_navigation/user_menu_anchor.h"

#include "ui/look/icons.h"
#include "ui/look/theme.h"
#include "ui/widgets/card_frame.h"

#include <QPainter>

UserMenuAnchor::UserMenuAnchor(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("userMenuAnchor"));
    setFixedSize(theme::shell::kUserMenuWidth, 40);
    setCursor(Qt::PointingHandCursor);
}

void UserMenuAnchor::setUserName(const QString &name)
{
    setText(name);
    update();
}

void UserMenuAnchor::setMenuOpen(bool open)
{
    m_open = open;
    update();
}

void UserMenuAnchor::setCovered(bool covered)
{
    // An unchanged value skips the repaint.
    if (covered == m_covered)
        return;
    m_covered = covered;
    update();
}

void UserMenuAnchor::paintEvent(QPaintEvent *)
{
    if (m_covered)
        return;
    QPainter p(this);
    ui::paintCardFrame(p, rect(), theme::metrics::kRadius, theme::palette::border, QColor(theme::palette::white));
    const int icon = theme::metrics::kIconLarge;
    ui::paintIcon(p, "account_circle_outlined"_icon, theme::palette::iconGrey,
                  QRectF(10, (height() - icon) / 2.0, icon, icon));
    ui::paintIcon(p, m_open ? "keyboard_arrow_up"_icon : "keyboard_arrow_down"_icon, theme::palette::iconGrey,
                  QRectF(width() - icon - 8, (height() - icon) / 2.0, icon, icon));
    p.setFont(theme::font::ui(13));
    p.setPen(QColor(theme::palette::textDark));
    // The text starts after the 10 px margin, the icon and an 8 px gap. Its width leaves room for
    // both icons and their margins: with 24 px icons in a 200 px anchor, the text gets 200 - 48 -
    // 34 = 118 px.
    const QRect textRect(10 + icon + 8, 0, width() - 2 * icon - 34, height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}
