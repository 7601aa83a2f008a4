/*
 * Turns an engine failure or status code into the text the client posts: compactError strips the
 * generic prefixes and puts the caller's context in front, and statusPart combines statusText's
 * words with the numeric code.
 */
#include "gavrin_sdk/gavrin_failure.h"

namespace gavrin {

QString compactError(const QString &text, const QString &context)
{
    static const QString prefixes[] = {QStringLiteral("Exception: "), QStringLiteral("Message processing failed: ")};
    QString result = text.trimmed();
    bool changed = true;
    // Repeats until a pass removes nothing, so nested prefixes in either order go: "Exception:
    // Message processing failed: Exception: x" becomes "x".
    while (changed) {
        changed = false;
        for (const QString &prefix : prefixes) {
            if (result.startsWith(prefix)) {
                result = result.mid(prefix.size()).trimmed();
                changed = true;
            }
        }
    }
    // The check keeps the context from doubling: with context "Send", "Send: boom" stays as it is,
    // while "boom" becomes "Send: boom".
    if (!context.isEmpty() && !result.startsWith(context + QStringLiteral(": ")))
        result = context + QStringLiteral(": ") + result;
    return result;
}

QString statusText(int status)
{
    switch (status) {
    case 0:
        return QStringLiteral("success");
    case -1:
        return QStringLiteral("generic error");
    case -2:
        return QStringLiteral("invalid parameter");
    case -3:
        return QStringLiteral("not initialized");
    case -4:
        return QStringLiteral("agent error");
    case -5:
        return QStringLiteral("timeout");
    case -6:
        return QStringLiteral("configuration error");
    // Any status outside 0 to -6 lands here, so statusPart(-9) reads "unknown error (code: -9)".
    default:
        return QStringLiteral("unknown error");
    }
}

QString statusPart(int status) { return QStringLiteral("%1 (code: %2)").arg(statusText(status)).arg(status); }

} // namespace gavrin
