#include "features/chat/ui/cases/case_session_row.h"

#include "core/storage/directories.h"
#include "ui/elided_label.h"
#include "ui/hover_reveal.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/spinner.h"
#include "ui/text_role.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>

CaseSessionRow::CaseSessionRow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("caseSessionRow"));
    setFixedHeight(theme::cases::kSessionRowHeight);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(theme::cases::kSessionIndent + 8, 0, 6, 0);
    row->setSpacing(8);

    auto *marker = new QWidget(this);
    marker->setFixedSize(theme::metrics::kIconSmall, theme::metrics::kIconSmall);
    auto *markerStack = new QStackedLayout(marker);
    markerStack->setStackingMode(QStackedLayout::StackAll);
    m_spinner = new ui::Spinner(12, marker);
    m_spinner->setObjectName(QStringLiteral("caseSessionSpinner"));
    m_spinner->setColor(theme::cases::accent);
    m_icon = new QLabel(marker);
    m_icon->setPixmap(ui::iconPixmap("chat_bubble_outline"_icon, theme::cases::rowIcon, theme::metrics::kIconSmall,
                                     devicePixelRatioF()));
    markerStack->addWidget(m_icon);
    markerStack->addWidget(m_spinner);
    row->addWidget(marker);

    m_label = ui::ElidedLabel::rowLabel(this);
    m_label->setObjectName(QStringLiteral("caseSessionLabel"));
    m_label->setFont(theme::font::ui(theme::font::kBody));
    row->addWidget(m_label, 1);

    auto *slot = new QWidget(this);
    slot->setFixedWidth(56);
    auto *stack = new QStackedLayout(slot);
    stack->setStackingMode(QStackedLayout::StackAll);
    m_time = new QLabel(slot);
    m_time->setObjectName(QStringLiteral("caseSessionTime"));
    ui::setTextRole(m_time, {theme::font::ui(theme::font::kCaption), theme::cases::time});
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *moreHolder = new QWidget(slot);
    auto *moreRow = new QHBoxLayout(moreHolder);
    moreRow->setContentsMargins(0, 0, 0, 0);
    moreRow->addStretch();
    m_more = new ui::IconButton("more_horiz"_icon, QStringLiteral("更多"), theme::cases::kRowActionSize, moreHolder);
    m_more->setObjectName(QStringLiteral("caseSessionMore"));
    moreRow->addWidget(m_more);
    stack->addWidget(m_time);
    stack->addWidget(moreHolder);
    row->addWidget(slot);

    m_reveal = new ui::HoverReveal(this);
    m_reveal->addRevealed(moreHolder);
    // The time gives way without a fade: drawn through an opacity effect it
    // went missing from the group's pictures.
    connect(m_reveal, &ui::HoverReveal::revealedChanged, m_time, [this](bool revealed) { m_time->setVisible(!revealed); });
    connect(m_more, &QAbstractButton::clicked, this, &CaseSessionRow::menuRequested);
}

void CaseSessionRow::bind(const QString &caseId, const CaseSidebarSessionRow &row)
{
    m_caseId = caseId;
    m_row = row;
    m_spinner->setVisible(row.streaming);
    m_icon->setVisible(!row.streaming);
    m_label->setText(row.session.label());
    const theme::Color color = row.selected ? theme::cases::accent : theme::cases::rowText;
    m_label->setColor(color);
    m_time->setText(formatRelativePastTime(row.session.updatedAt));
    update();
}

QString CaseSessionRow::labelText() const { return m_label->text(); }
QString CaseSessionRow::timeText() const { return m_time->text(); }
QWidget *CaseSessionRow::moreButton() const { return m_more; }
void CaseSessionRow::setMenuOpen(bool open) { m_reveal->setPinned(open); }
bool CaseSessionRow::isMoreShown() const { return m_reveal->isRevealed(); }

void CaseSessionRow::paintEvent(QPaintEvent *)
{
    if (!m_row.selected && !m_hovered)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(theme::cases::kSessionIndent + 0.5, 1.5, -0.5, -1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(m_row.selected ? theme::cases::rowSelectedFill : theme::cases::rowHoverFill));
    p.drawRoundedRect(box, theme::metrics::kRadius, theme::metrics::kRadius);
}

void CaseSessionRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
    QWidget::mouseReleaseEvent(event);
}

void CaseSessionRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void CaseSessionRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}
