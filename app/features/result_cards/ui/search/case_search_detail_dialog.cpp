/*
 * Shows a case's detail and the cases similar to it in a result-card dialog, switching to another
 * case in place. load() bumps a generation number, resets the state, renders the loading view and
 * starts run() detached. run() fetches the detail, then the similar cases; after each await it
 * checks that the dialog still exists and that no newer load has begun, before writing the results
 * and calling render(). render() chooses the body from the state flags. The similar section is
 * built inside the detail body, so the whole body is rebuilt when the list arrives.
 */
#include "features/result_cards/ui/search/case_search_detail_dialog.h"

#include "core/logging/app_logger.h"
#include "core/util/async.h"
#include "core/util/exception_text.h"
#include "features/result_cards/services/result_card_detail_api.h"
#include "features/result_cards/ui/result_card_detail_states.h"
#include "ui/lists/flow_layout.h"
#include "ui/widgets/card_frame.h"
#include "ui/widgets/divider.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/spinner.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// All state views (loading, error, empty) share this fixed height.
constexpr int kStateHeight = 320;
const theme::Color kAccent = theme::resultCard::dialogAccent;
const theme::Color kSummaryAccent = theme::resultCard::factSearch;

QWidget *fixedState(QWidget *state)
{
    state->setFixedHeight(kStateHeight);
    return state;
}

// Tags wrap in a flow layout, either centred or left-aligned. Each tag sits on an 8 % tint of the
// accent with rounded corners.
QWidget *tags(const QStringList &words, bool centred, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *flow = new ui::FlowLayout(box, 6, 6);
    flow->setCentered(centred);
    for (const QString &word : words) {
        auto *tag = makeResultCardLabel(word, theme::font::kCaption, QFont::Normal, kAccent, box);
        tag->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 4px; padding: 2px 8px; }")
                               .arg(kAccent.withOpacity(0.08).css()));
        flow->addWidget(tag);
    }
    return box;
}

// Trims each part, drops blank ones and joins the rest: {"court", " ", " id "} with " | " gives
// "court | id".
QString joined(std::initializer_list<QString> parts, const QString &separator)
{
    QStringList kept;
    for (const QString &part : parts)
        if (!part.trimmed().isEmpty())
            kept << part.trimmed();
    return kept.join(separator);
}

// A box with a fill, optionally a coloured rule on its left.
class Box : public QWidget {
public:
    Box(theme::Color fill, std::optional<theme::Color> rule, QWidget *parent)
        : QWidget(parent), m_fill(fill), m_rule(rule)
    {
        m_column = new QVBoxLayout(this);
        // With a rule, the left margin grows from 12 to 14 px, so the text clears the 3 px rule.
        m_column->setContentsMargins(rule ? 14 : 12, 10, 12, 10);
        m_column->setSpacing(6);
    }
    QVBoxLayout *column() const { return m_column; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(m_fill));
        p.drawRoundedRect(rect(), 8, 8);
        if (m_rule) {
            p.setBrush(QColor(*m_rule));
            // The rule is a 3 px wide, full-height rounded bar drawn over the fill at the left
            // edge.
            p.drawRoundedRect(QRectF(0, 0, 3, height()), 1.5, 1.5);
        }
    }

private:
    theme::Color m_fill;
    std::optional<theme::Color> m_rule;
    QVBoxLayout *m_column;
};

class SimilarCard : public QWidget {
public:
    SimilarCard(const SimilarCaseItem &item, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("similarCaseCard"));
        setCursor(Qt::PointingHandCursor);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 10, 14, 12);
        column->setSpacing(6);
        auto *name =
            new ui::ElidedLabel(item.caseName.isEmpty() ? QStringLiteral("未命名案例") : item.caseName, 2, this);
        name->setFont(theme::font::ui(theme::font::kText, QFont::DemiBold));
        name->setColor(theme::palette::textDark);
        column->addWidget(name);
        const QString meta = joined({item.courtName, item.judgeDate}, QStringLiteral("   ·   "));
        if (!meta.isEmpty())
            column->addWidget(
                makeResultCardLabel(meta, theme::font::kSmall, QFont::Normal, theme::palette::textTertiary, this));
        if (!item.keywords.isEmpty())
            column->addWidget(tags(item.keywords, false, this));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        ui::paintCardFrame(p, rect(), 10, theme::resultCard::cardBorder, QColor(theme::palette::white));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Fires only on a left-button release inside the card, so pressing and dragging off the
        // card does nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

} // namespace

// The shell starts with no title; load() renders at once and sets it through title().
CaseSearchDetailDialog::CaseSearchDetailDialog(const QString &caseId, const QString &caseName, QWidget *parent)
    : ResultCardDetailDialogShell(QString(), "gavel_outlined"_icon, kAccent, kMaxWidth, parent),
      m_currentCaseId(caseId.trimmed()), m_fallbackName(caseName.trimmed())
{
    setObjectName(QStringLiteral("caseSearchDetailDialog"));
    load();
}

QCoro::Task<> CaseSearchDetailDialog::show(QWidget *parent, QString caseId, QString caseName)
{
    auto *dialog = new CaseSearchDetailDialog(caseId, caseName);
    // The coroutine completes when the task returned by showDialog completes.
    auto shown = ui::showDialog(parent, dialog);
    co_await std::move(shown);
}

void CaseSearchDetailDialog::load()
{
    // A blank case id goes straight to the error view without a request; its retry calls load()
    // again and lands here again.
    if (m_currentCaseId.isEmpty()) {
        m_loading = false;
        m_error = true;
        render();
        return;
    }
    // Any run still pending for an earlier generation sees the mismatch after its await and drops
    // its result.
    const int generation = ++m_generation;
    m_loading = true;
    m_error = false;
    m_detail.reset();
    m_similar.clear();
    // Set here so that, once the detail arrives, the similar section shows a spinner until the
    // second request ends.
    m_similarLoading = true;
    render();
    async::detach(run(generation), QStringLiteral("[ResultCard] 类案明细"));
}

QCoro::Task<> CaseSearchDetailDialog::run(int generation)
{
    // The QPointer detects that the dialog was deleted while suspended; it is tested before any
    // member is read, and the generation check only runs after it.
    QPointer<CaseSearchDetailDialog> self(this);
    // A copy of the id, so both requests ask about the same case even if openSimilar changes
    // m_currentCaseId in between.
    const QString caseId = m_currentCaseId;
    try {
        auto request = ResultCardDetailApi::fetchCaseDetail(caseId);
        CaseDetailInfo detail = co_await std::move(request);
        if (!self || generation != m_generation)
            co_return;
        // A name from the detail replaces the fallback used in the title.
        if (!detail.caseName.isEmpty())
            m_fallbackName = detail.caseName;
        m_detail = std::move(detail);
        m_loading = false;
        render();
    } catch (...) {
        AppLogger::error(QStringLiteral("[ResultCard] 类案明细加载失败: ") + exceptionText(std::current_exception()));
        if (!self || generation != m_generation)
            co_return;
        m_loading = false;
        m_error = true;
        m_similarLoading = false;
        render();
        co_return;
    }
    // Similar cases are requested only after the detail loaded. A failure here is only logged: the
    // list stays empty and the section shows nothing.
    try {
        auto request = ResultCardDetailApi::fetchSimilarCases(caseId);
        QList<SimilarCaseItem> similar = co_await std::move(request);
        if (!self || generation != m_generation)
            co_return;
        m_similar = std::move(similar);
    } catch (...) {
        AppLogger::error(QStringLiteral("[ResultCard] 相似案例加载失败: ") + exceptionText(std::current_exception()));
        if (!self || generation != m_generation)
            co_return;
    }
    // Reached after the similar request succeeds or fails, so the spinner is always replaced.
    m_similarLoading = false;
    render();
}

void CaseSearchDetailDialog::openSimilar(const SimilarCaseItem &item)
{
    // A card with no id, or one for the case already shown, does nothing.
    if (item.caseId.isEmpty() || item.caseId == m_currentCaseId)
        return;
    m_currentCaseId = item.caseId;
    // The card's name serves as the title while the new detail loads.
    m_fallbackName = item.caseName;
    load();
    // Scrolls back to the top for the new case, when a scroll area with this object name exists.
    if (auto *scroll = findChild<QScrollArea *>(QStringLiteral("dialogScroll")))
        scroll->verticalScrollBar()->setValue(0);
}

QString CaseSearchDetailDialog::title() const
{
    // Title precedence: the loaded case name, then the fallback name, then the generic "类案明细".
    if (m_detail && !m_detail->caseName.isEmpty())
        return m_detail->caseName;
    if (!m_fallbackName.isEmpty())
        return m_fallbackName;
    return QStringLiteral("类案明细");
}

void CaseSearchDetailDialog::render()
{
    setTitle(title());
    QWidget *body = nullptr;
    // State precedence: loading, then error, then no detail, then the detail itself.
    if (m_loading)
        body = fixedState(new ResultCardDetailLoading(QStringLiteral("加载中...")));
    else if (m_error)
        body = fixedState(new ResultCardDetailError(QStringLiteral("类案明细加载失败"), [this] { load(); }));
    else if (!m_detail)
        body = fixedState(new ResultCardDetailEmpty(QStringLiteral("暂无类案明细"), "inbox_outlined"_icon));
    else
        body = buildDetail(*m_detail);
    replaceBody(body);
}

QWidget *CaseSearchDetailDialog::buildDetail(const CaseDetailInfo &detail)
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("caseDetailBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(10);

    auto *name = makeResultCardLabel(detail.caseName.isEmpty() ? QStringLiteral("未命名案例") : detail.caseName,
                                     theme::font::kTitle - 2, QFont::DemiBold, theme::palette::textStrong, body, true);
    name->setObjectName(QStringLiteral("caseTitle"));
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name);
    const QString meta = joined({detail.courtName, detail.caseId, detail.judgeDate}, QStringLiteral("   |   "));
    if (!meta.isEmpty()) {
        auto *line =
            makeResultCardLabel(meta, theme::font::kSmall, QFont::Normal, theme::palette::textTertiary, body, true);
        line->setObjectName(QStringLiteral("caseMeta"));
        line->setAlignment(Qt::AlignHCenter);
        column->addWidget(line);
    }
    if (!detail.keywords.isEmpty())
        column->addWidget(tags(detail.keywords, true, body));
    column->addSpacing(20);

    // With no sections, an empty notice is shown, but the similar section is still added below it.
    if (detail.sections.isEmpty())
        column->addWidget(new ResultCardDetailEmpty(QStringLiteral("暂无详情数据"), "inbox_outlined"_icon, body));
    for (const CaseDetailSection &section : detail.sections) {
        auto *block = new QWidget(body);
        block->setObjectName(QStringLiteral("caseSection"));
        auto *blockColumn = new QVBoxLayout(block);
        blockColumn->setContentsMargins(0, 0, 0, 8);
        blockColumn->setSpacing(8);
        if (!section.title.trimmed().isEmpty())
            blockColumn->addWidget(
                makeResultCardLabel(section.title, theme::font::kText + 1, QFont::DemiBold, kAccent, block));
        // A blank summary or blank content skips its box. The summary box has an "AI 总结" header;
        // the content box has the accent rule.
        if (!section.summary.trimmed().isEmpty()) {
            auto *box = new Box(kSummaryAccent.withOpacity(0.08), std::nullopt, block);
            auto *head = new QHBoxLayout;
            head->setSpacing(4);
            head->addWidget(new ResultCardIcon("auto_awesome"_icon, kSummaryAccent, 14, box));
            head->addWidget(makeResultCardLabel(QStringLiteral("AI 总结"), theme::font::kSmall, QFont::DemiBold,
                                                kSummaryAccent, box));
            head->addStretch(1);
            box->column()->addLayout(head);
            auto *summary = makeResultCardLabel(section.summary, theme::font::kBody, QFont::Normal,
                                                theme::palette::textBody, box, true);
            summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
            box->column()->addWidget(summary);
            blockColumn->addWidget(box);
        }
        if (!section.content.trimmed().isEmpty()) {
            auto *box = new Box(theme::palette::fillSubtle, kAccent, block);
            auto *content = makeResultCardLabel(section.content, theme::font::kBody, QFont::Normal,
                                                theme::palette::textBody, box, true);
            content->setObjectName(QStringLiteral("sectionContent"));
            content->setTextInteractionFlags(Qt::TextSelectableByMouse);
            box->column()->addWidget(content);
            blockColumn->addWidget(box);
        }
        column->addWidget(block);
    }
    // buildSimilar reads m_similarLoading and m_similar at render time, which is why run() renders
    // again after the second request.
    column->addWidget(buildSimilar());
    column->addStretch(1);
    return body;
}

QWidget *CaseSearchDetailDialog::buildSimilar()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("similarSection"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // While loading, only a spinner is shown; with no results the section is empty, with no
    // divider or heading.
    if (m_similarLoading) {
        auto *spinner = new ui::Spinner(18, section);
        spinner->setColor(kAccent);
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        return section;
    }
    if (m_similar.isEmpty())
        return section;
    column->addWidget(ui::horizontalDivider(section));
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(new ResultCardIcon("recommend_outlined"_icon, kAccent, 18, section));
    head->addWidget(makeResultCardLabel(QStringLiteral("相似案例推荐"), theme::font::kText, QFont::DemiBold,
                                        theme::palette::textDark, section));
    head->addStretch(1);
    column->addLayout(head);
    for (const SimilarCaseItem &item : m_similar)
        column->addWidget(new SimilarCard(
            item, [this, item] { openSimilar(item); }, section));
    return section;
}
