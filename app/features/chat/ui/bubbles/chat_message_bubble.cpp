/*
 * Builds and lays out one timeline message. setMessage derives a MessageBubbleContent from the
 * Message and creates, on first need, the waiting row, status label, MarkdownView, trailing
 * cancelled label and attachment chips inside the private Body. Body stacks those parts in a
 * column and paints the rounded background. Once created, parts are only shown or hidden, so a
 * reused bubble keeps its widgets. While streaming, extendStreamingText appends just the new tail
 * to the view, and holdStreamedTextInView drops the bubble's own copy so the view holds the text;
 * restoreStreamedText rebuilds it from the view when message(), content() or copying needs it.
 */
#include "features/chat/ui/bubbles/chat_message_bubble.h"

#include "features/chat/models/chat_message_processor.h"
#include "features/chat/ui/bubbles/chat_attachment_chip.h"
#include "features/chat/ui/chat_responsive_layout.h"
#include "services/tex/tex_renderer.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/markdown/markdown_view.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/spinner.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

namespace {

// How long the copy button keeps the check mark after a copy, in milliseconds.
constexpr int kCopiedMs = 5000;
// Used between chips in a row, between chip rows, and between the text above and the first chip
// row.
constexpr int kChipGap = 8;
// Space above the trailing cancelled line.
constexpr int kCancelledGap = 8;

// Shared by the whole-content status label and the trailing cancelled line; the caller sets the
// object name.
QLabel *statusLabel(const QString &text, theme::Color color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    ui::setTextRole(label, {theme::font::ui(theme::font::kText), color});
    return label;
}

} // namespace

// The rounded body: lays its parts out in a column at the width it is given.
class ChatMessageBubble::Body : public QWidget {
public:
    explicit Body(ChatMessageBubble *bubble) : QWidget(bubble), m_bubble(bubble) {}

    QMargins padding() const
    {
        // User bubbles have symmetric 18 px sides. Assistant bubbles take 30 px on the right, and
        // their top shrinks to 8 px when the assistant header sits above them.
        if (m_bubble->m_isUser)
            return {18, 12, 18, 12};
        return {18, m_bubble->showsAssistantHeader() ? 8 : 12, 30, 12};
    }

    // The width the content needs inside, at most `maxInner`.
    int idealInnerWidth(int maxInner) const
    {
        const ChatMessageBubble &b = *m_bubble;
        int w = 0;
        if (b.m_waitingRow && !b.m_waitingRow->isHidden())
            w = qMax(w, b.m_waitingRow->sizeHint().width());
        if (b.m_status && !b.m_status->isHidden())
            w = qMax(w, b.m_status->sizeHint().width());
        if (b.m_markdown && !b.m_markdown->isHidden())
            w = qMax(w, b.m_markdown->idealWidth(maxInner));
        if (b.m_cancelled && !b.m_cancelled->isHidden())
            w = qMax(w, b.m_cancelled->sizeHint().width());
        // Chips are measured as one unwrapped row with gaps, each running total capped at
        // maxInner. For example, chips of 120 and 100 with maxInner 200 give min(120 + 8 + 100,
        // 200) = 200.
        int row = 0;
        for (const ChatAttachmentChip *chip : b.m_chips) {
            row += (row ? kChipGap : 0) + chip->sizeHint().width();
            w = qMax(w, qMin(row, maxInner));
        }
        return qMin(w, maxInner);
    }

    bool hasHeightForWidth() const override { return true; }
    // Measuring and placing share arrange(), so the reported height always matches the applied
    // layout.
    int heightForWidth(int width) const override { return arrange(width, false); }

    // Walks the visible parts from top to bottom, advancing y. With apply false it only measures;
    // with apply true it also gives each part the full inner width. It returns the total height
    // including padding.
    int arrange(int width, bool apply) const
    {
        const ChatMessageBubble &b = *m_bubble;
        const QMargins pad = padding();
        // Clamped at 0, so a width narrower than the padding gives no negative sizes.
        const int inner = qMax(0, width - pad.left() - pad.right());
        int y = pad.top();
        auto place = [&](QWidget *w, int height) {
            if (apply)
                w->setGeometry(pad.left(), y, inner, height);
            y += height;
        };
        // The waiting row stands alone: while it is visible, no other part is placed, even if
        // visible.
        if (b.m_waitingRow && !b.m_waitingRow->isHidden()) {
            place(b.m_waitingRow, b.m_waitingRow->sizeHint().height());
            return y + pad.bottom();
        }
        // Records whether status or Markdown was placed, so the chip gap is added only when chips
        // follow text.
        bool content = false;
        if (b.m_status && !b.m_status->isHidden()) {
            place(b.m_status, b.m_status->heightForWidth(inner));
            content = true;
        }
        if (b.m_markdown && !b.m_markdown->isHidden()) {
            place(b.m_markdown, b.m_markdown->heightForWidth(inner));
            content = true;
        }
        if (b.m_cancelled && !b.m_cancelled->isHidden()) {
            // The cancelled line always gets its gap, but it does not count as content for the
            // chip gap.
            y += kCancelledGap;
            place(b.m_cancelled, b.m_cancelled->sizeHint().height());
        }
        if (!b.m_chips.isEmpty()) {
            if (content)
                y += kChipGap;
            int x = 0;
            int rowHeight = 0;
            for (ChatAttachmentChip *chip : b.m_chips) {
                // A chip wider than the inner width is narrowed to it.
                const QSize s(qMin(chip->sizeHint().width(), inner), chip->sizeHint().height());
                // A chip wraps when it would pass the inner width, except as the first chip of a
                // row (x > 0). For example, with inner 300 and chips of 150 and 160, x is 158
                // after the first chip; 158 + 160 > 300, so the second chip starts a new row at y
                // + rowHeight + 8.
                if (x > 0 && x + s.width() > inner) {
                    y += rowHeight + kChipGap;
                    x = 0;
                    rowHeight = 0;
                }
                if (apply)
                    chip->setGeometry(pad.left() + x, y, s.width(), s.height());
                x += s.width() + kChipGap;
                rowHeight = qMax(rowHeight, s.height());
            }
            // Adds the last row's height; the trailing gap that x carries after each chip never
            // reaches y.
            y += rowHeight;
        }
        return y + pad.bottom();
    }

protected:
    // Body has no QLayout, so every resize places the parts again at the new width.
    void resizeEvent(QResizeEvent *) override { arrange(width(), true); }

    // A part changed its size (a formula was drawn, a label changed): lay out again.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest) {
            arrange(width(), true);
            // The body's height may have changed, so the row recomputes its size from
            // heightForWidth.
            m_bubble->relayout();
        }
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), theme::chat::kBubbleRadius, theme::chat::kBubbleRadius);
        // Fill only, no border; the colour comes from the role's theme set in setMessage.
        p.fillPath(path, m_bubble->m_colors.background);
    }

private:
    ChatMessageBubble *m_bubble;
};

// Creates the body and a copy button that stays hidden until setMessage shows it under a user
// message.
ChatMessageBubble::ChatMessageBubble(QWidget *parent) : ChatBubbleRow(parent)
{
    setObjectName(QStringLiteral("chatMessageBubble"));
    m_body = new Body(this);
    m_body->setObjectName(QStringLiteral("chatMessageBubbleBody"));
    setBody(m_body);

    m_copy = new ui::IconButton("content_copy"_icon, QStringLiteral("复制"), 28, this);
    m_copy->setObjectName(QStringLiteral("chatMessageCopyButton"));
    m_copy->setIconSize(theme::metrics::kIconSmall);
    m_copy->hide();
    connect(m_copy, &QAbstractButton::clicked, this, &ChatMessageBubble::copyContent);
    setFooter(m_copy);
}

void ChatMessageBubble::warmUp()
{
    // A function-local flag: only the first call does any work.
    static bool done = false;
    if (done)
        return;
    done = true;
    Message sample;
    sample.id = QStringLiteral("__warm_up__");
    sample.role = QStringLiteral("assistant");
    // The sample touches headings, emphasis, inline code, lists, task items, a quote, a table and
    // a code block, so those parsing and shaping paths run once.
    sample.content =
        QStringLiteral("# 合同审查 Contract\n\n**违约金** 条款 the *lease* `code` :smile:\n\n- 列表项\n- [x] 已完成\n\n"
                       "> 提示\n\n| 条款 | 关注点 |\n|---|---|\n| 1 | 2 |\n\n```\nlet x = 1;\n```\n");
    ChatMessageBubble bubble;
    // streaming is set so the streaming build path is also exercised.
    bubble.setMessage(sample, {.showAssistantHeader = true, .streaming = true});
    const int width = 600;
    bubble.resize(width, bubble.heightForWidth(width));
    // The image is capped at 400 px high. The rendered pixels are discarded; only the work of
    // laying out and painting matters.
    QImage image(width, qMin(bubble.height(), 400), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    bubble.render(&image);
}

void ChatMessageBubble::setMessage(const Message &message, const Options &options)
{
    // Compared before m_message is overwritten. Only a different id clears the copied state, so
    // binding the same message again keeps the check mark.
    const bool sameMessage = message.id == m_message.id;
    // The incoming message carries its full text, which supersedes anything the view was holding.
    m_streamHeld = false;
    m_message = message;
    m_isUser = message.role == QLatin1String("user");
    m_colors = BubbleTheme::fromRole(m_isUser);
    m_content = MessageBubbleContent::of(message, options.isWaiting);
    if (!sameMessage)
        setCopied(false);

    // Waiting row.
    if (m_content.waiting && !m_waitingRow) {
        // Built only once. Later calls just toggle its visibility.
        m_waitingRow = new QWidget(m_body);
        auto *row = new QHBoxLayout(m_waitingRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto *label = new QLabel(QStringLiteral("等待模型响应"), m_waitingRow);
        ui::setTextRole(label, {theme::font::ui(theme::font::kBody), theme::chat::waiting});
        row->addWidget(label);
        auto *spinner = new ui::Spinner(14, m_waitingRow);
        spinner->setStrokeWidth(2);
        spinner->setColor(theme::chat::waiting);
        row->addWidget(spinner);
        row->addStretch();
    }
    if (m_waitingRow)
        m_waitingRow->setVisible(m_content.waiting);

    // A whole-content status label.
    const bool failed = m_content.status == MessageBubbleContent::Status::Failed;
    const bool cancelledOnly = m_content.status == MessageBubbleContent::Status::Cancelled;
    // Created the first time either state occurs. Failed and cancelled share this one label, with
    // the text and colour set on each call.
    if ((failed || cancelledOnly) && !m_status) {
        m_status = statusLabel(QString(), theme::chat::failed, m_body);
        m_status->setObjectName(QStringLiteral("chatMessageStatus"));
    }
    if (m_status) {
        m_status->setVisible(failed || cancelledOnly);
        if (failed || cancelledOnly) {
            m_status->setText(failed ? QStringLiteral("生成失败") : QStringLiteral("用户已取消"));
            // The colour is set again because the label was created with the failed colour.
            ui::setTextRole(
                m_status, {theme::font::ui(theme::font::kText), failed ? theme::chat::failed : theme::chat::cancelled});
        }
    }

    // Markdown.
    const bool hasMarkdown = !m_content.markdown.isEmpty();
    if (hasMarkdown && !m_markdown) {
        m_markdown = new MarkdownView(texRendererProvider().value(), m_body);
        m_markdown->setObjectName(QStringLiteral("chatMessageMarkdown"));
        // The cut line of a long text copies it whole: the copy icon (a message of the user's) says so too.
        connect(m_markdown, &MarkdownView::wholeTextCopied, this, &ChatMessageBubble::showCopied);
        connect(m_markdown, &MarkdownView::opened, this, &ChatMessageBubble::opened);
    }
    if (m_markdown) {
        m_markdown->setVisible(hasMarkdown);
        if (hasMarkdown) {
            MarkdownStyle style = m_colors.markdownStyle();
            // What the user typed on separate lines stays on separate lines.
            style.keepLineBreaks = m_isUser;
            m_markdown->setMarkdownStyle(style);
            m_markdown->setOpensAtEnd(options.opensAtEnd);
            // A whole-text source is passed only when setStreamSource gave one. It strips the same
            // leading white space that leadingSpace measures, so it lines up with the shown
            // Markdown; for example, "\n\nHi" gives start 2 and "Hi".
            if (options.streaming) {
                std::function<QString()> whole;
                if (m_streamSource)
                    whole = [source = m_streamSource] {
                        const QString content = source();
                        const qsizetype start = MessageBubbleContent::leadingSpace(content);
                        return start > 0 ? content.mid(start) : content;
                    };
                m_markdown->setWholeTextSource(std::move(whole));
                m_markdown->setStreamingMarkdown(m_content.markdown);
                // Called after the view has the text, because holding drops the bubble's own copy.
                holdStreamedTextInView();
            } else {
                // The empty source clears any earlier streaming source before a full rebuild.
                m_markdown->setWholeTextSource({});
                m_markdown->setMarkdown(m_content.markdown);
            }
        }
    }
    if (m_content.trailingCancelled && !m_cancelled) {
        m_cancelled = statusLabel(QStringLiteral("用户已取消"), theme::chat::cancelled, m_body);
        m_cancelled->setObjectName(QStringLiteral("chatMessageCancelled"));
    }
    if (m_cancelled)
        m_cancelled->setVisible(m_content.trailingCancelled);

    // Attachment chips, made again only when the list changes.
    QStringList shown;
    // Current chips are compared by their paths in order. Any difference in content or order
    // rebuilds them all, while an equal list keeps the existing chips.
    for (const ChatAttachmentChip *chip : m_chips)
        shown << chip->path();
    if (shown != m_content.attachments) {
        qDeleteAll(m_chips);
        m_chips.clear();
        for (const QString &path : m_content.attachments) {
            auto *chip = new ChatAttachmentChip(path, m_colors, m_body);
            // The body has no layout, so a child created after it is visible must be shown
            // explicitly.
            chip->show();
            m_chips << chip;
        }
    }

    // Copying is offered only under user messages, and not while waiting.
    m_copy->setVisible(m_isUser && !m_content.waiting);
    setPlacement(m_isUser, options.showAssistantHeader, options.followsAssistantItem);
    m_body->update();
    // Lets a new Markdown height reach the body's heightForWidth.
    if (m_markdown)
        m_markdown->updateGeometry();
}

bool ChatMessageBubble::extendStreamingText(const QString &text)
{
    // Read through the helpers, so these lengths are right whether or not the view holds the text.
    const qsizetype shown = shownLength();
    const qsizetype markdown = shownMarkdownLength();
    // Returns false when there is no view, the bubble is waiting, it shows a status or cancelled
    // line, it has attachments or no Markdown yet, or the new text is shorter than what is shown.
    // Each of these needs setMessage.
    if (!m_markdown || m_content.waiting || m_content.status != MessageBubbleContent::Status::None ||
        m_content.trailingCancelled || markdown == 0 || !m_content.attachments.isEmpty() || text.size() < shown)
        return false;
    // The Markdown is the text after its leading white space
    // (MessageBubbleContent::of): its start stays, its end grows.
    const qsizetype start = MessageBubbleContent::leadingSpace(text);
    const QStringView body = QStringView(text).mid(start);
    // A text that could read as a status label is left to setMessage.
    const QStringView core = body.trimmed();
    // The length test is coarse: any trimmed body with as many characters as either label is
    // refused, not only an exact match.
    if (core.size() == ChatMessageProcessor::kFailureLabel.size() ||
        core.size() == ChatMessageProcessor::kUserCancelledLabel.size() ||
        core.endsWith(QString(QStringLiteral("\n") + ChatMessageProcessor::kUserCancelledLabel)))
        return false;
    // A body shorter than the shown Markdown did not just grow at its end.
    if (body.size() < markdown)
        return false;
    // Either starts holding now, or drops a copy that restoreStreamedText made since the last
    // hold. It must run before m_streamHeld is read below.
    holdStreamedTextInView();
    // The tail past what is shown. For example, with 10 characters of Markdown shown and a
    // 14-character body, the last 4 characters are appended.
    const QStringView more = body.mid(markdown);
    if (!m_streamHeld) {
        // Not held by the view (see holdStreamedTextInView): kept here.
        m_message.content.append(QStringView(text).mid(shown));
        m_content.markdown.append(more);
    }
    // Kept in both cases, so that shownMarkdownLength stays right while the view holds the text.
    m_streamMarkdownLength = body.size();
    // Text of the same length counts as handled, with nothing appended.
    if (more.isEmpty())
        return true;
    m_markdown->appendMarkdown(more);
    m_markdown->updateGeometry();
    return true;
}

void ChatMessageBubble::holdStreamedTextInView()
{
    if (m_streamHeld) {
        // Made whole on request since: let go of that copy again.
        m_message.content = QString();
        m_content.markdown = QString();
        return;
    }
    // Only a plain text whose Markdown is all of it after its leading white
    // space is held by the view.
    const QString &content = m_message.content;
    const qsizetype start = MessageBubbleContent::leadingSpace(content);
    // Holds only when the Markdown equals the content minus its leading white space, with no
    // status, cancelled line or attachments. Under those conditions, content = m_streamLead + the
    // view's Markdown rebuilds the text exactly.
    if (!m_markdown || m_content.markdown.isEmpty() || m_content.status != MessageBubbleContent::Status::None ||
        m_content.trailingCancelled || !m_content.attachments.isEmpty() ||
        content.size() - start != m_content.markdown.size() || QStringView(content).mid(start) != m_content.markdown)
        return;
    m_streamLead = content.left(start);
    // From here on, shownLength and shownMarkdownLength read these fields instead of the emptied
    // strings.
    m_streamMarkdownLength = m_content.markdown.size();
    m_streamHeld = true;
    m_message.content = QString();
    m_content.markdown = QString();
}

void ChatMessageBubble::restoreStreamedText() const
{
    // While held, the Markdown is empty; a non-empty one means it was already rebuilt. This method
    // is const so the accessors can call it, and it writes only mutable fields.
    if (!m_streamHeld || !m_content.markdown.isEmpty())
        return;
    m_content.markdown = m_markdown->markdown();
    m_message.content = m_streamLead + m_content.markdown;
}

qsizetype ChatMessageBubble::shownLength() const
{
    // While held, this is the lead plus the last recorded Markdown length; for example, a lead of
    // 2 and 40 characters of Markdown give 42.
    return m_streamHeld ? m_streamLead.size() + m_streamMarkdownLength : m_message.content.size();
}

qsizetype ChatMessageBubble::shownMarkdownLength() const
{
    return m_streamHeld ? m_streamMarkdownLength : m_content.markdown.size();
}

int ChatMessageBubble::bodyWidth(int maxWidth) const
{
    // The padding plus the content's ideal inner width, never more than maxWidth. For example, a
    // user bubble (padding 36) with maxWidth 500 and an ideal inner width of 200 gets 236.
    const QMargins pad = m_body->padding();
    const int horizontal = pad.left() + pad.right();
    return qMin(maxWidth, m_body->idealInnerWidth(qMax(0, maxWidth - horizontal)) + horizontal);
}

void ChatMessageBubble::copyContent()
{
    // Rebuilds the text first, so a streaming reply held by the view is copied whole.
    restoreStreamedText();
    const QString text = m_message.content.trimmed();
    // Blank content copies nothing and shows no check mark.
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
    showCopied();
}

void ChatMessageBubble::showCopied()
{
    setCopied(true);
    // Each press starts its own reset; the first one still ends the check mark at its time.
    QTimer::singleShot(kCopiedMs, this, [this] { setCopied(false); });
}

bool ChatMessageBubble::isOpening() const { return m_markdown && m_markdown->isOpening(); }

void ChatMessageBubble::releaseContent()
{
    // A held streaming text goes with the view; the row is bound anew before it shows.
    m_streamHeld = false;
    if (m_markdown)
        m_markdown->clear();
}

void ChatMessageBubble::setCopied(bool copied)
{
    // Both the icon and the tooltip switch; m_copied backs isCopied().
    m_copied = copied;
    m_copy->setIconName(copied ? "check"_icon : "content_copy"_icon);
    m_copy->setToolTip(copied ? QStringLiteral("已复制") : QStringLiteral("复制"));
}
