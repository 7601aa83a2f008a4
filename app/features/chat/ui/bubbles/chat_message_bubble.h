#pragma once
// One user or assistant message of the timeline: the waiting row while the
// live reply has no text, a status label, the content as Markdown (with a
// grey "用户已取消" line when the reply was cut short), the attachment chips,
// and under a user bubble the copy button ("复制", "已复制" for 5 s).
#include "features/chat/models/message.h"
#include "features/chat/ui/bubbles/bubble_theme.h"
#include "features/chat/ui/bubbles/chat_bubble_row.h"
#include "features/chat/ui/bubbles/message_bubble_content.h"

#include <QList>
#include <functional>

class ChatAttachmentChip;
class MarkdownView;
class QLabel;
namespace ui {
class IconButton;
class Spinner;
} // namespace ui

class ChatMessageBubble : public ChatBubbleRow {
    Q_OBJECT
public:
    struct Options {
        bool isWaiting = false;
        bool showAssistantHeader = false;
        bool followsAssistantItem = false;
        // The reply is still growing: only its open blocks are rebuilt.
        bool streaming = false;
        // Seen at its end (the list is at its end): a long text shows its
        // last blocks first, and the list follows its height before it
        // paints (MarkdownView::setOpensAtEnd).
        bool opensAtEnd = false;
    };

    explicit ChatMessageBubble(QWidget *parent = nullptr);

    // Lays out and paints a small reply off screen once, so the first reply
    // does not pay for opening the fonts, the Markdown parser's tables and
    // the text shaper (tens of milliseconds on a cold start).
    static void warmUp();

    // Shows `message`; a bubble reused for another message starts with `copied` cleared.
    void setMessage(const Message &message, const Options &options);
    // A streaming bubble's text grew: `text` is the shown content with more at
    // its end. Shows it for the cost of the addition and the reply's open
    // blocks; false (nothing changed) when the longer text shows differently
    // than by appending (a status label), so the caller sets the message again.
    bool extendStreamingText(const QString &text);
    // Where a streaming text is held whole (the controller's live reply):
    // the Markdown view then keeps only the part it shows of a very long one.
    void setStreamSource(std::function<QString()> content) { m_streamSource = std::move(content); }
    const Message &message() const
    {
        restoreStreamedText();
        return m_message;
    }
    const MessageBubbleContent &content() const
    {
        restoreStreamedText();
        return m_content;
    }
    // Cheap reads that leave a streaming text where it is held.
    const QString &messageId() const { return m_message.id; }
    bool isWaiting() const { return m_content.waiting; }
    bool isUser() const { return m_isUser; }
    bool isCopied() const { return m_copied; }

    MarkdownView *markdownView() const { return m_markdown; }
    // A long text shown from its end is still read to its end: nothing of it shows yet.
    bool isOpening() const;
    QList<ChatAttachmentChip *> attachmentChips() const { return m_chips; }

    // Copies the trimmed content (nothing for blank content).
    void copyContent();
    // Off screen in the list's pool: lets go of the built Markdown (bound
    // again, the bubble builds it anew).
    void releaseContent();

Q_SIGNALS:
    // A text shown from its end was read to its end and shows its last blocks.
    void opened();

protected:
    int bodyWidth(int maxWidth) const override;

private:
    class Body;
    void setCopied(bool copied);
    // The check mark for a while.
    void showCopied();
    // While a streaming text grows, the Markdown view holds its only copy:
    // the bubble lets go of its own and keeps what lies around the Markdown.
    void holdStreamedTextInView();
    // Makes the message and content whole again from the view, when asked.
    void restoreStreamedText() const;
    qsizetype shownLength() const;
    qsizetype shownMarkdownLength() const;

    mutable Message m_message;
    mutable MessageBubbleContent m_content;
    // Set while m_message.content and m_content.markdown were let go of: the
    // content is m_streamLead + the view's Markdown.
    mutable bool m_streamHeld = false;
    QString m_streamLead;
    qsizetype m_streamMarkdownLength = 0;
    std::function<QString()> m_streamSource;
    bool m_isUser = false;
    bool m_copied = false;
    BubbleTheme m_colors;

    Body *m_body = nullptr;
    QWidget *m_waitingRow = nullptr;
    MarkdownView *m_markdown = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_cancelled = nullptr;
    QList<ChatAttachmentChip *> m_chips;
    ui::IconButton *m_copy = nullptr;
};
