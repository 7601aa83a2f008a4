/*
 * Pure functions with no state. keyAction turns one key event into an action, and hintText gives
 * the placeholder for either state.
 */
#include "features/chat/ui/input_bar/chat_input_rules.h"

namespace chat_input_rules {

KeyAction keyAction(bool isPress, bool isAutoRepeat, int key, Qt::KeyboardModifiers modifiers, bool isStreaming)
{
    if (!isPress || isAutoRepeat)
        return KeyAction::PassOn;
    // Any key other than the main Return, or Return carrying the keypad flag, goes to the editor.
    if (key != Qt::Key_Return || modifiers.testFlag(Qt::KeypadModifier))
        return KeyAction::PassOn;
    if (modifiers.testFlag(Qt::ShiftModifier))
        return KeyAction::PassOn;
    return isStreaming ? KeyAction::Swallow : KeyAction::Send;
}

QString hintText(bool isStreaming)
{
    return isStreaming ? QStringLiteral("正在生成... 点击停止")
                       : QStringLiteral("输入消息... (Enter发送, Shift+Enter换行)");
}

} // namespace chat_input_rules
