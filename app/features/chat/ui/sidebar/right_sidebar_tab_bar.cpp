/*
 * A row of two custom-painted tab buttons. A click writes rightSidebarTabProvider, and a watch on
 * that provider repaints which button is active. The workspace tab's icon and label follow whether
 * the current session has a case. Each button sizes itself from its text width.
 */
#include "features/chat/ui/sidebar/right_sidebar_tab_bar.h"

#include "core/state/watch.h"
#include "features/chat/providers/chat_case_providers.h"
#include "ui/look/icons.h"
#include "ui/look/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kTabHeight = 30;
constexpr int kPadding = 12;
constexpr int kIconGap = 6;
} // namespace

RightSidebarTabButton::RightSidebarTabButton(ui::IconName icon, const QString &text, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RightSidebarTabButton::setContent(ui::IconName icon, const QString &text)
{
    m_icon = icon;
    setText(text);
    // The new text changes sizeHint, so the layout has to be told to re-measure.
    updateGeometry();
    update();
}

void RightSidebarTabButton::setActive(bool active)
{
    m_active = active;
    update();
}

QSize RightSidebarTabButton::sizeHint() const
{
    // Measured with the Medium weight that the active state draws with, so the text fits in both
    // states. For text 56 px wide, the hint is 30 + kIcon + 56.
    const QFontMetrics fm(theme::font::ui(theme::font::kBody, QFont::Medium));
    return QSize(kPadding + theme::metrics::kIcon + kIconGap + fm.horizontalAdvance(text()) + kPadding, kTabHeight);
}

void RightSidebarTabButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_active) {
        QPainterPath path;
        // The corner radius is 2 less than the theme radius.
        path.addRoundedRect(QRectF(rect()), theme::metrics::kRadius - 2, theme::metrics::kRadius - 2);
        p.fillPath(path, QColor(theme::palette::fillGrey));
    }
    const QColor colour = m_active ? QColor(theme::palette::textDark) : QColor(theme::palette::textTertiary);
    const int icon = theme::metrics::kIcon;
    ui::paintIcon(p, m_icon, colour, QRectF(kPadding, (height() - icon) / 2.0, icon, icon));
    p.setFont(theme::font::ui(theme::font::kBody, m_active ? QFont::Medium : QFont::Normal));
    p.setPen(colour);
    // The text rect runs past the button's right edge; anything beyond the widget is clipped.
    p.drawText(QRect(kPadding + icon + kIconGap, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

RightSidebarTabBar::RightSidebarTabBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("rightSidebarTabBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(4);
    m_workspace = new RightSidebarTabButton("folder_outlined"_icon, QStringLiteral("当前工作区"), this);
    m_workspace->setObjectName(QStringLiteral("workspaceTab"));
    m_result = new RightSidebarTabButton("auto_awesome_outlined"_icon, QStringLiteral("技能结果"), this);
    m_result->setObjectName(QStringLiteral("skillResultTab"));
    row->addWidget(m_workspace);
    row->addWidget(m_result);
    row->addStretch(1);

    connect(m_workspace, &QAbstractButton::clicked, this,
            [] { rightSidebarTabProvider().set(RightSidebarTab::workspace); });
    connect(m_result, &QAbstractButton::clicked, this,
            [] { rightSidebarTabProvider().set(RightSidebarTab::skillResult); });

    watch(rightSidebarTabProvider, this, [this](RightSidebarTab tab) {
        m_workspace->setActive(tab == RightSidebarTab::workspace);
        m_result->setActive(tab == RightSidebarTab::skillResult);
    });
    watch(currentSessionCaseProvider, this, [this](const std::optional<CaseInfo> &caseInfo) {
        // With a case, the tab reads "当前案件" with the special folder icon; otherwise it returns to
        // the plain workspace label.
        if (caseInfo)
            m_workspace->setContent("folder_special_outlined"_icon, QStringLiteral("当前案件"));
        else
            m_workspace->setContent("folder_outlined"_icon, QStringLiteral("当前工作区"));
    });
}
