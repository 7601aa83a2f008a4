/*
 * Shows the chat's rows on the recycling list: a model keyed by row key holds ChatTimelineRow
 * values, and the Factory turns them into widgets. The list asks the Factory for a row's pool
 * (rowKind), makes widgets and wires their buttons to the view's signals (createRow), fills them
 * (bindRow), grows a live reply in place (extendRow) and clears them before pooling (unbindRow).
 * setRows replaces all rows; extendLiveText touches only the last, live row. With a live text
 * source set, rows carry only the reply's length, and liveTextOf reads the text from the source,
 * cut to that length.
 */
#include "features/chat/ui/timeline/chat_timeline_view.h"

#include "features/chat/ui/bubbles/chat_approval_inline_card.h"
#include "features/chat/ui/bubbles/chat_message_bubble.h"
#include "features/chat/ui/bubbles/chat_result_card_bubble.h"
#include "features/chat/ui/bubbles/chat_tool_call_bubble.h"
#include "features/chat/ui/chat_responsive_layout.h"
#include "ui/lists/keyed_list_model.h"
#include "ui/look/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/icon_button.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

using Kind = ChatTimelineRow::Kind;

// Rows near the viewport are built this far beyond it, above and below.
constexpr int kOverscan = 600;
constexpr int kEstimatedRowHeight = 96;
// The message id the live bubble is shown under.
const QString kLiveMessageId = QStringLiteral("__streaming__");

// The outlined "加载更早消息（剩余 N 条）" button, centred.
class ShowMoreRow : public QWidget {
public:
    explicit ShowMoreRow(QWidget *parent) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 8, 0, 8);
        row->addStretch(1);
        // Created without text: bindRow sets it from the row's remaining count.
        button = new ui::Button(ui::ButtonStyle::outlined, QString(), this);
        button->setObjectName(QStringLiteral("chat_show_more"));
        button->setButtonSize(ui::ButtonSize::small);
        button->setLeadingIcon("arrow_upward"_icon);
        row->addWidget(button);
        row->addStretch(1);
    }
    ui::Button *button = nullptr;
};

// Copy and feedback under a finished reply, left-aligned.
class RoundActionBar : public QWidget {
public:
    explicit RoundActionBar(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("chat_round_action_bar"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 2, 0, 0);
        row->setSpacing(2);
        copy = new ui::IconButton("content_copy"_icon, QStringLiteral("复制"), 26, this);
        copy->setObjectName(QStringLiteral("chat_round_copy"));
        copy->setIconSize(15);
        row->addWidget(copy);
        feedback = new ui::IconButton("rate_review"_icon, QStringLiteral("提交反馈"), 26, this);
        feedback->setObjectName(QStringLiteral("chat_round_feedback"));
        feedback->setIconSize(15);
        row->addWidget(feedback);
        row->addStretch(1);
        // The 26-pixel buttons under a 2-pixel top margin give 2 + 26 = 28.
        setFixedHeight(28);
    }
    void setCopied(bool copied)
    {
        // Icon, colour and tooltip switch together. bindRow calls this on every bind, so a reused
        // bar never keeps another round's copied state.
        copy->setIconName(copied ? "check"_icon : "content_copy"_icon);
        copy->setIconColor(copied ? QColor(theme::palette::greenCheck) : QColor(theme::palette::textTertiary));
        copy->setToolTip(copied ? QStringLiteral("已复制") : QStringLiteral("复制"));
    }
    ui::IconButton *copy = nullptr;
    ui::IconButton *feedback = nullptr;
};

// A timeline item: its bubble and, when the round ends with it, the action bar.
class ItemRow : public QWidget {
public:
    ItemRow(Kind kind, QWidget *parent) : QWidget(parent), kind(kind)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // Live rows also get a message bubble, and any kind other than message, live or tool-call
        // gets a result card bubble. Only the typed pointer of the bubble made is set; the others
        // stay null, which the Factory's null checks rely on.
        if (kind == Kind::message || kind == Kind::live)
            bubble = message = new ChatMessageBubble(this);
        else if (kind == Kind::toolCallBubble)
            bubble = toolCalls = new ChatToolCallBubble(this);
        else
            bubble = card = new ChatResultCardBubble(this);
        column->addWidget(bubble);
        bar = new RoundActionBar(this);
        // Hidden until bindRow finds that the round ends at this item.
        bar->hide();
        column->addWidget(bar);
    }
    Kind kind;
    QWidget *bubble = nullptr;
    ChatMessageBubble *message = nullptr;
    ChatToolCallBubble *toolCalls = nullptr;
    ChatResultCardBubble *card = nullptr;
    RoundActionBar *bar = nullptr;
    int index = -1; // the timeline index bound
    // A copy of the bound card, so a tap reports the card that was shown. It is empty while the
    // row is unbound.
    std::optional<ResultCardData> shownCard;
};

// The pending approval as a row of its own, on the assistant's side, at most
// as wide as a bubble.
class ApprovalRow : public QWidget {
public:
    static constexpr int kGapAbove = 12;
    explicit ApprovalRow(QWidget *parent) : QWidget(parent) {}
    void setCard(ChatApprovalInlineCard *newCard)
    {
        // A row holds one card at a time: the old card is deleted before the new one is shown and
        // placed.
        delete card;
        card = newCard;
        card->show();
        place();
        updateGeometry();
    }
    // The height is the gap plus the card's own height, 12 + h. With no card it is 12.
    QSize sizeHint() const override { return QSize(400, kGapAbove + (card ? card->sizeHint().height() : 0)); }
    ChatApprovalInlineCard *card = nullptr;

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    void place()
    {
        if (!card)
            return;
        // Never wider than a bubble. If the bubble limit were 600, a 900-wide row would give a
        // 600-wide card and a 500-wide row a 500-wide card.
        const int width = std::min(this->width(), int(ChatResponsiveLayout::bubbleMaxWidth(this)));
        card->setGeometry(0, kGapAbove, width, card->sizeHint().height());
    }
};

} // namespace

class ChatTimelineView::Factory : public ui::RowWidgetFactory {
public:
    explicit Factory(ChatTimelineView *view) : m_view(view) {}

    // The live reply and messages share their widgets: the reply's message
    // takes over the live bubble as the reply ends, with the blocks it built.
    int rowKind(const QModelIndex &index) const override
    {
        const Kind kind = m_view->row(index.row()).kind;
        return int(kind == Kind::live ? Kind::message : kind);
    }

    QWidget *createRow(int kind, QWidget *parent) override
    {
        ChatTimelineView *view = m_view;
        switch (Kind(kind)) {
        case Kind::showMore: {
            auto *row = new ShowMoreRow(parent);
            QObject::connect(row->button, &QAbstractButton::clicked, view, &ChatTimelineView::showMoreRequested);
            return row;
        }
        case Kind::approval:
            return new ApprovalRow(parent);
        default:
            break;
        }
        auto *row = new ItemRow(Kind(kind), parent);
        QObject::connect(row->bar->copy, &QAbstractButton::clicked, view,
                         [view, row] { Q_EMIT view->copyRequested(row->index); });
        QObject::connect(row->bar->feedback, &QAbstractButton::clicked, view, &ChatTimelineView::feedbackRequested);
        if (row->message)
            QObject::connect(row->message, &ChatMessageBubble::opened, view, &ChatTimelineView::opened);
        if (row->card)
            QObject::connect(row->card, &ChatResultCardBubble::tapped, view, [view, row] {
                if (row->shownCard)
                    Q_EMIT view->resultCardTapped(*row->shownCard);
            });
        return row;
    }

    void bindRow(QWidget *widget, const QModelIndex &index) override
    {
        const ChatTimelineRow &data = m_view->row(index.row());
        switch (data.kind) {
        case Kind::showMore:
            // The count changes the text's width, so the button's size hint is renewed.
            static_cast<ShowMoreRow *>(widget)->button->setText(chat_timeline::showMoreText(data.remaining));
            static_cast<ShowMoreRow *>(widget)->button->updateGeometry();
            return;
        case Kind::approval:
            bindApproval(static_cast<ApprovalRow *>(widget), data);
            return;
        default:
            break;
        }
        auto *row = static_cast<ItemRow *>(widget);
        // These are set for every item and live row before the kind's own work, so a reused widget
        // drops the previous row's index, bar and copied state.
        row->index = data.index;
        row->bar->setVisible(data.actionBar);
        row->bar->setCopied(data.copied);
        // The live reply is drawn as a made-up assistant message under kLiveMessageId. It shows
        // the waiting state while no text has arrived (length 0).
        if (data.kind == Kind::live) {
            Message live;
            live.id = kLiveMessageId;
            live.role = QStringLiteral("assistant");
            live.content = m_view->liveTextOf(data);
            live.timestamp = LocalDateTime::now();
            ChatMessageBubble::Options options;
            options.isWaiting = data.liveLength == 0;
            options.showAssistantHeader = data.liveHeader;
            options.followsAssistantItem = data.liveFollows;
            options.streaming = true;
            row->message->setStreamSource(m_view->m_liveSource);
            row->message->setMessage(live, options);
            return;
        }
        const ChatTimelineItem *item = data.item();
        // A row whose index lies outside its timeline leaves the bubble as it was, apart from the
        // index and bar set above.
        if (!item)
            return;
        if (const Message *message = item->message()) {
            ChatMessageBubble::Options options;
            options.showAssistantHeader = data.flags.showAssistantHeader;
            options.followsAssistantItem = data.flags.followsAssistantItem;
            // A list at its end shows the ends of its rows.
            options.opensAtEnd = m_view->isAtBottom();
            row->message->setMessage(*message, options);
        } else if (const ToolCallBubbleData *bubble = item->toolCallBubble()) {
            ChatToolCallBubble::Options options;
            options.showAssistantHeader = data.flags.showAssistantHeader;
            options.followsAssistantItem = data.flags.followsAssistantItem;
            // A new approval card, parented to the row, is made on each bind of the bubble that
            // holds it; without an approval the bubble gets no card.
            row->toolCalls->setData(*bubble, options, data.approval ? approvalCard(*data.approval, row) : nullptr);
        } else if (const ResultCardData *card = item->resultCard()) {
            ChatResultCardBubble::Options options;
            options.showAssistantHeader = data.flags.showAssistantHeader;
            options.followsAssistantItem = data.flags.followsAssistantItem;
            options.selected = data.selected;
            row->shownCard = *card;
            row->card->setCard(*card, options);
        }
    }

    void extendRow(QWidget *widget, const QModelIndex &index) override
    {
        const ChatTimelineRow &data = m_view->row(index.row());
        // The widget may belong to any kind, hence the dynamic_cast. The checks run in order, so
        // extendStreamingText is tried only on a live ItemRow whose bubble still shows the live id
        // and is not waiting. Any failed check, or that call returning false, rebinds the row
        // fully.
        auto *row = dynamic_cast<ItemRow *>(widget);
        // Only a live bubble showing text follows in place; a waiting one
        // changes its parts and is bound again.
        if (data.kind != Kind::live || !row || !row->message || row->message->messageId() != kLiveMessageId ||
            row->message->isWaiting() || !row->message->extendStreamingText(m_view->liveTextOf(data)))
            bindRow(widget, index);
    }

    void unbindRow(QWidget *widget) override
    {
        if (auto *row = dynamic_cast<ItemRow *>(widget)) {
            // Pooled rows forget their index and card, so a copy click reports -1 and a tap emits
            // nothing.
            row->index = -1;
            row->shownCard.reset();
            // A pooled bubble keeps no reply's documents (a long one's are megabytes).
            if (row->message)
                row->message->releaseContent();
            // A pooled bubble lets go of an approval card it held.
            if (row->toolCalls)
                row->toolCalls->setData(row->toolCalls->data(), {}, nullptr);
        }
    }

private:
    ChatApprovalInlineCard *approvalCard(const GavrinApprovalRequest &request, QWidget *parent)
    {
        ChatTimelineView *view = m_view;
        auto *card = new ChatApprovalInlineCard(request, parent);
        card->setObjectName(chat_timeline::kApprovalKey);
        QObject::connect(card, &ChatApprovalInlineCard::approveRequested, view,
                         [view] { Q_EMIT view->approvalDecided(0); });
        QObject::connect(card, &ChatApprovalInlineCard::rejectRequested, view,
                         [view] { Q_EMIT view->approvalDecided(1); });
        return card;
    }

    void bindApproval(ApprovalRow *row, const ChatTimelineRow &data)
    {
        if (!data.approval)
            return;
        // The same request keeps its card, so rebinding after an unrelated change does not replace
        // the card on screen. A new request replaces it, and setCard deletes the old one. With no
        // approval the row keeps any card it has.
        if (row->card && row->card->request() == *data.approval)
            return;
        row->setCard(approvalCard(*data.approval, row));
    }

    ChatTimelineView *m_view;
};

ChatTimelineView::ChatTimelineView(QWidget *parent)
    : ui::RecyclingListView(parent),
      m_model(new ui::KeyedListModel<ChatTimelineRow>([](const ChatTimelineRow &row) { return row.key; }, this))
{
    setObjectName(QStringLiteral("chat_timeline"));
    setFrameShape(QFrame::NoFrame);
    setOverscan(kOverscan);
    setEstimatedRowHeight(kEstimatedRowHeight);
    setStickToBottom(true);
    setFactory(std::make_unique<Factory>(this));
    setModel(m_model);
}

ChatTimelineView::~ChatTimelineView() = default;

void ChatTimelineView::setRows(std::vector<ChatTimelineRow> rows)
{
    // With a source, the text lives there: the live row, which buildRows always puts last, keeps
    // only its liveLength.
    if (m_liveSource && !rows.empty() && rows.back().kind == Kind::live)
        rows.back().liveText = QString();
    m_model->setItems(std::move(rows));
}

void ChatTimelineView::extendLiveText(const QString &text)
{
    // The live row is the last one.
    const int row = m_model->rowCount() - 1;
    if (row < 0 || m_model->item(row).kind != Kind::live)
        return;
    const qsizetype shown = m_model->item(row).liveLength;
    // Text no longer than what the row already shows changes nothing. Say the row shows 10
    // characters and 14 arrive: without a source characters 10 to 13 are appended, and the length
    // becomes 14 either way. Given 10 or fewer, the method returns.
    if (text.size() <= shown)
        return;
    m_model->extendItem(row, [&](ChatTimelineRow &live) {
        if (!m_liveSource)
            live.liveText.append(QStringView(text).mid(shown));
        live.liveLength = text.size();
    });
}

void ChatTimelineView::setLiveTextSource(std::function<QString()> source) { m_liveSource = std::move(source); }

QString ChatTimelineView::liveTextOf(const ChatTimelineRow &row) const
{
    if (!m_liveSource)
        return row.liveText;
    // Shared with the source, not copied; a source that already grew past
    // the row is shown as far as the row goes (its growth comes next).
    const QString text = m_liveSource();
    // The source may have grown past the row. With 120 characters held and a row length of 100,
    // the first 100 are shown; a source shorter than the row is returned whole.
    return text.size() > row.liveLength ? text.left(row.liveLength) : text;
}

int ChatTimelineView::rowCount() const { return m_model->rowCount(); }

const ChatTimelineRow &ChatTimelineView::row(int index) const { return m_model->item(index); }

int ChatTimelineView::rowOf(const QString &key) const { return m_model->rowOf(key); }

bool ChatTimelineView::isOpening() const
{
    const QList<ChatMessageBubble *> bubbles = findChildren<ChatMessageBubble *>();
    return std::any_of(bubbles.begin(), bubbles.end(), [](const ChatMessageBubble *b) { return b->isOpening(); });
}
