#pragma once
// What the four local tools share: the result envelope and the reading of
// call arguments (absent or null takes the default; a value of the wrong kind
// fails the call as a whole).
#include "core/util/json.h"
#include "services/mcp/mcp_tool.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace mcptool {

// A tool whose name, aliases and definition are fixed when it is made.
class FixedTool : public McpTool {
public:
    QString name() const override { return m_name; }
    QStringList aliases() const override { return m_aliases; }
    Json definition() const override { return m_definition; }

protected:
    // `definitionText`: {"name", "description", "inputSchema"} as JSON text, member order kept.
    FixedTool(QString name, QStringList aliases, const char *definitionText);

private:
    QString m_name;
    QStringList m_aliases;
    Json m_definition;
};

// {"content": [{"type": "text", "text": text}], "structuredContent"?, "isError"}
Json result(const QString &text, bool isError, const std::optional<Json> &structuredContent = std::nullopt);
// A result whose text is its structured content, indented by two spaces.
Json structuredResult(const Json &structuredContent, bool isError);

// A text argument; none when absent or null. Throws std::runtime_error when not a text.
std::optional<QString> textArgument(const Json &arguments, const char *key);
// The trimmed text argument, empty when absent.
QString trimmedTextArgument(const Json &arguments, const char *key);
// A whole-number argument truncated toward zero, `fallback` when absent or null,
// then clamped to [minimum, maximum]. Throws std::runtime_error when not a number.
qint64 clampedIntArgument(const Json &arguments, const char *key, qint64 fallback, qint64 minimum, qint64 maximum);

// The member's value, null when absent.
Json memberOrNull(const Json &object, const char *key);

} // namespace mcptool
