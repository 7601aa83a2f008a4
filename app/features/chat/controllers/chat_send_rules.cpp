/*
 * Stateless text rules of a chat turn: naming a new session, spotting an expired login, cleaning a
 * reply's first delta, and reading fields out of engine payloads and the stored user info. Each
 * takes text or JSON and returns a value.
 */
#include "features/chat/controllers/chat_send_rules.h"

#include "core/util/payload_reader.h"
#include "features/chat/models/chat_history_session.h"

namespace chatrules {

// Example: "  你好！今天\n第二行" gives the first line "你好！今天", which is cut after ！ to "你好！".
QString extractFirstSentence(const QString &seed)
{
    QString text = seed.trimmed();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.isEmpty())
        return ChatHistorySession::kUntitledLabel;
    const QString line = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (line.isEmpty())
        return ChatHistorySession::kUntitledLabel;
    static const QString enders = QStringLiteral("。！？!?");
    for (qsizetype i = 0; i < line.size(); ++i)
        if (enders.contains(line.at(i)))
            return line.left(i + 1).trimmed();
    return line;
}

QString sessionSeed(const QString &text, const QStringList &attachments)
{
    // Text wins whenever there is any, even with attachments; empty text with no attachments comes
    // back empty.
    if (!text.isEmpty() || attachments.isEmpty())
        return text;
    const QString first = attachments.first();
    // The later of the last '/' and the last '\' is used, so both separators work; with neither,
    // slash is -1 and mid(0) keeps the whole path. Example: "C:\docs\a.pdf" gives "附件: a.pdf".
    const qsizetype slash = std::max(first.lastIndexOf(QLatin1Char('/')), first.lastIndexOf(QLatin1Char('\\')));
    return QStringLiteral("附件: ") + first.mid(slash + 1);
}

bool isAuthExpiredSignal(const QString &text)
{
    // Lower-casing makes the match case-insensitive: "HTTP 401 Unauthorized" matches.
    const QString lower = text.toLower();
    return !lower.isEmpty() &&
           (lower.contains(QLatin1String("http 401")) || lower.contains(QLatin1String("invalid or expired token")) ||
            lower.contains(QLatin1String("unauthorized")));
}

QString stripLeadingStreamNewlines(const QString &text)
{
    qsizetype i = 0;
    // Only \n and \r are stripped: "\n\r\n  hi" gives "  hi".
    while (i < text.size() && (text.at(i) == QLatin1Char('\n') || text.at(i) == QLatin1Char('\r')))
        ++i;
    return text.mid(i);
}

QString eventSessionKey(const Json &payload) { return payload::firstText(payload, {"sessionKey", "sessionId"}); }

QString userIdFromUserInfo(const QString &userInfoText)
{
    // Text that does not parse, or is not an object, gives "".
    const auto info = json::parse(userInfoText);
    if (!info || !info->is_object())
        return QString();
    const Json *data = json::find(*info, "data");
    if (!data || !data->is_object())
        return QString();
    return payload::firstText(*data, {"userId", "id", "user_id", "uid"});
}

QString deltaText(const Json &payload)
{
    const Json *value = payload::firstValue(payload, {"delta", "text", "content"});
    return value ? json::text(*value) : QString();
}

QString stopReasonText(const Json &payload)
{
    const Json *value = payload::firstValue(payload, {"stop_reason", "finish_reason", "stopReason"});
    return value ? json::text(*value) : QStringLiteral("-");
}

QString tracedKeys(const Json &payload)
{
    QStringList keys;
    if (payload.is_object()) {
        // Stops after kTracedKeys names, in the object's own key order.
        for (auto it = payload.begin(); it != payload.end() && std::size_t(keys.size()) < kTracedKeys; ++it)
            keys << json::toQString(it.key());
        // Example: 20 keys give the first 16 names, then "… (20 in all)".
        if (payload.size() > kTracedKeys)
            keys << QStringLiteral("… (%1 in all)").arg(payload.size());
    }
    return QLatin1Char('[') + keys.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace chatrules
