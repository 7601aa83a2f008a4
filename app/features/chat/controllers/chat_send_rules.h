#pragma once
// The small text rules of a chat turn, kept apart from the controller so they
// are checked on their own.
#include "core/util/json.h"

#include <QString>
#include <QStringList>

namespace chatrules {

// The name of a new session: the first line of the trimmed seed (line breaks
// "\r\n" read as "\n"), cut after the first of 。！？!? when there is one;
// "未命名对话" when nothing is left. No length limit.
QString extractFirstSentence(const QString &seed);

// The seed that names a new session: the text, or "附件: <first file name>"
// when only attachments are sent.
QString sessionSeed(const QString &text, const QStringList &attachments);

// The text of an engine failure or turn error says the login expired.
bool isAuthExpiredSignal(const QString &text);

// A reply's first delta without the line breaks it may start with (spaces stay).
QString stripLeadingStreamNewlines(const QString &text);

// The session an engine event names: the first of "sessionKey", "sessionId"
// whose text is not blank, trimmed; "" when it names none. A present but empty
// "sessionKey" does not hide the "sessionId".
QString eventSessionKey(const Json &payload);

// The user id inside the stored "user_info" text: its "data" object's first
// non-empty "userId", "id", "user_id", "uid"; "" when anything is missing.
QString userIdFromUserInfo(const QString &userInfoText);

// The text of a delta event: "delta", else "text", else "content" (the first present).
QString deltaText(const Json &payload);

// The first present of "stop_reason", "finish_reason", "stopReason" as text, or "-".
QString stopReasonText(const Json &payload);

// The keys of an event's payload for its trace line: "[a, b]", at most the
// first kTracedKeys of them, then "… (N in all)" when there are more.
inline constexpr std::size_t kTracedKeys = 16;
QString tracedKeys(const Json &payload);

} // namespace chatrules
