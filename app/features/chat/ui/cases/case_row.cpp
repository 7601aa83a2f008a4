/*
 * Builds one sidebar case row and keeps it in step with the CaseSidebarCaseRow given to bind. The
 * arrow, new-chat and more buttons forward their clicks as signals, and a left release elsewhere
 * on the row emits tapped. enterEvent and leaveEvent track hover for painting. A HoverReveal shows
 * or hides the action buttons, and setMenuOpen pins them while a menu is open.
 */
#include "features/chat/ui/cases/case_row.h"

#include "ui/look/icons.h"
#include "ui/look/theme.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/hover_reveal.h"
#include "ui/widgets/icon_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

CaseRow::CaseRow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("caseRow"));
    setFixedHeight(theme::cases::kCaseRowHeight);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 6, 0);
    row->setSpacing(4);

    m_arrow = new ui::IconButton("chevron_right"_icon, QString(), 22, this);
    m_arrow->setObjectName(QStringLiteral("caseExpandArrow"));
    m_arrow->setIconSize(18);
    row->addWidget(m_arrow);
    m_folder = new QLabel(this);
    m_folder->setFixedSize(theme::metrics::kIcon, theme::metrics::kIcon);
    row->addWidget(m_folder);
    row->addSpacing(2);
    m_name = ui::ElidedLabel::rowLabel(this);
    m_name->setObjectName(QStringLiteral("caseName"));
    m_name->setFont(theme::font::ui(theme::font::kBody));
    row->addWidget(m_name, 1);

    // Both actions sit in one container, so the HoverReveal shows and hides them together.
    auto *actions = new QWidget(this);
    auto *actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(0);
    m_newChat = new ui::IconButton("add"_icon, QStringLiteral("新建对话"), theme::cases::kRowActionSize, actions);
    m_newChat->setObjectName(QStringLiteral("caseNewChat"));
    m_more = new ui::IconButton("more_horiz"_icon, QStringLiteral("更多"), theme::cases::kRowActionSize, actions);
    m_more->setObjectName(QStringLiteral("caseMore"));
    actionRow->addWidget(m_newChat);
    actionRow->addWidget(m_more);
    row->addWidget(actions);
    m_reveal = new ui::HoverReveal(this);
    m_reveal->addRevealed(actions);

    // Each button gets its own signal, so a click on a button is told apart from a tap on the row.
    connect(m_arrow, &QAbstractButton::clicked, this, &CaseRow::toggleRequested);
    connect(m_newChat, &QAbstractButton::clicked, this, &CaseRow::newChatRequested);
    connect(m_more, &QAbstractButton::clicked, this, &CaseRow::menuRequested);
}

void CaseRow::bind(const CaseSidebarCaseRow &row)
{
    // Compared before m_row is overwritten. The folder pixmap is rebuilt only when the selection
    // flips, or on the first bind, when no pixmap exists yet.
    const bool selectionChanged = row.selected != m_row.selected || m_folder->pixmap().isNull();
    m_row = row;
    m_arrow->setIconName(row.expanded ? "expand_more"_icon : "chevron_right"_icon);
    m_name->setText(row.info.name);
    // The name colour is set on every bind; the icon follows only when the selection changed.
    const theme::Color color = row.selected ? theme::cases::accent : theme::cases::rowText;
    m_name->setColor(color);
    if (selectionChanged) {
        const theme::Color iconColor = row.selected ? theme::cases::accent : theme::cases::rowIcon;
        m_folder->setPixmap(
            ui::iconPixmap("folder_outlined"_icon, iconColor, theme::metrics::kIcon, devicePixelRatioF()));
    }
    // The selection frame is painted from m_row, so the row repaints after each bind.
    update();
}

QString CaseRow::nameText() const { return m_name->text(); }
QWidget *CaseRow::arrowButton() const { return m_arrow; }
QWidget *CaseRow::newChatButton() const { return m_newChat; }
QWidget *CaseRow::moreButton() const { return m_more; }
void CaseRow::setMenuOpen(bool open) { m_reveal->setPinned(open); }
bool CaseRow::areActionsShown() const { return m_reveal->isRevealed(); }

void CaseRow::paintEvent(QPaintEvent *)
{
    // A row that is neither selected nor hovered paints nothing. Selection wins over hover: a
    // border plus fill, against a fill alone.
    if (!m_row.selected && !m_hovered)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px border on pixel edges; the vertical inset keeps the
    // boxes of neighbouring rows from touching.
    const QRectF box = QRectF(rect()).adjusted(0.5, 1.5, -0.5, -1.5);
    if (m_row.selected) {
        p.setPen(QPen(QColor(theme::cases::rowSelectedBorder), 1));
        p.setBrush(QColor(theme::cases::rowSelectedFill));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(theme::cases::rowHoverFill));
    }
    p.drawRoundedRect(box, theme::metrics::kRadius, theme::metrics::kRadius);
}

void CaseRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Emits only if the release is still inside the row, so pressing and then dragging off the row
    // does not tap it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
    QWidget::mouseReleaseEvent(event);
}

void CaseRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void CaseRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}
