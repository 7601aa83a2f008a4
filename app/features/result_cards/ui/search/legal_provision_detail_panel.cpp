/*
 * Shows the provision pages of a search task as a list of cards, and opens a law's full text from
 * a card. The constructor gives the paged base four state texts, a fetch that calls
 * ResultCardDetailApi::fetchProvisions with the task id, page and conditions, the page rule
 * mayHaveMorePages, and the poll interval as it stands at that moment. The list asks createItemRow
 * for a blank ProvisionCard and bindItemRow to fill it from one item; a click on a card whose law
 * id is not blank reaches openProvision.
 */
#include "features/result_cards/ui/search/legal_provision_detail_panel.h"

#include "core/util/async.h"
#include "features/result_cards/ui/result_card_detail_states.h"
#include "features/result_cards/ui/result_card_style.h"
#include "features/result_cards/ui/search/legal_provision_content_dialog.h"
#include "ui/widgets/meta_line.h"
#include "ui/widgets/text_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// A function-local static that starts at kPollInterval. Each panel copies it into its poller when
// built, so setPollIntervalForTesting only affects panels built afterwards.
std::chrono::milliseconds &pollInterval()
{
    static std::chrono::milliseconds interval = LegalProvisionDetailPanel::kPollInterval;
    return interval;
}

// The base opens a card only when lawId is not blank after trimming. The card is a top row with
// the name and validity badge, then the meta line, then the excerpt.
class ProvisionCard : public ResultCardItemCard<LegalProvisionItem> {
public:
    explicit ProvisionCard(QWidget *parent) : ResultCardItemCard(&LegalProvisionItem::lawId, parent)
    {
        setObjectName(QStringLiteral("provisionCard"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 12, 14, 12);
        column->setSpacing(6);
        auto *top = new QHBoxLayout;
        top->setSpacing(8);
        m_name =
            makeResultCardLabel(QString(), theme::font::kText, QFont::DemiBold, theme::palette::textDark, this, true);
        m_name->setObjectName(QStringLiteral("lawName"));
        top->addWidget(m_name, 1);
        m_badge = new QLabel(this);
        m_badge->setObjectName(QStringLiteral("validityBadge"));
        m_badge->setFont(theme::font::ui(theme::font::kCaption, QFont::Medium));
        // Aligned to the top so the badge stays beside the first line when a long name wraps over
        // several lines.
        top->addWidget(m_badge, 0, Qt::AlignTop);
        column->addLayout(top);
        m_meta = new ui::MetaLine(theme::font::ui(theme::font::kSmall), theme::palette::textTertiary,
                                  QStringLiteral("  |  "), this);
        m_meta->setObjectName(QStringLiteral("provisionMeta"));
        column->addWidget(m_meta);
        m_excerpt = makeResultCardLabel(QString(), theme::font::kBody, QFont::Normal, theme::palette::textSecondary,
                                        this, true);
        m_excerpt->setObjectName(QStringLiteral("provisionExcerpt"));
        column->addWidget(m_excerpt);
    }

    // setItem comes first so the cursor follows the new item's law id. The badge, meta line and
    // excerpt are each hidden when empty, so a recycled card never keeps an earlier item's
    // leftovers.
    void bind(const LegalProvisionItem &item)
    {
        setItem(item);
        // The fallback is used only for a truly empty name; a name of spaces is shown as it is.
        m_name->setText(item.lawName.isEmpty() ? QStringLiteral("未命名法规") : item.lawName);
        m_badge->setVisible(!item.validity.isEmpty());
        const auto [color, fill] = LegalProvisionDetailPanel::validityColors(item.validity);
        m_badge->setText(item.validity);
        ui::setTextRole(m_badge, {theme::font::ui(theme::font::kCaption, QFont::Medium), color},
                        {.padding = QMargins(6, 1, 6, 1), .fill = fill, .radius = 4});
        m_meta->setParts(LegalProvisionDetailPanel::metaParts(item));
        m_meta->setVisible(!m_meta->parts().isEmpty());
        const QString excerpt = LegalProvisionDetailPanel::excerpt(item);
        m_excerpt->setText(excerpt);
        m_excerpt->setVisible(!excerpt.isEmpty());
    }

private:
    QLabel *m_name;
    QLabel *m_badge;
    ui::MetaLine *m_meta;
    QLabel *m_excerpt;
};

} // namespace

LegalProvisionDetailPanel::LegalProvisionDetailPanel(QString taskId, QWidget *parent)
    : ResultCardPagedSearchPanel(
          {QStringLiteral("缺少法条检索任务标识"), QStringLiteral("法条检索结果加载失败"),
           QStringLiteral("法条检索中..."), QStringLiteral("暂无法条数据")},
          std::move(taskId),
          [](QString id, int page, Json conditions) {
              return ResultCardDetailApi::fetchProvisions(std::move(id), page, std::move(conditions));
          },
          &LegalProvisionDetailPanel::mayHaveMorePages, pollInterval(), QStringLiteral("[ResultCard] 法条检索"), parent)
{
    setObjectName(QStringLiteral("legalProvisionDetailPanel"));
}

LegalProvisionDetailPanel::~LegalProvisionDetailPanel() = default;

void LegalProvisionDetailPanel::setPollIntervalForTesting(std::chrono::milliseconds interval)
{
    pollInterval() = interval;
}

// The page count rounds up. For example, with a page size of 10 and a total of 25, (25 + 9) / 10 =
// 3 pages, so page 2 reports more and page 3 does not. A total of zero or less gives 0 pages and
// never more.
bool LegalProvisionDetailPanel::mayHaveMorePages(const Poller &poller)
{
    const qint64 pages = poller.total() <= 0
                             ? 0
                             : (poller.total() + ResultCardDetailApi::kPageSize - 1) / ResultCardDetailApi::kPageSize;
    return poller.page() < pages;
}

// Matching is exact, with no trimming. Any other text, including an empty one, gets the orange
// pair.
std::pair<theme::Color, theme::Color> LegalProvisionDetailPanel::validityColors(const QString &validity)
{
    using namespace result_card_style;
    if (validity == QStringLiteral("现行有效") || validity == QStringLiteral("有效"))
        return {validGreen, validGreenFill};
    if (validity == QStringLiteral("已废止"))
        return {repealedRed, repealedRedFill};
    if (validity == QStringLiteral("已有修订") || validity == QStringLiteral("已修改"))
        return {amendedBlue, amendedBlueFill};
    return {otherOrange, otherOrangeFill};
}

// Each field is trimmed and skipped when blank; the two dates get their suffixes after trimming.
QStringList LegalProvisionDetailPanel::metaParts(const LegalProvisionItem &item)
{
    QStringList parts;
    if (!item.level.trimmed().isEmpty())
        parts << item.level.trimmed();
    if (!item.issuingBody.trimmed().isEmpty())
        parts << item.issuingBody.trimmed();
    if (!item.publishDate.trimmed().isEmpty())
        parts << item.publishDate.trimmed() + QStringLiteral(" 发布");
    if (!item.implementDate.trimmed().isEmpty())
        parts << item.implementDate.trimmed() + QStringLiteral(" 实施");
    return parts;
}

// Returns empty when the article text is blank, even if a label exists. The label is only tested
// for emptiness, and the text is used untrimmed.
QString LegalProvisionDetailPanel::excerpt(const LegalProvisionItem &item)
{
    if (item.articleText.trimmed().isEmpty())
        return QString();
    return (item.articleLabel.isEmpty() ? QString() : item.articleLabel + QStringLiteral(": ")) + item.articleText;
}

QWidget *LegalProvisionDetailPanel::createItemRow(QWidget *parent)
{
    auto *card = new ProvisionCard(parent);
    card->onOpen = [this](const LegalProvisionItem &item) { openProvision(item); };
    return card;
}

void LegalProvisionDetailPanel::bindItemRow(QWidget *row, int index)
{
    // An index outside the loaded items leaves the row as it was. The cast holds because this
    // panel only ever creates ProvisionCards for item rows.
    if (index >= 0 && index < pages().items().size())
        static_cast<ProvisionCard *>(row)->bind(pages().items().at(index));
}

void LegalProvisionDetailPanel::openProvision(const LegalProvisionItem &item)
{
    // Only the law id is trimmed; the name and label are passed as they are. The dialog task is
    // detached under a log tag, so this returns at once.
    Q_EMIT provisionOpened(item.lawId.trimmed(), item.lawName, item.articleLabel);
    async::detach(LegalProvisionContentDialog::show(this, item.lawId.trimmed(), item.lawName, item.articleLabel),
                  QStringLiteral("[ResultCard] 法条全文"));
}
