/*
 * Rules for the chat input that hold no widget state: the Enter decision, the hint text, and
 * grapheme counting and cutting done with Qt's grapheme boundary finder.
 */
#include "features/chat/presentation/chat_input_rules.h"

#include <QTextBoundaryFinder>

namespace chat_input_rules {

KeyAction keyAction(bool isPress, bool isAutoRepeat, int key, Qt::KeyboardModifiers modifiers, bool isStreaming)
{
    if (!isPress || isAutoRepeat)
        return KeyAction::PassOn;
    // The keypad's Enter carries KeypadModifier, so it passes on like any other key.
    if (key != Qt::Key_Return || modifiers.testFlag(Qt::KeypadModifier))
        return KeyAction::PassOn;
    if (modifiers.testFlag(Qt::ShiftModifier))
        return KeyAction::PassOn;
    // Shift is checked before streaming, so Shift+Enter still inserts a line break while a reply
    // streams.
    return isStreaming ? KeyAction::Swallow : KeyAction::Send;
}

QString hintText(bool isStreaming)
{
    return isStreaming ? QStringLiteral("正在生成... 点击停止") : QStringLiteral("输入消息... (Enter发送, Shift+Enter换行)");
}

int graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // Each boundary after position 0 ends one cluster; past the end toNextBoundary gives -1, so
    // "ab" counts 2 and the empty text 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString truncateToGraphemes(const QString &text, int maxGraphemes)
{
    if (text.size() <= maxGraphemes)
        return text; // never more clusters than code units
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype end = 0;
    while (count < maxGraphemes) {
        const qsizetype next = finder.toNextBoundary();
        // The text has fewer clusters than maxGraphemes, so all of it fits.
        if (next < 0)
            return text;
        end = next;
        ++count;
    }
    // end is the code-unit offset after the last kept cluster: for maxGraphemes 2 on "a👍b", "a"
    // takes one unit and 👍 two, so end is 3 and "a👍" is kept.
    return text.left(end);
}

} // namespace chat_input_rules
