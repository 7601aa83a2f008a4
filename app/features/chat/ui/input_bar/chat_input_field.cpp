/*
 * The chat's message editor, which sizes itself to its text and turns key presses into sends. The
 * constructor sets the look and turns drops off. It also ties the document layout's size signal to
 * updateHeight, which pins a fixed height taken from preferredHeight. keyPressEvent asks
 * chat_input_rules::keyAction what a key means and then hands it to the editor, swallows it or
 * emits sendRequested. setStreaming must follow the reply, so that Enter is swallowed and the hint
 * changes while one streams.
 */
#include "features/chat/ui/input_bar/chat_input_field.h"

#include "features/chat/ui/input_bar/chat_input_rules.h"
#include "ui/look/theme.h"
#include "ui/widgets/text_limit.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextDocument>

namespace {

// The height's floor in lines, so an empty draft still shows two lines.
constexpr int kMinLines = 2;

} // namespace

ChatInputField::ChatInputField(int maxLength, QWidget *parent) : QPlainTextEdit(parent), m_maxLength(maxLength)
{
    setObjectName(QStringLiteral("chatInputField"));
    setFont(theme::font::ui(theme::font::kBody));
    setFrameShape(QFrame::NoFrame);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    document()->setDocumentMargin(2);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(true);
    // The vertical policy is fixed because the height comes only from setFixedHeight in
    // updateHeight, not from the layout.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setPlaceholderText(chat_input_rules::hintText(false));
    // Drops are the bar's: files dragged onto the text become attachments
    // there, instead of their addresses being typed into the draft.
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    new ui::TextLimit(this, maxLength);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ChatInputField::updateHeight);
    // Sets the starting height now rather than waiting for the layout's first size change.
    updateHeight();
}

void ChatInputField::setStreaming(bool streaming)
{
    m_streaming = streaming;
    setPlaceholderText(chat_input_rules::hintText(streaming));
}

int ChatInputField::preferredHeight() const
{
    const QFontMetrics fm(font());
    const int margins = contentsMargins().top() + contentsMargins().bottom() + 2 * int(document()->documentMargin());
    const int minimum = kMinLines * fm.lineSpacing() + margins;
    // A plain-text layout counts lines; each is one line spacing high.
    const int lines = int(document()->documentLayout()->documentSize().height());
    // Worked example with line spacing 20 and margins 4: one line gives 24, raised to the minimum
    // 44; twelve lines give 244, cut to kInputMaxHeight, after which the as-needed bar scrolls.
    const int content = lines * fm.lineSpacing() + margins;
    return qBound(minimum, content, theme::chat::kInputMaxHeight);
}

QSize ChatInputField::sizeHint() const { return {QPlainTextEdit::sizeHint().width(), preferredHeight()}; }

QSize ChatInputField::minimumSizeHint() const { return {0, preferredHeight()}; }

void ChatInputField::updateHeight()
{
    const int height = preferredHeight();
    // Setting an equal height would only cause a needless relayout, so it is skipped.
    if (height != this->height()) {
        setFixedHeight(height);
        updateGeometry();
    }
}

void ChatInputField::keyPressEvent(QKeyEvent *event)
{
    // isPress is passed as true because this handler receives only key presses.
    switch (chat_input_rules::keyAction(true, event->isAutoRepeat(), event->key(), event->modifiers(), m_streaming)) {
    case chat_input_rules::KeyAction::PassOn:
        QPlainTextEdit::keyPressEvent(event);
        return;
    case chat_input_rules::KeyAction::Swallow:
        event->accept();
        return;
    case chat_input_rules::KeyAction::Send:
        event->accept();
        Q_EMIT sendRequested();
        return;
    }
}
