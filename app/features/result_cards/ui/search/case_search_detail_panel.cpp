/*
 * Forms the body of a case_search card. A paged search panel is set up with its four state texts,
 * a fetch function for case pages, an end-of-list rule and a poll interval. Each row is a CaseCard
 * that is emptied and refilled whenever it is bound to a case. Opening a card emits caseOpened,
 * then shows the case detail dialog without waiting for it to close. The constructor reads the
 * poll interval once, so setPollIntervalForTesting affects only panels made after the call.
 */
#include "features/result_cards/ui/search/case_search_detail_panel.h"

#include "core/util/async.h"
#include "features/result_cards/ui/result_card_detail_states.h"
#include "features/result_cards/ui/result_card_markdown.h"
#include "features/result_cards/ui/result_card_style.h"
#include "features/result_cards/ui/search/case_search_detail_dialog.h"
#include "ui/lists/flow_layout.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/meta_line.h"
#include "ui/widgets/text_box.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// A function-local static gives tests one place to change the interval. Each constructor copies
// the value it holds at that moment.
std::chrono::milliseconds &pollInterval()
{
    static std::chrono::milliseconds interval = CaseSearchDetailPanel::kPollInterval;
    return interval;
}

// One case of the result list; rebuilt in place when bound to another case.
class CaseCard : public ResultCardItemCard<CaseSearchItem> {
public:
    explicit CaseCard(QWidget *parent) : ResultCardItemCard(&CaseSearchItem::caseId, parent)
    {
        setObjectName(QStringLiteral("caseCard"));
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(14, 12, 14, 12);
        m_column->setSpacing(6);
    }

    // A row can be reused for another case, so every earlier child is removed before the new ones
    // are added. takeAt(0) returns null once the layout is empty, which ends the loop.
    void bind(const CaseSearchItem &item)
    {
        setItem(item);
        while (QLayoutItem *child = m_column->takeAt(0)) {
            // Deleting the widget is a no-op for items that hold none, such as spacers. Deleting
            // the item then frees the layout entry itself.
            delete child->widget();
            delete child;
        }
        // The program badge is shown only when the item names a program. An empty program adds
        // nothing to the column.
        if (!item.program.isEmpty()) {
            auto *program = makeResultCardLabel(item.program, theme::font::kCaption, QFont::Medium,
                                                theme::resultCard::caseSearch, this);
            program->setObjectName(QStringLiteral("caseProgram"));
            ui::setTextRole(
                program, {theme::font::ui(theme::font::kCaption, QFont::Medium), theme::resultCard::caseSearch},
                {.padding = QMargins(6, 1, 6, 1), .fill = theme::resultCard::caseSearch.withOpacity(0.1), .radius = 4});
            m_column->addWidget(program, 0, Qt::AlignLeft);
        }
        // A case without a name still gets a title row, using the placeholder text.
        auto *name = makeResultCardLabel(item.caseName.isEmpty() ? QStringLiteral("未命名案例") : item.caseName,
                                         theme::font::kText, QFont::DemiBold, theme::palette::textDark, this, true);
        name->setObjectName(QStringLiteral("caseName"));
        m_column->addWidget(name);
        auto *meta = new ui::MetaLine(theme::font::ui(theme::font::kSmall), theme::palette::textTertiary,
                                      QStringLiteral("  ·  "), this);
        meta->setObjectName(QStringLiteral("caseMeta"));
        meta->setParts({item.courtName, item.caseId, item.judgeDate});
        // When no parts survive setParts, the widget is deleted instead of being added, so no
        // blank meta row takes up space.
        if (meta->parts().isEmpty())
            delete meta;
        else
            m_column->addWidget(meta);
        // The chips are display-only and wrap through the flow layout. Nothing is added when there
        // are no keywords.
        if (!item.keywords.isEmpty()) {
            auto *chips = new QWidget(this);
            auto *flow = new ui::FlowLayout(chips, 6, 6);
            for (const QString &keyword : item.keywords) {
                auto *chip = new ui::Chip(keyword, chips);
                chip->setTone(ui::ChipTone::neutral);
                chip->setChipHeight(22);
                chip->setFontSize(theme::font::kCaption);
                chip->setInteractive(false);
                flow->addWidget(chip);
            }
            m_column->addWidget(chips);
        }
        if (!item.hitParagraph.isEmpty()) {
            auto *box = new QWidget(this);
            box->setObjectName(QStringLiteral("hitParagraph"));
            box->setAttribute(Qt::WA_StyledBackground);
            // The selector names the box's object name, so the tinted rounded background does not
            // reach the markdown child inside it.
            box->setStyleSheet(QStringLiteral("QWidget#hitParagraph { background: %1; border-radius: 6px; }")
                                   .arg(theme::palette::fillSubtle.css()));
            auto *inner = new QVBoxLayout(box);
            inner->setContentsMargins(10, 8, 10, 8);
            inner->addWidget(new ResultCardMarkdown(item.hitParagraph, result_card_style::markdownText, 12.5, box));
            m_column->addWidget(box);
        }
    }

private:
    QVBoxLayout *m_column;
};

} // namespace

// The four texts are, in order, the state texts for a missing task id, a failed load, a running
// search and an empty result. The lambda forwards the task id, page and filter conditions to
// fetchCases unchanged.
CaseSearchDetailPanel::CaseSearchDetailPanel(QString fetchId, QWidget *parent)
    : ResultCardPagedSearchPanel(
          {QStringLiteral("缺少类案检索任务标识"), QStringLiteral("类案检索结果加载失败"),
           QStringLiteral("类案检索中..."), QStringLiteral("暂无案例数据")},
          std::move(fetchId),
          [](QString id, int page, Json conditions) {
              return ResultCardDetailApi::fetchCases(std::move(id), page, std::move(conditions));
          },
          &CaseSearchDetailPanel::mayHaveMorePages, pollInterval(), QStringLiteral("[ResultCard] 类案检索"), parent)
{
    setObjectName(QStringLiteral("caseSearchDetailPanel"));
}

CaseSearchDetailPanel::~CaseSearchDetailPanel() = default;

void CaseSearchDetailPanel::setPollIntervalForTesting(std::chrono::milliseconds interval) { pollInterval() = interval; }

// The rule gives false when the latest page carries the end flag. Otherwise it gives false only
// when a positive total is known and the loaded count has reached it. Example: total 30 with 30
// items gives false, and total 30 with 20 items gives true. A total of 0 keeps the answer true
// until a page has the end flag.
bool CaseSearchDetailPanel::mayHaveMorePages(const Poller &poller)
{
    if (poller.lastPageWasEnd())
        return false;
    return !(poller.total() > 0 && poller.items().size() >= poller.total());
}

QWidget *CaseSearchDetailPanel::createItemRow(QWidget *parent)
{
    auto *card = new CaseCard(parent);
    // Capturing this is bounded by the row's lifetime, because the row is a child widget made for
    // this panel.
    card->onOpen = [this](const CaseSearchItem &item) { openCase(item); };
    return card;
}

void CaseSearchDetailPanel::bindItemRow(QWidget *row, int index)
{
    // Indices outside the current item list leave the row as it was. The static_cast holds because
    // every row comes from createItemRow.
    if (index >= 0 && index < pages().items().size())
        static_cast<CaseCard *>(row)->bind(pages().items().at(index));
}

void CaseSearchDetailPanel::openCase(const CaseSearchItem &item)
{
    // The id is trimmed once for the signal and once for the dialog, so both see the same id. The
    // dialog's task is detached with a log tag, so the panel does not wait for the dialog to
    // close.
    Q_EMIT caseOpened(item.caseId.trimmed(), item.caseName);
    async::detach(CaseSearchDetailDialog::show(this, item.caseId.trimmed(), item.caseName),
                  QStringLiteral("[ResultCard] 类案明细"));
}
