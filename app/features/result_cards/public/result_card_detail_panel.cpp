/*
 * Builds the sidebar view of one result card. The constructor lays out a header row and a divider,
 * fills them through updateHeader, and adds the body from buildBody. setCard always refreshes the
 * header but rebuilds the body only when the card id changes, swapping it into the old body's
 * place. buildBody picks the body widget by the card type, giving it the detail's value, the whole
 * reread detail, or a single id taken from the detail. The workspace folder is kept for later
 * bodies and forwarded to the two file-based ones.
 */
#include "features/result_cards/public/result_card_detail_panel.h"

#include "features/result_cards/public/result_card_display_config.h"
#include "features/result_cards/ui/documents/contract_review_detail_panel.h"
#include "features/result_cards/ui/documents/written_records_detail_panel.h"
#include "features/result_cards/ui/legal_consult_detail_panel.h"
#include "features/result_cards/ui/result_card_detail_states.h"
#include "features/result_cards/ui/result_card_style.h"
#include "features/result_cards/ui/search/case_search_detail_panel.h"
#include "features/result_cards/ui/search/legal_provision_detail_panel.h"
#include "ui/widgets/divider.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/icon_tile.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

ResultCardDetailPanel::ResultCardDetailPanel(const ResultCardData &card, QString workspaceDir, QWidget *parent)
    : QWidget(parent), m_card(card), m_workspaceDir(std::move(workspaceDir))
{
    setObjectName(QStringLiteral("resultCardDetailPanel"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme::palette::white);
    setPalette(pal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("detailHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    const ResultCardTypeMeta &meta = resolveResultCardTypeMeta(card.cardType);
    m_tile = new ui::IconTile(meta.icon, meta.color, result_card_style::kHeaderTileSize,
                              theme::resultCard::kCardIconSize, header);
    row->addWidget(m_tile, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    // Texts lower than the tile (a title without summary) stand at its middle.
    texts->addStretch(1);
    m_title = new ui::ElidedLabel(QString(), 2, header);
    m_title->setObjectName(QStringLiteral("detailTitle"));
    m_title->setFont(theme::font::ui(theme::font::kText + 1, QFont::DemiBold));
    m_title->setColor(theme::palette::textStrong);
    texts->addWidget(m_title);
    m_summary = new ui::ElidedLabel(QString(), 3, header);
    m_summary->setObjectName(QStringLiteral("detailSummary"));
    m_summary->setFont(theme::font::ui(theme::font::kSmall));
    m_summary->setColor(result_card_style::summaryText);
    texts->addWidget(m_summary);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    column->addWidget(header);
    column->addWidget(ui::horizontalDivider(this));

    // updateHeader dereferences m_tile, m_title and m_summary, so it can only run once they exist;
    // adding the body last puts it below the divider.
    updateHeader();
    m_body = buildBody();
    // Stretch 1 gives the body all the height that the header and divider leave.
    column->addWidget(m_body, 1);
}

void ResultCardDetailPanel::setCard(const ResultCardData &card)
{
    // Compared before m_card is overwritten: a new version of the same card, such as one with a
    // changed title, keeps its body and that body's state.
    const bool sameCard = card.id == m_card.id;
    m_card = card;
    updateHeader();
    if (sameCard)
        return;
    QWidget *fresh = buildBody();
    if (m_body) {
        // replaceWidget puts the fresh body at the old body's index below the divider, and the old
        // body is then deleted right away.
        layout()->replaceWidget(m_body, fresh);
        delete m_body;
    }
    m_body = fresh;
}

void ResultCardDetailPanel::setWorkspaceDir(const QString &dir)
{
    m_workspaceDir = dir;
    // Only the contract review and written records bodies take the folder; any body built later
    // gets it from m_workspaceDir.
    if (auto *review = qobject_cast<ContractReviewDetailPanel *>(m_body))
        review->setWorkspaceDir(dir);
    if (auto *records = qobject_cast<WrittenRecordsDetailPanel *>(m_body))
        records->setWorkspaceDir(dir);
}

QString ResultCardDetailPanel::detailString(const ResultCardData &card, const char *key)
{
    // A member of a large detail is in its head.
    if (!card.detail || !card.detail->value().is_object())
        return QString();
    // The key is looked up in the head: a detail {"fetch_id": " 42 "} gives "42", and a missing or
    // null member gives "".
    const Json *value = json::find(card.detail->value(), key);
    if (!value || value->is_null())
        return QString();
    return json::text(*value).trimmed();
}

void ResultCardDetailPanel::updateHeader()
{
    const ResultCardTypeMeta &meta = resolveResultCardTypeMeta(m_card.cardType);
    m_tile->setIcon(meta.icon, meta.color);
    const QString title = m_card.title.trimmed();
    // A blank title falls back to the type's label, which is the generic label for unknown types.
    m_title->setText(title.isEmpty() ? meta.label : title);
    const QString summary = m_card.summary.trimmed();
    m_summary->setText(summary);
    // Hiding an empty summary lets the two stretches centre the title by itself.
    m_summary->setVisible(!summary.isEmpty());
}

QWidget *ResultCardDetailPanel::buildBody()
{
    // A static null lets detail bind to a reference when the card has no detail.
    static const Json kNone;
    const Json &detail = m_card.detail ? m_card.detail->value() : kNone;
    // Uses the same trimming and lower-casing as resolveResultCardTypeMeta, so the header and the
    // body agree on the type.
    const QString type = m_card.cardType.trimmed().toLower();
    QWidget *body = nullptr;
    if (type == QLatin1String("legal_consult"))
        body = new LegalConsultDetailPanel(detail, this);
    else if (type == QLatin1String("contract_review")) {
        // Every risk shows: a review too long to hold whole is read again.
        std::optional<Json> whole;
        // whole() parses the full source text on this thread and takes as long as that does; a
        // whole detail is used as it is.
        if (m_card.detail && !m_card.detail->isWhole())
            whole = m_card.detail->whole();
        body = new ContractReviewDetailPanel(whole ? *whole : detail, m_workspaceDir, this);
    } else if (type == QLatin1String("case_search"))
        body = new CaseSearchDetailPanel(detailString(m_card, "fetch_id"), this);
    else if (type == QLatin1String("fact_search"))
        body = new LegalProvisionDetailPanel(detailString(m_card, "task_id"), this);
    else if (type == QLatin1String("written_records"))
        body = new WrittenRecordsDetailPanel(detail, m_workspaceDir, this);
    else
        body = new ResultCardDetailEmpty(QStringLiteral("暂不支持该类型的结果详情"), "inbox_outlined"_icon, this);
    // The card's id is stored on the body as a dynamic property, where anyone holding body() can
    // read it.
    body->setProperty("cardId", m_card.id);
    return body;
}
