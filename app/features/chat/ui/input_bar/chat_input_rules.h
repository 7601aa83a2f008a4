#pragma once
// The rules of the chat input: which key presses send, the hint text and the
// length limit (user-perceived characters, counted by ui::TextLimit).
#include <QString>
#include <Qt>

namespace chat_input_rules {

inline constexpr int kMaxLength = 4000;

enum class KeyAction {
    PassOn,  // the text input handles the key (Shift+Enter inserts a line break)
    Swallow, // consumed, nothing else happens (Enter while a reply streams)
    Send,    // consumed, and the message is sent
};

// One key event that reached the input. Only a first press of the main Enter
// key counts: releases, auto-repeats and the keypad's Enter pass on.
KeyAction keyAction(bool isPress, bool isAutoRepeat, int key, Qt::KeyboardModifiers modifiers, bool isStreaming);

QString hintText(bool isStreaming);

} // namespace chat_input_rules
