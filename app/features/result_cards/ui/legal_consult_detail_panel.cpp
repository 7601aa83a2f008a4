/*
 * Shows a legal-consult card body as markdown in a scrolling column, or an empty state when
 * content yields no text. content accepts either a bare string or an object's content field.
 */
#include "features/result_cards/ui/legal_consult_detail_panel.h"

#include "features/result_cards/ui/result_card_detail_states.h"
#include "features/result_cards/ui/result_card_markdown.h"
#include "features/result_cards/ui/result_card_style.h"

#include <QScrollArea>
#include <QVBoxLayout>

LegalConsultDetailPanel::LegalConsultDetailPanel(const Json &detail, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("legalConsultDetailPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString text = content(detail);
    // content trims its result, so whitespace-only text counts as empty here.
    if (text.isEmpty()) {
        layout->addWidget(new ResultCardDetailEmpty(QStringLiteral("暂无咨询内容"), "inbox_outlined"_icon, this));
        return;
    }
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(new ResultCardMarkdown(text, result_card_style::markdownText, 13, body));
    // The trailing stretch keeps short text at the top of the scroll area.
    column->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll);
}

QString LegalConsultDetailPanel::content(const Json &detail)
{
    if (detail.is_string())
        return json::text(detail).trimmed();
    // Any other JSON kind, or a null content field, yields an empty string.
    if (detail.is_object())
        if (const Json *v = json::find(detail, "content"); v && !v->is_null())
            return json::text(*v).trimmed();
    return QString();
}
