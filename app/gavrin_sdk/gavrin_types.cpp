/*
 * Implements the strict JSON member readers and the map conversions and text forms of the engine
 * data types. Each fromMap checks that the map is an object, then reads every field through one of
 * the readers. The readers treat absent and null alike as the fallback and throw
 * std::invalid_argument on any other mismatch, naming the type, the key, the expected kind and the
 * value's JSON type name. wholePayload parses a cut payload's full text again and keeps the head's
 * request id.
 */
#include "gavrin_sdk/gavrin_types.h"

#include <cmath>

// Members are initialised in declaration order, so m_utf8 is built from the already-set m_error;
// it owns the bytes that what() returns for as long as the exception lives.
GavrinSdkException::GavrinSdkException(QString error) : m_error(std::move(error)), m_utf8(m_error.toUtf8()) {}

namespace gavrin {
namespace {
// Null counts as absent, so a key holding null gives the fallback just as a missing key does.
const Json *present(const Json &map, const char *key)
{
    const Json *v = json::find(map, key);
    return (v && !v->is_null()) ? v : nullptr;
}

// The message has the shape GavrinSessionInfo: "sessionId" must be text, got followed by the
// value's type name.
[[noreturn]] void wrongKind(const char *typeName, const char *key, const char *expected, const Json &value)
{
    throw std::invalid_argument(QStringLiteral("%1: \"%2\" must be %3, got %4")
                                    .arg(QString::fromLatin1(typeName), QString::fromLatin1(key),
                                         QString::fromLatin1(expected), QString::fromLatin1(value.type_name()))
                                    .toStdString());
}
} // namespace

QString textMember(const Json &map, const char *key, const QString &fallback, const char *typeName)
{
    const Json *v = present(map, key);
    if (!v)
        return fallback;
    if (!v->is_string())
        wrongKind(typeName, key, "text", *v);
    return json::toQString(v->get_ref<const std::string &>());
}

qint64 integerMember(const Json &map, const char *key, qint64 fallback, const char *typeName)
{
    const Json *v = present(map, key);
    if (!v)
        return fallback;
    // Integers are returned unchanged; a float such as 3.9 gives 3 and -3.9 gives -3, because
    // trunc rounds toward zero.
    if (v->is_number_integer())
        return v->get<qint64>();
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // Truncated like any number; values outside the integer range are not numbers we can keep.
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
            wrongKind(typeName, key, "a number in range", *v);
        return static_cast<qint64>(std::trunc(d));
    }
    // Strings, booleans, arrays and objects end here; wrongKind never returns, so no return
    // statement follows.
    wrongKind(typeName, key, "a number", *v);
}

qint64 wholeNumberMember(const Json &map, const char *key, qint64 fallback, const char *typeName)
{
    const Json *v = present(map, key);
    if (!v)
        return fallback;
    // A value stored as a real number, such as 3.0, is refused here even though integerMember
    // would accept it.
    if (!v->is_number_integer())
        wrongKind(typeName, key, "a whole number", *v);
    return v->get<qint64>();
}

bool boolMember(const Json &map, const char *key, bool fallback, const char *typeName)
{
    const Json *v = present(map, key);
    if (!v)
        return fallback;
    if (!v->is_boolean())
        wrongKind(typeName, key, "a boolean", *v);
    return v->get<bool>();
}
} // namespace gavrin

Json GavrinAgentEvent::wholePayload() const
{
    // Empty text means the payload was never cut and is already whole.
    if (payloadText.isEmpty())
        return payload;
    // The text was read once already: it holds an object.
    Json whole = json::parse(payloadText).value_or(Json::object());
    // The head's requestId overwrites any id in the text, so the whole payload carries the same id
    // as the head.
    if (const Json *id = json::find(payload, "requestId"))
        whole["requestId"] = *id;
    return whole;
}

QString GavrinAgentEvent::toString() const
{
    // Prints the head payload, not the whole text.
    return QStringLiteral("GavrinAgentEvent(eventType: %1, payload: %2)").arg(eventType, json::dumpString(payload));
}

GavrinSessionInfo GavrinSessionInfo::fromMap(const Json &map)
{
    static constexpr const char *type = "GavrinSessionInfo";
    if (!map.is_object())
        throw std::invalid_argument("GavrinSessionInfo: not a map");
    GavrinSessionInfo info;
    info.sessionId = gavrin::textMember(map, "sessionId", QString(), type);
    info.displayName = gavrin::textMember(map, "displayName", QString(), type);
    // When the key is absent or null, status falls back to pending, the same value as the struct's
    // default.
    info.status = gavrin::textMember(map, "status", QStringLiteral("pending"), type);
    // Read with integerMember, so a real-number timestamp is truncated rather than refused.
    info.updatedAt = gavrin::integerMember(map, "updatedAt", 0, type);
    info.workspaceDir = gavrin::textMember(map, "workspaceDir", QString(), type);
    info.model = gavrin::textMember(map, "model", QString(), type);
    info.expertId = gavrin::textMember(map, "expertId", QString(), type);
    return info;
}

QString GavrinSessionInfo::toString() const
{
    return QStringLiteral("GavrinSessionInfo(sessionId: %1, displayName: %2, status: %3, updatedAt: %4, "
                          "workspaceDir: %5, model: %6, expertId: %7)")
        .arg(sessionId, displayName, status, QString::number(updatedAt), workspaceDir, model, expertId);
}

GavrinAutomationJob GavrinAutomationJob::fromMap(const Json &map)
{
    static constexpr const char *type = "GavrinAutomationJob";
    if (!map.is_object())
        throw std::invalid_argument("GavrinAutomationJob: not a map");
    GavrinAutomationJob job;
    job.id = gavrin::textMember(map, "id", QString(), type);
    job.name = gavrin::textMember(map, "name", QString(), type);
    job.schedule = gavrin::textMember(map, "schedule", QString(), type);
    job.prompt = gavrin::textMember(map, "prompt", QString(), type);
    job.model = gavrin::textMember(map, "model", QString(), type);
    // The job reads the snake_case key workspace_dir, unlike GavrinSessionInfo's workspaceDir.
    job.workspaceDir = gavrin::textMember(map, "workspace_dir", QString(), type);
    // An absent or null enabled reads as false.
    job.enabled = gavrin::boolMember(map, "enabled", false, type);
    return job;
}

QString GavrinAutomationJob::toString() const
{
    return QStringLiteral("GavrinAutomationJob(id: %1, name: %2, schedule: %3, workspaceDir: %4, enabled: %5)")
        .arg(id, name, schedule, workspaceDir, enabled ? QStringLiteral("true") : QStringLiteral("false"));
}

QString GavrinAgentResponse::toString() const
{
    // Only the first 100 characters of content are shown, and the trailing dots are printed even
    // when content is shorter.
    return QStringLiteral("GavrinAgentResponse(content: %1..., sessionId: %2, tokenUsage: %3, status: %4)")
        .arg(content.left(100), sessionId, QString::number(tokenUsage), status);
}

QString GavrinApprovalRequest::toString() const
{
    // All three fields are printed in full, with command not shortened.
    return QStringLiteral("GavrinApprovalRequest(sessionId: %1, toolCallId: %2, command: %3)")
        .arg(sessionId, toolCallId, command);
}
