/*
 * Shows a pending approval request as a rounded single-row card: a prompt label and reject and run
 * buttons, whose clicks are re-emitted as rejectRequested and approveRequested. The prompt is
 * picked from the request's tool-call id. It is elided to the label's width on construction and
 * again on every resize, with the full text kept as the tooltip.
 */
#include "features/chat/ui/bubbles/chat_approval_inline_card.h"

#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/widgets/button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

ChatApprovalInlineCard::ChatApprovalInlineCard(const GavrinApprovalRequest &request, QWidget *parent)
    : QWidget(parent), m_request(request)
{
    setObjectName(QStringLiteral("chatApprovalInlineCard"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 10, 8);
    row->setSpacing(8);
    m_prompt = new QLabel(this);
    m_prompt->setObjectName(QStringLiteral("chatApprovalPrompt"));
    ui::setTextRole(m_prompt, {theme::font::ui(theme::font::kBody, QFont::Medium), theme::palette::textBody});
    // A zero minimum width and an Ignored horizontal policy let the label shrink below its text,
    // so the buttons keep their room and elision does the cutting.
    m_prompt->setMinimumWidth(0);
    m_prompt->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_prompt, 1);
    m_reject = new ui::Button(ui::ButtonStyle::tinted, QStringLiteral("拒绝"), this);
    m_reject->setObjectName(QStringLiteral("chatApprovalReject"));
    m_reject->setAccent(theme::palette::redDanger);
    m_reject->setButtonSize(ui::ButtonSize::small);
    row->addWidget(m_reject);
    m_run = new ui::Button(ui::ButtonStyle::tinted, QStringLiteral("运行"), this);
    m_run->setObjectName(QStringLiteral("chatApprovalRun"));
    m_run->setAccent(theme::palette::greenCheck);
    m_run->setButtonSize(ui::ButtonSize::small);
    row->addWidget(m_run);
    // Clicks are only forwarded as signals; the card neither acts on the request nor hides itself.
    connect(m_reject, &QAbstractButton::clicked, this, &ChatApprovalInlineCard::rejectRequested);
    connect(m_run, &QAbstractButton::clicked, this, &ChatApprovalInlineCard::approveRequested);
    elidePrompt();
}

QString ChatApprovalInlineCard::promptText(const GavrinApprovalRequest &request)
{
    // A prefix match: any id that starts with the marker gets the question about continuing.
    return request.toolCallId.startsWith(QLatin1String("max_iterations_reached"))
               ? QStringLiteral("已达到最大迭代次数，是否继续执行？")
               : QStringLiteral("确认执行命令？");
}

QString ChatApprovalInlineCard::shownPrompt() const { return m_prompt->text(); }

void ChatApprovalInlineCard::elidePrompt()
{
    const QString full = promptText(m_request);
    // Before the label has been laid out its width is 0, so the full text's own width is used and
    // nothing is cut until a real width arrives.
    const int available =
        m_prompt->width() > 0 ? m_prompt->width() : QFontMetrics(m_prompt->font()).horizontalAdvance(full);
    m_prompt->setText(QFontMetrics(m_prompt->font()).elidedText(full, Qt::ElideRight, available));
    m_prompt->setToolTip(full);
}

void ChatApprovalInlineCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A resize changes the label's share of the row, so the elided text is recomputed from the
    // full prompt each time.
    elidePrompt();
}

void ChatApprovalInlineCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Inset by half a pixel so the 1 px border falls on pixel centres and is not clipped at the
    // widget's edges.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::metrics::kRadius,
                        theme::metrics::kRadius);
    p.fillPath(path, QColor(theme::palette::white));
    p.setPen(QPen(QColor(theme::palette::border), 1));
    p.drawPath(path);
}
