/*
 * Builds the title bar's row once in the constructor and passes its two buttons' clicks on as
 * signals; the bar holds no session state of its own. The screen drives the setters, which change
 * the title text, the visibility of the divider and toggle, and the toggle's chevron and tooltip.
 */
#include "features/chat/ui/chat_title_bar.h"

#include "ui/look/theme.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/icon_button.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {
constexpr int kDividerHeight = 16;
} // namespace

ChatTitleBar::ChatTitleBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chat_title_bar"));
    setFixedHeight(theme::chat::kTitleBarHeight);
    auto *row = new QHBoxLayout(this);
    // A bottom margin of 1 keeps the row's widgets off the line that paintEvent draws on the last
    // row of pixels.
    row->setContentsMargins(8, 0, 8, 1);
    row->setSpacing(8);

    m_newChat = new ui::IconButton("add"_icon, QStringLiteral("新建聊天"), 28, this);
    m_newChat->setObjectName(QStringLiteral("chat_new_chat_button"));
    connect(m_newChat, &QAbstractButton::clicked, this, &ChatTitleBar::newChatRequested);
    row->addWidget(m_newChat);

    m_divider = new QWidget(this);
    m_divider->setFixedSize(1, kDividerHeight);
    m_divider->setAttribute(Qt::WA_StyledBackground);
    m_divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme::palette::border.css()));
    row->addWidget(m_divider);

    m_title = new ui::ElidedLabel(QString(), 1, this);
    m_title->setObjectName(QStringLiteral("chat_title"));
    m_title->setFont(theme::font::ui(14, QFont::Medium));
    m_title->setColor(theme::palette::textDark);
    // Stretch 1 gives the title all the spare width, which keeps the toggle at the right edge.
    row->addWidget(m_title, 1, Qt::AlignVCenter);

    // It starts in the shown state, with the right chevron and the close tooltip.
    m_toggle = new ui::IconButton("chevron_right"_icon, QStringLiteral("关闭侧边栏"), 28, this);
    m_toggle->setObjectName(QStringLiteral("chat_sidebar_toggle"));
    connect(m_toggle, &QAbstractButton::clicked, this, &ChatTitleBar::sidebarToggleRequested);
    row->addWidget(m_toggle);
}

void ChatTitleBar::setTitle(const QString &title) { m_title->setText(title); }

QString ChatTitleBar::title() const { return m_title->text(); }

void ChatTitleBar::setSidebarControlsShown(bool shown)
{
    m_divider->setVisible(shown);
    m_toggle->setVisible(shown);
}

void ChatTitleBar::setSidebarVisible(bool visible)
{
    // A shown sidebar gets the right chevron and "关闭侧边栏"; a hidden one gets the left chevron and
    // "打开侧边栏".
    m_toggle->setIconName(visible ? "chevron_right"_icon : "chevron_left"_icon);
    m_toggle->setToolTip(visible ? QStringLiteral("关闭侧边栏") : QStringLiteral("打开侧边栏"));
}

void ChatTitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), theme::palette::white);
    // The line lies inside the bar's own rect: for a 40 px bar it is pixel row 39.
    painter.fillRect(QRect(0, height() - 1, width(), 1), theme::palette::border);
}
