/*
 * Shows the pages of a legal-provision search task as a scrolling list of cards on top of
 * ResultCardSearchPanel. A Poller fetches pages for the task id through
 * ResultCardDetailApi::fetchProvisions, and the panel's overrides forward item count, filter
 * toggles, retry and near-end to it. Each row is a ProvisionCard bound to one item by index.
 * Tapping a card whose law id is not blank emits provisionOpened and opens the full-text dialog.
 * The static helpers that derive badge colours, the meta line and the excerpt are public, so card
 * and panel share them.
 */
#include "features/chat/ui/result_card_detail/search/legal_provision_detail_panel.h"

#include "core/util/async.h"
#include "features/chat/ui/result_card_detail/search/legal_provision_content_dialog.h"
#include "features/chat/ui/result_card_detail/result_card_detail_states.h"
#include "features/chat/ui/result_card_detail/result_card_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Function-local static shared by all panels and read only in the constructor, so a change affects
// only panels made afterwards.
std::chrono::milliseconds &pollInterval()
{
    static std::chrono::milliseconds interval = LegalProvisionDetailPanel::kPollInterval;
    return interval;
}

// One provision row: law name, validity badge, meta line and excerpt in a rounded card. It keeps a
// copy of the bound item so a click can hand it to onOpen.
class ProvisionCard : public QWidget {
public:
    std::function<void(const LegalProvisionItem &)> onOpen;

    explicit ProvisionCard(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("provisionCard"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 12, 14, 12);
        column->setSpacing(6);
        auto *top = new QHBoxLayout;
        top->setSpacing(8);
        m_name = makeResultCardLabel(QString(), theme::font::kText, QFont::DemiBold, theme::palette::textDark, this, true);
        m_name->setObjectName(QStringLiteral("lawName"));
        top->addWidget(m_name, 1);
        m_badge = new QLabel(this);
        m_badge->setObjectName(QStringLiteral("validityBadge"));
        m_badge->setFont(theme::font::ui(theme::font::kCaption, QFont::Medium));
        top->addWidget(m_badge, 0, Qt::AlignTop);
        column->addLayout(top);
        m_meta = makeResultCardLabel(QString(), theme::font::kSmall, QFont::Normal, theme::palette::textTertiary, this, true);
        m_meta->setObjectName(QStringLiteral("provisionMeta"));
        column->addWidget(m_meta);
        m_excerpt = makeResultCardLabel(QString(), theme::font::kBody, QFont::Normal, theme::palette::textSecondary, this, true);
        m_excerpt->setObjectName(QStringLiteral("provisionExcerpt"));
        column->addWidget(m_excerpt);
    }

    void bind(const LegalProvisionItem &item)
    {
        m_item = item;
        m_name->setText(item.lawName.isEmpty() ? QStringLiteral("未命名法规") : item.lawName);
        // An empty validity hides the badge; its colours still fall through to the orange default,
        // but they are not seen.
        m_badge->setVisible(!item.validity.isEmpty());
        const auto [color, fill] = LegalProvisionDetailPanel::validityColors(item.validity);
        m_badge->setText(item.validity);
        m_badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; padding: 1px 6px; }")
                                   .arg(color.css(), fill.css()));
        const QString meta = LegalProvisionDetailPanel::metaLine(item);
        m_meta->setText(meta);
        m_meta->setVisible(!meta.isEmpty());
        const QString excerpt = LegalProvisionDetailPanel::excerpt(item);
        m_excerpt->setText(excerpt);
        m_excerpt->setVisible(!excerpt.isEmpty());
        // The cursor matches what a release does: a blank law id makes the card inert.
        setCursor(item.lawId.trimmed().isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    }

    // Reporting height for width lets the wrapped labels get the height they need at the card's
    // actual width.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout()->heightForWidth(width); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(theme::resultCard::cardBorder), 1));
        p.setBrush(QColor(theme::palette::white));
        // Insetting by half a pixel keeps the 1 px antialiased border inside the widget's rect
        // instead of half of it being clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release must land inside the card, so dragging off it before letting go cancels the
        // open.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            !m_item.lawId.trimmed().isEmpty() && onOpen)
            onOpen(m_item);
    }

private:
    QLabel *m_name;
    QLabel *m_badge;
    QLabel *m_meta;
    QLabel *m_excerpt;
    LegalProvisionItem m_item;
};

} // namespace

LegalProvisionDetailPanel::LegalProvisionDetailPanel(QString taskId, QWidget *parent)
    : ResultCardSearchPanel({QStringLiteral("缺少法条检索任务标识"), QStringLiteral("法条检索结果加载失败"),
                             QStringLiteral("法条检索中..."), QStringLiteral("暂无法条数据")},
                            parent),
      m_taskId(std::move(taskId))
{
    setObjectName(QStringLiteral("legalProvisionDetailPanel"));
    // The poller takes the fetch function, the end-of-list rule, the interval read now and a log
    // tag. It is attached before startFresh so the base panel is connected when the first page
    // arrives.
    m_poller = std::make_unique<Poller>(
        [](QString id, int page, Json conditions) {
            return ResultCardDetailApi::fetchProvisions(std::move(id), page, std::move(conditions));
        },
        &LegalProvisionDetailPanel::mayHaveMorePages, pollInterval(), QStringLiteral("[ResultCard] 法条检索"));
    attach(m_poller.get());
    m_poller->startFresh(m_taskId);
}

LegalProvisionDetailPanel::~LegalProvisionDetailPanel() = default;

void LegalProvisionDetailPanel::setPollIntervalForTesting(std::chrono::milliseconds interval) { pollInterval() = interval; }

void LegalProvisionDetailPanel::setTaskId(const QString &taskId)
{
    // The same id keeps the current pages and polling; any other id discards them and starts over.
    if (taskId == m_taskId)
        return;
    m_taskId = taskId;
    m_poller->startFresh(taskId);
}

bool LegalProvisionDetailPanel::mayHaveMorePages(const Poller &poller)
{
    // Pages = ceil(total / kPageSize). For example, with a page size of 20, a total of 45 gives 3
    // pages, so more may come while page() < 3. A total of 0 or below counts as 0 pages, so there
    // is never more.
    const qint64 pages = poller.total() <= 0 ? 0 : (poller.total() + ResultCardDetailApi::kPageSize - 1) / ResultCardDetailApi::kPageSize;
    return poller.page() < pages;
}

std::pair<theme::Color, theme::Color> LegalProvisionDetailPanel::validityColors(const QString &validity)
{
    using namespace result_card_style;
    if (validity == QStringLiteral("现行有效") || validity == QStringLiteral("有效"))
        return {validGreen, validGreenFill};
    if (validity == QStringLiteral("已废止"))
        return {repealedRed, repealedRedFill};
    if (validity == QStringLiteral("已有修订") || validity == QStringLiteral("已修改"))
        return {amendedBlue, amendedBlueFill};
    // Any other or empty validity string gets the orange pair.
    return {otherOrange, otherOrangeFill};
}

QString LegalProvisionDetailPanel::metaLine(const LegalProvisionItem &item)
{
    // Each field is trimmed and blank ones are skipped. A level "L" plus a publish date "D" alone
    // give "L  |  D 发布"; no fields give an empty string, which hides the meta label.
    QStringList parts;
    if (!item.level.trimmed().isEmpty())
        parts << item.level.trimmed();
    if (!item.issuingBody.trimmed().isEmpty())
        parts << item.issuingBody.trimmed();
    if (!item.publishDate.trimmed().isEmpty())
        parts << item.publishDate.trimmed() + QStringLiteral(" 发布");
    if (!item.implementDate.trimmed().isEmpty())
        parts << item.implementDate.trimmed() + QStringLiteral(" 实施");
    return parts.join(QStringLiteral("  |  "));
}

QString LegalProvisionDetailPanel::excerpt(const LegalProvisionItem &item)
{
    // A blank article text gives no excerpt even when a label exists; otherwise the label, if any,
    // is prefixed with ": ".
    if (item.articleText.trimmed().isEmpty())
        return QString();
    return (item.articleLabel.isEmpty() ? QString() : item.articleLabel + QStringLiteral(": ")) + item.articleText;
}

int LegalProvisionDetailPanel::itemCount() const { return int(m_poller->items().size()); }
bool LegalProvisionDetailPanel::mayHaveMore() const { return mayHaveMorePages(*m_poller); }
void LegalProvisionDetailPanel::toggleFilter(const QString &key) { m_poller->toggleFilter(key); }
void LegalProvisionDetailPanel::retry() { m_poller->retry(); }
void LegalProvisionDetailPanel::nearEnd() { m_poller->nearEnd(); }

QWidget *LegalProvisionDetailPanel::createItemRow(QWidget *parent)
{
    auto *card = new ProvisionCard(parent);
    card->onOpen = [this](const LegalProvisionItem &item) { openProvision(item); };
    return card;
}

void LegalProvisionDetailPanel::bindItemRow(QWidget *row, int index)
{
    // Rows are bound by index only while it is inside the poller's current items; otherwise the
    // row is left as it was.
    if (index >= 0 && index < m_poller->items().size())
        static_cast<ProvisionCard *>(row)->bind(m_poller->items().at(index));
}

void LegalProvisionDetailPanel::openProvision(const LegalProvisionItem &item)
{
    // The law id is trimmed for both the signal and the dialog. The dialog's task is detached
    // under a log tag, so this returns without waiting for it.
    Q_EMIT provisionOpened(item.lawId.trimmed(), item.lawName, item.articleLabel);
    async::detach(LegalProvisionContentDialog::show(this, item.lawId.trimmed(), item.lawName, item.articleLabel),
                  QStringLiteral("[ResultCard] 法条全文"));
}
