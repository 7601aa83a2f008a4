#pragma once
// The rules of the chat input: which key presses send, the hint text and the
// length limit in user-perceived characters.
#include <QString>
#include <Qt>

namespace chat_input_rules {

inline constexpr int kMaxLength = 4000;

enum class KeyAction {
    PassOn, // the text input handles the key (Shift+Enter inserts a line break)
    Swallow, // consumed, nothing else happens (Enter while a reply streams)
    Send, // consumed, and the message is sent
};

// One key event that reached the input. Only a first press of the main Enter
// key counts: releases, auto-repeats and the keypad's Enter pass on.
KeyAction keyAction(bool isPress, bool isAutoRepeat, int key, Qt::KeyboardModifiers modifiers, bool isStreaming);

QString hintText(bool isStreaming);

// Grapheme clusters in `text`.
int graphemeCount(const QString &text);
// `text` cut after `maxGraphemes` grapheme clusters (never inside one).
QString truncateToGraphemes(const QString &text, int maxGraphemes);

} // namespace chat_input_rules
