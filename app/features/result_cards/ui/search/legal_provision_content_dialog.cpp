/*
 * Shows a law's full text in the detail shell. The constructor starts the fetch. render then shows
 * a loading, error or empty state, or a fixed search bar above a scroll area of article blocks,
 * and a loaded law scrolls to the cited article. Typing and the previous/next buttons update the
 * LegalContentSearch, repaint every block's highlights through refreshHighlights, then scroll to
 * the current hit's article on the next event-loop turn, once layout has caught up. LawBody
 * reports the height the whole law needs, so the dialog grows with the law until it reaches its
 * limit. Each render discards the old blocks and their guarded pointers.
 */
#include "features/result_cards/ui/search/legal_provision_content_dialog.h"

#include "core/logging/app_logger.h"
#include "core/util/async.h"
#include "core/util/exception_text.h"
#include "features/result_cards/services/result_card_detail_api.h"
#include "features/result_cards/ui/result_card_detail_states.h"
#include "features/result_cards/ui/result_card_style.h"
#include "ui/lists/flow_layout.h"
#include "ui/look/icons.h"
#include "ui/look/motion.h"
#include "ui/widgets/card_frame.h"
#include "ui/widgets/divider.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/overlay_scroll_bar.h"
#include "ui/widgets/scroll_edge_fade.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// All state views share one fixed height, so the dialog keeps its size when it switches between
// loading, error and empty.
constexpr int kStateHeight = 320;

QWidget *fixedState(QWidget *state)
{
    state->setFixedHeight(kStateHeight);
    return state;
}

QString spansHtml(const QList<LegalTextSpan> &spans)
{
    QString html;
    for (const LegalTextSpan &span : spans) {
        // Each span's text is escaped before being inserted, and newlines become <br> because the
        // labels render rich text.
        const QString text = span.text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
        if (span.kind == LegalTextSpan::Kind::plain) {
            html += text;
            continue;
        }
        // Hits get a bold span with a background colour: one colour for the current hit and
        // another for every other hit, with a shared text colour.
        const QColor fill = span.kind == LegalTextSpan::Kind::current ? QColor(result_card_style::hitCurrent)
                                                                      : QColor(result_card_style::hitOther);
        html += QStringLiteral("<span style=\"background-color:%1; color:%2; font-weight:600;\">%3</span>")
                    .arg(fill.name(), QColor(result_card_style::hitText).name(), text);
    }
    return html;
}

// An article: label and text, outlined in amber while it holds the current hit.
class ArticleBlock : public QWidget {
public:
    // Both labels start empty. present fills them, and they stay selectable with the mouse.
    ArticleBlock(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("articleBlock"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 12, 14, 12);
        column->setSpacing(6);
        m_label =
            makeResultCardLabel(QString(), theme::font::kText, QFont::DemiBold, theme::palette::textDark, this, true);
        m_label->setObjectName(QStringLiteral("articleLabel"));
        m_label->setTextFormat(Qt::RichText);
        m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(m_label);
        m_text =
            makeResultCardLabel(QString(), theme::font::kText, QFont::Normal, theme::palette::textBody, this, true);
        m_text->setObjectName(QStringLiteral("articleText"));
        m_text->setTextFormat(Qt::RichText);
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(m_text);
    }

    // Each label is hidden when its source text is blank, so an article without a label shows only
    // its text. The "current" property is set so styles and lookups can see it, and update
    // repaints the frame for the new state.
    void present(const QString &labelHtml, bool hasLabel, const QString &textHtml, bool hasText, bool current)
    {
        m_label->setText(labelHtml);
        m_label->setVisible(hasLabel);
        m_text->setText(QStringLiteral("<div style=\"line-height:170%;\">") + textHtml + QStringLiteral("</div>"));
        m_text->setVisible(hasText);
        m_current = current;
        setProperty("current", current);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The frame's border and fill colours depend on m_current, which present sets.
        ui::paintCardFrame(p, rect(), 8,
                           m_current ? result_card_style::currentArticleBorder : theme::resultCard::cardBorder,
                           QColor(m_current ? result_card_style::currentArticleFill : theme::palette::white));
    }

private:
    QLabel *m_label;
    QLabel *m_text;
    bool m_current = false;
};

// The search bar over the scrolling articles. Its height at a width is what
// the whole law needs, so the dialog grows with it up to its limit; it has no
// height-for-width constraint, so below that limit the articles scroll.
constexpr int kCornerRoom = theme::metrics::kRadiusCard / 2;

class LawBody : public QWidget {
public:
    using QWidget::QWidget;
    // The parts are held as QPointer, so once either widget is gone heightForWidth returns -1.
    void setParts(QWidget *top, QScrollArea *articles)
    {
        m_top = top;
        m_articles = articles;
        // Highlights may rewrap an article: the dialog hears of it through here.
        articles->viewport()->installEventFilter(this);
    }
    // Returns -1, meaning no preference, until the parts and the scroll area's widget exist.
    // Otherwise it adds the bar's hinted height, the articles' height at this width (or their
    // hinted height when they have no height-for-width), twice the frame width, and the bottom
    // corner margin. Example: a 55 px bar and 900 px of articles with no frame give 955 plus
    // kCornerRoom.
    int heightForWidth(int width) const override
    {
        if (!m_top || !m_articles || !m_articles->widget())
            return -1;
        const QWidget *inner = m_articles->widget();
        // The articles' bar floats over their margin: they have the whole width.
        const int forWidth = inner->heightForWidth(width);
        const int frame = 2 * m_articles->frameWidth();
        return m_top->sizeHint().height() + (forWidth >= 0 ? forWidth : inner->sizeHint().height()) + frame +
               kCornerRoom;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A layout request on the viewport means an article may have rewrapped. updateGeometry
        // makes the parent layouts ask heightForWidth again. The event is still passed on.
        if (m_articles && watched == m_articles->viewport() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QWidget::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_top;
    QPointer<QScrollArea> m_articles;
};

} // namespace

// The id is trimmed once, so load's emptiness check and the fetch use the same value. The title
// starts empty and is set by render. Calling load here starts the fetch before the dialog is
// shown.
LegalProvisionContentDialog::LegalProvisionContentDialog(const QString &lawId, const QString &lawName,
                                                         const QString &articleLabel, QWidget *parent)
    : ResultCardDetailDialogShell(QString(), "menu_book_outlined"_icon, theme::resultCard::dialogAccent, kMaxWidth,
                                  parent),
      m_lawId(lawId.trimmed()), m_lawName(lawName), m_articleLabel(articleLabel)
{
    setObjectName(QStringLiteral("legalProvisionContentDialog"));
    load();
}

QCoro::Task<> LegalProvisionContentDialog::show(QWidget *parent, QString lawId, QString lawName, QString articleLabel)
{
    // The dialog is made without a parent and handed to showDialog together with parent. The task
    // finishes when the shown dialog does.
    auto *dialog = new LegalProvisionContentDialog(lawId, lawName, articleLabel);
    auto shown = ui::showDialog(parent, dialog);
    co_await std::move(shown);
}

QWidget *LegalProvisionContentDialog::articleBlock(int index) const
{
    // An index out of range, or a block already deleted, gives nullptr.
    return index >= 0 && index < m_blocks.size() ? m_blocks[index].data() : nullptr;
}

void LegalProvisionContentDialog::load()
{
    // An empty id goes straight to the error state without a request. The error view's retry calls
    // load again, which fails the same way.
    if (m_lawId.isEmpty()) {
        m_loading = false;
        m_error = true;
        render();
        return;
    }
    m_loading = true;
    m_error = false;
    render();
    // The loading state is rendered before the request is detached, so the spinner shows at once.
    async::detach(run(), QStringLiteral("[ResultCard] 法条全文"));
}

QCoro::Task<> LegalProvisionContentDialog::run()
{
    // Closing the dialog may delete it while the request is running. Every member access after the
    // await is therefore placed behind the self check.
    QPointer<LegalProvisionContentDialog> self(this);
    try {
        auto request = ResultCardDetailApi::fetchLegalContent(m_lawId);
        LegalProvisionContent content = co_await std::move(request);
        if (!self)
            co_return;
        m_content = std::move(content);
        m_loading = false;
        // The search receives the articles before render, so the refreshHighlights call at the end
        // of buildContent already has them.
        m_search.setContent(m_content->articles);
        render();
        // Locate the cited article once the list is laid out.
        m_located = LegalContentSearch::locate(m_content->articles, m_articleLabel);
        if (m_located >= 0)
            QTimer::singleShot(0, this, [this] { scrollToArticle(m_located, 0.05, 300); });
    } catch (...) {
        // The failure is logged even when the dialog has already been closed, and only then is
        // self checked.
        AppLogger::error(QStringLiteral("[ResultCard] 法条全文加载失败: ") + exceptionText(std::current_exception()));
        if (!self)
            co_return;
        m_loading = false;
        m_error = true;
        render();
    }
}

void LegalProvisionContentDialog::render()
{
    const QString given = m_lawName.trimmed();
    // The title prefers the fetched law name, then the trimmed name the caller passed, then a
    // generic fallback.
    setTitle(m_content && !m_content->lawName.isEmpty() ? m_content->lawName
             : !given.isEmpty()                         ? given
                                                        : QStringLiteral("法规全文"));
    // The old blocks belong to the body being replaced, so the list is emptied before any new body
    // is built.
    m_blocks.clear();
    // Loading takes precedence over error, and error takes precedence over missing content.
    if (m_loading)
        replaceBody(fixedState(new ResultCardDetailLoading(QStringLiteral("加载中..."))));
    else if (m_error)
        replaceBody(fixedState(new ResultCardDetailError(QStringLiteral("法条全文加载失败"), [this] { load(); })));
    else if (!m_content)
        replaceBody(fixedState(new ResultCardDetailEmpty(QStringLiteral("暂无法条全文"), "inbox_outlined"_icon)));
    else
        replaceBody(buildContent(*m_content));
}

QWidget *LegalProvisionContentDialog::buildContent(const LegalProvisionContent &content)
{
    // Every render with content builds a new bar, counter, buttons and scroll area. The member
    // pointers end up pointing at the latest of each.
    auto *body = new LawBody;
    body->setObjectName(QStringLiteral("legalContentBody"));
    auto *column = new QVBoxLayout(body);
    // The articles stop short of the card's rounded bottom corners: a
    // scrolling viewport reaching them would square them off.
    column->setContentsMargins(0, 0, 0, kCornerRoom);
    column->setSpacing(0);
    // The search bar and its divider stay put above the scrolling articles.
    auto *top = new QWidget(body);
    auto *topColumn = new QVBoxLayout(top);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->setSpacing(0);

    // Search bar.
    auto *bar = new QWidget(top);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(6);
    m_field = new QLineEdit(bar);
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setPlaceholderText(QStringLiteral("全文搜索"));
    m_field->setFixedHeight(34);
    m_field->setFont(theme::font::ui(theme::font::kBody));
    m_field->addAction(ui::icon("search"_icon, theme::palette::iconGrey), QLineEdit::LeadingPosition);
    QAction *clear = m_field->addAction(ui::icon("close"_icon, theme::palette::iconGrey), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("clearSearch"));
    // The clear action stays hidden until there is text. Clearing emits textChanged, which resets
    // the search through setQuery.
    clear->setVisible(false);
    connect(clear, &QAction::triggered, this, [this] { m_field->clear(); });
    // Every edit reruns the whole search and toggles the clear action.
    connect(m_field, &QLineEdit::textChanged, this, [this, clear](const QString &text) {
        clear->setVisible(!text.isEmpty());
        setQuery(text);
    });
    row->addWidget(m_field, 1);
    // The counter starts at "0/0" and stays hidden until refreshHighlights sees a query.
    m_counter = makeResultCardLabel(QStringLiteral("0/0"), theme::font::kSmall, QFont::Normal,
                                    theme::palette::textTertiary, bar);
    m_counter->setObjectName(QStringLiteral("searchCounter"));
    row->addWidget(m_counter);
    m_up = new ui::IconButton("keyboard_arrow_up"_icon, QString(), 28, bar);
    m_up->setObjectName(QStringLiteral("previousHit"));
    connect(m_up, &QAbstractButton::clicked, this, &LegalProvisionContentDialog::goPrevious);
    row->addWidget(m_up);
    m_down = new ui::IconButton("keyboard_arrow_down"_icon, QString(), 28, bar);
    m_down->setObjectName(QStringLiteral("nextHit"));
    connect(m_down, &QAbstractButton::clicked, this, &LegalProvisionContentDialog::goNext);
    row->addWidget(m_down);
    topColumn->addWidget(bar);
    topColumn->addWidget(ui::horizontalDivider(top));
    column->addWidget(top);

    // Metadata and articles.
    m_scroll = new QScrollArea(body);
    m_scroll->setObjectName(QStringLiteral("articleScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    new ui::ScrollEdgeFade(m_scroll, Qt::Vertical, theme::palette::white);
    // Over the articles' right margin, shown for as long as the law is taller
    // than the room; clear of the card's rounded corners.
    ui::OverlayScrollBar::install(m_scroll, theme::metrics::kRadiusCard / 3);
    // The inner widget has no parent until setWidget below takes it.
    auto *inner = new QWidget;
    auto *list = new QVBoxLayout(inner);
    list->setContentsMargins(20, 16, 20, 20);
    list->setSpacing(10);
    auto *meta = new QWidget(inner);
    meta->setObjectName(QStringLiteral("lawMeta"));
    meta->setAttribute(Qt::WA_StyledBackground);
    meta->setStyleSheet(QStringLiteral("QWidget#lawMeta { background: %1; border-radius: 8px; }")
                            .arg(theme::palette::fillSubtle.css()));
    auto *pairs = new ui::FlowLayout(meta, 18, 6);
    pairs->setContentsMargins(12, 10, 12, 10);
    // Labels come from UTF-8 literals. Blank values show "-", and every value is HTML-escaped
    // before it goes into the rich text.
    const std::pair<const char *, QString> fields[] = {{"效力级别", content.level},
                                                       {"时效性", content.validity},
                                                       {"发文机关", content.issuingBody},
                                                       {"实施日期", content.implementDate},
                                                       {"发布日期", content.publishDate}};
    for (const auto &[label, value] : fields) {
        auto *pair = makeResultCardLabel(QString(), theme::font::kSmall, QFont::Normal, theme::palette::textBody, meta);
        pair->setTextFormat(Qt::RichText);
        pair->setText(QStringLiteral("<span style=\"color:%1\">%2：</span>%3")
                          .arg(QColor(theme::palette::textTertiary).name(), QString::fromUtf8(label),
                               (value.trimmed().isEmpty() ? QStringLiteral("-") : value).toHtmlEscaped()));
        pairs->addWidget(pair);
    }
    list->addWidget(meta);
    list->addSpacing(6);
    // A law with no articles shows the empty state under its metadata and still gets the search
    // bar.
    if (content.articles.isEmpty())
        list->addWidget(new ResultCardDetailEmpty(QStringLiteral("暂无条文内容"), "inbox_outlined"_icon, inner));
    // The blocks are created empty. refreshHighlights at the end fills them, so the first render
    // goes through the same path as later highlight updates.
    for (int i = 0; i < content.articles.size(); ++i) {
        auto *block = new ArticleBlock(inner);
        m_blocks << block;
        list->addWidget(block);
    }
    // The stretch keeps a short list at the top of the viewport.
    list->addStretch(1);
    m_scroll->setWidget(inner);
    column->addWidget(m_scroll, 1);
    // setParts runs after setWidget, so heightForWidth finds the inner widget and the viewport
    // filter is installed on the final viewport.
    body->setParts(top, m_scroll);
    refreshHighlights();
    return body;
}

void LegalProvisionContentDialog::setQuery(const QString &query)
{
    m_search.setQuery(query);
    refreshHighlights();
    // The scroll is requested only when there are hits. It is deferred so it reads block positions
    // after any rewrap.
    if (!m_search.matches().isEmpty())
        QTimer::singleShot(0, this, [this] { scrollToArticle(m_search.currentArticle(), 0.1, 250); });
}

void LegalProvisionContentDialog::goNext()
{
    // Without matches the button does nothing. Otherwise the new current hit's article is brought
    // 10% down the view over 250 ms.
    if (m_search.matches().isEmpty())
        return;
    m_search.next();
    refreshHighlights();
    QTimer::singleShot(0, this, [this] { scrollToArticle(m_search.currentArticle(), 0.1, 250); });
}

void LegalProvisionContentDialog::goPrevious()
{
    // Mirrors goNext, stepping back with wraparound.
    if (m_search.matches().isEmpty())
        return;
    m_search.previous();
    refreshHighlights();
    QTimer::singleShot(0, this, [this] { scrollToArticle(m_search.currentArticle(), 0.1, 250); });
}

void LegalProvisionContentDialog::refreshHighlights()
{
    // Before any content exists there are no blocks and no search bar to update.
    if (!m_content)
        return;
    // The untrimmed query decides visibility. A whitespace-only query therefore shows "0/0" with
    // disabled buttons.
    const bool hasQuery = !m_search.query().isEmpty();
    if (m_counter) {
        m_counter->setText(m_search.counter());
        m_counter->setVisible(hasQuery);
    }
    const bool any = !m_search.matches().isEmpty();
    for (ui::IconButton *button : {m_up.data(), m_down.data()})
        if (button) {
            button->setVisible(hasQuery);
            button->setEnabled(any);
        }
    const int current = m_search.currentArticle();
    // The HTML of every article is rebuilt on each call. The loop is bounded by both lists, and
    // blocks that were deleted are skipped.
    for (int i = 0; i < m_blocks.size() && i < m_content->articles.size(); ++i) {
        auto *block = static_cast<ArticleBlock *>(m_blocks[i].data());
        if (!block)
            continue;
        const LegalArticle &a = m_content->articles[i];
        block->present(spansHtml(m_search.spans(a.label, i, LegalContentMatch::Field::order)),
                       !a.label.trimmed().isEmpty(),
                       spansHtml(m_search.spans(a.text, i, LegalContentMatch::Field::content)),
                       !a.text.trimmed().isEmpty(), i == current);
    }
}

void LegalProvisionContentDialog::scrollToArticle(int index, double fraction, int durationMs)
{
    QWidget *block = articleBlock(index);
    if (!block || !m_scroll)
        return;
    // Activating the layout first makes block->y() reflect any pending rewrap.
    if (QWidget *inner = m_scroll->widget(); inner && inner->layout())
        inner->layout()->activate();
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // The target is the block's top minus the given fraction of the viewport height, clamped to
    // the scroll range. Example: block at 1200, viewport 400, fraction 0.1 gives 1160, or the
    // maximum if that is lower.
    const int target =
        std::clamp(block->y() - int(m_scroll->viewport()->height() * fraction), bar->minimum(), bar->maximum());
    // Frozen animations, or a non-positive duration, jump straight to the target.
    if (ui::animationsFrozen() || durationMs <= 0) {
        bar->setValue(target);
        return;
    }
    // The animation is parented to the scroll bar and deletes itself when it stops.
    auto *animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
